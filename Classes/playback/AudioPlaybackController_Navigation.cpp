// Moving among the marks: the next and previous stop, the selection that
// follows playback unless the user made it, the keyboard's secondary
// selection, jumps to a mark by the mark selection mode, adding and deleting
// marks, and the mark label shown at the playhead.
#include "AudioPlaybackController.h"
#include "AudioPlaybackController_Helpers.h"
#include "AudioPlaybackController_Texts.h"

#include "CVLAudioMark.h"
#include "CVLAudioMarkProxy.h"
#include "CVLAudioPlaybackEngine.h"
#include "CVLConfigData.h"
#include "CVLMediaController.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Loop.h"
#include "DispatchQueue.h"
#include "UserDefaults.h"

#include <algorithm>
#include <cmath>

namespace {

using APC = AudioPlaybackController;
namespace Loop = CVLMediaItemLocalData_Loop;
using playbacktexts::format;
using playbacktexts::text;

// Times are doubles in seconds, and the three helpers below treat two of them as equal when they
// differ by no more than this, so rounding cannot make a stop look passed or still ahead. With
// 10.0 and 10.00005, before and after both answer false and sameTime answers true.
constexpr double kTolerance = 1e-4;
// A mark counts as lying at the playhead within this distance.
constexpr double kAtPlayhead = 0.1;
// Tested against m_markSelectionMode in skipToAudioMark: a jump starts playback only if its caller
// asks for it and this bit is set.
constexpr uint64_t kAutoPlayBit = 1;
constexpr uint64_t kPlayNextBit = CVLConfigData::kMarkSelectionModePlayNextBit;
const QString kOffsetDefaultsKey = QStringLiteral("com.corvellasoft.Practyx.offsetForMarkPlacementDuringPlayback");

bool before(double a, double b)
{
    return a < b - kTolerance;
}

bool after(double a, double b)
{
    return a > b + kTolerance;
}

bool sameTime(double a, double b)
{
    return std::fabs(a - b) <= kTolerance;
}

} // namespace

// Writes the mode to the configuration object only, and does nothing without one. The field
// m_markSelectionMode, which the jumps test, is not assigned here.
void AudioPlaybackController::setMarkSelectionMode(uint64_t mode)
{
    if (const auto config = m_configData)
        config->cvlPerformBlockAndWait([&] { config->setMarkSelectionModeAsEnum(mode); });
}

// ---- next and previous stops ----

// The last mark the playhead has passed (at most the tolerance ahead of it), as
// an index into the sorted marks, -1 before the first; a mark the user selected
// at the same time stands in for it. Found from the playhead: the engine's own
// report of the passed mark lags a move made while stopped.
qsizetype AudioPlaybackController::passedMarkIndex() const
{
    const auto &marks = m_sortedAudioMarkArray;
    // The tolerance is added before the search so that a playhead resting a rounding error short
    // of a mark counts as on it. With marks at 0, 10 and 20 and the playhead at 9.99995, the
    // search runs from 10.00005, stops at the mark at 20, and the index becomes 1.
    const double p = m_mediaItemCurrentPosition + kTolerance;
    // The binary search relies on the list being sorted by time. Among marks at the same time it
    // ends behind the last one, so that one is taken as passed.
    const auto it = std::upper_bound(marks.cbegin(), marks.cend(), p,
                                     [](double time, const Mark &mark) { return time < mark->timeAsInterval(); });
    qsizetype at = qsizetype(it - marks.cbegin()) - 1;
    // Without this, marks sharing a time could not be stepped through. If indexes 1 and 2 both lie
    // at 10 s, the search gives 2; with the mark at 1 selected the answer is 1, and the next stop
    // is then the mark at 2 instead of the one beyond it.
    if (at >= 0 && m_audioMarkSelectedByUser && m_audioMarkSelectedByUser != marks[at] &&
        sameTime(m_audioMarkSelectedByUser->timeAsInterval(), marks[at]->timeAsInterval())) {
        // A selected mark that is no longer in the list gives -1, and the index found by time
        // stands.
        const qsizetype selected = marks.indexOf(m_audioMarkSelectedByUser);
        if (selected >= 0)
            at = selected;
    }
    return at;
}

// Returns the time of the next stop, or nothing when there is none. A stop that is a loop end or
// the end of playback comes back with a time but a null outMark and type 0, and callers use that
// to tell a mark from a bare position.
std::optional<double> AudioPlaybackController::nextAudioMarkTime(Mark *outMark, int *outType, bool include) const
{
    Mark candidate;
    // An index of -1 leads to the first mark, and an index past the last gives a null mark, since
    // QList::value returns a default for a position out of range.
    const auto find = [&] { candidate = m_sortedAudioMarkArray.value(passedMarkIndex() + 1); };
    if (const auto song = m_currentItemLocalData)
        song->cvlPerformBlockAndWait(find);
    else
        find();
    if (outMark)
        *outMark = candidate;
    if (outType)
        *outType = candidate ? candidate->type() : 0;
    // With no mark ahead, the end of playback stands in for its time so that the loop ends can
    // still be compared with it.
    const double t = candidate ? candidate->timeAsInterval() : m_playbackEndTime;
    const double p = m_mediaItemCurrentPosition;
    // The out values were already filled from the candidate, so they have to be cleared when a
    // loop end takes its place.
    const auto loopEnd = [&](double time) -> std::optional<double> {
        if (outMark)
            *outMark = nullptr;
        if (outType)
            *outType = 0;
        return time;
    };
    if (include) {
        // A loop end wins only if it lies strictly between the playhead and the candidate, and A
        // is tried first because it is met first. With the playhead at 5, a loop from 8 to 12 and
        // the next mark at 15, the stops are 8, then 12, then 15. A mark lying exactly on a loop
        // end is returned as the mark.
        if (after(t, m_loopPositionA) && before(p, m_loopPositionA))
            return loopEnd(m_loopPositionA);
        if (after(t, m_loopPositionB) && before(p, m_loopPositionB))
            return loopEnd(m_loopPositionB);
    }
    // Past the last mark the end of playback is a stop while stopped. While playing it is one only
    // if loop ends are wanted and loop end B lies there; otherwise there is no next stop.
    if (!candidate && before(p, m_playbackEndTime)) {
        if (!m_isPlaying || (include && sameTime(m_loopPositionB, m_playbackEndTime)))
            return m_playbackEndTime;
        return std::nullopt;
    }
    if (candidate)
        return t;
    return std::nullopt;
}

std::optional<double> AudioPlaybackController::previousAudioMarkTime(Mark *outMark, int *outType, bool include) const
{
    // A skip under way while playing reaches back a little further, so that
    // "previous" pressed just after a mark goes on to the one before it.
    const double reach = double(extraTimeForJumpDuringPlayback(m_skippingToMark));
    return previousAudioMarkTimeFrom(m_mediaItemCurrentPosition - reach, outMark, outType, include);
}

// Looks back from r, but starts at the mark passed by the playhead and takes a single step back at
// most, so r must not lie before the mark preceding that one. With marks at 10 and 20 and the
// playhead at 20.5, r = 20.5 gives 20, while r = 19.5 gives 10.
std::optional<double> AudioPlaybackController::previousAudioMarkTimeFrom(double r, Mark *outMark, int *outType,
                                                                         bool include) const
{
    Mark candidate;
    const auto find = [&] {
        const auto &marks = m_sortedAudioMarkArray;
        qsizetype at = passedMarkIndex();
        if (at < 0)
            return;
        const Mark base = marks[at];
        if (before(base->timeAsInterval(), r)) {
            candidate = base;
        } else {
            --at;
            // Stepping back from the first mark makes the index -1, for which value returns a null
            // mark; the test that follows keeps that index from being used.
            candidate = marks.value(at);
        }
        if (!candidate || !m_isPlaying || at < 0)
            return;
        // While playing, a cluster of marks holding a skip mark is passed over.
        const double time = candidate->timeAsInterval();
        // Walks back over the marks within 0.1 s of the candidate and leaves first at the earliest
        // of them. With marks at 4, 9.95 and 10, the one at 9.95 being of type 3, a candidate of
        // 10 gives first = 1, and the mark at 4 is taken instead. If the cluster opens the list,
        // the candidate becomes null.
        qsizetype first = at;
        bool skip = false;
        for (qsizetype i = at; i >= 0 && std::fabs(marks[i]->timeAsInterval() - time) <= kAtPlayhead; --i) {
            first = i;
            skip = skip || marks[i]->type() == 3;
        }
        if (skip)
            candidate = marks.value(first - 1);
    };
    if (const auto song = m_currentItemLocalData)
        song->cvlPerformBlockAndWait(find);
    else
        find();
    // Without a candidate, 0 serves as the lower bound for comparing the loop ends.
    const double t = candidate ? candidate->timeAsInterval() : 0.0;
    if (outMark)
        *outMark = candidate;
    if (outType)
        *outType = candidate ? candidate->type() : 0;
    if (include) {
        const auto loopEnd = [&](double time) -> std::optional<double> {
            if (outMark)
                *outMark = nullptr;
            if (outType)
                *outType = 0;
            return time;
        };
        // Going backwards B is met before A, so it is tried first. From 15, with a loop from 8 to
        // 12 and the previous mark at 5, the stop is 12.
        if (before(t, m_loopPositionB) && after(r, m_loopPositionB))
            return loopEnd(m_loopPositionB);
        if (before(t, m_loopPositionA) && after(r, m_loopPositionA))
            return loopEnd(m_loopPositionA);
    }
    if (!candidate) {
        // With no mark behind, the start of playback is the last stop, and once r has reached it
        // there is none.
        if (before(m_playbackStartTime, r))
            return m_playbackStartTime;
        return std::nullopt;
    }
    return t;
}

// Drops a stop that would not move the playhead: the end of playback when the playhead already
// rests there. A real mark at that time is still returned, because mark is then set.
std::optional<double> AudioPlaybackController::nextAudioMarkTimeIncludeLoopStartEnd(bool include) const
{
    Mark mark;
    const auto time = nextAudioMarkTime(&mark, nullptr, include);
    if (time && !mark && sameTime(*time, m_playbackEndTime) && sameTime(m_mediaItemCurrentPosition, m_playbackEndTime))
        return std::nullopt;
    return time;
}

// The mirror case: the start of playback is no stop for a playhead already on it, unless a mark
// lies there.
std::optional<double> AudioPlaybackController::previousAudioMarkTimeIncludeLoopStartEnd(bool include) const
{
    Mark mark;
    const auto time = previousAudioMarkTime(&mark, nullptr, include);
    if (time && !mark && sameTime(*time, m_playbackStartTime) &&
        sameTime(m_mediaItemCurrentPosition, m_playbackStartTime))
        return std::nullopt;
    return time;
}

// ---- the selection ----

void AudioPlaybackController::setAudioMarkSelectedByUser(const Mark &mark, bool byUser)
{
    // Selecting the same mark again changes nothing, not even whether the user or playback chose
    // it. While the song is changing the call goes through regardless, so that observers and the
    // dependent flags are refreshed.
    if (mark == m_audioMarkSelectedByUser && !m_currentItemLocalDataChanging)
        return;
    willChangeValueForKey(Keys::audioMarkSelectedByUser);
    m_audioMarkSelectedByUser = mark;
    // Stored between the two notifications, so an observer told of the new mark also finds the
    // matching flag.
    setAudioMarkSelectedByUserSetByUser(byUser);
    updateAudioMarkProxySecondarySelection();
    didChangeValueForKey(Keys::audioMarkSelectedByUser);
    // A choice made by the user replaces the keyboard's secondary selection. Clearing it passes
    // false, so no jump follows.
    if (byUser)
        setAudioMarkSecondarySelect(nullptr, false);
    updateCanDeleteAudioMark();
    updateCanSkipToMarksBooleans();
}

// Makes the selection follow m_audioMarkCurrent. The order of the tests matters: no song clears
// it, a song change overrides even the user's choice, and only after that can a touched or
// user-chosen mark hold its place.
void AudioPlaybackController::updateAudioMarkSelectedByUser()
{
    if (!m_currentItemLocalData) {
        setAudioMarkSelectedByUser(nullptr, false);
        return;
    }
    if (m_currentItemLocalDataChanging) {
        setAudioMarkSelectedByUser(m_audioMarkCurrent, false);
        return;
    }
    const Mark selected = m_audioMarkSelectedByUser, current = m_audioMarkCurrent;
    if (selected == current)
        return;
    if (selected && selected->userTouching())
        return;
    // A mark the user chose stays selected while the current mark is within 0.1 s of it. With
    // 10.05 chosen, playback reaching a mark at 10.0 leaves the selection alone, and reaching one
    // at 15 moves it there.
    if (selected && current && m_audioMarkSelectedByUserSetByUser &&
        std::fabs(selected->timeAsInterval() - current->timeAsInterval()) <= kAtPlayhead)
        return;
    setAudioMarkSelectedByUser(current, false);
}

// Handed to the engine only. The field m_audioMarkUpNext, which skipToAudioMark compares with, is
// not assigned here.
void AudioPlaybackController::setAudioMarkUpNext(const Mark &mark)
{
    if (m_engine)
        m_engine->setUpNextMark(mark);
}

// ---- the secondary selection ----

void AudioPlaybackController::setAudioMarkSecondarySelect(const Mark &mark, bool moveTo)
{
    if (mark == m_audioMarkSecondarySelect)
        return;
    willChangeValueForKey(Keys::audioMarkSecondarySelect);
    m_audioMarkSecondarySelect = mark;
    updateAudioMarkProxySecondarySelection();
    // A new mark shows the selection and restarts its long delay; a null one starts the short
    // delay before it is hidden.
    setAudioMarkSecondarySelectHide(!mark);
    didChangeValueForKey(Keys::audioMarkSecondarySelect);
    if (moveTo && mark && m_autoSelectOnSecondary) {
        std::weak_ptr<APC> weak = std::static_pointer_cast<APC>(shared_from_this());
        // The jump is queued, so it runs after the observers have been told. It reads the
        // selection at that time, so after several quick moves it goes to the latest mark. The
        // weak pointer lets the controller go away before the block runs.
        pf::DispatchQueue::main()->async([weak] {
            if (auto self = weak.lock())
                self->audioMarkSecondarySelectMoveTo();
        });
    }
}

namespace {

// The mark after (before) `from` in `marks`, wrapping around; from none, the
// first (last) mark.
std::shared_ptr<CVLAudioMark> neighbour(const QList<std::shared_ptr<CVLAudioMark>> &marks,
                                        const std::shared_ptr<CVLAudioMark> &from, int step)
{
    if (marks.isEmpty())
        return nullptr;
    const qsizetype at = from ? marks.indexOf(from) : -1;
    // Reached both for no starting mark and for one that has since left the list.
    if (at < 0)
        return step > 0 ? marks.first() : marks.last();
    // Adding the size keeps the left side from going negative. With three marks, a step of -1 from
    // index 0 gives (0 - 1 + 3) % 3 = 2, and a step of 1 from index 2 gives 6 % 3 = 0.
    return marks[(at + step + marks.size()) % marks.size()];
}

} // namespace

void AudioPlaybackController::audioMarkSecondarySelectNext()
{
    moveAudioMarkSecondarySelect(1);
}

void AudioPlaybackController::audioMarkSecondarySelectPrev()
{
    moveAudioMarkSecondarySelect(-1);
}

// From the secondary selection, or the user's when there is none; later, on
// the song's queue, and only while the song is still current.
void AudioPlaybackController::moveAudioMarkSecondarySelect(int step)
{
    const auto song = m_currentItemLocalData;
    if (!song)
        return;
    std::weak_ptr<APC> weak = std::static_pointer_cast<APC>(shared_from_this());
    std::weak_ptr<CVLMediaItemLocalData> weakSong = song;
    song->cvlPerformBlock([weak, weakSong, step] {
        const auto self = weak.lock();
        const auto s = weakSong.lock();
        if (!self || !s || s != self->m_currentItemLocalData)
            return;
        const Mark from =
            self->m_audioMarkSecondarySelect ? self->m_audioMarkSecondarySelect : self->m_audioMarkSelectedByUser;
        // Passing true lets the jump follow the move, if the user has turned automatic selection
        // on.
        self->setAudioMarkSecondarySelect(neighbour(self->m_sortedAudioMarkArray, from, step), true);
    });
}

void AudioPlaybackController::audioMarkSecondarySelectMark(const Mark &mark)
{
    if (!mark || !m_sortedAudioMarkArray.contains(mark))
        return;
    // No queued jump is asked for, since the direct one below would make it a second.
    setAudioMarkSecondarySelect(mark, false);
    // Needed when the mark was already the secondary selection: the setter above then returns
    // early and would not restart the display time.
    setAudioMarkSecondarySelectHide(false);
    audioMarkSecondarySelectMoveTo();
}

void AudioPlaybackController::audioMarkSecondarySelectMoveTo()
{
    if (const Mark mark = m_audioMarkSecondarySelect)
        skipToAudioMarkFromMarksList(mark);
}

// Shown at once; hidden 5 s after its last move, or 0.5 s after it was cleared.
void AudioPlaybackController::setAudioMarkSecondarySelectHide(bool hide)
{
    onMain([hide](APC &self) {
        if (!hide && self.m_audioMarkSecondarySelectHide)
            self.doSetAudioMarkSecondarySelectHide(false);
        // The pending timer is dropped before a new one is made, so the delay counts from the last
        // call.
        if (const auto old = std::exchange(self.m_audioMarkSecondarySelectHideTimer, nullptr))
            old->invalidate();
        std::weak_ptr<APC> weak = std::static_pointer_cast<APC>(self.shared_from_this());
        // The callback must recognise its own timer, which exists only once scheduleTimer has
        // returned, so it is given a holder that is filled afterwards. The holder keeps a weak
        // pointer, as a strong one would let the timer and its callback keep each other alive.
        auto timer = std::make_shared<std::weak_ptr<PlaybackTimer>>();
        self.m_audioMarkSecondarySelectHideTimer = self.scheduleTimer(hide ? 0.5 : 5.0, false, [weak, timer] {
            const auto c = weak.lock();
            // A callback from a timer that has since been replaced must not hide a selection that
            // was just moved.
            if (!c || c->m_audioMarkSecondarySelectHideTimer != timer->lock())
                return;
            c->m_audioMarkSecondarySelectHideTimer = nullptr;
            c->doSetAudioMarkSecondarySelectHide(true);
        });
        *timer = self.m_audioMarkSecondarySelectHideTimer;
    });
}

void AudioPlaybackController::doSetAudioMarkSecondarySelectHide(bool hide)
{
    if (!setOwn(Keys::audioMarkSecondarySelectHide, m_audioMarkSecondarySelectHide, hide))
        return;
    updateAudioMarkProxySecondarySelection();
}

void AudioPlaybackController::setAutoSelectOnSecondaryMarkNavigation(bool on)
{
    if (!setOwn(Keys::autoSelectOnSecondaryMarkNavigation, m_autoSelectOnSecondary, on))
        return;
    pf::UserDefaults::standardUserDefaults()->setBool(on, kAutoSelectDefaultsKey);
}

// ---- jumps ----

void AudioPlaybackController::skipToAudioMark(const Mark &mark, bool loopMode, bool setPosition, bool autoPlay,
                                              bool upNext)
{
    // In play-next mode a jump during playback only queues the mark, and choosing the queued mark
    // again takes it off the queue. While stopped there is nothing to wait for, so the queue is
    // cleared and an ordinary jump follows.
    if (upNext && (m_markSelectionMode & kPlayNextBit)) {
        if (m_isPlaying) {
            setAudioMarkUpNext(mark == m_audioMarkUpNext ? nullptr : mark);
            setAudioMarkSecondarySelectHide(true);
            return;
        }
        setAudioMarkUpNext(nullptr);
    }
    setAudioMarkSelectedByUser(mark, true);
    // With automatic looping the loop moves to the mark, so the loopMode rule, which switches the
    // loop off, must not apply.
    const bool autoLoop = autoLoopInForce();
    if (autoLoop)
        loopMode = false;
    const auto song = m_currentItemLocalData;
    // A null mark has already cleared the selection above; all that remains is an optional return
    // to 0.
    if (!mark) {
        if (setPosition)
            setMediaItemCurrentPositionAndStopScrubbing(0);
        return;
    }
    // Filled inside the block and read after it, which works because the block is waited for.
    double t = 0;
    const auto apply = [&] {
        t = mark->timeAsInterval();
        if (!song)
            return;
        const QVariantMap both{{CVLMediaItemLocalData::Keys::loopPositionA, pf::toVariant(song)},
                               {CVLMediaItemLocalData::Keys::loopPositionB, pf::toVariant(song)}};
        // A mark of type 1 carries its own end, so the loop runs from its time to its loop time
        // whether or not automatic looping is in force.
        if (mark->type() == 1) {
            if (autoLoop) {
                setAudioMarkForLoopA(mark);
                setAudioMarkForLoopB(mark);
            }
            notifyControllerWillChangeProperties(both);
            Loop::setLoopA(*song, t, mark->loopTimeAsInterval());
            return;
        }
        // A jump outside the loop while playing switches it off. With a loop from 8 to 12, a mark
        // at 15 does so, while one at exactly 12 counts as inside.
        if (loopMode && playerIsPlaying() && Loop::loopEnabledAsBool(*song) &&
            (before(t, Loop::loopPositionATimeInterval(*song)) || after(t, Loop::loopPositionBTimeInterval(*song))))
            Loop::setLoopEnabledAsBool(*song, false);
        if (autoLoop) {
            // The loop runs from the mark to the next one. With marks at 10 and 20 and playback
            // ending at 60, jumping to 10 loops 10 to 20, and jumping to 20 loops 20 to 60. A mark
            // not in the list is asked for its own successor.
            const qsizetype at = m_sortedAudioMarkArray.indexOf(mark);
            const Mark next = at >= 0 ? m_sortedAudioMarkArray.value(at + 1) : mark->nextAudioMark();
            setAudioMarkForLoopA(mark);
            setAudioMarkForLoopB(next);
            notifyControllerWillChangeProperties(both);
            Loop::setLoopA(*song, t, next ? next->timeAsInterval() : song->playbackEndTime().toDouble());
        }
    };
    if (song)
        song->cvlPerformBlockAndWait(apply);
    else
        apply();
    if (autoPlay && (m_markSelectionMode & kAutoPlayBit)) {
        if (m_repeatPlaybackStartPoint)
            setMediaItemPrevStartPosition(t);
        if (setPosition) {
            // The order is pause, engine update, move, then play: the position is changed while
            // paused, and play below is reached because the player is asked again whether it is
            // playing.
            if (playerIsPlaying())
                playerCommand(PlayerCommand::Pause);
            if (m_engine)
                m_engine->updateNow();
            setMediaItemCurrentPositionAndStopScrubbing(t);
        }
        if (!playerIsPlaying())
            play();
    } else if (setPosition) {
        setMediaItemCurrentPositionAndStopScrubbing(t);
    }
}

void AudioPlaybackController::skipToNextAudioMarkAndAutoPlay(bool autoPlay)
{
    m_skippingToMark = true;
    Mark mark;
    const auto time = nextAudioMarkTime(&mark, nullptr, m_showingLoopControls);
    // Only a real mark goes through skipToAudioMark and becomes the user's selection. A loop end
    // or the end of playback just moves the playhead.
    if (mark)
        skipToAudioMark(mark, false, true, autoPlay, false);
    else if (time)
        setMediaItemCurrentPositionAndStopScrubbing(*time);
    m_skippingToMark = false;
}

void AudioPlaybackController::skipToPreviousAudioMarkAndAutoPlay(bool autoPlay)
{
    // Raised before the search, because previousAudioMarkTime passes it on when working out how
    // far to reach back, and lowered once the jump is done.
    m_skippingToMark = true;
    Mark mark;
    const auto time = previousAudioMarkTime(&mark, nullptr, m_showingLoopControls);
    if (mark)
        skipToAudioMark(mark, false, true, autoPlay, false);
    else if (time)
        setMediaItemCurrentPositionAndStopScrubbing(*time);
    m_skippingToMark = false;
}

void AudioPlaybackController::skipToNextAudioMark(bool upNext)
{
    // While playing in play-next mode the command moves the secondary selection and leaves the
    // playhead where it is.
    if (upNext && (m_markSelectionMode & kPlayNextBit) && m_isPlaying)
        audioMarkSecondarySelectNext();
    else
        skipToNextAudioMarkAndAutoPlay(false);
}

void AudioPlaybackController::skipToPreviousAudioMark(bool upNext)
{
    if (upNext && (m_markSelectionMode & kPlayNextBit) && m_isPlaying)
        audioMarkSecondarySelectPrev();
    else
        skipToPreviousAudioMarkAndAutoPlay(false);
}

void AudioPlaybackController::skipToAudioMarkNumber(int64_t number, bool doAutoPlay, bool doUpNext)
{
    // The number counts from 0. A negative one is taken as 0, and one past the last mark gives a
    // null mark, so nothing happens.
    const Mark mark = m_sortedAudioMarkArray.value(qsizetype(std::max<int64_t>(number, 0)));
    if (mark)
        skipToAudioMark(mark, false, true, doAutoPlay, doUpNext);
}

// ---- adding and deleting marks ----

AudioPlaybackController::Mark AudioPlaybackController::addAudioMarkAtTime(double seconds)
{
    return addMarkAt(seconds, QVariant());
}

AudioPlaybackController::Mark AudioPlaybackController::addAudioMarkAsLoopMark(bool loop)
{
    // A loop mark takes its start and end from the present loop. A plain mark passes an invalid
    // QVariant in place of the end.
    if (loop)
        return addMarkAt(m_loopPositionA, m_loopPositionB);
    return addMarkAt(offsetTimeForMarkPlacement(m_mediaItemCurrentPosition), QVariant());
}

AudioPlaybackController::Mark AudioPlaybackController::addMarkAt(double seconds, const QVariant &loopTime)
{
    const auto song = m_currentItemLocalData;
    const auto library = cvlMediaController();
    if (!song || !library)
        return nullptr;
    const Mark mark = library->addAudioMarkToMediaItemLocalData(song, seconds, loopTime);
    // A new mark is selected only while stopped; during playback the selection is left to follow
    // the playhead.
    if (mark && !m_isPlaying)
        userSelectAudioMark(mark);
    return mark;
}

void AudioPlaybackController::deleteAudioMark(const Mark &mark)
{
    if (const auto library = cvlMediaController(); library && mark)
        library->deleteAudioMark(mark);
}

// The offset is divided by the output's tempo factor, so 0.2 at a factor of 2 adds 0.1. A factor
// of 0 leaves it undivided, and while stopped the time is returned unchanged.
double AudioPlaybackController::offsetTimeForMarkPlacement(double seconds) const
{
    if (!m_isPlaying)
        return seconds;
    const float factor = m_audioPlayer ? m_audioPlayer->outputTempoFactor() : 1.0f;
    return seconds + (factor == 0 ? m_offsetForMarkPlacementDuringPlayback
                                  : m_offsetForMarkPlacementDuringPlayback / double(factor));
}

// The stored offset is kept for a later use; the one in force stays 0.
void AudioPlaybackController::setOffsetForMarkPlacementDuringPlayback(double seconds)
{
    pf::UserDefaults::standardUserDefaults()->setDouble(seconds, kOffsetDefaultsKey);
    m_offsetForMarkPlacementDuringPlayback = 0;
}

// ---- the mark at the playhead ----

bool AudioPlaybackController::audioMarkIsInTimeWindow(const Mark &mark, bool nonLoopMark) const
{
    if (!mark || (nonLoopMark && mark->type() == 1))
        return false;
    // A mark being touched counts as at the playhead wherever it lies, but the loop mark exclusion
    // above still comes first.
    if (mark->userTouching())
        return true;
    return std::fabs(m_mediaItemCurrentPosition - mark->timeAsInterval()) <= kAtPlayhead;
}

AudioPlaybackController::Mark AudioPlaybackController::currentMarkMustBeNonLoopMark(bool nonLoop, double *markTime,
                                                                                    int *markType) const
{
    Mark found;
    const auto find = [&] {
        const Mark selected = m_audioMarkSelectedByUser;
        // The first match wins, so among marks close together the selected one is preferred. The
        // later branches skip a mark equal to the selection, since it has just failed the same
        // test.
        if (audioMarkIsInTimeWindow(selected, nonLoop))
            found = selected;
        else if (nonLoop && m_audioMarkCurrentNonLoop != selected &&
                 audioMarkIsInTimeWindow(m_audioMarkCurrentNonLoop, nonLoop))
            found = m_audioMarkCurrentNonLoop;
        else if (m_audioMarkForCurrentTime != selected && audioMarkIsInTimeWindow(m_audioMarkForCurrentTime, nonLoop))
            found = m_audioMarkForCurrentTime;
        if (markTime)
            *markTime = found ? found->timeAsInterval() : 0.0;
        if (markType)
            *markType = found ? found->type() : 0;
    };
    if (const auto song = m_currentItemLocalData)
        song->cvlPerformBlockAndWait(find);
    else
        find();
    return found;
}

AudioPlaybackController::Mark AudioPlaybackController::currentMarkMustBeNonLoopMark(bool nonLoop) const
{
    return currentMarkMustBeNonLoopMark(nonLoop, nullptr, nullptr);
}

// Tries the mark under the playhead, then, only while playing, the coming mark within its lead-in
// and last the passed one within its display time. At most one of the two out times is other than
// 0.
AudioPlaybackController::Mark AudioPlaybackController::audioMarkToDisplay(double *leadInTime, double *leadOutTime) const
{
    double leadIn = 0, leadOut = 0;
    Mark shown;
    const auto finish = [&](Mark mark) {
        if (leadInTime)
            *leadInTime = leadIn;
        if (leadOutTime)
            *leadOutTime = leadOut;
        return mark;
    };
    if (!m_displayMarks)
        return finish(nullptr);
    const bool looping = m_loopEnabled;
    // While looping, the loop mark at the loop's start is not displayed.
    const auto isLoopStartMark = [&](const Mark &mark) {
        return looping && mark && mark->type() == 1 &&
               std::fabs(mark->timeAsInterval() - m_loopPositionA) <= kAtPlayhead;
    };
    if (const Mark under = currentMarkMustBeNonLoopMark(false, nullptr, nullptr)) {
        return finish(isLoopStartMark(under) ? nullptr : under);
    }
    if (!m_isPlaying)
        return finish(nullptr);
    const double p = m_mediaItemCurrentPosition;
    Mark next, previous;
    const auto nextTime = nextAudioMarkTime(&next, nullptr, false);
    if (next && nextTime) {
        const double n = *nextTime;
        // With the next mark at 20 and a lead-in of 3, a playhead at 17.5 shows it with 2.5 s to
        // go. The second half also admits a playhead up to 0.1 s beyond the mark, where the
        // lead-in is held at 0.
        if (p >= n - m_displayMarkLeadIn && (n - p > 0 || std::fabs(n - p) <= kAtPlayhead)) {
            leadIn = std::max(n - p, 0.0);
            return finish(next);
        }
    }
    const auto previousTime = previousAudioMarkTime(&previous, nullptr, false);
    if (previous && previousTime && !isLoopStartMark(previous)) {
        const double q = *previousTime;
        // A display time whose whole part is 30 keeps the passed mark shown without a limit.
        // Otherwise, with a mark at 10 and a time of 5, it is shown at 14 with a lead-out of 4 and
        // is gone at 15.5.
        if (std::trunc(m_displayMarkTime) == 30.0 || p <= q + m_displayMarkTime) {
            leadOut = p - q;
            return finish(previous);
        }
    }
    return finish(shown);
}

QString AudioPlaybackController::audioMarkLabelTextFromAudioMark(const Mark &mark, double leadInTime,
                                                                 double *duration) const
{
    if (duration) {
        if (m_navigatingMarks)
            *duration = 2.0;
        else if (m_audioPlayer && m_audioPlayer->userIsScrubbing())
            *duration = 0.5;
        else
            *duration = m_isPlaying ? 0.15 : 2.0;
    }
    QString label;
    if (mark) {
        QString markLabel, ownLabel, shortLabel;
        const auto textOf = [&](const char *key) {
            const auto value = mark->valueForKey(QString::fromLatin1(key));
            return value.ok() ? value->toString() : QString();
        };
        // The three texts are read in one block on the mark, so they belong together.
        mark->cvlPerformBlockAndWait([&] {
            markLabel = textOf("audioMarkLabel");
            ownLabel = textOf("label");
            shortLabel = textOf("audioMarkShortLabel");
        });
        // The short label is put in front only when the mark has no label of its own: a short
        // label of 3 and a mark label of Chorus give "3 - Chorus".
        label = ownLabel.isEmpty() && !shortLabel.isEmpty() ? format(QStringLiteral("%@ - %@"), {shortLabel, markLabel})
                                                            : markLabel;
    } else {
        const double p = m_mediaItemCurrentPosition;
        // Without a mark the place itself is named, and start and end of the song take precedence
        // over the loop's ends. These returns skip the lead-in line below.
        if (std::fabs(p - m_playbackStartTime) <= kAtPlayhead)
            return text("Start of Song");
        if (std::fabs(p - m_playbackEndTime) <= kAtPlayhead)
            return text("End of Song");
        if (m_showingLoopControls && !m_isPlaying && m_displayMarks) {
            if (std::fabs(p - m_loopPositionA) <= kAtPlayhead)
                return text("Start of Loop");
            if (std::fabs(p - m_loopPositionB) <= kAtPlayhead)
                return text("End of Loop");
        }
        return {};
    }
    // The seconds are rounded to a whole number on a second line, so 2.7 is shown as 3.
    if (leadInTime != 0)
        label = format(text("%@\n%@: %.0f"), {label, text("Lead-In"), leadInTime});
    return label;
}

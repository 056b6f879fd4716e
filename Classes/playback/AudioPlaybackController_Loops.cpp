// The loop of the current song: its values, the user's operations on it
// (A and B, halve, double, nudge, shift, move to marks, type and delay), their
// enablement, and AutoLoop, which puts the loop between the marks around the
// playhead. Every change is written to the song; the values here change when
// the song's change comes back.
#include "AudioPlaybackController.h"
#include "AudioPlaybackController_Helpers.h"
#include "AudioPlaybackController_Texts.h"

#include "CVLAudioMark.h"
#include "CVLConfigData.h"
#include "CVLKVOManager.h"
#include "CVLLibraryAlerts.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Loop.h"
#include "NSImage_CVLEnhancements.h"
#include "NSString_CVLDrawing.h"
#include "NotificationCenter.h"
#include "UserDefaults.h"

#include <algorithm>
#include <utility>

namespace {

using APC = AudioPlaybackController;
namespace Loop = CVLMediaItemLocalData_Loop;
using playbacktexts::text;

// Times closer together than 0.1 ms count as equal in before() and after(), so rounding in stored
// times doesn't make a loop end look off the mark it sits on.
constexpr double kTolerance = 1e-4;
// A nudge is 5.8 ms, well above kTolerance, so before() and after() see the moved loop end as a
// different time.
constexpr double kNudgeSeconds = 0.0058;

bool before(double a, double b)
{
    // Strict, so !before(a, b) reads as "a is at or after b" with the tolerance on a's side: a may
    // lie up to 0.1 ms ahead of b.
    return a < b - kTolerance;
}

bool after(double a, double b)
{
    return a > b + kTolerance;
}

} // namespace

// ---- the song's loop values ----

void AudioPlaybackController::setLoopPositionA(double seconds)
{
    // Clamps on the low side alone; nothing here compares A with B. The minimum comes from
    // updateLoopAdjustProperties: the playback start, or under AutoLoop the nearest mark before A.
    const double a = std::max(seconds, m_loopPositionAMinimum);
    writeSong([a](CVLMediaItemLocalData &song) { Loop::setLoopPositionATimeInterval(song, a); });
}

void AudioPlaybackController::setLoopPositionB(double seconds)
{
    // The mirror of A: the upper bound is the playback end, or under AutoLoop the nearest mark
    // after B.
    const double b = std::min(seconds, m_loopPositionBMaximum);
    writeSong([b](CVLMediaItemLocalData &song) { Loop::setLoopPositionBTimeInterval(song, b); });
}

void AudioPlaybackController::setPlaybackStartTime(double seconds)
{
    writeSong([seconds](CVLMediaItemLocalData &song) { Loop::setPlaybackStartTime(song, seconds); });
}

void AudioPlaybackController::setPlaybackEndTime(double seconds)
{
    writeSong([seconds](CVLMediaItemLocalData &song) { Loop::setPlaybackEndTime(song, seconds); });
}

void AudioPlaybackController::setLoopDelaySeconds(double seconds)
{
    // Unlike the delay type, the seconds are kept in the config data and not in the song. Without
    // config data the value is dropped. Capturing by reference is fine because the call waits for
    // the block.
    if (const auto config = m_configData)
        config->cvlPerformBlockAndWait([&] { config->setLoopDelaySeconds(seconds); });
}

void AudioPlaybackController::setLoopDelayType(CVLLoopDelayType type)
{
    writeSong([type](CVLMediaItemLocalData &song) { Loop::setLoopDelayTypeAsEnum(song, unsigned(toStored(type))); });
}

// ---- loop types ----

void AudioPlaybackController::setupLoopImagesAndStrings()
{
    // The three lists built here are indexed by loop type and must keep the same order: 0 and 1
    // both repeat forever, 2 plays once.
    setLoopTypeStrings({text("Loop Forever"), text("Loop Forever"), text("Loop Once")});
    const QString foreverTip =
        text("Loop Forever ToolTip", "The song segment between A and B is repeated without interruption.");
    setLoopTypeToolTips({foreverTip, foreverTip,
                         text("Loop Once ToolTip", "The song segment between A and B is played once, then playback "
                                                   "stops and the playhead moves to A.")});
    const auto tinted = [](const char *name, QSizeF size) {
        return NSImage_CVLEnhancements::cvlImageWithColor(
            NSImage_CVLEnhancements::imageNamed(QString::fromLatin1(name), size), Qt::black);
    };
    const QImage loopImage = tinted("label_loop", QSizeF(16, 12));
    setLoopTypeImages({loopImage, loopImage, tinted("label_loop_once", QSizeF(16, 16))});
}

QString AudioPlaybackController::stringForLoopType(int type) const
{
    // A type outside 0 to 2 is shown as type 0. QList::value also gives an empty result instead of
    // failing if the lists have not been set up yet.
    return m_loopTypeStrings.value(type >= 0 && type < 3 ? type : 0).toString();
}

QString AudioPlaybackController::toolTipForLoopType(int type) const
{
    return m_loopTypeToolTips.value(type >= 0 && type < 3 ? type : 0).toString();
}

QImage AudioPlaybackController::imageForLoopType(int type, bool) const
{
    return m_loopTypeImages.value(type >= 0 && type < 3 ? type : 0).value<QImage>();
}

void AudioPlaybackController::selectNextLoopType()
{
    writeSong([](CVLMediaItemLocalData &song) {
        // Type 0 enters the cycle at 1, after which the button alternates between 1 and 2 and does
        // not return to 0. Any other stored value is left alone.
        const unsigned type = Loop::loopTypeAsEnum(song);
        if (type == 0 || type == 2)
            Loop::setLoopTypeAsEnum(song, 1);
        else if (type == 1)
            Loop::setLoopTypeAsEnum(song, 2);
    });
}

void AudioPlaybackController::loopDelayButtonAction()
{
    writeSong([](CVLMediaItemLocalData &song) {
        const unsigned type = Loop::loopDelayTypeAsEnum(song);
        // Cycles 0, 1, 2 and back to 0; a stored value above 2 also goes to 0.
        Loop::setLoopDelayTypeAsEnum(song, type < 2 ? type + 1 : 0);
    });
}

// ---- length and position ----

void AudioPlaybackController::loopHalfLength()
{
    writeSong([](CVLMediaItemLocalData &song) {
        const double a = Loop::loopPositionATimeInterval(song);
        const double b = Loop::loopPositionBTimeInterval(song);
        // A stays and B moves in. Only loops longer than 2 s are halved, so the result stays above
        // 1 s: 10 to 14 becomes 10 to 12.
        if (b - a > 2.0)
            Loop::setLoopPositionBTimeInterval(song, a + (b - a) * 0.5);
    });
}

void AudioPlaybackController::loopDoubleLength()
{
    // Copied before the block is built, so the block needs no pointer to the controller.
    const double maximum = m_loopPositionBMaximum;
    writeSong([maximum](CVLMediaItemLocalData &song) {
        const double a = Loop::loopPositionATimeInterval(song);
        const double b = a + 2.0 * (Loop::loopPositionBTimeInterval(song) - a);
        // Doubling is all or nothing: 10 to 14 becomes 10 to 18, but with a maximum of 17 the loop
        // is left as it is instead of being cut to fit.
        if (b <= maximum)
            Loop::setLoopPositionBTimeInterval(song, b);
    });
}

void AudioPlaybackController::loopSetLength(double seconds)
{
    const double maximum = m_loopPositionBMaximum;
    writeSong([maximum, seconds](CVLMediaItemLocalData &song) {
        // Here a length that does not fit is cut: with A at 10 and a maximum of 15, asking for 8 s
        // puts B at 15.
        Loop::setLoopPositionBTimeInterval(song, std::min(Loop::loopPositionATimeInterval(song) + seconds, maximum));
    });
}

void AudioPlaybackController::loopSetPosition(double position, const std::function<void()> &reachedLimit)
{
    // The shared way to move the whole loop: nudges and shifts by length or delta all come through
    // here, so the limits are applied in one place. The length is read from the song inside the
    // block.
    const double minimum = m_loopPositionAMinimum, maximum = m_loopPositionBMaximum;
    writeSong([position, minimum, maximum, reachedLimit](CVLMediaItemLocalData &song) {
        const double a = Loop::loopPositionATimeInterval(song);
        const double length = Loop::loopPositionBTimeInterval(song) - a;
        double newA = std::max(position, minimum);
        double newB = newA + length;
        if (newB > maximum) {
            // Past the end the loop keeps its length where it can, else shrinks to the range.
            newB = maximum;
            // With a range of 0 to 60 and a loop of 10 to 20, a position of 55 would put B at 65,
            // so the loop lands at 50 to 60. A loop longer than the range gets A at the minimum.
            newA = std::max(maximum - length, minimum);
        }
        // Whether the loop moved is judged by A after clamping. A loop already against the limit
        // ends up with the same A, so nothing is written and the caller is told through
        // reachedLimit, from inside the block.
        if (newA != a)
            Loop::setLoopA(song, newA, newB);
        else if (reachedLimit)
            reachedLimit();
    });
}

void AudioPlaybackController::loopNudgeLeft()
{
    // Closer to the minimum than one nudge, loopSetPosition clamps the target, so the loop moves
    // by what is left.
    loopSetPosition(m_loopPositionA - kNudgeSeconds);
}

void AudioPlaybackController::loopNudgeRight()
{
    loopSetPosition(m_loopPositionA + kNudgeSeconds);
}

void AudioPlaybackController::shiftLoopLeft()
{
    // Moves by the loop's own length, so the old A becomes the new B: 10 to 14 becomes 6 to 10.
    // Near the start it is clamped: 2 to 6 becomes 0 to 4 when the minimum is 0.
    loopSetPosition(m_loopPositionA - (m_loopPositionB - m_loopPositionA));
}

void AudioPlaybackController::shiftLoopRight()
{
    loopSetPosition(m_loopPositionA + (m_loopPositionB - m_loopPositionA));
}

void AudioPlaybackController::shiftLoop(const std::function<void()> &reachedLimit, double delta)
{
    // The delta is signed, negative towards the start. The callback lets the caller learn that the
    // loop could go no further.
    loopSetPosition(m_loopPositionA + delta, reachedLimit);
}

// ---- marks around a time ----

double AudioPlaybackController::nextMarkTimeFromPosition(double seconds) const
{
    // Relies on the marks being in ascending order, so the first one found is the nearest. A mark
    // within the tolerance of the given time is skipped, which lets a loop end sitting on a mark
    // move on to the next. With no later mark the time itself comes back.
    for (const Mark &mark : m_sortedAudioMarkArray)
        if (after(mark->timeAsInterval(), seconds))
            return mark->timeAsInterval();
    return seconds;
}

double AudioPlaybackController::previousMarkTimeFromPosition(double seconds) const
{
    const auto &marks = m_sortedAudioMarkArray;
    if (marks.isEmpty())
        return seconds;
    // Finds the first mark at or after the time and returns the one ahead of it. With marks at 5,
    // 10 and 15, both 10 and 7 give 5, 12 gives 10, 20 gives 15, and 3 gives 3 back because
    // nothing precedes it.
    for (qsizetype i = 0; i < marks.size(); ++i)
        if (!before(marks[i]->timeAsInterval(), seconds))
            return i > 0 ? marks[i - 1]->timeAsInterval() : seconds;
    return marks.last()->timeAsInterval();
}

void AudioPlaybackController::moveLoopAToPreviousMark()
{
    // The enablement is worked out in updateLoopAdjustProperties, which can be deferred; the
    // AutoLoop test here holds in the meantime as well.
    if (autoLoopInForce() || !canMoveLoopAToPreviousMark())
        return;
    const double a = previousMarkTimeFromPosition(m_loopPositionA);
    writeSong([a](CVLMediaItemLocalData &song) { Loop::setLoopPositionATimeInterval(song, a); });
}

void AudioPlaybackController::moveLoopAToNextMark()
{
    // The enablement asks for a mark strictly between A and B, which keeps A from reaching or
    // passing B.
    if (autoLoopInForce() || !canMoveLoopAToNextMark())
        return;
    const double a = nextMarkTimeFromPosition(m_loopPositionA);
    writeSong([a](CVLMediaItemLocalData &song) { Loop::setLoopPositionATimeInterval(song, a); });
}

void AudioPlaybackController::moveLoopBToPreviousMark()
{
    // As for A to the next mark, there must be a mark strictly between A and B, so B stays after
    // A.
    if (autoLoopInForce() || !canMoveLoopBToPreviousMark())
        return;
    const double b = previousMarkTimeFromPosition(m_loopPositionB);
    writeSong([b](CVLMediaItemLocalData &song) { Loop::setLoopPositionBTimeInterval(song, b); });
}

void AudioPlaybackController::moveLoopBToNextMark()
{
    if (autoLoopInForce() || !canMoveLoopBToNextMark())
        return;
    const double b = nextMarkTimeFromPosition(m_loopPositionB);
    writeSong([b](CVLMediaItemLocalData &song) { Loop::setLoopPositionBTimeInterval(song, b); });
}

void AudioPlaybackController::shiftLoopToPreviousMark()
{
    if (autoLoopInForce())
        return;
    // The block holds the controller weakly: it does not keep it alive, and does nothing if the
    // controller is gone when it runs.
    std::weak_ptr<APC> weak = std::static_pointer_cast<APC>(shared_from_this());
    writeSong([weak](CVLMediaItemLocalData &song) {
        const auto self = weak.lock();
        if (!self)
            return;
        const double a = Loop::loopPositionATimeInterval(song);
        const double b = Loop::loopPositionBTimeInterval(song);
        // Both ends come from the song, and the length is kept: with a mark at 5, a loop of 10 to
        // 14 becomes 5 to 9. Without an earlier mark c equals a and the loop stays where it is.
        const double c = self->previousMarkTimeFromPosition(a);
        Loop::setLoopA(song, c, c + (b - a));
    });
}

void AudioPlaybackController::shiftLoopToNextMark()
{
    if (autoLoopInForce())
        return;
    const double a = m_loopPositionA;
    const double d = nextMarkTimeFromPosition(a);
    writeSong([a, d](CVLMediaItemLocalData &song) {
        const double length = Loop::loopPositionBTimeInterval(song) - a;
        // A loop that would run past the playback end is not moved at all: 10 to 14 with the next
        // mark at 20 needs 24, so with an end of 22 it stays.
        if (d + length <= song.playbackEndTime().toDouble())
            Loop::setLoopA(song, d, d + length);
    });
}

// ---- A, B, reset and clear ----

void AudioPlaybackController::loopAButtonAction()
{
    // Under AutoLoop an end held by a mark can't be set by hand, and the user is offered to switch
    // AutoLoop off. Ahead of the first mark A has no mark, so it can still be set.
    if (autoLoopInForce() && m_audioMarkForLoopA) {
        autoLoopEnabledAlert();
        return;
    }
    // Taken before the write, so the loop end is where the playhead was when the button was
    // pressed, even if playback goes on.
    const double p = offsetTimeForMarkPlacement(m_mediaItemCurrentPosition);
    writeSong([p](CVLMediaItemLocalData &song) {
        if (Loop::loopPositionATimeInterval(song) != p)
            Loop::setLoopPositionATimeInterval(song, p);
    });
}

void AudioPlaybackController::loopBButtonAction()
{
    if (autoLoopInForce() && m_audioMarkForLoopB) {
        autoLoopEnabledAlert();
        return;
    }
    const double p = offsetTimeForMarkPlacement(m_mediaItemCurrentPosition);
    writeSong([p](CVLMediaItemLocalData &song) {
        if (Loop::loopPositionBTimeInterval(song) != p)
            Loop::setLoopPositionBTimeInterval(song, p);
    });
}

void AudioPlaybackController::loopAResetAction()
{
    // Unlike the A button, a reset is refused silently while a mark holds A.
    if (autoLoopInForce() && m_audioMarkForLoopA)
        return;
    if (!m_currentItemLocalData)
        return;
    setAudioMarkForLoopA(nullptr);
    writeSong([](CVLMediaItemLocalData &song) {
        // Reset goes to the song's playback start, which need not be 0.
        Loop::setLoopPositionATimeInterval(song, song.playbackStartTime().toDouble());
    });
}

void AudioPlaybackController::loopBResetAction()
{
    if (autoLoopInForce() && m_audioMarkForLoopB)
        return;
    if (!m_currentItemLocalData)
        return;
    setAudioMarkForLoopB(nullptr);
    writeSong([](CVLMediaItemLocalData &song) {
        Loop::setLoopPositionBTimeInterval(song, song.playbackEndTime().toDouble());
    });
}

void AudioPlaybackController::loopXButtonAction()
{
    // With AutoLoop in force an end without a mark can still be cleared. If only A has a mark, B
    // is reset unless it is already at the playback end, in which case there is nothing to clear
    // and the alert is shown; likewise the other way round. The reset methods' own guards let this
    // through, as they test the mark of their own end.
    if (autoLoopInForce() && (m_audioMarkForLoopA || m_audioMarkForLoopB)) {
        if (m_audioMarkForLoopA && m_audioMarkForLoopB)
            autoLoopEnabledAlert();
        else if (m_audioMarkForLoopA)
            m_loopPositionB != m_playbackEndTime ? loopBResetAction() : autoLoopEnabledAlert();
        else
            m_loopPositionA != m_playbackStartTime ? loopAResetAction() : autoLoopEnabledAlert();
        return;
    }
    if (!m_currentItemLocalData)
        return;
    setAudioMarkForLoopA(nullptr);
    setAudioMarkForLoopB(nullptr);
    writeSong([](CVLMediaItemLocalData &song) {
        // Both ends are written in one call, so the loop covers the whole playback range without
        // passing through a state with only one end moved.
        Loop::setLoopA(song, song.playbackStartTime().toDouble(), song.playbackEndTime().toDouble());
    });
}

void AudioPlaybackController::autoLoopEnabledAlert()
{
    // One alert at a time: the flag is raised before showing it, and both buttons lower it again.
    // A further way to close the alert would have to do so too, or later alerts would be
    // suppressed.
    if (m_showingAutoLoopAlert)
        return;
    setShowingAutoLoopAlert(true);
    std::weak_ptr<APC> weak = std::static_pointer_cast<APC>(shared_from_this());
    CVLLibraryAlerts::Button cancel{text("Cancel"), [weak](bool) {
                                        if (auto self = weak.lock())
                                            self->setShowingAutoLoopAlert(false);
                                    }};
    CVLLibraryAlerts::Button disable{text("Disable"), [weak](bool) {
                                         if (auto self = weak.lock()) {
                                             self->setShowingAutoLoopAlert(false);
                                             // Goes through the public setter, so the choice is
                                             // also saved to the user defaults and the marks held
                                             // for A and B are let go.
                                             self->setAutoSetupLoopBetweenMarks(false);
                                         }
                                     }};
    CVLLibraryAlerts::show(NSString_CVLDrawing::autoLoopEnabledString(true),
                           text("AutoLoop Enabled Alert", "Disable AutoLoop to manually adjust A or B."), cancel,
                           {disable});
}

// ---- enablement ----

void AudioPlaybackController::updateLoopAdjustProperties()
{
    // While deferred, any number of calls leave just a note, and endLoopAdjustDeferral does the
    // work once.
    if (m_loopAdjustDeferred) {
        m_loopAdjustPending = true;
        return;
    }
    const double a = m_loopPositionA, b = m_loopPositionB;
    const double start = m_playbackStartTime, end = m_playbackEndTime;
    // The starting values are the answers when no mark qualifies. For the marks inside the loop
    // they are A and B themselves, so the matching flags below come out false.
    double prevBeforeA = start, prevBeforeB = a, nextAfterA = b, nextAfterB = end;
    // Keeps the nearest mark on each side of A and of B, whatever order the times arrive in. With
    // a loop of 10 to 20 in a range of 0 to 60 and marks at 5, 12, 18 and 30, the results are 5
    // before A, 12 after A, 18 before B and 30 after B.
    const auto consider = [&](double t) {
        if (before(t, a) && t > prevBeforeA)
            prevBeforeA = t;
        if (before(t, b) && after(t, a) && t > prevBeforeB)
            prevBeforeB = t;
        if (after(t, a) && before(t, b) && t < nextAfterA)
            nextAfterA = t;
        if (after(t, b) && t < nextAfterB)
            nextAfterB = t;
    };
    const auto scan = [&] {
        // The times the chain's walk read, while they hold: a song of
        // thousands of marks is not read mark by mark a second time.
        if (const std::vector<double> *times = walkedTimesOf(m_sortedAudioMarkArray)) {
            for (const double t : *times)
                consider(t);
            return;
        }
        CVLAudioMarkReader reader;
        // Read through a const copy: the list is shared (with the song's rows
        // and the kept chain), and walking a shared list for writing would
        // copy all its marks first.
        const QList<Mark> marks = m_sortedAudioMarkArray;
        for (qsizetype i = 0; i < marks.size(); ++i) {
            // Every mark's time, each in memory of its own.
            pf::ManagedObject::hintListAhead(marks, i, pf::ManagedObject::Reads::Storage,
                                             marks[i] ? reader.timeAttribute(*marks[i]) : std::span<const int>());
            consider(reader.time(*marks[i]));
        }
    };
    // With a song, the marks are read inside its block; the call waits, so the results are ready
    // for the lines below.
    if (const auto song = m_currentItemLocalData)
        song->cvlPerformBlockAndWait(scan);
    else
        scan();
    const bool autoLoop = autoLoopInForce();
    // Under AutoLoop the ends may move as far as the neighbouring marks, in the example above 5
    // and 30 instead of 0 and 60. These limits feed the setters, doubling and loopSetPosition.
    const double minimum = autoLoop ? prevBeforeA : start;
    const double maximum = autoLoop ? nextAfterB : end;
    if (minimum != m_loopPositionAMinimum)
        setLoopPositionAMinimum(minimum);
    if (maximum != m_loopPositionBMaximum)
        setLoopPositionBMaximum(maximum);
    // Doubling is measured against the limit just computed, while the shifts are measured against
    // the whole playback range and need at least 5 ms of room. Moves to marks are all off under
    // AutoLoop, which places the ends itself.
    const std::pair<const QString &, bool> flags[] = {
        {Keys::canHalveLoopSize, b - a >= 2.0},
        {Keys::canDoubleLoopSize, maximum >= b + (b - a)},
        {Keys::canShiftLoopLeft, a - 0.005 >= start},
        {Keys::canShiftLoopRight, end >= b + 0.005},
        {Keys::canMoveLoopAToPreviousMark, !autoLoop && a > prevBeforeA},
        {Keys::canMoveLoopBToNextMark, !autoLoop && nextAfterB > b},
        {Keys::canMoveLoopAToNextMark, !autoLoop && b > nextAfterA},
        {Keys::canMoveLoopBToPreviousMark, !autoLoop && prevBeforeB > a},
        {Keys::canShiftLoopToNextMark, !autoLoop && nextAfterB > b},
        {Keys::canShiftLoopToPreviousMark, !autoLoop && a > prevBeforeA},
    };
    for (const auto &[key, on] : flags) {
        // Setting only what differs avoids needless changes. A key not in the table yet is set
        // even when its flag is off, so that it has an entry.
        if (!m_loopAdjustFlags.contains(key) || loopAdjustFlag(key) != on)
            setLoopAdjustFlag(key, on);
    }
}

void AudioPlaybackController::endLoopAdjustDeferral()
{
    // The deferral must be lifted first; otherwise the update would merely note itself as pending
    // again.
    m_loopAdjustDeferred = false;
    if (std::exchange(m_loopAdjustPending, false))
        updateLoopAdjustProperties();
}

void AudioPlaybackController::updateLoopControlStates()
{
    const double p = m_mediaItemCurrentPosition;
    // A can be set while the playhead is not past B, and B while it is not ahead of A, so neither
    // button puts the ends in the wrong order. For a loop of 10 to 20, a playhead at 5 allows only
    // A, at 25 only B, and at 15 both.
    if (const bool on = !before(m_loopPositionB, p); on != m_loopAButtonEnabled)
        setLoopAButtonEnabled(on);
    if (const bool on = !after(m_loopPositionA, p); on != m_loopBButtonEnabled)
        setLoopBButtonEnabled(on);
}

// ---- AutoLoop ----

void AudioPlaybackController::updateAutoLoopEnabled()
{
    // The user's setting takes effect only when there are marks to loop between, so this has to be
    // worked out again when either changes.
    const bool on = autoSetupLoopBetweenMarks() && !m_sortedAudioMarkArray.isEmpty();
    if (on != m_autoLoopEnabledAndThereAreMarks)
        changeValue(Keys::autoLoopEnabledAndThereAreMarks, m_autoLoopEnabledAndThereAreMarks, on);
}

void AudioPlaybackController::updateLoopControlPositionsForce(bool force)
{
    if (m_mode == CVLPlayerMode::Export)
        return;
    const double p = m_mediaItemCurrentPosition;
    if (!force) {
        if (!autoLoopInForce())
            return;
        // While a loop is being played the playhead reaching B must lead to a repeat; moving the
        // loop here would carry it on to the next segment.
        if (m_isPlaying && m_loopEnabled)
            return;
        // B itself counts as outside, so a playhead standing on the mark that ends the loop
        // selects the segment starting there.
        if (m_loopPositionA <= p && before(p, m_loopPositionB))
            return;
    }
    // Reached only when forced: the marks are forgotten, but the loop's values stay as they are.
    if (!autoLoopInForce()) {
        setAudioMarkForLoopA(nullptr);
        setAudioMarkForLoopB(nullptr);
        return;
    }
    const auto song = m_currentItemLocalData;
    if (!song)
        return;
    song->cvlPerformBlockAndWait([&] {
        const QList<Mark> marks = m_sortedAudioMarkArray;
        // A mark of type 1 brings its own end time; any other reaches to the mark after it. The
        // walk goes up to the playhead and a later match replaces an earlier one. With a type 1
        // mark from 4 to 20 and others at 6 and 8, a playhead at 7 gives 6 to 8, and at 9 gives 4
        // to 20.
        Mark candidate, endMark, lastAtOrBefore;
        for (qsizetype i = 0; i < marks.size(); ++i) {
            const Mark &m = marks[i];
            if (after(m->timeAsInterval(), p))
                break;
            lastAtOrBefore = m;
            if (m->type() == 1) {
                // Of two type 1 marks at the same time, within the tolerance, the first found is
                // kept.
                if (candidate && candidate->type() == 1 && !before(m->timeAsInterval(), candidate->timeAsInterval()) &&
                    !after(m->timeAsInterval(), candidate->timeAsInterval()))
                    break;
                if (after(m->loopTimeAsInterval(), p))
                    candidate = m;
            } else {
                const Mark next = i + 1 < marks.size() ? marks[i + 1] : nullptr;
                if (next && after(next->timeAsInterval(), p)) {
                    candidate = m;
                    endMark = next;
                }
            }
        }
        // No segment encloses the playhead. With plain marks at 5 and 10, a playhead at 12 uses
        // the mark at 10 and runs to the playback end, and one at 2 runs from the playback start
        // to the mark at 5. A type 1 mark that was the last one passed is used with its own range.
        if (!candidate) {
            candidate = lastAtOrBefore;
            if (candidate && candidate->type() != 1) {
                const qsizetype at = marks.indexOf(candidate);
                endMark = at + 1 < marks.size() ? marks[at + 1] : nullptr;
            } else if (!candidate) {
                endMark = marks.value(0);
            }
        }
        double a, b;
        setAudioMarkForLoopA(candidate);
        if (candidate && candidate->type() == 1) {
            // One mark holds both ends here, so the A and B buttons both show the alert.
            setAudioMarkForLoopB(candidate);
            a = candidate->timeAsInterval();
            b = candidate->loopTimeAsInterval();
        } else {
            setAudioMarkForLoopB(endMark);
            a = candidate ? candidate->timeAsInterval() : song->playbackStartTime().toDouble();
            b = endMark ? endMark->timeAsInterval() : song->playbackEndTime().toDouble();
        }
        // Posted before the write, so observers hear of the coming change while the song still has
        // its old loop.
        notifyControllerWillChangeProperties({{CVLMediaItemLocalData::Keys::loopPositionA, pf::toVariant(song)},
                                              {CVLMediaItemLocalData::Keys::loopPositionB, pf::toVariant(song)}});
        Loop::setLoopA(*song, a, b);
    });
}

void AudioPlaybackController::notifyControllerWillChangeProperties(const QVariantMap &properties)
{
    pf::NotificationCenter::defaultCenter().post(kAPCWillChangeProperties, this, properties);
}

void AudioPlaybackController::setupAutoSetupLoopBetweenMarks()
{
    // Loads through the inner method: the saved value is applied in full even if it equals the
    // current one, and is not written back to the defaults.
    doSetAutoSetupLoopBetweenMarks(pf::UserDefaults::standardUserDefaults()->boolForKey(kAutoSetupLoopsDefaultsKey));
}

void AudioPlaybackController::setAutoSetupLoopBetweenMarks(bool on)
{
    // An unchanged setting neither saves anything nor moves the loop.
    if (on == autoSetupLoopBetweenMarks())
        return;
    doSetAutoSetupLoopBetweenMarks(on);
    const auto defaults = pf::UserDefaults::standardUserDefaults();
    defaults->setBool(on, kAutoSetupLoopsDefaultsKey);
    (void)defaults->synchronize(); // logged there, and kept dirty for the next save
}

void AudioPlaybackController::doSetAutoSetupLoopBetweenMarks(bool on)
{
    willChangeValueForKey(kAutoSetupLoopBetweenMarksKey);
    // The base class stores the value. The qualified call is essential: without it this class's
    // own setter would run, find the value still unchanged and call back here without end.
    CVLEnginePlaybackController::setAutoSetupLoopBetweenMarks(on);
    // Done before didChangeValueForKey, so observers of the setting find the combined flag already
    // up to date.
    updateAutoLoopEnabled();
    didChangeValueForKey(kAutoSetupLoopBetweenMarksKey);
    if (on) {
        // Forced, so the loop goes between marks at once, even if the playhead is inside the
        // present loop or a loop is playing.
        updateLoopControlPositionsForce(true);
    } else {
        setAudioMarkForLoopA(nullptr);
        setAudioMarkForLoopB(nullptr);
    }
    // Comes last because limits and flags depend on the AutoLoop state: switching it off widens
    // the range from the neighbouring marks to the whole playback range and allows moves to marks
    // again.
    updateLoopAdjustProperties();
    updateLoopControlStates();
}

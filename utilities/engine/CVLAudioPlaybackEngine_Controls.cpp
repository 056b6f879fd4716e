// The engine kept in step with the current song and driven by the playback
// controller: the song binding, the debounced updates, the playback range's
// actions, the loop and up-next controls and the frame rate.
#include "CVLAudioPlaybackEngine.h"

#include "Assert.h"
#include "CVLAudioMark.h"
#include "CVLConfigData.h"
#include "CVLEnginePlaybackController.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Enhancements.h"
#include "CVLMediaItemLocalData_Loop.h"
#include "CVLPlaybackParams.h"
#include "NSManagedObject_CVLAudioPlayerHelpers.h"

#include <QTimer>
#include <cmath>

namespace {

using Engine = CVLAudioPlaybackEngine;
using MarkRef = CVLAudioPlaybackMark::Ref;

// The seconds of a changed value; none (nil or null) reads 0.
double secondsOf(const QVariant &value)
{
    // The observed range ends don't rely on this zero: songValueChanged substitutes -1 for an
    // unset start or end before it gets here.
    return pf::isNilOrNull(value) ? 0.0 : value.toDouble();
}

// A parameter's value as the engine works with it: a set without the value
// takes the library's default, and where the library has none either, the
// built-in one (a gain of 1, not silence).
float parameterValueOf(const QVariant &value, int type)
{
    // A stored 0 is a real value and is returned as it is; only nil or null falls through to the
    // defaults.
    if (!pf::isNilOrNull(value))
        return value.toFloat();
    const QVariant fallback = CVLPlaybackParams::defaultValueForType(type, false);
    return (pf::isNilOrNull(fallback) ? CVLPlaybackParams::builtInDefaultValueForType(type) : fallback).toFloat();
}

// Answers null for nil or null, which the callers read as no mark: the loop ties are cleared and a
// changed list entry is skipped.
std::shared_ptr<CVLAudioMark> markOf(const QVariant &value)
{
    return pf::isNilOrNull(value) ? nullptr : pf::objectFromVariant<CVLAudioMark>(value);
}

// The main thread's one-shot timer.
class QtOneShot final : public CVLAudioPlaybackEngineTimer {
public:
    // The countdown starts inside the constructor, so making the object is all
    // startUpdateTimerForReset has to do. QTimer needs the event loop of the thread it is made on,
    // which is why the engine makes it on the main thread.
    QtOneShot(std::chrono::milliseconds interval, std::function<void()> fire)
    {
        m_timer.setSingleShot(true);
        m_timer.setInterval(interval);
        QObject::connect(&m_timer, &QTimer::timeout, std::move(fire));
        m_timer.start();
    }
    void invalidate() override { m_timer.stop(); }

private:
    QTimer m_timer;
};

// On the main thread the work runs before this returns; from any other thread it is only queued.
// Callers there must not expect the timer state to have changed yet, and the work must hold the
// engine weakly, as it may run late.
void onMainThread(std::function<void()> work)
{
    if (pf::DispatchQueue::isMainThread())
        work();
    else
        pf::DispatchQueue::main()->async(std::move(work));
}

// Waits for the block, so fn may capture the caller's locals by reference. Without a song fn does
// not run at all, and the caller's locals keep the values they were initialised with; callers
// choose those as the answer for no song.
template <class Fn> void withSong(const std::shared_ptr<CVLMediaItemLocalData> &song, Fn &&fn)
{
    if (song)
        NSManagedObject_CVLAudioPlayer::cvlPerformBlockAndWait(*song, [&] { fn(*song); });
}

} // namespace

// ---- song values observed ----

void CVLAudioPlaybackEngine::setPlaybackParamsForType(int type, const std::shared_ptr<CVLPlaybackParams> &params)
{
    // The range check comes first because the comparison after it indexes the array with the same
    // type.
    if (type < 0 || type >= kCVLAudioPlaybackParamTypeCount || m_playbackParams[size_t(type)] == params)
        return;
    // The old object's observation goes before the new object is stored; otherwise a late change
    // of the old set would still overwrite this type's current value.
    if (auto &kvo = m_playbackParamsKvos[size_t(type)]) {
        m_kvoManager->removeKvo(kvo);
        kvo.reset();
    }
    m_playbackParams[size_t(type)] = params;
    // Taking the parameters away leaves the last value in m_currentValues; only the observation
    // ends.
    if (!params)
        return;
    const QString key = CVLPlaybackParams::keyFromPlaybackParamType(type);
    // Initial asks for the value as it stands as well as later changes, so the slot is filled
    // without a separate read. The handler gets the engine as the observer argument and captures
    // only the type. Unlike the segue handler below, it requests no update.
    auto kvo = CVLKeyValueObserver::kvoWithObject(
        params, this, key, pf::KeyValueObservingOptionNew | pf::KeyValueObservingOptionInitial,
        [type](const pf::ObjectRef &observer, const QString &, const pf::ObjectRef &, const QVariantMap &change) {
            if (auto self = std::dynamic_pointer_cast<Engine>(observer)) {
                self->m_currentValues[size_t(type)] = parameterValueOf(change.value(pf::kKeyValueChangeNewKey), type);
            }
        });
    m_playbackParamsKvos[size_t(type)] = kvo;
    m_kvoManager->addKvo(kvo);
}

std::shared_ptr<CVLPlaybackParams> CVLAudioPlaybackEngine::playbackParamsForType(int type) const
{
    return type >= 0 && type < kCVLAudioPlaybackParamTypeCount ? m_playbackParams[size_t(type)] : nullptr;
}

// One segue set serves all parameter types, so a new set replaces the whole group of observations,
// one per type. Each delivered value, the initial ones included, asks for a light update; setMild
// clears the timer afterwards for that reason.
void CVLAudioPlaybackEngine::setSeguePlaybackParams(const std::shared_ptr<CVLPlaybackParams> &params)
{
    if (params == m_seguePlaybackParams)
        return;
    for (const auto &kvo : m_segueParamsKvos)
        m_kvoManager->removeKvo(kvo);
    m_segueParamsKvos.clear();
    m_seguePlaybackParams = params;
    if (!params)
        return;
    for (int type = 0; type < kCVLAudioPlaybackParamTypeCount; ++type) {
        auto kvo = CVLKeyValueObserver::kvoWithObject(
            params, this, CVLPlaybackParams::keyFromPlaybackParamType(type),
            pf::KeyValueObservingOptionNew | pf::KeyValueObservingOptionInitial,
            [type](const pf::ObjectRef &observer, const QString &, const pf::ObjectRef &, const QVariantMap &change) {
                if (auto self = std::dynamic_pointer_cast<Engine>(observer)) {
                    self->m_segueValues[size_t(type)] = parameterValueOf(change.value(pf::kKeyValueChangeNewKey), type);
                    self->startUpdateTimerForReset(true);
                }
            });
        m_segueParamsKvos.push_back(kvo);
        m_kvoManager->addKvo(kvo);
    }
}

// ---- binding a song ----

void CVLAudioPlaybackEngine::setMild(const std::shared_ptr<CVLMediaItemLocalData> &song)
{
    // The switch runs in stages: read or make the new marks on the song's queue, empty the engine
    // under updateLock, release the old marks outside it, observe the new song, then add the new
    // marks under updateLock and update once. Binding null runs the same path and leaves the
    // engine without marks.
    if (song == m_song)
        return;
    std::shared_ptr<CVLPlaybackParams> segueParams;
    uint64_t userFlags = 0;
    // Made in the one visit to the store's queue, before updateLock is taken:
    // a refresh of another mark may be waiting there for that lock.
    Marks made;
    KeptMarks leaving;
    const auto self = std::static_pointer_cast<Engine>(shared_from_this());
    const std::weak_ptr<CVLAudioPlaybackMarkProtocol> delegate(self);
    withSong(song, [&](CVLMediaItemLocalData &s) {
        segueParams = s.segueParams();
        userFlags = CVLMediaItemLocalData_Enhancements::segueUserParamFlagsAsBits(s);
        const QList<pf::ManagedObjectRef> &stored = s.objectsForKey(CVLMediaItemLocalData::Keys::audioMark);
        // Switching from song A to B and back to A finds A's marks here and reuses them. The
        // stored list is compared too, so a mark added or removed in the meantime makes the engine
        // build the marks afresh.
        if (m_keptMarks.song == song && m_keptMarks.storedMarks == stored && m_keptMarks.marks) {
            // The input side let go of this list when the song after it was handed over.
            if (m_keptMarks.marks.use_count() == 1)
                made = std::move(*m_keptMarks.marks);
            else
                made = *m_keptMarks.marks;
            // The delegate was taken from these marks when their song was left, so they need it
            // back before they can report changes to the engine.
            for (const auto &mark : made)
                mark->setDelegate(delegate);
        } else {
            made = CVLAudioPlaybackMark::marksForAudioMarks(stored, delegate, m_framesPerSecond);
        }
        // The list of the song being left is read here, on the same queue,
        // when both songs live in one context.
        if (m_song && m_songObserved && m_marksFollowSong &&
            m_song->managedObjectContext() == s.managedObjectContext()) {
            // leaving.song doubles as the flag that the old list could be read. It stays null when
            // the songs live in different contexts or the marks did not follow the song, and then
            // nothing is kept below.
            leaving.song = m_song;
            leaving.storedMarks = m_song->objectsForKey(CVLMediaItemLocalData::Keys::audioMark);
        }
    });
    // The up-next mark belongs to the song being left. The plain setter is used because the switch
    // ends with its own update and needs no timer.
    doSetUpNextMark(nullptr);

    std::shared_ptr<Marks> oldMarks;
    {
        std::unique_lock lock(m_updateLock);
        m_updateMarks.clear();
        // The list is exchanged for a new one instead of being cleared, so whoever still shares
        // the old list keeps it intact, and its marks can be let go after the lock is released.
        oldMarks = std::exchange(m_marks, std::make_shared<Marks>());
        m_slices.clear();
        // These actions are not tied to marks and outlive the song, but the slices they pointed to
        // have just been dropped from the list. Without the reset they would go on referring to
        // slices that the engine no longer uses.
        for (const auto &action : m_independentActions)
            action->slice.reset();
        setupPlaybackStartAction();
        setupPlaybackEndAction();
        clearUpdateTimer();
        if (m_song) {
            // Done while m_song still names the old song, so none of its changes can arrive once
            // the new one is bound.
            m_kvoManager->removeAllKvosForObject(m_song);
            songWatch().detach(*m_song, *this);
        }
    }
    // The marks left were made a switch ago and are cold by now.
    constexpr size_t kAhead = 8;
    // Each mark is hinted eight places before it is reached. With 20 marks the last hint is given
    // at i = 11, for mark 19; from i = 12 on there is nothing left to hint.
    for (size_t i = 0; i < oldMarks->size(); ++i) {
        if (i + kAhead < oldMarks->size())
            pf::ManagedObject::hintSharedAhead((*oldMarks)[i + kAhead].get());
        (*oldMarks)[i]->setDelegate({});
    }
    // The marks of the song before last go first, in order; they hold their
    // stored marks through one share of the song's list.
    if (m_keptMarks.marks.use_count() == 1)
        pf::ManagedObject::letGoInOrder(*m_keptMarks.marks);
    // Kept only when they are exactly the marks of the song's list.
    if (leaving.song && size_t(leaving.storedMarks.size()) == oldMarks->size()) {
        leaving.marks = std::move(oldMarks);
        m_keptMarks = std::move(leaving);
    } else {
        // Dropping the kept list here keeps marks of an earlier song from being matched on a later
        // switch.
        m_keptMarks = {};
    }
    // m_song must be set before observeSong, because the values taken there go through setters
    // that may read it. m_songObserved tells the loop mark setters that the song will report their
    // change back.
    m_song = song;
    m_songObserved = song != nullptr;
    m_marksFollowSong = true;
    if (song)
        observeSong(song);

    // A second, separate hold of updateLock: observeSong ran without it, since the loop values it
    // takes pass through setters and notifications of their own.
    std::unique_lock lock(m_updateLock);
    Marks &marks = editMarks();
    marks.reserve(marks.size() + made.size());
    for (auto &mark : made) {
        // A frame rate that changed while the song was left.
        if (mark->framesPerSecond() != m_framesPerSecond)
            mark->setFramesPerSecond(m_framesPerSecond);
        // Marks are added one by one without an update for each; the single update at the end
        // covers the whole list.
        addActionsForMark(mark);
        marks.push_back(std::move(mark));
    }
    m_segueUserParamFlags = userFlags;
    // Released while the segue parameters are bound, because their initial values call back into
    // the engine, and taken again because the final update expects to be handed a held lock.
    lock.unlock();
    setSeguePlaybackParams(segueParams);
    // The initial segue values may have started the debounce timer. The update below already takes
    // them into account, so a second one shortly after would be wasted.
    clearUpdateTimer();
    lock.lock();
    updateAudioParametersForActionListChange(lock);
}

// The song's values other than its marks come through one watch the engines
// share: a registration of its own for each of them would cost more than the
// rest of a switch to a song of a few marks. The marks' list keeps a
// registration, as it needs the changes' old values and the notice before them.
void CVLAudioPlaybackEngine::observeSong(const std::shared_ptr<CVLMediaItemLocalData> &song)
{
    // Prior adds a notice before the change takes place. audioMarksChanged uses it for removals
    // and ignores it for insertions.
    m_kvoManager->addKvoWithObject(
        song, this, QStringLiteral("audioMark"),
        pf::KeyValueObservingOptionNew | pf::KeyValueObservingOptionOld | pf::KeyValueObservingOptionPrior,
        [](const pf::ObjectRef &observer, const QString &, const pf::ObjectRef &, const QVariantMap &change) {
            if (auto self = std::dynamic_pointer_cast<Engine>(observer))
                self->audioMarksChanged(change);
        });
    // Joined before the present values are read, so a change made between the two steps is not
    // lost.
    songWatch().attach(*song, *this);
    // The values as they stand, taken on the song's queue; a deleted song has none.
    NSManagedObject_CVLAudioPlayer::cvlPerformBlockAndWait(*song, [&] {
        // The segue flags are left out because their handler takes updateLock and runs a full
        // update, which would happen here before the new marks are in. setMild has already read
        // them and stores them itself.
        for (const QString &key : followedSongKeys())
            if (key != QLatin1String("segueUserParamFlags"))
                songValueChanged(key, song->valueForKey(key).valueOr(QVariant()));
    });
}

const QStringList &CVLAudioPlaybackEngine::followedSongKeys()
{
    // In the order their values are taken when a song is bound.
    static const QStringList keys = {QStringLiteral("segueUserParamFlags"), QStringLiteral("loopPositionA"),
                                     QStringLiteral("loopPositionB"),       QStringLiteral("playbackDuration"),
                                     QStringLiteral("playbackStartTime"),   QStringLiteral("playbackEndTime"),
                                     QStringLiteral("loopAAudioMark"),      QStringLiteral("loopBAudioMark"),
                                     QStringLiteral("loopEnabled"),         QStringLiteral("loopType"),
                                     QStringLiteral("loopDelayType")};
    return keys;
}

// Created on first use and then shared by the engines for the life of the program. The watch
// reports only the key, so the handler reads the new value from the song and passes it on exactly
// as observeSong does for the first values.
pf::KeyWatch &CVLAudioPlaybackEngine::songWatch()
{
    static const auto watch =
        pf::KeyWatch::create(followedSongKeys(), [](pf::Object &changed, const QString &key, pf::Object &observer) {
            // Only engines join it.
            static_cast<Engine &>(observer).songValueChanged(key, changed.valueForKey(key).valueOr(QVariant()));
        });
    return *watch;
}

// The one place where song values enter the engine, for the first values at binding and for later
// changes alike. The five times go into their locations through the table; the other keys go to
// their own setters. An unknown key does nothing.
void CVLAudioPlaybackEngine::songValueChanged(const QString &key, const QVariant &value)
{
    const bool none = pf::isNilOrNull(value);
    static const std::pair<QString, LocationIndex> times[] = {{QStringLiteral("loopPositionA"), kLoopStart},
                                                              {QStringLiteral("loopPositionB"), kLoopEnd},
                                                              {QStringLiteral("playbackDuration"), kPlaybackDuration},
                                                              {QStringLiteral("playbackStartTime"), kPlaybackStart},
                                                              {QStringLiteral("playbackEndTime"), kPlaybackEnd}};
    for (const auto &[name, index] : times) {
        if (key != name)
            continue;
        // An unset range end reads -1, as the song stores it.
        const bool range = index == kPlaybackStart || index == kPlaybackEnd;
        // An unset playbackEndTime becomes -1, which setupRangeAction reads as no end action. An
        // unset loop position or duration becomes 0, and a duration of 0 switches both range
        // actions off.
        m_locations[index]->setTime(range && none ? -1.0 : secondsOf(value));
        return;
    }
    if (key == QLatin1String("segueUserParamFlags")) {
        // The flags and the update that uses them share one hold of the lock, so no other update
        // can run between the two.
        std::unique_lock lock(m_updateLock);
        setSegueUserParamFlags(none ? 0 : value.toULongLong());
        updateAudioParametersForActionListChange(lock);
    } else if (key == QLatin1String("loopAAudioMark")) {
        // The inner setter is used because setLoopStartMark would write the mark back to the song
        // that has just reported it.
        doSetLoopStartMark(markOf(value));
    } else if (key == QLatin1String("loopBAudioMark")) {
        doSetLoopEndMark(markOf(value));
    } else if (key == QLatin1String("loopEnabled")) {
        setLoopEnabled(!none && value.toBool());
    } else if (key == QLatin1String("loopType")) {
        setLoopType(none ? 0 : value.toLongLong());
    } else if (key == QLatin1String("loopDelayType")) {
        setLoopDelayType(CVLLoopDelayType(none ? 0 : value.toInt()));
    }
}

// Insertions are handled after the fact, when the new marks exist, and removals before it, on the
// prior notice. Each change is thus handled once although it is announced twice. Other kinds of
// change are ignored.
void CVLAudioPlaybackEngine::audioMarksChanged(const QVariantMap &change)
{
    const int kind = change.value(pf::kKeyValueChangeKindKey).toInt();
    const bool prior = change.value(pf::kKeyValueChangeNotificationIsPriorKey).toBool();
    if (kind == pf::KeyValueChangeInsertion && !prior) {
        for (const QVariant &value : change.value(pf::kKeyValueChangeNewKey).toList()) {
            const auto stored = markOf(value);
            if (!stored)
                continue;
            const auto self = std::static_pointer_cast<Engine>(shared_from_this());
            // Made before updateLock is taken, since building a mark reads the stored one and a
            // refresh of another mark may be waiting for the lock.
            auto mark = CVLAudioPlaybackMark::markForAudioMark(
                stored, std::weak_ptr<CVLAudioPlaybackMarkProtocol>(self), m_framesPerSecond);
            if (!mark)
                continue;
            std::unique_lock lock(m_updateLock);
            editMarks().push_back(mark);
            addActionsForMark(mark);
            updateAudioParametersForActionListChangeMarkAdded(lock, true);
        }
    } else if (kind == pf::KeyValueChangeRemoval && prior) {
        for (const QVariant &value : change.value(pf::kKeyValueChangeOldKey).toList()) {
            const auto stored = markOf(value);
            if (!stored)
                continue;
            // An up-next mark must not outlive its place in the song, so the choice is withdrawn
            // before the mark itself goes.
            if (stored == m_upNextMark)
                doSetUpNextMark(nullptr);
            MarkRef found;
            {
                // The lock covers only the search; it is released before removeMarkOfSong is
                // called and taken again for the update, because std::mutex cannot be locked twice
                // by one thread.
                std::lock_guard lock(m_updateLock);
                found = findMarkForAudioMark(stored, *m_marks);
            }
            if (found)
                removeMarkOfSong(found);
            std::unique_lock lock(m_updateLock);
            updateAudioParametersForActionListChange(lock);
        }
    }
}

// Compares the identity of the stored mark, not its position or content, and answers the first
// match. The index is optional; it is set to not found up front, so a null mark and a failed
// search both leave it at that value. The caller must hold whatever lock guards the list passed
// in.
MarkRef CVLAudioPlaybackEngine::findMarkForAudioMark(const std::shared_ptr<CVLAudioMark> &audioMark, const Marks &marks,
                                                     int64_t *index)
{
    if (index)
        *index = kCVLAudioPlaybackNotFound;
    if (!audioMark)
        return nullptr;
    for (size_t i = 0; i < marks.size(); ++i)
        if (marks[i]->audioMark() == audioMark) {
            if (index)
                *index = int64_t(i);
            return marks[i];
        }
    return nullptr;
}

// The song stores a bypass, so the answer is its negation. Without a song or without parameters
// the answer is false.
bool CVLAudioPlaybackEngine::isStereoSeparationEnabled() const
{
    bool enabled = false;
    withSong(m_song, [&](CVLMediaItemLocalData &song) {
        if (const auto params = song.playbackParams())
            enabled = !params->stereoSeparationBypassAsBool();
    });
    return enabled;
}

// The comparison needs no lock as the flag is atomic; an unchanged value returns without waiting
// for an update in progress.
void CVLAudioPlaybackEngine::setMildSegue(bool on)
{
    if (on == m_mildSegue.load())
        return;
    std::unique_lock lock(m_updateLock);
    m_mildSegue = on;
    updateAudioParametersForActionListChange(lock);
}

// ---- debounced updates ----

void CVLAudioPlaybackEngine::setUpdateTimerSource(CVLAudioPlaybackEngineTimerSource source)
{
    // Takes effect with the next timer made; one already running is left as it is. An empty source
    // selects the Qt timer.
    m_timerSource = std::move(source);
}

// Collects requests into one update. The timer and the pending kind are handled on the main
// thread, which is why they need no lock here. A request with reset true asks for the light
// update, one with false for the full one.
void CVLAudioPlaybackEngine::startUpdateTimerForReset(bool reset)
{
    std::weak_ptr<Engine> weakSelf = std::static_pointer_cast<Engine>(shared_from_this());
    onMainThread([weakSelf, reset] {
        const auto self = weakSelf.lock();
        if (!self)
            return;
        // A full request sticks until the update is taken: if a light request starts the timer and
        // a full one follows halfway, the timer still fires at the first deadline but runs the
        // full update. A later light request does not downgrade it.
        if (!reset)
            self->m_updateIsReset = false;
        // The first request's deadline stands: later ones do not push it back.
        if (self->m_updateTimer)
            return;
        auto fire = [weakSelf] {
            if (const auto engine = weakSelf.lock())
                engine->updateTimerExpired();
        };
        self->m_updateTimer = self->m_timerSource ? self->m_timerSource(kUpdateDelay, std::move(fire))
                                                  : std::make_shared<QtOneShot>(kUpdateDelay, std::move(fire));
    });
}

// The timer and the pending kind are reset before the work is queued, so a request that arrives
// while the update runs starts a new round instead of being swallowed.
void CVLAudioPlaybackEngine::updateTimerExpired()
{
    m_updateTimer.reset();
    const bool reset = m_updateIsReset;
    m_updateIsReset = true;
    std::weak_ptr<Engine> weakSelf = std::static_pointer_cast<Engine>(shared_from_this());
    workerQueue()->async([weakSelf, reset] {
        if (const auto self = weakSelf.lock())
            self->performUpdate(reset);
    });
}

// The light update only looks for the next action frame again; the full one also replaces the
// actions of marks waiting in m_updateMarks and those of the playback range. The two start from
// different locks, sliceLock for the first and updateLock for the second.
void CVLAudioPlaybackEngine::performUpdate(bool reset)
{
    if (reset) {
        m_sliceLock.lock();
        resetNextActionFrame();
        updateIfNotPlaying();
    } else {
        std::unique_lock lock(m_updateLock);
        doUpdateEverythingAndUnlock(lock);
    }
}

// Takes over whatever was pending and runs it on the calling thread. The kind is read after the
// timer is cleared, which leaves it alone, so a full update that was waiting is still run as a
// full one.
void CVLAudioPlaybackEngine::updateNow()
{
    clearUpdateTimer();
    const bool reset = m_updateIsReset;
    m_updateIsReset = true;
    performUpdate(reset);
}

void CVLAudioPlaybackEngine::clearUpdateTimer()
{
    // The timer belongs to the main thread; the pending kind stays.
    std::weak_ptr<Engine> weakSelf = std::static_pointer_cast<Engine>(shared_from_this());
    onMainThread([weakSelf] {
        const auto self = weakSelf.lock();
        // Emptying m_updateTimer matters as much as stopping the timer: while it is set,
        // startUpdateTimerForReset starts no new one.
        if (const auto timer = self ? std::exchange(self->m_updateTimer, nullptr) : nullptr)
            timer->invalidate();
    });
}

// The caller must hold updateLock through the lock it passes. It is handed on to the last call, so
// callers should not count on still holding it afterwards.
void CVLAudioPlaybackEngine::doUpdateEverythingAndUnlock(std::unique_lock<std::mutex> &lock)
{
    // The old actions go before new ones are added; otherwise a moved mark would act at both its
    // old and its new position.
    for (const auto &mark : m_updateMarks) {
        removeActionsForMark(mark);
        addActionsForMark(mark);
    }
    m_updateMarks.clear();
    setupPlaybackStartAction();
    setupPlaybackEndAction();
    updateAudioParametersForActionListChange(lock);
}

// ---- after an export ----

void CVLAudioPlaybackEngine::resetControls()
{
    // Without configuration data the loop delay keeps its present value.
    if (m_configData)
        m_loopDelayTime = m_configData->loopDelaySeconds().toDouble();
    bool changed;
    {
        std::lock_guard lock(m_sliceLock);
        changed = resetInternalVariables();
    }
    // -1 serves both for a song with no range and for no song at all, so either one clears the
    // range.
    double start = -1.0, end = -1.0;
    withSong(m_song, [&](CVLMediaItemLocalData &song) {
        const QVariant s = song.playbackStartTime();
        const QVariant e = song.playbackEndTime();
        start = pf::isNilOrNull(s) ? -1.0 : s.toDouble();
        end = pf::isNilOrNull(e) ? -1.0 : e.toDouble();
    });
    bool startMoved = false;
    // Compared with a tolerance, so that rounding in a stored time does not pass for a moved range
    // and cause a rebuild.
    if (std::abs(start - m_locations[kPlaybackStart]->time()) > CVLAudioFileLocation::kEqualTolerance) {
        m_locations[kPlaybackStart]->setTime(start);
        startMoved = true;
    }
    // A moved end asks for the full update, which sets up both range actions and so covers a moved
    // start too. Otherwise a moved start alone asks for the full update, since !startMoved is
    // false, and a change of internal variables alone asks for the light one.
    if (std::abs(end - m_locations[kPlaybackEnd]->time()) > CVLAudioFileLocation::kEqualTolerance) {
        m_locations[kPlaybackEnd]->setTime(end);
        startUpdateTimerForReset(false);
    } else if (changed || startMoved) {
        startUpdateTimerForReset(!startMoved);
    }
}

// ---- the playback range's actions ----

void CVLAudioPlaybackEngine::setupRangeAction(CVLAudioPlaybackAction::Ref &field, LocationIndex index)
{
    // Range actions need a set end and a known duration. With a start of 30 and a duration still
    // at 0 no action is made; once the duration arrives, the next full update makes it.
    const bool wanted = m_locations[index]->time() != -1.0 && m_locations[kPlaybackDuration]->time() != 0.0;
    if (!wanted) {
        if (field)
            replaceIndependentAction(field, nullptr);
        return;
    }
    if (!field) {
        if (index == kPlaybackStart) {
            // The start of the range is a jump between song time 0 and the range start: with a
            // start of 30 seconds, playback from the beginning goes on at 30.
            auto action = CVLAudioPlaybackAction::jumpToLocation(
                m_locations[kPlaybackStart], CVLAudioFileLocation::locationWithTime(0.0, m_framesPerSecond));
            // The jump follows the range start itself, not a copy of it.
            action->actionLocation = m_locations[kPlaybackStart];
            replaceIndependentAction(field, action);
        } else {
            auto action = CVLAudioPlaybackAction::endSongAtLocation(m_locations[kPlaybackEnd]);
            // The end action sits at the range end itself, so a new end moves it.
            action->location = m_locations[kPlaybackEnd];
            replaceIndependentAction(field, action);
        }
        return;
    }
    // An existing action is kept and only filed again when its slice no longer fits, so it stays
    // the same object as the range moves.
    if (field->sliceNeedsUpdate()) {
        removeAction(field);
        addAction(field);
    }
}

void CVLAudioPlaybackEngine::setupPlaybackStartAction()
{
    setupRangeAction(m_playbackStartAction, kPlaybackStart);
}

void CVLAudioPlaybackEngine::setupPlaybackEndAction()
{
    setupRangeAction(m_playbackEndAction, kPlaybackEnd);
}

// ---- loop controls ----

bool CVLAudioPlaybackEngine::doSetLoopEnabled(bool on)
{
    // Answers whether anything changed, and leaves the update to the caller: setLoopEnabled starts
    // the timer, while notifyLoopChange, which reports an action already carried out, does not.
    if (on == m_loopEnabled)
        return false;
    willChangeValueForKey(kLoopEnabledKey);
    m_loopEnabled = on;
    // Runs between the two notices, so observers told of the new loop state find the current mark
    // already brought in line with it.
    updateCurrentMark();
    didChangeValueForKey(kLoopEnabledKey);
    return true;
}

void CVLAudioPlaybackEngine::setLoopEnabled(bool on)
{
    if (doSetLoopEnabled(on))
        startUpdateTimerForReset(true);
}

bool CVLAudioPlaybackEngine::doSetLoopType(int64_t type)
{
    if (type == m_loopType)
        return false;
    willChangeValueForKey(kLoopTypeKey);
    m_loopType = type;
    // Only a loop-once pass ends in a stop. When the type changes to anything else, a stop already
    // waiting in the player is dropped, so that playback goes on.
    if (type != kLoopTypeOnce)
        if (const auto player = enginePlayer())
            player->engineAbortLoopOnceEnd();
    didChangeValueForKey(kLoopTypeKey);
    return true;
}

void CVLAudioPlaybackEngine::setLoopType(int64_t type)
{
    if (doSetLoopType(type))
        startUpdateTimerForReset(true);
}

// The stored tie is the source: the song is written first and its observation updates the engine.
// The engine changes its own member directly only for a song that is not observed.
void CVLAudioPlaybackEngine::setLoopStartMark(const std::shared_ptr<CVLAudioMark> &mark)
{
    // The song's observation brings the tie back through doSetLoopStartMark;
    // a song held without the binding's observations has it stored here.
    withSong(m_song, [&](CVLMediaItemLocalData &song) { (void)song.setLoopAAudioMark(mark); });
    if (m_song && !m_songObserved)
        doSetLoopStartMark(mark);
}

void CVLAudioPlaybackEngine::setLoopEndMark(const std::shared_ptr<CVLAudioMark> &mark)
{
    // A mark of the song's own store and entity: nothing to refuse.
    withSong(m_song, [&](CVLMediaItemLocalData &song) { (void)song.setLoopBAudioMark(mark); });
    if (m_song && !m_songObserved)
        doSetLoopEndMark(mark);
}

void CVLAudioPlaybackEngine::doSetLoopStartMark(const std::shared_ptr<CVLAudioMark> &mark)
{
    // The guard keeps a tie that comes back from the song unchanged from being announced a second
    // time.
    if (mark == m_loopStartMark)
        return;
    willChangeValueForKey(kLoopStartMarkKey);
    m_loopStartMark = mark;
    didChangeValueForKey(kLoopStartMarkKey);
}

void CVLAudioPlaybackEngine::doSetLoopEndMark(const std::shared_ptr<CVLAudioMark> &mark)
{
    if (mark == m_loopEndMark)
        return;
    willChangeValueForKey(kLoopEndMarkKey);
    m_loopEndMark = mark;
    didChangeValueForKey(kLoopEndMarkKey);
}

void CVLAudioPlaybackEngine::notifyLoopChange(const CVLAudioPlaybackAction::Ref &action)
{
    // Only the parts whose bit is set are applied; the action's other loop fields are not used for
    // them.
    const uint64_t changes = action->loopChanges;
    // A loop change action has no fields of its own for these two: numberOfChanges carries the
    // loop switch and endFrame the loop type.
    const bool enabled = action->numberOfChanges != 0;
    const auto type = int64_t(action->endFrame);
    if (changes & CVLAudioPlaybackLoopChangeEnabled)
        (void)doSetLoopEnabled(enabled); // a change is announced there
    if (changes & CVLAudioPlaybackLoopChangeType)
        (void)doSetLoopType(type); // a change is announced there
    if (changes & CVLAudioPlaybackLoopChangeStart) {
        // The action holds its marks weakly, so a mark deleted since then gives null. The loop
        // then keeps its times but is tied to no mark, just as it is when automatic loops between
        // marks are off.
        setLoopStartMark(m_autoSetupLoopBetweenMarks ? action->loopStartMark.lock() : nullptr);
        m_locations[kLoopStart]->setTime(action->loopStartTime);
    }
    if (changes & CVLAudioPlaybackLoopChangeEnd) {
        setLoopEndMark(m_autoSetupLoopBetweenMarks ? action->loopEndMark.lock() : nullptr);
        m_locations[kLoopEnd]->setTime(action->loopEndTime);
    }
    std::weak_ptr<CVLMediaItemLocalData> weakSong = m_song;
    if (const auto song = weakSong.lock())
        NSManagedObject_CVLAudioPlayer::cvlPerformBlockAndWait(*song, [&] {
            // The song is written after the engine's own values. When the observation brings the
            // switch and the type back, the setters find them equal and return, so no further
            // update is started.
            if (changes & CVLAudioPlaybackLoopChangeEnabled)
                CVLMediaItemLocalData_Loop::setLoopEnabledAsBool(*song, enabled);
            if (changes & CVLAudioPlaybackLoopChangeType)
                CVLMediaItemLocalData_Loop::setLoopTypeAsEnum(*song, unsigned(type));
            // The two ends are stored together: either bit writes both times, so an action that
            // changes one end must also carry the valid time of the other.
            if (changes & (CVLAudioPlaybackLoopChangeStart | CVLAudioPlaybackLoopChangeEnd))
                CVLMediaItemLocalData_Loop::setLoopA(*song, action->loopStartTime, action->loopEndTime);
        });
}

// ---- up next ----

void CVLAudioPlaybackEngine::doSetUpNextMark(const std::shared_ptr<CVLAudioMark> &mark)
{
    willChangeValueForKey(kUpNextMarkKey);
    m_upNextMark = mark;
    didChangeValueForKey(kUpNextMarkKey);
}

// A new mark is prepared by the debounced update, but taking the mark away acts at once under
// sliceLock, so that a jump already prepared can no longer fire.
void CVLAudioPlaybackEngine::setUpNextMark(const std::shared_ptr<CVLAudioMark> &mark)
{
    if (mark == m_upNextMark)
        return;
    doSetUpNextMark(mark);
    if (mark) {
        startUpdateTimerForReset(true);
        return;
    }
    std::lock_guard lock(m_sliceLock);
    m_internalUpNextMark.reset();
    // none prepared is a valid outcome: no jump fires
    (void)setupUpNextLocations();
}

// Holds the place where the jump will fire and watches its time, so that moving, say, the loop end
// while a mark is up next plans the jump again. The old observation is removed first, and a null
// location ends the watching.
void CVLAudioPlaybackEngine::setUpNextLocation(const CVLAudioFileLocation::Ref &location)
{
    if (location == m_upNextLocation)
        return;
    if (m_upNextLocationKVO) {
        m_kvoManager->removeKvo(m_upNextLocationKVO);
        m_upNextLocationKVO.reset();
    }
    m_upNextLocation = location;
    if (!location)
        return;
    m_upNextLocationKVO = CVLKeyValueObserver::kvoWithObject(
        location, this, QStringLiteral("time"), 0,
        [](const pf::ObjectRef &observer, const QString &, const pf::ObjectRef &, const QVariantMap &) {
            if (auto self = std::dynamic_pointer_cast<Engine>(observer))
                self->startUpdateTimerForReset(true);
        });
    m_kvoManager->addKvo(m_upNextLocationKVO);
}

// Works out where the jump to the up-next mark fires, where it lands and what the loop becomes
// afterwards. setUpNextMark calls it with sliceLock held. Without a mark to jump to it clears the
// prepared values and answers false.
bool CVLAudioPlaybackEngine::setupUpNextLocations()
{
    const Marks &marks = *m_workingMarks;
    int64_t i = kCVLAudioPlaybackNotFound;
    const auto M = findMarkForAudioMark(m_internalUpNextMark, marks, &i);
    if (!M) {
        m_upNextJumpToLocation.reset();
        m_upNextLoopStartLocation.reset();
        m_upNextLoopEndLocation.reset();
        setUpNextLocation(nullptr);
        m_upNextLoopEnabled = m_loopEnabled;
        m_upNextLoopType = m_loopType;
        m_upNextLoopStartMark.reset();
        m_upNextLoopEndMark.reset();
        m_upNextLoopChanges = 0;
        return false;
    }
    // The mark after M in list order, which closes an automatic loop; null when M is the last.
    const auto N = size_t(i + 1) < marks.size() ? marks[size_t(i + 1)] : nullptr;
    MarkRef current;
    {
        std::lock_guard lock(m_currentMarkLock);
        // Copied under its own lock, which is released at once, so the rest works on one mark even
        // if the current one changes meanwhile.
        current = m_currentMark;
    }
    const auto player = enginePlayer();
    const int64_t currentFrame = player ? player->currentFrame() : 0;
    const bool currentIsLoop =
        current && current->audioMarkType() == CVLAudioMarkTypeLoop && current->loopEndLocation();

    // The jump waits for the end of what is playing: the loop end while looping, the end of a loop
    // mark still ahead of the heard position, or else the next mark. With a loop from 10 to 20
    // seconds heard at 12, it fires at 20. After the last mark it fires at the end of the range.
    CVLAudioFileLocation::Ref firing;
    if (m_loopEnabled) {
        firing = m_locations[kLoopEnd];
    } else if (currentIsLoop && currentFrame < current->loopEndLocation()->frame()) {
        firing = current->loopEndLocation();
    } else {
        const auto after = currentIsLoop ? workingMarkAfterFrame(currentFrame, current) : workingMarkAfterMark(current);
        firing = after ? after->location() : m_locations[kPlaybackEnd];
    }

    uint64_t changes = 0;
    CVLAudioFileLocation::Ref A, B;
    std::shared_ptr<CVLAudioMark> markA, markB;
    bool loopSwitch = m_loopEnabled;
    if (M->audioMarkType() == CVLAudioMarkTypeLoop) {
        // A loop mark brings its own start and end, so both always replace the present loop. With
        // automatic loops on, the same mark is tied to both ends.
        changes = CVLAudioPlaybackLoopChangeStart | CVLAudioPlaybackLoopChangeEnd;
        A = M->location();
        B = M->loopEndLocation();
        if (m_internalAutoLoop)
            markA = markB = M->audioMark();
    } else if (m_internalAutoLoop) {
        changes = CVLAudioPlaybackLoopChangeStart | CVLAudioPlaybackLoopChangeEnd;
        A = M->location();
        // With marks at 10, 20 and 35 seconds and the second up next, the loop becomes 20 to 35.
        // With the last one up next it runs from 35 to the end of the range, and no mark is tied
        // to its end.
        B = N ? N->location() : m_locations[kPlaybackEnd];
        markA = M->audioMark();
        markB = N ? N->audioMark() : nullptr;
    } else {
        const int64_t frame = M->location()->frame();
        // The loop stays only if the landing point lies inside it, the start included and the end
        // not. With a loop from 10 to 20 seconds, a jump to 15 leaves it on; a jump to 20 turns it
        // off, as playback would already be at its end.
        if (frame < frameOf(kLoopStart) || frame >= frameOf(kLoopEnd)) {
            changes = CVLAudioPlaybackLoopChangeEnabled;
            loopSwitch = false;
        }
    }
    // The results are stored together once they are all worked out. A and B stay null when the
    // loop's ends don't change, and the change bits say which of the stored values count.
    setUpNextLocation(firing);
    m_upNextJumpToLocation = M->location();
    m_upNextLoopStartLocation = A;
    m_upNextLoopEndLocation = B;
    m_upNextLoopEnabled = loopSwitch;
    m_upNextLoopType = m_loopType;
    m_upNextLoopStartMark = markA;
    m_upNextLoopEndMark = markB;
    m_upNextLoopChanges = changes;
    return true;
}

// ---- frame rate ----

void CVLAudioPlaybackEngine::setFramesPerSecond(double framesPerSecond)
{
    if (framesPerSecond == m_framesPerSecond)
        return;
    // The new rate is stored at once, so marks made from now on use it, while the existing
    // locations and marks are retimed on the worker queue.
    m_framesPerSecond = framesPerSecond;
    std::weak_ptr<Engine> weakSelf = std::static_pointer_cast<Engine>(shared_from_this());
    workerQueue()->async([weakSelf, framesPerSecond] {
        const auto self = weakSelf.lock();
        if (!self)
            return;
        // Retimed before updateLock is taken: a moved loop start or end looks
        // the loop's mark up again under that lock.
        for (const auto &location : self->m_locations)
            location->setFramesPerSecond(framesPerSecond);
        std::unique_lock lock(self->m_updateLock);
        for (const auto &mark : *self->m_marks) {
            // A new rate moves frames, not times: a mark at 10 seconds goes from frame 441000 at
            // 44100 to 480000 at 48000. Its actions must therefore be filed again, which is why
            // each mark joins the update list.
            mark->setFramesPerSecond(framesPerSecond);
            // A mark may already be waiting from an earlier change; listing it twice would only
            // remove and add its actions twice.
            if (std::none_of(self->m_updateMarks.begin(), self->m_updateMarks.end(),
                             [&](const MarkRef &m) { return m->isEqual(*mark); }))
                self->m_updateMarks.push_back(mark);
        }
        self->doUpdateEverythingAndUnlock(lock);
    });
}

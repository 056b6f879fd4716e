/*
 * Turns the marks of a song into actions filed in a sorted list of timeline slices, and hands that
 * timeline to the playback side. Building happens on the engine's own marks and slices under
 * m_updateLock. The hand-over then sorts the marks, copies the slices, releases that lock and
 * swaps the results into the working lists under m_sliceLock, so a change to the marks reaches
 * playback only with the next hand-over. Observers on the range and loop locations start such
 * updates when a frame moves. The skip threshold, the audible range and the current marks are
 * derived from the same lists and announced after m_updateLock is released.
 */
#include "CVLAudioPlaybackEngine.h"

#include "Assert.h"
#include "CVLAudioMark.h"
#include "CVLConfigData.h"
#include "CVLEnginePlaybackController.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Enhancements.h"
#include "CVLPlaybackParams.h"
#include "CVLTimeStretchAudioPlayer.h"

#include <algorithm>
#include <cmath>

namespace {

using Engine = CVLAudioPlaybackEngine;
using MarkRef = CVLAudioPlaybackMark::Ref;

// These five are announced by setManualMark, so each must also stand in manuallyAnnouncedKeys.
const QString kCurrentMarkKey = QStringLiteral("currentMark");
const QString kCurrentNonLoopMarkKey = QStringLiteral("currentNonLoopMark");
const QString kSegueMarkKey = QStringLiteral("segueMark");
const QString kCurrentTimeMarkKey = QStringLiteral("currentTimeMark");
const QString kCurrentLoopMarkKey = QStringLiteral("currentLoopMark");

// Marks in mark order; insertion keeps equal marks in their order and is safe
// with an order that has a tolerance.
void sortInMarkOrder(Engine::Marks &marks)
{
    for (size_t i = 1; i < marks.size(); ++i) {
        // Mostly in order already: such a mark is passed over without taking
        // a reference.
        if (!(marks[i]->compare(*marks[i - 1]) < 0))
            continue;
        // Holds its own reference, because the shifting below overwrites this slot. With the order
        // A, C, D, B the mark B is held, D and C each move up one place, and B lands behind A.
        auto mark = marks[i];
        size_t j = i;
        while (j > 0 && mark->compare(*marks[j - 1]) < 0) {
            marks[j] = marks[j - 1];
            --j;
        }
        marks[j] = std::move(mark);
    }
}

// The controller lists its sets tempo, pitch, input gain, input pan, music
// gain, music pan; the engine holds them by parameter type.
int typeForControllerKeyIndex(int index)
{
    // The fifth key, index 4, is the music gain and gives type 2. An index outside the table gives
    // -1, which is no valid slot of m_playbackParams.
    static constexpr int types[] = {0, 1, 4, 5, 2, 3};
    return index >= 0 && index < 6 ? types[index] : -1;
}

int64_t framesForTime(double seconds, double rate)
{
    // Rounds to the nearest frame instead of cutting off: 0.5 s at 44100 frames per second is
    // frame 22050. Negative times give negative frames, which getCurrentLoopMark relies on to
    // notice a search that starts before the song.
    return int64_t(std::llround(seconds * rate));
}

} // namespace

const pf::KeyTable &CVLAudioPlaybackEngine::classKeyTable()
{
    using E = CVLAudioPlaybackEngine;
    // Built once, on first use, on top of the base class's table. An entry with a single accessor
    // can be read by key but has no setter here; those values change only inside the engine.
    static const pf::KeyTable table =
        pf::KeyTable::extending(pf::Object::classKeyTable())
            .add(kCurrentMarkKey, &E::currentMark)
            .add(kCurrentTimeMarkKey, &E::currentTimeMark)
            .add(kSegueMarkKey, &E::segueMark)
            .add(kCurrentNonLoopMarkKey, &E::currentNonLoopMark)
            .add(kCurrentLoopMarkKey, &E::currentLoopMark)
            .add(kLoopEnabledKey, &E::loopEnabled, &E::setLoopEnabled)
            .add(kLoopTypeKey, &E::loopType, &E::setLoopType)
            .add(kUpNextMarkKey, &E::upNextMark, &E::setUpNextMark)
            .add(kLoopStartMarkKey, &E::loopStartMark, &E::setLoopStartMark)
            .add(kLoopEndMarkKey, &E::loopEndMark, &E::setLoopEndMark)
            .add(kPrevSongThresholdTimeKey, &E::prevSongThresholdTime)
            .add(QStringLiteral("exportFileSkipParts"), &E::exportFileSkipParts)
            .add(QStringLiteral("segueChangeFlags"), &E::segueChangeFlags)
            .add(QStringLiteral("autoSetupLoopBetweenMarks"), &E::autoSetupLoopBetweenMarks)
            .add(QStringLiteral("loopDelayTime"), &E::loopDelayTime)
            .add(QStringLiteral("loopDelayType"), &E::loopDelayTypeValue, &E::setLoopDelayType)
            .add(kLoopTrainerEnabledKey, &E::loopTrainerEnabled, &E::setLoopTrainerEnabled)
            .add(QStringLiteral("loopTrainerNumLoops"), &E::loopTrainerNumLoops, &E::setLoopTrainerNumLoops)
            .add(QStringLiteral("loopTrainerStepRepeats"), &E::loopTrainerStepRepeats, &E::setLoopTrainerStepRepeats)
            .add(QStringLiteral("loopTrainerRepetitions"), &E::loopTrainerRepetitions, &E::setLoopTrainerRepetitions)
            .add(QStringLiteral("loopTrainerEndAction"), &E::loopTrainerEndAction, &E::setLoopTrainerEndAction)
            .add(QStringLiteral("loopTrainerTempoEnabled"), &E::loopTrainerTempoEnabled, &E::setLoopTrainerTempoEnabled)
            .add(QStringLiteral("loopTrainerStartTempo"), &E::loopTrainerStartTempo, &E::setLoopTrainerStartTempo)
            .add(QStringLiteral("loopTrainerEndTempo"), &E::loopTrainerEndTempo, &E::setLoopTrainerEndTempo)
            .add(QStringLiteral("loopTrainerTempoIncrementAmount"), &E::loopTrainerTempoIncrementAmount,
                 &E::setLoopTrainerTempoIncrementAmount)
            .add(QStringLiteral("loopTrainerPitchEnabled"), &E::loopTrainerPitchEnabled, &E::setLoopTrainerPitchEnabled)
            .add(QStringLiteral("loopTrainerStartPitch"), &E::loopTrainerStartPitch, &E::setLoopTrainerStartPitch)
            .add(QStringLiteral("loopTrainerEndPitch"), &E::loopTrainerEndPitch, &E::setLoopTrainerEndPitch)
            .add(QStringLiteral("loopTrainerPitchIncrementAmount"), &E::loopTrainerPitchIncrementAmount,
                 &E::setLoopTrainerPitchIncrementAmount)
            .add(QStringLiteral("loopTrainerNumLoopsRemaining"), &E::loopTrainerNumLoopsRemaining)
            .add(QStringLiteral("loopTrainerStepRepetitionsRemaining"), &E::loopTrainerStepRepetitionsRemaining)
            .add(kLoopTrainerRepetitionsRemainingKey, &E::loopTrainerRepetitionsRemaining)
            .add(QStringLiteral("loopTrainerEndReached"), &E::loopTrainerEndReached);
    return table;
}

const QStringList &CVLAudioPlaybackEngine::manuallyAnnouncedKeys()
{
    // A key belongs here when its setter calls willChange and didChange itself. Left out, it would
    // fall back to the base class's automatic announcing on top of the manual one.
    static const QStringList keys{kCurrentMarkKey,     kCurrentNonLoopMarkKey, kSegueMarkKey,
                                  kLoopTypeKey,        kLoopEnabledKey,        kUpNextMarkKey,
                                  kCurrentTimeMarkKey, kCurrentLoopMarkKey,    kLoopStartMarkKey,
                                  kLoopEndMarkKey,     kLoopTrainerEnabledKey, kLoopTrainerRepetitionsRemainingKey};
    return keys;
}

bool CVLAudioPlaybackEngine::automaticallyNotifiesObserversForKey(const QString &key) const
{
    return !manuallyAnnouncedKeys().contains(key) && pf::Object::automaticallyNotifiesObserversForKey(key);
}

std::shared_ptr<pf::DispatchQueue> CVLAudioPlaybackEngine::workerQueue()
{
    // A function-local static: one queue is shared by all engines and made on the first call,
    // which C++ keeps to a single initialisation even when threads race for it.
    static const auto queue = pf::DispatchQueue::create(QStringLiteral("com.corvellasoft.playbackEngine"));
    return queue;
}

CVLAudioPlaybackEngine::CVLAudioPlaybackEngine()
{
    m_outputActions.reserve(10);
    for (auto &location : m_locations)
        location = CVLAudioFileLocation::locationWithFramesPerSecond(m_framesPerSecond);
    // These are the same objects as the table entries, not copies, so a new frame rate set through
    // m_locations reaches them too.
    m_audioStart = m_locations[kAudioStart];
    m_audioEnd = m_locations[kAudioEnd];
}

CVLAudioPlaybackEngine::Ref CVLAudioPlaybackEngine::create()
{
    // The observers need a shared_ptr to the engine, which does not exist yet inside the
    // constructor. An engine made without create() therefore has no observers on its locations and
    // does not react when a range or loop moves.
    auto engine = std::make_shared<CVLAudioPlaybackEngine>();
    const auto observe = [&engine](LocationIndex index, void (*changed)(Engine &)) {
        engine->m_kvoManager->addKvoWithObject(
            engine->m_locations[index], engine.get(), QStringLiteral("frame"), 0,
            [changed](const pf::ObjectRef &observer, const QString &, const pf::ObjectRef &, const QVariantMap &) {
                if (auto self = std::dynamic_pointer_cast<Engine>(observer))
                    changed(*self);
            });
    };
    // A new range start or end moves its action at once (a song bound while
    // the previous one's range stood would otherwise never end) and rebuilds
    // the timeline around it; a new length rebuilds too.
    observe(kPlaybackStart, [](Engine &self) {
        {
            // The set-up runs with m_updateLock held. That is a plain std::mutex, so nothing
            // called from here may lock it again; the scope ends before the timer is started.
            std::lock_guard lock(self.m_updateLock);
            self.setupPlaybackStartAction();
        }
        self.startUpdateTimerForReset(false);
    });
    observe(kPlaybackEnd, [](Engine &self) {
        {
            std::lock_guard lock(self.m_updateLock);
            self.setupPlaybackEndAction();
        }
        self.startUpdateTimerForReset(false);
    });
    observe(kPlaybackDuration, [](Engine &self) { self.startUpdateTimerForReset(false); });
    // A moved loop re-derives the next action and may belong to another Loop mark.
    for (const LocationIndex index : {kLoopStart, kLoopEnd})
        observe(index, [](Engine &self) {
            // Unlike the range observers, this one passes true for the reset. No lock is held here
            // because updateCurrentLoopMark takes m_updateLock itself.
            self.startUpdateTimerForReset(true);
            self.updateCurrentLoopMark();
        });
    return engine;
}

CVLAudioPlaybackEngine::~CVLAudioPlaybackEngine()
{
    // The observations go first, so no change is delivered to an engine whose members are being
    // destroyed. Marks are shared and can outlive the engine, hence the cleared delegates.
    m_kvoManager->removeAllKvos();
    for (const auto &mark : *m_marks)
        mark->setDelegate({});
}

// ---- bindings ----

void CVLAudioPlaybackEngine::setPlaybackController(const std::shared_ptr<CVLEnginePlaybackController> &controller)
{
    // Setting the same controller again must stop here, or its keys would be observed twice.
    if (controller == m_playbackController)
        return;
    if (m_playbackController)
        m_kvoManager->removeAllKvosForObject(m_playbackController);
    m_playbackController = controller;
    // Without a controller the parameters and the auto-loop setting taken from the last one stay
    // in place.
    if (!controller)
        return;
    // The Initial option delivers the present value of each key at once, so no separate read is
    // needed. The index is captured by value, since the callback outlives the loop, and is mapped
    // to the parameter type on delivery.
    const QStringList keys = CVLEnginePlaybackController::playbackParamsKeys();
    for (int index = 0; index < keys.size(); ++index)
        m_kvoManager->addKvoWithObject(
            controller, this, keys[index], pf::KeyValueObservingOptionNew | pf::KeyValueObservingOptionInitial,
            [index](const pf::ObjectRef &observer, const QString &, const pf::ObjectRef &, const QVariantMap &change) {
                if (auto self = std::dynamic_pointer_cast<Engine>(observer))
                    self->setPlaybackParamsForType(
                        typeForControllerKeyIndex(index),
                        pf::objectFromVariant<CVLPlaybackParams>(change.value(pf::kKeyValueChangeNewKey)));
            });
    m_kvoManager->addKvoWithObject(
        controller, this, CVLEnginePlaybackController::kAutoSetupLoopBetweenMarksKey,
        pf::KeyValueObservingOptionNew | pf::KeyValueObservingOptionInitial,
        [](const pf::ObjectRef &observer, const QString &, const pf::ObjectRef &, const QVariantMap &change) {
            if (auto self = std::dynamic_pointer_cast<Engine>(observer))
                self->m_autoSetupLoopBetweenMarks = change.value(pf::kKeyValueChangeNewKey).toBool();
        });
}

std::shared_ptr<CVLPlaybackParams> CVLAudioPlaybackEngine::playbackParamsForKey(const QString &key) const
{
    // The position in the controller's key list is translated to the engine's slot: the key at
    // position 2 is read from slot 4. An unknown key gives null before the table is indexed.
    const qsizetype index = CVLEnginePlaybackController::playbackParamsKeys().indexOf(key);
    return index < 0 ? nullptr : m_playbackParams[size_t(typeForControllerKeyIndex(int(index)))];
}

void CVLAudioPlaybackEngine::setAudioPlayer(const std::shared_ptr<CVLTimeStretchAudioPlayer> &player)
{
    // The engine holds the player weakly, so a player already destroyed compares as null here.
    if (player == m_audioPlayer.lock())
        return;
    m_audioPlayer = player;
    setEnginePlayer(player);
    if (!player)
        return;
    // Frames are counted at the player's rate, so the rate and all locations of the table change
    // together. When the player is taken away, the last rate stays in use.
    m_framesPerSecond = player->framesPerSecond();
    for (const auto &location : m_locations)
        location->setFramesPerSecond(m_framesPerSecond);
}

void CVLAudioPlaybackEngine::setConfigData(const std::shared_ptr<CVLConfigData> &config)
{
    if (config == m_configData)
        return;
    if (m_configData)
        m_kvoManager->removeAllKvosForObject(m_configData);
    m_configData = config;
    if (!config)
        return;
    m_kvoManager->addKvoWithObject(
        config, this, QStringLiteral("loopDelaySeconds"),
        pf::KeyValueObservingOptionNew | pf::KeyValueObservingOptionInitial,
        [](const pf::ObjectRef &observer, const QString &, const pf::ObjectRef &, const QVariantMap &change) {
            // A missing or null setting counts as no delay. Taking the config away leaves the last
            // delay time in force, because the setter returns before anything resets it.
            const QVariant value = change.value(pf::kKeyValueChangeNewKey);
            if (auto self = std::dynamic_pointer_cast<Engine>(observer))
                self->m_loopDelayTime = pf::isNilOrNull(value) ? 0.0 : value.toDouble();
        });
}

void CVLAudioPlaybackEngine::setEnginePlayer(const std::shared_ptr<CVLAudioPlaybackEnginePlayer> &player)
{
    std::lock_guard lock(m_sliceLock);
    m_enginePlayer = player;
}

std::shared_ptr<CVLAudioPlaybackEnginePlayer> CVLAudioPlaybackEngine::enginePlayer() const
{
    // The cast is needed because locking changes the mutex while the method is const. The result
    // is a strong reference, so the player stays alive for as long as the caller holds it; it is
    // null once the player is gone.
    std::lock_guard lock(const_cast<pf::RecursivePIMutex &>(m_sliceLock));
    return m_enginePlayer.lock();
}

void CVLAudioPlaybackEngine::setSong(const std::shared_ptr<CVLMediaItemLocalData> &song)
{
    // There is no early return for an unchanged song: setting the same one again also clears the
    // observed flag.
    m_songObserved = false;
    m_song = song;
}

// ---- marks ----

CVLAudioPlaybackMark::Ref CVLAudioPlaybackEngine::addMarkForAudioMark(const std::shared_ptr<CVLAudioMark> &audioMark)
{
    // Made before the lock is taken: making a mark waits for the stored mark's
    // queue, where a refresh of another mark may be waiting for this lock.
    auto self = std::static_pointer_cast<Engine>(shared_from_this());
    auto mark = CVLAudioPlaybackMark::markForAudioMark(audioMark, std::weak_ptr<CVLAudioPlaybackMarkProtocol>(self),
                                                       m_framesPerSecond);
    m_marksFollowSong = false;
    std::lock_guard lock(m_updateLock);
    // Appended without regard to order; sortMarks puts it in place at the next hand-over. Nothing
    // here starts that hand-over, so until one happens the working lists do not contain the mark.
    editMarks().push_back(mark);
    addActionsForMark(mark);
    return mark;
}

void CVLAudioPlaybackEngine::removeMark(const CVLAudioPlaybackMark::Ref &mark)
{
    // The flag is the one difference from removeMarkOfSong, which does the same removal but leaves
    // it as it is.
    m_marksFollowSong = false;
    removeMarkOfSong(mark);
}

void CVLAudioPlaybackEngine::removeMarkOfSong(const CVLAudioPlaybackMark::Ref &mark)
{
    if (!mark)
        return;
    // The mark stops reporting to this engine before its actions are taken out.
    mark->setDelegate({});
    std::lock_guard lock(m_updateLock);
    // All three places are cleared under one lock: the slices, the list and the marks waiting for
    // an update. A mark left in the waiting list would still be handled by the next update after
    // its removal. Matching goes by isEqual, so a different object for the same mark removes it as
    // well.
    removeActionsForMark(mark);
    std::erase_if(editMarks(), [&](const MarkRef &held) { return held->isEqual(*mark); });
    std::erase_if(m_updateMarks, [&](const MarkRef &held) { return held->isEqual(*mark); });
}

void CVLAudioPlaybackEngine::sortMarks()
{
    // Mostly in order already: the list is only made the builder's own when
    // a mark is out of place.
    const Marks &marks = *m_marks;
    // The caller holds m_updateLock. One pair out of order is enough to sort the whole list, and a
    // sorted list is left shared with the working side, without a copy.
    for (size_t i = 1; i < marks.size(); ++i) {
        if (marks[i]->compare(*marks[i - 1]) < 0) {
            sortInMarkOrder(editMarks());
            return;
        }
    }
}

// Copy on write. A hand-over leaves the list shared with m_workingMarks, so the first edit
// afterwards clones it and later edits change the clone in place until the next hand-over. Only
// the list is cloned; both lists point to the same mark objects. A reference to the list taken
// before this call may refer to the old one afterwards.
Engine::Marks &CVLAudioPlaybackEngine::editMarks()
{
    // Shares are only taken under updateLock, which the caller holds: a list
    // held by nobody else now stays so while it is changed.
    if (m_marks.use_count() > 1)
        m_marks = std::make_shared<Marks>(*m_marks);
    return *m_marks;
}

void CVLAudioPlaybackEngine::updateActionsForMark(const CVLAudioPlaybackMark::Ref &mark)
{
    if (!mark)
        return;
    {
        std::lock_guard lock(m_updateLock);
        // A mark changed several times before the update runs is queued once. The timer below is
        // started in either case, after the lock is released.
        if (std::none_of(m_updateMarks.begin(), m_updateMarks.end(),
                         [&](const MarkRef &m) { return m->isEqual(*mark); }))
            m_updateMarks.push_back(mark);
    }
    startUpdateTimerForReset(false);
}

CVLAudioPlaybackEngine::Marks CVLAudioPlaybackEngine::updateMarks()
{
    std::lock_guard lock(m_updateLock);
    // Returned by value, so the caller can go through the marks without holding the lock while
    // others are queued.
    return m_updateMarks;
}

// ---- actions and slices ----

void CVLAudioPlaybackEngine::addActionsForMark(const CVLAudioPlaybackMark::Ref &mark)
{
    if (!mark)
        return;
    // Runs with m_updateLock held, since it changes m_slices. A Loop mark gets its position here
    // but not the jump that actionForMark would make for it. Only a Skip mark gets its own action
    // as well, and types other than these three get nothing at all.
    switch (mark->audioMarkType()) {
    case CVLAudioMarkTypeLoop:
    case CVLAudioMarkTypePosition:
        addAction(CVLAudioPlaybackAction::markPositionActionForMark(mark));
        break;
    case CVLAudioMarkTypeSkip:
        addAction(CVLAudioPlaybackAction::markPositionActionForMark(mark));
        addAction(CVLAudioPlaybackAction::actionForMark(mark));
        break;
    default:
        break;
    }
    addParameterChangesActionsForMark(mark);
}

void CVLAudioPlaybackEngine::addParameterChangesActionsForMark(const CVLAudioPlaybackMark::Ref &mark)
{
    using Action = CVLAudioPlaybackAction;
    // Files the end of a loop, the segue position, the delay and the steps of a parameter change.
    // The order of the checks matters: the delay is added before the test for changes, so a mark
    // with a delay but no changes still gets it.
    const int type = mark->audioMarkType();
    if (type == CVLAudioMarkTypeLoop) {
        if (mark->loopEndLocation())
            addAction(Action::loopEndPositionActionForMark(mark));
        addAction(Action::seguePositionActionForMark(mark));
    } else if (type == CVLAudioMarkTypePosition) {
        addAction(Action::seguePositionActionForMark(mark));
    } else {
        return; // a Skip mark is jumped over: no delay and no change there
    }
    const int64_t frame = mark->location()->frame();
    const int64_t endFrame = mark->endLocation()->frame();
    const int64_t a = sliceNumberForFrame(frame);
    const auto startSlice = createSliceForAudioSliceNumber(a);
    if (mark->delayTime() > 0)
        addActionToSlice(Action::delayActionForMark(mark), startSlice);
    const auto changes = mark->parameterChanges();
    if (!changes || changes->changes() == 0)
        return;
    // Without a ramp there is a single step, and the change is complete at the mark's own frame.
    if (frame == endFrame) {
        addActionToSlice(Action::parameterChangesActionForMark(mark, frame, frame, 1), startSlice);
        return;
    }
    // One step in every slice the ramp crosses, at the same offset, and one at its end.
    const int64_t b = sliceNumberForFrame(endFrame);
    // A ramp from frame 1000 to 30000 runs from slice 0 to slice 3 and has 4 steps: at 1000, 9192,
    // 17384 and 30000. Within one slice, or across two neighbours, only the start and the end
    // remain, so the count is 2. Each step carries this total, so it must match the number of
    // actions filed below.
    const uint64_t steps = a + 1 < b ? uint64_t(b - a + 1) : 2;
    addActionToSlice(Action::parameterChangesActionForMark(mark, frame, endFrame, steps), startSlice);
    addActionToSlice(Action::parameterChangesActionForMark(mark, endFrame, endFrame, steps),
                     createSliceForAudioSliceNumber(b));
    // Covers the slices strictly between the first and the last. A shift of k whole slices keeps
    // the offset and lands in slice a + k, so the slice is named directly. The last slice is left
    // out because its step sits at endFrame instead.
    for (int64_t k = 1; k <= b - a - 1; ++k)
        addActionToSlice(
            Action::parameterChangesActionForMark(mark, frame + (k << kCVLAudioPlaybackSliceShift), endFrame, steps),
            createSliceForAudioSliceNumber(a + k));
}

void CVLAudioPlaybackEngine::removeActionsForMark(const CVLAudioPlaybackMark::Ref &mark)
{
    // One searching action stands for everything the mark has filed, ramp steps in later slices
    // included.
    if (mark)
        removeAction(CVLAudioPlaybackAction::searchingActionForMark(mark));
}

void CVLAudioPlaybackEngine::addAction(const CVLAudioPlaybackAction::Ref &action)
{
    if (!action)
        return;
    addActionToSlice(action, createSliceForAudioSliceNumber(sliceNumberForFrame(action->frame())));
}

void CVLAudioPlaybackEngine::addActionToSlice(const CVLAudioPlaybackAction::Ref &action,
                                              const CVLAudioPlaybackSlice::Ref &slice)
{
    if (action && slice)
        slice->addAction(action);
}

void CVLAudioPlaybackEngine::removeAction(const CVLAudioPlaybackAction::Ref &action)
{
    if (!action)
        return;
    const auto own = action->slice.lock();
    // A mark's actions may be spread over many slices, so all of them are searched. An action
    // without a mark lies only in the slice it was filed in; if that slice is unknown or gone, the
    // search covers all of them too.
    if (action->mark || !own) {
        for (const auto &slice : m_slices)
            slice->removeAction(*action);
    } else {
        own->removeAction(*action);
    }
    // Slices left empty are dropped, so positions in m_slices taken before this call may no longer
    // hold.
    std::erase_if(m_slices, [](const CVLAudioPlaybackSlice::Ref &slice) { return slice->isEmpty(); });
}

CVLAudioPlaybackSlice::Ref CVLAudioPlaybackEngine::findSliceForAudioSliceNumber(int64_t sliceNumber,
                                                                                const Slices &slices)
{
    // The binary search needs the list sorted by slice number, which
    // createSliceForAudioSliceNumber maintains. A number without a slice gives null, not the next
    // slice.
    const auto it = std::lower_bound(slices.begin(), slices.end(), sliceNumber,
                                     [](const CVLAudioPlaybackSlice::Ref &s, int64_t n) { return s->sliceNumber < n; });
    return it != slices.end() && (*it)->sliceNumber == sliceNumber ? *it : nullptr;
}

CVLAudioPlaybackSlice::Ref CVLAudioPlaybackEngine::createSliceForAudioSliceNumber(int64_t sliceNumber)
{
    // Inserting at the lower bound keeps the list sorted and free of duplicates: with slices 0, 3
    // and 7, number 5 goes in before 7. A new slice is empty, so the caller is expected to file an
    // action in it.
    const auto it = std::lower_bound(m_slices.begin(), m_slices.end(), sliceNumber,
                                     [](const CVLAudioPlaybackSlice::Ref &s, int64_t n) { return s->sliceNumber < n; });
    if (it != m_slices.end() && (*it)->sliceNumber == sliceNumber)
        return *it;
    return *m_slices.insert(it, CVLAudioPlaybackSlice::sliceForAudioSliceNumber(sliceNumber));
}

CVLAudioPlaybackEngine::Slices CVLAudioPlaybackEngine::copyOfSlices() const
{
    // The actions are copied too, so later edits to the engine's slices do not reach the copies
    // being played from. The marks list needs no such copy here because editMarks clones it on
    // demand.
    Slices copies;
    copies.reserve(m_slices.size());
    for (const auto &slice : m_slices)
        copies.push_back(slice->copy());
    return copies;
}

void CVLAudioPlaybackEngine::replaceIndependentAction(CVLAudioPlaybackAction::Ref &field,
                                                      const CVLAudioPlaybackAction::Ref &action)
{
    // The old action has to leave the slices and the list before the field is overwritten, as the
    // field is the reference used to find it. A null action just clears the field.
    if (field) {
        removeAction(field);
        std::erase(m_independentActions, field);
    }
    field = action;
    if (action) {
        m_independentActions.push_back(action);
        addAction(action);
    }
}

void CVLAudioPlaybackEngine::setPlaybackStartAction(const CVLAudioPlaybackAction::Ref &action)
{
    replaceIndependentAction(m_playbackStartAction, action);
}

void CVLAudioPlaybackEngine::setPlaybackEndAction(const CVLAudioPlaybackAction::Ref &action)
{
    replaceIndependentAction(m_playbackEndAction, action);
}

// ---- hand-over ----

void CVLAudioPlaybackEngine::updateAudioParametersForActionListChange(std::unique_lock<std::mutex> &lock)
{
    updateAudioParametersForActionListChangeMarkAdded(lock, false);
}

void CVLAudioPlaybackEngine::updateAudioParametersForActionListChangeMarkAdded(std::unique_lock<std::mutex> &lock,
                                                                               bool markAdded)
{
    (void)PF_ASSERT(lock.owns_lock() && lock.mutex() == &m_updateLock,
                    "the hand-over starts under updateLock"); // debug check
    // The caller passes m_updateLock held and gets it back released. The flags stay 0 without a
    // mild segue; otherwise they join the user's flags with those of all marks, so 1 from the user
    // and 2 and 4 from two marks give 7.
    uint64_t flags = 0;
    if (m_mildSegue) {
        flags = m_segueUserParamFlags;
        for (const auto &mark : *m_marks)
            if (const auto changes = mark->parameterChanges())
                flags |= changes->changes();
    }
    if (const auto song = m_song) {
        // The block holds the song weakly, so a queued block does not keep it alive, and it writes
        // only when the flags differ.
        std::weak_ptr<CVLMediaItemLocalData> weakSong = song;
        song->cvlPerformBlock([weakSong, flags] {
            const auto target = weakSong.lock();
            if (target && CVLMediaItemLocalData_Enhancements::segueChangedParamFlagsAsBits(*target) != flags)
                CVLMediaItemLocalData_Enhancements::setSegueChangedParamFlagsAsBits(*target, flags);
        });
    }
    m_segueChangeFlags = flags;
    // Sorting comes before the list is shared, because the working side walks it in mark order.
    // The loop mark is looked up while the lock still protects m_slices.
    sortMarks();
    const auto loopMark = getCurrentLoopMark();
    auto slices = std::make_shared<const Slices>(copyOfSlices());
    std::shared_ptr<const Marks> marks = m_marks;
    lock.unlock();

    // Announced after the unlock: an observer that calls back into the engine would otherwise
    // block on m_updateLock.
    setCurrentLoopMark(loopMark);
    // Taken here but released inside resetNextActionFrame, so no path between the two may return
    // early.
    m_sliceLock.lock();
    // Swapped, so that the lists replaced are let go on leaving, after the
    // slice lock, which the processing thread takes on every read: letting a
    // song's thousands of marks go under it would hold that thread up.
    m_workingSlices.swap(slices);
    m_workingMarks.swap(marks);
    // Brought in line now, so that resetInternalVariables does not see a changed up-next mark. If
    // it did, the next locations would be prepared there even when markAdded asks to leave them
    // alone.
    m_internalUpNextMark = m_upNextMark;
    if (!markAdded)
        // none prepared is a valid outcome: no jump fires
        (void)setupUpNextLocations();
    // Gives up m_sliceLock, so updateIfNotPlaying runs with neither lock held by this method.
    resetNextActionFrame();
    updateIfNotPlaying();
}

bool CVLAudioPlaybackEngine::resetInternalVariables()
{
    // Brings the internal copies in line with the requested settings and reports whether anything
    // differed. The caller holds m_sliceLock.
    bool changed = false;
    if (m_internalLoopEnabled != m_loopEnabled) {
        m_internalLoopEnabled = m_loopEnabled;
        changed = true;
    }
    if (m_internalLoopType != m_loopType) {
        m_internalLoopType = m_loopType;
        changed = true;
    }
    // Compares frames first, so the result is true only for a real move.
    const auto copyFrame = [&](LocationIndex to, LocationIndex from) {
        if (m_locations[to]->frame() != m_locations[from]->frame()) {
            m_locations[to]->setFrame(m_locations[from]->frame());
            changed = true;
        }
    };
    copyFrame(kInternalLoopStart, kLoopStart);
    copyFrame(kInternalLoopEnd, kLoopEnd);
    if (m_upNextMark != m_internalUpNextMark || m_internalAutoLoop != m_autoSetupLoopBetweenMarks) {
        m_internalUpNextMark = m_upNextMark;
        m_internalAutoLoop = m_autoSetupLoopBetweenMarks;
        // none prepared is a valid outcome: no jump fires
        (void)setupUpNextLocations();
        changed = true;
    }
    return changed;
}

void CVLAudioPlaybackEngine::resetNextActionFrame()
{
    // the next action frame is reset whether or not anything changed
    (void)resetInternalVariables();
    // The read position belongs to the lists in use before. After a swap the old index could point
    // to a different slice or past the end, so the search has to start afresh.
    m_inputActionFrame = -1;
    m_inputMovedToFrame = -1;
    m_inputSkippedBackwardsToFrame = -1;
    m_inputActionSliceIndex = kCVLAudioPlaybackNotFound;
    m_inputActionSlice.reset();
    // Releases the lock the caller took. The output lock is taken only afterwards, so the two are
    // not nested here, and the updates at the end lock m_updateLock, which the caller must
    // therefore not hold.
    m_sliceLock.unlock();
    {
        std::lock_guard lock(m_outputLock);
        m_outputActions.clear();
    }
    updateExportFileSkipParts();
    updateAudioStartEnd();
}

// ---- working copies ----

CVLAudioPlaybackSlice::Ref CVLAudioPlaybackEngine::workingSliceAtOrAfterSliceNumber(int64_t sliceNumber,
                                                                                    int64_t *index) const
{
    const Slices &slices = *m_workingSlices;
    // With slices 0, 3 and 7, number 4 gives slice 7 at index 2. Past the last slice the result is
    // null and the index equals the number of slices, so it must not be used for access then.
    const auto it = std::lower_bound(slices.begin(), slices.end(), sliceNumber,
                                     [](const CVLAudioPlaybackSlice::Ref &s, int64_t n) { return s->sliceNumber < n; });
    if (index)
        *index = int64_t(it - slices.begin());
    return it == slices.end() ? nullptr : *it;
}

CVLAudioPlaybackMark::Ref CVLAudioPlaybackEngine::workingMarkAfterMark(const CVLAudioPlaybackMark::Ref &mark) const
{
    const Marks &marks = *m_workingMarks;
    // Null means "from the start" and gives the first mark. The last mark and one not in the list
    // both give null, which ends a walk.
    if (!mark)
        return marks.empty() ? nullptr : marks.front();
    const auto it = std::find_if(marks.begin(), marks.end(), [&](const MarkRef &m) { return m->isEqual(*mark); });
    if (it == marks.end() || std::next(it) == marks.end())
        return nullptr;
    return *std::next(it);
}

CVLAudioPlaybackMark::Ref
CVLAudioPlaybackEngine::workingMarkAfterFrame(int64_t frame, const CVLAudioPlaybackMark::Ref &startingAtMark) const
{
    // The starting mark itself is not considered, but a mark exactly at the frame counts. The
    // first hit is the nearest one because the list is in mark order.
    for (auto mark = workingMarkAfterMark(startingAtMark); mark; mark = workingMarkAfterMark(mark))
        if (mark->location()->frame() >= frame)
            return mark;
    return nullptr;
}

// ---- derived range values ----

void CVLAudioPlaybackEngine::updateAudioStartEnd()
{
    CVLAudioFileLocation::Ref threshold, start, end;
    int64_t slack = 0;
    {
        std::lock_guard lock(m_updateLock);
        const auto &playbackStart = m_locations[kPlaybackStart];
        const auto &playbackEnd = m_locations[kPlaybackEnd];
        // The threshold is a copy because it is moved below, while start and end remain the live
        // location objects.
        threshold = playbackStart->copy();
        start = playbackStart;
        end = playbackEnd;
        slack = framesForTime(kPreviousSongThresholdSeconds, m_framesPerSecond);
        MarkRef pending;
        for (const auto &mark : *m_marks) {
            const int64_t frame = mark->location()->frame();
            if (frame < playbackStart->frame() || frame >= playbackEnd->frame())
                continue;
            const int type = mark->audioMarkType();
            if (type == CVLAudioMarkTypeSkip) {
                // Only the first Skip of a run is kept; the next Loop or Position mark is where
                // playback resumes and closes the stretch.
                if (!pending)
                    pending = mark;
            } else if ((type == CVLAudioMarkTypeLoop || type == CVLAudioMarkTypePosition) && pending) {
                const int64_t pendingFrame = pending->location()->frame();
                // A skipped stretch that begins within the audible slack does not count.
                if (pendingFrame <= threshold->frame() + slack) {
                    // Must come before the threshold moves, as it uses the old value. With a range
                    // start of 0 and a slack of 100 frames, a Skip at 30 and a Position at 500
                    // leave a slack of 70 and a threshold of 500, so the final value is 570: 30
                    // audible frames before the jump and 70 after it.
                    slack -= pendingFrame - threshold->frame();
                    threshold->setFrame(frame);
                }
                // The audible start moves only when the Skip sits exactly on it. A Skip at 0 with
                // a Position at 500 makes 500 the start, while a Skip at 30 leaves it at 0.
                if (pendingFrame == start->frame() && frame > start->frame())
                    start = mark->location();
                pending.reset();
            }
        }
        // A Skip with no Loop or Position after it in the range leaves nothing more to hear, so
        // the song ends there.
        if (pending && pending->location()->frame() < playbackEnd->frame())
            end = pending->location();
    }
    // The lock is released by now, which lets observers of the threshold call back into the
    // engine.
    threshold->setFrame(threshold->frame() + slack);
    if (threshold->time() != m_prevSongThresholdTime)
        changeValue(kPrevSongThresholdTimeKey, m_prevSongThresholdTime, threshold->time());
    m_audioStart->setTimeObject(start, QStringLiteral("time"));
    m_audioEnd->setTimeObject(end, QStringLiteral("time"));
}

void CVLAudioPlaybackEngine::setExportRange(bool exportLoop, double startTime, double endTime)
{
    m_exportLoop = exportLoop;
    m_exportStartTime = startTime;
    m_exportEndTime = endTime;
    updateExportFileSkipParts();
}

bool CVLAudioPlaybackEngine::exportSkipsPartsForRange(bool exportLoop, double startTime, double endTime)
{
    // The question also stores the range, which stays in force for later updates of the flag.
    setExportRange(exportLoop, startTime, endTime);
    return m_exportFileSkipParts;
}

void CVLAudioPlaybackEngine::setPlaybackRangeTimes(double startTime, double endTime)
{
    // The observers set up in create lock m_updateLock to move the range's actions, so this must
    // not be called with that lock held.
    m_locations[kPlaybackStart]->setTime(startTime);
    m_locations[kPlaybackEnd]->setTime(endTime);
    // The range's actions move with it: the next update rebuilds them.
    m_updateIsReset = false;
}

int64_t CVLAudioPlaybackEngine::playbackStartFrame() const
{
    return m_locations[kPlaybackStart]->frame();
}

int64_t CVLAudioPlaybackEngine::playbackEndFrame() const
{
    return m_locations[kPlaybackEnd]->frame();
}

void CVLAudioPlaybackEngine::updateExportFileSkipParts()
{
    // True means the export has to be rendered. A plain part of the song keeps this value; a loop
    // or the whole song is first set to false and turns true again at the first Skip inside the
    // range.
    bool skipParts = true;
    {
        std::lock_guard lock(m_updateLock);
        const int64_t startFrame = framesForTime(m_exportStartTime, m_framesPerSecond);
        const int64_t endFrame = framesForTime(m_exportEndTime, m_framesPerSecond);
        const bool wholeSong = startFrame == 0 && endFrame == m_locations[kPlaybackDuration]->frame();
        // A loop or the whole song renders only when Skip marks cut it; any
        // other range always renders, since a plain copy would ignore the range.
        if (m_exportLoop || wholeSong) {
            skipParts = false;
            for (const auto &mark : *m_marks) {
                const int64_t frame = mark->location()->frame();
                // Relies on the marks being in order. A Skip at the start frame cuts the range,
                // one at the end frame does not.
                if (frame >= endFrame)
                    break;
                if (frame >= startFrame && mark->audioMarkType() == CVLAudioMarkTypeSkip) {
                    skipParts = true;
                    break;
                }
            }
        }
    }
    if (skipParts != m_exportFileSkipParts)
        changeValue(u"exportFileSkipParts", m_exportFileSkipParts, skipParts);
}

// ---- current marks ----

CVLAudioPlaybackMark::Ref CVLAudioPlaybackEngine::currentLoopMarkForSliceNumber(int64_t sliceNumber) const
{
    const auto slice = findSliceForAudioSliceNumber(sliceNumber, m_slices);
    if (!slice)
        return nullptr;
    Marks marks = slice->marks();
    // The slice keeps its marks in a hash, which has no fixed order. Sorting makes the first in
    // mark order win when several loops are similar to the current one.
    sortInMarkOrder(marks);
    const auto &loopStart = *m_locations[kLoopStart];
    const auto &loopEnd = *m_locations[kLoopEnd];
    for (const auto &mark : marks)
        if (mark->audioMarkType() == CVLAudioMarkTypeLoop && mark->loopEndLocation() &&
            mark->location()->isSimilar(loopStart) && mark->loopEndLocation()->isSimilar(loopEnd))
            return mark;
    return nullptr;
}

CVLAudioPlaybackMark::Ref CVLAudioPlaybackEngine::getCurrentLoopMark() const
{
    const auto &loopStart = *m_locations[kLoopStart];
    if (!loopStart.isSet())
        return nullptr;
    const double rate = m_framesPerSecond;
    // The loop's start matches with a tolerance, so its mark may lie in a neighbouring slice. With
    // a start at frame 8200 and a search distance of 20 frames, 8180 falls in slice 0 and both
    // 8200 and 8220 in slice 1, so slices 0 and 1 are searched, each once. The caller holds
    // m_updateLock.
    const int64_t before = framesForTime(loopStart.time() - kLoopMarkSearchSeconds, rate);
    const int64_t startSlice = sliceNumberForFrame(loopStart.frame());
    const int64_t afterSlice = sliceNumberForFrame(framesForTime(loopStart.time() + kLoopMarkSearchSeconds, rate));
    int64_t beforeSlice = kCVLAudioPlaybackNotFound;
    // Near the start of the song there is no earlier slice to search.
    if (before >= 0) {
        beforeSlice = sliceNumberForFrame(before);
        if (auto mark = currentLoopMarkForSliceNumber(beforeSlice))
            return mark;
    }
    if (startSlice != beforeSlice)
        if (auto mark = currentLoopMarkForSliceNumber(startSlice))
            return mark;
    if (afterSlice != startSlice)
        return currentLoopMarkForSliceNumber(afterSlice);
    return nullptr;
}

void CVLAudioPlaybackEngine::updateCurrentLoopMark()
{
    MarkRef mark;
    {
        std::lock_guard lock(m_updateLock);
        mark = getCurrentLoopMark();
    }
    // Outside the lock, because this announces the change and may change the current mark as well.
    setCurrentLoopMark(mark);
}

void CVLAudioPlaybackEngine::updateCurrentMark()
{
    MarkRef chosen = m_currentTimeMark;
    if (m_loopEnabled && m_currentTimeMark && m_currentLoopMark) {
        // The loop mark takes over while the time mark lies inside the loop. With a loop from 10 s
        // to 20 s and a tolerance of 0.1 s, time marks at 9.95 s and 12 s give the loop mark; one
        // at 19.95 s counts as past the loop and stands for itself.
        const double time = m_currentTimeMark->location()->time();
        const bool reachedStart = m_locations[kLoopStart]->time() - time <= kLoopMarkSearchSeconds;
        const bool beforeEnd = m_locations[kLoopEnd]->time() - time > kLoopMarkSearchSeconds;
        if (reachedStart && beforeEnd)
            chosen = m_currentLoopMark;
    }
    setCurrentMark(chosen);
}

void CVLAudioPlaybackEngine::setManualMark(const QString &key, CVLAudioPlaybackMark::Ref &field,
                                           const CVLAudioPlaybackMark::Ref &mark, bool updatesCurrentMark)
{
    // Compares the objects, not their content, so an equal mark held in another object is
    // announced as a change.
    if (field == mark)
        return;
    willChangeValueForKey(key);
    {
        // The lock covers just the assignment and is free again before observers run.
        std::lock_guard lock(m_currentMarkLock);
        field = mark;
    }
    // Done before didChange, so observers of the time or loop mark already find the matching
    // current mark. setCurrentMark passes false, which ends the chain.
    if (updatesCurrentMark)
        updateCurrentMark();
    didChangeValueForKey(key);
}

void CVLAudioPlaybackEngine::setCurrentMark(const CVLAudioPlaybackMark::Ref &mark)
{
    setManualMark(kCurrentMarkKey, m_currentMark, mark, false);
}

void CVLAudioPlaybackEngine::setCurrentTimeMark(const CVLAudioPlaybackMark::Ref &mark)
{
    setManualMark(kCurrentTimeMarkKey, m_currentTimeMark, mark, true);
}

void CVLAudioPlaybackEngine::setSegueMark(const CVLAudioPlaybackMark::Ref &mark)
{
    setManualMark(kSegueMarkKey, m_segueMark, mark, false);
}

void CVLAudioPlaybackEngine::setCurrentNonLoopMark(const CVLAudioPlaybackMark::Ref &mark)
{
    setManualMark(kCurrentNonLoopMarkKey, m_currentNonLoopMark, mark, false);
}

void CVLAudioPlaybackEngine::setCurrentLoopMark(const CVLAudioPlaybackMark::Ref &mark)
{
    // The current mark depends on this one and on the time mark, so both setters ask for it to be
    // chosen again.
    setManualMark(kCurrentLoopMarkKey, m_currentLoopMark, mark, true);
}

// The engine's two execution sides: the input side that runs the timeline as
// the player reads the song, and the output side that runs what must happen
// when the audio is heard; with them the loop trainer and the write-back of
// the values the input side advanced.
#include "CVLAudioPlaybackEngine.h"

#include "Assert.h"
#include "CVLAudioMark.h"
#include "CVLBundleStrings.h"
#include "CVLEnginePlaybackController.h"
#include "CVLMediaItemLocalData.h"
#include "CVLPlaybackParams.h"
#include "Log.h"
#include "ManagedObjectContext.h"
#include "NSManagedObject_CVLAudioPlayerHelpers.h"
#include "NotificationCenter.h"

#include <algorithm>

namespace {

using Engine = CVLAudioPlaybackEngine;
using Action = CVLAudioPlaybackAction;
using MarkRef = CVLAudioPlaybackMark::Ref;

constexpr int64_t kNotFound = kCVLAudioPlaybackNotFound;
// The four parameters marks change; input gain and pan follow the song only.
constexpr int kChangedParamTypes = 4;

bool isLoopMark(const MarkRef &mark)
{
    return mark && mark->audioMarkType() == CVLAudioMarkTypeLoop;
}

int64_t markFrame(const MarkRef &mark)
{
    return mark ? mark->location()->frame() : -1;
}

int64_t loopEndFrame(const MarkRef &mark)
{
    return mark && mark->loopEndLocation() ? mark->loopEndLocation()->frame() : -1;
}

} // namespace

// A mark the scan passed, to be made current: armed with a frame, with or without a mark.
struct CVLAudioPlaybackEngine::Candidate {
    bool armed = false;
    MarkRef mark;
    int64_t frame = -1;
    void set(const MarkRef &m, int64_t f)
    {
        armed = true;
        mark = m;
        frame = f;
    }
};

// ---- input side ----

// One read of the input side. The stages below share it: the request, the
// limit playback must not pass, the slice cursor, the marks passed and what
// the last batch leaves for the player. Lives on the processing thread's
// stack for one call; nothing in it allocates.
struct CVLAudioPlaybackEngine::InputPass {
    // The request.
    int64_t frame = 0;
    bool userInitiated = false;
    int64_t skippedBackwardsTo = -1; // the backward jump still unread, as it stood on entry
    bool playing = false;
    bool rendering = false;
    bool segue = false;
    uint64_t segueFlags = 0;

    // The limit: the up-next firing point or the loop end.
    bool looping = false;
    bool trainer = false;
    bool upNextPending = false;
    bool hasLimit = false;
    int64_t limit = kNotFound;

    // The slice cursor.
    const Slices *slices = nullptr;
    CVLAudioPlaybackSlice::Ref slice;
    int64_t index = kNotFound;
    int64_t from = 0;
    int64_t next = kNotFound;
    int64_t batchEnd = 0; // the frame the current batch runs to
    bool last = false;    // the current batch is the pass's last
    bool dirty = false;   // the running values moved
    Candidate timeMark, segueMark, nonLoopMark;

    // What the last batch leaves for the player.
    const Action *endAction = nullptr;
    const Action *delay = nullptr;
    int64_t jump = -1;
    bool upNextJump = false;
    bool loopJump = false;

    // The values to write back once the slice lock is given up.
    bool trainerSet = false;
    CVLAudioParametersStruct writeBack;
};

// Runs under the slice lock on every read of the processing thread; the
// write-back of advanced values happens after the lock is given up.
int64_t CVLAudioPlaybackEngine::inputExecuteActionsAtFrame(int64_t frame, int playingMode, bool userInitiated)
{
    std::unique_lock sliceLock(m_sliceLock);
    InputPass pass;
    inputBeginPass(pass, frame, playingMode, userInitiated);
    inputStartCursor(pass);
    inputScanSlices(pass);
    inputSettleRunningValues(pass);
    inputPublishCurrentMarks(pass);

    const auto player = enginePlayer();
    if (pass.rendering) {
        inputInstructPlayer(pass, player.get());
        if (pass.playing && pass.upNextJump)
            inputTakeUpNext();
        else if (pass.playing && pass.loopJump)
            inputCloseLoop(pass, player.get());
    }

    if (pass.dirty && !pass.trainerSet)
        pass.writeBack = m_audioParameters;
    const int64_t answer = m_inputActionFrame;
    sliceLock.unlock();
    if (pass.trainerSet || pass.dirty)
        playbackEngineSetAudioParameterValues(pass.writeBack);
    return answer;
}

// The request and the limit: playback must not pass the up-next firing point
// or the loop end.
void CVLAudioPlaybackEngine::inputBeginPass(InputPass &p, int64_t frame, int playingMode, bool userInitiated)
{
    if (userInitiated)
        m_inputSkippedBackwardsToFrame = -1;
    p.frame = frame;
    p.userInitiated = userInitiated;
    p.skippedBackwardsTo = m_inputSkippedBackwardsToFrame;
    p.playing = playingMode == 1;
    p.rendering = playingMode == 1 || playingMode == 2;
    p.segue = m_mildSegue.load();
    p.segueFlags = m_segueChangeFlags.load();

    p.looping = p.playing && m_internalLoopEnabled;
    p.trainer = p.looping && m_internalLoopTrainerEnabled;
    if (p.playing) {
        if (m_upNextLocation && m_upNextLocation->isSet()) {
            p.limit = m_upNextLocation->frame();
            p.hasLimit = p.upNextPending = true;
        } else if (p.looping && frameOf(kInternalLoopEnd) >= 0) {
            p.limit = frameOf(kInternalLoopEnd);
            p.hasLimit = true;
        }
    }
    p.slices = m_workingSlices.get();
    m_batchBlocks.clear();
}

// Where the scan resumes: after the last pass, or from the song's start with
// the running values reset when the request lies behind it.
void CVLAudioPlaybackEngine::inputStartCursor(InputPass &p)
{
    if (p.frame >= m_inputActionFrame && m_inputActionFrame != -1) {
        p.from = m_inputActionFrame;
        p.slice = m_inputActionSlice;
        p.index = m_inputActionSliceIndex;
        return;
    }
    for (int type = 0; type < kCVLAudioPlaybackParamTypeCount; ++type) {
        auto &entry = m_audioParameters.paramValue[size_t(type)];
        entry = CVLAudioParameterValueStruct{m_segueValues[size_t(type)].load(), false, 0, 0};
        if (type < kChangedParamTypes) {
            const bool segueChanges = p.segueFlags & CVLPlaybackParams::flagForPlaybackParamType(type);
            entry.value = segueChanges ? m_segueValues[size_t(type)].load() : m_currentValues[size_t(type)].load();
            entry.frameOfLastChange = -1;
        }
    }
    if (p.frame == -1)
        p.frame = 0;
    p.index = 0;
    p.slice = p.slices->empty() ? nullptr : p.slices->front();
    p.from = p.slice ? p.slice->firstActionFrame() : 0;
    p.dirty = true;
    p.timeMark.set(nullptr, 0);
    p.segueMark.set(nullptr, 0);
    p.nonLoopMark.set(nullptr, 0);
}

// Batch after batch up to the requested frame, following jumps forward; a
// jump backward ends the pass.
void CVLAudioPlaybackEngine::inputScanSlices(InputPass &p)
{
    for (;;) {
        if (const Action *chosen = inputRunBatch(p))
            inputFollowChosen(p, *chosen);
        if (p.jump == -1)
            inputStepCursor(p);
        if (p.jump != -1 && !inputTakeJump(p))
            return;
        if (!p.last && p.next <= p.frame) {
            p.from = p.next;
            continue;
        }
        return;
    }
}

// One batch: the actions from the cursor up to the requested frame, the
// next action or the limit. Answers the jump or skip the batch chose.
const CVLAudioPlaybackAction *CVLAudioPlaybackEngine::inputRunBatch(InputPass &p)
{
    CVLAudioPlaybackSlice::Range range;
    if (p.slice)
        range = p.slice->actionsFromFrame(p.from, p.frame, &p.next);
    const auto *actions = p.slice ? &p.slice->actionsSorted() : nullptr;
    const Action *first = range.length > 0 ? (*actions)[size_t(range.start)].get() : nullptr;
    int64_t stop;
    if (first && (!p.hasLimit || first->frame() < p.limit))
        stop = first->frame();
    else
        stop = p.hasLimit ? std::min(p.limit, p.next) : p.next;
    const bool reachesFrame = stop >= p.frame;
    p.batchEnd = std::min(p.frame, stop);
    p.last = !p.slice || reachesFrame;

    p.endAction = nullptr;
    p.delay = nullptr;
    p.jump = -1;
    const Action *chosen = nullptr;
    for (int64_t i = 0; i < range.length; ++i) {
        const Action *action = (*actions)[size_t(range.start + i)].get();
        if (p.hasLimit && action->frame() >= p.limit)
            break;
        inputRunAction(p, *action, reachesFrame, chosen);
    }
    return chosen;
}

void CVLAudioPlaybackEngine::inputRunAction(InputPass &p, const Action &action, bool reachesFrame,
                                            const Action *&chosen)
{
    switch (action.type) {
    case CVLAudioPlaybackActionEnd:
    case CVLAudioPlaybackActionStop:
        if (p.rendering) {
            p.endAction = &action;
            p.last = true;
        }
        break;
    case CVLAudioPlaybackActionJump:
        if (!chosen && action.actionLocation && action.actionLocation->frame() != action.frame())
            chosen = &action;
        break;
    case CVLAudioPlaybackActionDelay:
        if (reachesFrame)
            p.delay = &action;
        break;
    case CVLAudioPlaybackActionSkip:
        if (!chosen)
            chosen = &action;
        break;
    case CVLAudioPlaybackActionChange:
        if (p.segue && action.mark)
            inputApplyChange(p, action);
        break;
    case CVLAudioPlaybackActionMark:
    case CVLAudioPlaybackActionLoopMarkEnd:
        inputPassMark(p, action);
        break;
    case CVLAudioPlaybackActionSegue:
        p.segueMark.set(action.mark, action.frame());
        break;
    case CVLAudioPlaybackActionBlock:
        // Blocks of every batch are heard, not only the last batch's:
        // a block passed on the way to the requested frame must run too.
        if (p.playing)
            m_batchBlocks.push_back(action.copy());
        break;
    default:
        break;
    }
}

// A change mark moves the running values the segue carries; a value a later
// mark already moved stays as that mark left it.
void CVLAudioPlaybackEngine::inputApplyChange(InputPass &p, const Action &action)
{
    for (int type = 0; type < kChangedParamTypes; ++type) {
        if (!(p.segueFlags & CVLPlaybackParams::flagForPlaybackParamType(type)))
            continue;
        auto &entry = m_audioParameters.paramValue[size_t(type)];
        const int64_t ownFrame = markFrame(action.mark);
        if (entry.frameOfFirstChangeForMark > ownFrame)
            continue;
        const float value = action.changeParameter(type, entry.value, entry.frameOfLastChange, p.batchEnd);
        if (value != entry.value) {
            entry.value = value;
            entry.frameOfLastChange = p.batchEnd;
            entry.frameOfFirstChangeForMark = ownFrame;
            p.dirty = true;
        }
    }
}

// A mark or a loop mark's end passed: the time mark follows, a loop mark
// staying current through the loop to its end.
void CVLAudioPlaybackEngine::inputPassMark(InputPass &p, const Action &action)
{
    const MarkRef &m = action.mark;
    Candidate &timeMark = p.timeMark;
    if (action.type == CVLAudioPlaybackActionLoopMarkEnd) {
        if (isLoopMark(timeMark.mark) && markFrame(m) == markFrame(timeMark.mark) &&
            loopEndFrame(m) >= loopEndFrame(timeMark.mark))
            timeMark.set(m, action.frame());
        return;
    }
    const int64_t f = action.frame();
    if (!isLoopMark(timeMark.mark) || !isLoopMark(m) || markFrame(m) != markFrame(timeMark.mark)) {
        timeMark.set(m, f);
    } else {
        const int64_t end = loopEndFrame(m);
        if (end >= loopEndFrame(timeMark.mark) && end < p.frame)
            timeMark.set(m, end);
    }
    if (m && !isLoopMark(m))
        p.nonLoopMark.set(m, f);
}

// Where the chosen jump or skip leads. Reaching the limit takes the up-next
// jump or goes back to the loop start instead.
void CVLAudioPlaybackEngine::inputFollowChosen(InputPass &p, const Action &chosen)
{
    int64_t target;
    if (chosen.type == CVLAudioPlaybackActionSkip) {
        const auto after = workingMarkAfterMark(chosen.mark);
        target = after ? after->location()->frame() : frameOf(kPlaybackEnd);
        // A skip at the loop start past the loop's end would leave the loop.
        if (p.looping && chosen.frame() == frameOf(kInternalLoopStart) && target >= frameOf(kInternalLoopEnd))
            return;
    } else {
        target = chosen.actionLocation->frame();
    }
    if (p.upNextPending && p.hasLimit && target >= p.limit) {
        target = m_upNextJumpToLocation ? m_upNextJumpToLocation->frame() : target;
        p.hasLimit = false;
        p.upNextJump = true;
    } else if (p.looping && p.hasLimit && target >= p.limit) {
        const int64_t start = loopTrainerMoveToLoopStart(p.trainer);
        if (start != -1)
            target = start;
        p.hasLimit = false;
        p.loopJump = true;
    }
    if (target != p.frame && target != chosen.frame())
        p.jump = target;
}

// No jump chosen: the limit reached jumps, else the cursor moves on to the
// next slice, or stops at the limit.
void CVLAudioPlaybackEngine::inputStepCursor(InputPass &p)
{
    if (p.upNextPending && p.hasLimit && p.batchEnd >= p.limit) {
        p.jump = m_upNextJumpToLocation ? m_upNextJumpToLocation->frame() : -1;
        p.hasLimit = false;
        p.upNextJump = true;
    } else if (p.looping && p.hasLimit && p.batchEnd >= p.limit) {
        p.jump = loopTrainerMoveToLoopStart(p.trainer);
        p.hasLimit = false;
        p.loopJump = true;
    } else if (p.next == kNotFound) {
        if (p.index != kNotFound && p.index + 1 < int64_t(p.slices->size())) {
            ++p.index;
            p.slice = (*p.slices)[size_t(p.index)];
            p.next = p.slice->firstActionFrame();
        } else {
            p.slice.reset();
            p.index = kNotFound;
            p.last = true;
        }
    }
    if (p.jump == -1 && p.hasLimit && p.limit < p.next) {
        p.next = p.limit;
        p.slice.reset();
    }
}

// A jump forward moves the cursor and the pass goes on; a jump backward ends
// the pass and is remembered, so that the same jump again before the player
// read past it shows an endless loop. Answers whether the pass goes on.
bool CVLAudioPlaybackEngine::inputTakeJump(InputPass &p)
{
    if (frameOf(kPlaybackEnd) >= 0)
        p.jump = std::min(p.jump, frameOf(kPlaybackEnd));
    if (p.jump > p.batchEnd) {
        int64_t at = kNotFound;
        p.slice = workingSliceAtOrAfterSliceNumber(sliceNumberForFrame(p.jump), &at);
        p.index = p.slice ? at : kNotFound;
        p.next = p.slice ? std::max(p.slice->firstActionFrame(), p.jump) : kNotFound;
        if (p.hasLimit && p.limit < p.next) {
            p.next = p.limit;
            p.slice.reset();
        }
        return true;
    }
    if (!p.userInitiated)
        m_inputSkippedBackwardsToFrame = p.jump;
    p.next = -1;
    p.slice.reset();
    p.index = kNotFound;
    return false;
}

// Which running values differ from the song's own; and the cursor kept for
// the next read while audio is rendered.
void CVLAudioPlaybackEngine::inputSettleRunningValues(InputPass &p)
{
    if (p.dirty && p.segue) {
        p.dirty = false;
        for (int type = 0; type < kCVLAudioPlaybackParamTypeCount; ++type) {
            auto &entry = m_audioParameters.paramValue[size_t(type)];
            entry.changed = type < kChangedParamTypes &&
                            (p.segueFlags & CVLPlaybackParams::flagForPlaybackParamType(type)) &&
                            entry.value != m_currentValues[size_t(type)].load();
            p.dirty = p.dirty || entry.changed;
        }
    } else {
        p.dirty = false;
    }

    if (p.rendering) {
        m_inputActionSliceIndex = p.index;
        m_inputActionSlice = p.slice;
        m_inputActionFrame = p.next;
    } else {
        m_inputActionFrame = -1;
    }
}

// Current marks: at once when nothing is heard or the mark lies behind,
// else when the audio at the requested frame is heard.
void CVLAudioPlaybackEngine::inputPublishCurrentMarks(InputPass &p)
{
    const std::pair<Candidate *, void (Engine::*)(const MarkRef &)> candidates[] = {
        {&p.timeMark, &Engine::setCurrentTimeMark},
        {&p.segueMark, &Engine::setSegueMark},
        {&p.nonLoopMark, &Engine::setCurrentNonLoopMark},
    };
    for (const auto &[candidate, setter] : candidates) {
        if (!candidate->armed)
            continue;
        if (!p.rendering || candidate->frame != p.frame) {
            setCandidateOnMainThread(setter, candidate->mark);
            continue;
        }
        Action::Ref notice;
        if (candidate == &p.timeMark)
            notice = Action::markPositionActionForMark(candidate->mark);
        else if (candidate == &p.segueMark)
            notice = Action::seguePositionActionForMark(candidate->mark);
        else
            notice = Action::nonLoopMarkPositionActionForMark(candidate->mark);
        outputAddAction(notice);
    }
}

// What the player must do: the blocks to hear, a segue's delay, the jump and
// the end.
void CVLAudioPlaybackEngine::inputInstructPlayer(InputPass &p, CVLAudioPlaybackEnginePlayer *player)
{
    for (const auto &block : m_batchBlocks)
        outputAddAction(block);
    m_batchBlocks.clear();
    if (p.delay && p.segue && player)
        player->engineInsertDelay(p.delay->actionTime, false);
    if (p.jump != -1 && player) {
        if (p.jump == p.skippedBackwardsTo) {
            // The same backward jump again before the player read past it: an endless loop.
            if (frameOf(kInternalLoopStart) == frameOf(kInternalLoopEnd)) {
                player->engineInsertLoopOnceEnd();
            } else {
                player->engineInsertStop();
                postInfiniteLoopNotice();
            }
        } else if (!p.upNextJump && !p.loopJump && p.jump == p.frame) {
            player->engineInsertStop();
        } else {
            m_inputMovedToFrame = p.jump;
            player->engineSeekToFrame(p.jump);
        }
    }
    if (player) {
        if (p.endAction)
            p.endAction->type == CVLAudioPlaybackActionEnd ? player->engineInsertEndOfFile()
                                                           : player->engineInsertStop();
        else if (p.frame == kNotFound && p.next == kNotFound)
            player->engineInsertEndOfFile();
    }
}

// The up-next jump was taken: its loop settings become the playing loop's.
void CVLAudioPlaybackEngine::inputTakeUpNext()
{
    const uint64_t changes = m_upNextLoopChanges;
    const double startTime = m_upNextLoopStartLocation ? m_upNextLoopStartLocation->time() : -1.0;
    const double endTime = m_upNextLoopEndLocation ? m_upNextLoopEndLocation->time() : -1.0;
    if (changes != 0)
        outputAddAction(Action::notifyLoopChanges(changes, m_upNextLoopEnabled, m_upNextLoopType, startTime,
                                                  m_upNextLoopStartMark.lock(), endTime, m_upNextLoopEndMark.lock()));
    const bool enabled = m_upNextLoopEnabled;
    const int64_t type = m_upNextLoopType;
    m_internalUpNextMark.reset();
    // none prepared is a valid outcome: no jump fires
    (void)setupUpNextLocations();
    outputAddAction(Action::notifyUpNextMark(nullptr));
    if (changes & CVLAudioPlaybackLoopChangeEnabled)
        m_internalLoopEnabled = enabled;
    if (changes & CVLAudioPlaybackLoopChangeStart)
        m_locations[kInternalLoopStart]->setTime(startTime);
    if (changes & CVLAudioPlaybackLoopChangeEnd)
        m_locations[kInternalLoopEnd]->setTime(endTime);
    if (changes & CVLAudioPlaybackLoopChangeType)
        m_internalLoopType = type;
}

// The loop went back to its start: a play-once loop ends, a loop delay is
// heard, and the trainer counts the repetition.
void CVLAudioPlaybackEngine::inputCloseLoop(InputPass &p, CVLAudioPlaybackEnginePlayer *player)
{
    if (player) {
        if (frameOf(kInternalLoopStart) == frameOf(kInternalLoopEnd) || m_internalLoopType == kLoopTypeOnce) {
            player->engineInsertLoopOnceEnd();
        } else if (m_loopDelayType.load() != CVLLoopDelayType::None) {
            const double seconds = m_loopDelayType.load() == CVLLoopDelayType::LoopLength
                                       ? m_locations[kInternalLoopEnd]->time() - m_locations[kInternalLoopStart]->time()
                                       : m_loopDelayTime.load();
            player->engineInsertDelay(seconds, true);
        }
    }
    if (p.trainer)
        inputCountTrainerLoop(p, player);
}

// One repetition of the trainer: the next step, a restart, the next loop or
// the trainer's end.
void CVLAudioPlaybackEngine::inputCountTrainerLoop(InputPass &p, CVLAudioPlaybackEnginePlayer *player)
{
    bool ended = false;
    bool movedToNextLoop = false;
    const int32_t endAction = m_loopTrainerEndAction;
    if (m_internalLoopTrainerStepRepetitionsRemaining >= 2) {
        --m_internalLoopTrainerStepRepetitionsRemaining;
    } else if (m_internalLoopTrainerNumLoopsRemaining >= 2) {
        --m_internalLoopTrainerNumLoopsRemaining;
        m_internalLoopTrainerStepRepetitionsRemaining = m_loopTrainerStepRepeats;
        p.trainerSet = loopTrainerSetParameters(p.writeBack);
    } else if (endAction == kLoopTrainerRestart || (endAction == kLoopTrainerNextLoop && m_loopTrainerNextLoopStart)) {
        movedToNextLoop = endAction == kLoopTrainerNextLoop;
        m_internalLoopTrainerNumLoopsRemaining = m_loopTrainerNumLoops;
        m_internalLoopTrainerStepRepetitionsRemaining = m_loopTrainerStepRepeats;
        p.trainerSet = loopTrainerSetParameters(p.writeBack);
    } else if (endAction >= kLoopTrainerContinueLooping && endAction <= kLoopTrainerNextLoop) {
        m_internalLoopTrainerEnabled = false;
        m_internalLoopTrainerNumLoopsRemaining = 0;
        m_internalLoopTrainerStepRepetitionsRemaining = 0;
        ended = true;
    }
    outputAddAction(Action::notifyLoopTrainerLoopsRemaining(m_internalLoopTrainerNumLoopsRemaining,
                                                            uint64_t(m_internalLoopTrainerStepRepetitionsRemaining)));
    if (movedToNextLoop)
        inputMoveTrainerToNextLoop();
    if (!ended)
        return;
    if (endAction == kLoopTrainerStopPlayback || endAction == kLoopTrainerNextLoop) {
        if (player)
            player->engineInsertStop();
    } else if (endAction == kLoopTrainerDisableLooping) {
        m_internalLoopEnabled = false;
        outputAddAction(Action::notifyLoopChanges(CVLAudioPlaybackLoopChangeEnabled, false, m_internalLoopType,
                                                  m_locations[kLoopStart]->time(), nullptr,
                                                  m_locations[kLoopEnd]->time(), nullptr));
        if (player && frameOf(kPlaybackEnd) == frameOf(kInternalLoopEnd))
            player->engineInsertEndOfFile();
    }
}

// The trainer's run ended on a loop with a next one: that loop plays now.
void CVLAudioPlaybackEngine::inputMoveTrainerToNextLoop()
{
    const double startTime = m_loopTrainerNextLoopStart->time();
    const double endTime =
        m_loopTrainerNextLoopEnd ? m_loopTrainerNextLoopEnd->time() : m_locations[kPlaybackEnd]->time();
    outputAddAction(Action::notifyLoopChanges(CVLAudioPlaybackLoopChangeStart | CVLAudioPlaybackLoopChangeEnd, true,
                                              m_internalLoopType, startTime, m_loopTrainerNextStartMark.lock(), endTime,
                                              m_loopTrainerNextEndMark.lock()));
    m_loopTrainerNextLoopStart.reset();
    m_loopTrainerNextLoopEnd.reset();
    m_loopTrainerNextStartMark.reset();
    m_loopTrainerNextEndMark.reset();
    m_locations[kInternalLoopStart]->setTime(startTime);
    m_locations[kInternalLoopEnd]->setTime(endTime);
}

void CVLAudioPlaybackEngine::setCandidateOnMainThread(void (CVLAudioPlaybackEngine::*setter)(const MarkRef &),
                                                      const MarkRef &mark)
{
    if (pf::DispatchQueue::isMainThread()) {
        (this->*setter)(mark);
        return;
    }
    std::weak_ptr<Engine> weakSelf = std::static_pointer_cast<Engine>(shared_from_this());
    std::weak_ptr<CVLAudioPlaybackMark> weakMark = mark;
    const bool hadMark = mark != nullptr;
    pf::DispatchQueue::main()->async([weakSelf, weakMark, hadMark, setter] {
        const auto self = weakSelf.lock();
        const auto m = weakMark.lock();
        // A mark that went meanwhile is not set; no mark at all sets none.
        if (self && (m || !hadMark))
            ((*self).*setter)(m);
    });
}

int64_t CVLAudioPlaybackEngine::inputActionFrame()
{
    std::lock_guard lock(m_sliceLock);
    return m_inputActionFrame;
}

void CVLAudioPlaybackEngine::inputReadToFrame(int64_t frame)
{
    std::lock_guard lock(m_sliceLock);
    if (m_inputSkippedBackwardsToFrame != -1 && m_inputSkippedBackwardsToFrame < frame)
        m_inputSkippedBackwardsToFrame = -1;
}

int64_t CVLAudioPlaybackEngine::inputSeekedToFrame(int64_t frame)
{
    m_sliceLock.lock();
    if (frame != m_inputMovedToFrame) {
        // Not the seek the input side asked for: start the scan again.
        resetNextActionFrame();
        return -1;
    }
    if (frame != -1)
        m_inputMovedToFrame = -1;
    const int64_t answer = m_inputActionFrame;
    m_sliceLock.unlock();
    return answer;
}

void CVLAudioPlaybackEngine::updateIfNotPlaying()
{
    const auto player = enginePlayer();
    if (player && player->playingMode() == 0)
        // The engine keeps the next action frame itself (inputActionFrame).
        (void)inputExecuteActionsAtFrame(player->playbackProcessFileFrame(), 0, true);
}

CVLAudioParametersStruct CVLAudioPlaybackEngine::audioParameters()
{
    std::lock_guard lock(m_sliceLock);
    return m_audioParameters;
}

void CVLAudioPlaybackEngine::postInfiniteLoopNotice()
{
    pf::DispatchQueue::main()->async([] {
        const QString text = CVLBundleStrings::localizedString(
            QStringLiteral("InfiniteLoop"),
            QStringLiteral("Infinite loop: Please disable loop mode or remove a Skip Mark."),
            QStringLiteral("Localizable"));
        pf::NotificationCenter::defaultCenter().post(kInfiniteLoopNotification, nullptr,
                                                     {{QStringLiteral("warningText"), text}});
    });
}

// ---- loop trainer ----

bool CVLAudioPlaybackEngine::loopTrainerSetParameters(CVLAudioParametersStruct &params)
{
    for (int type = 0; type < kCVLAudioPlaybackParamTypeCount; ++type)
        params.paramValue[size_t(type)] =
            CVLAudioParameterValueStruct{m_currentValues[size_t(type)].load(), false, 0, 0};
    const int64_t k = std::max<int64_t>(m_internalLoopTrainerNumLoopsRemaining - 1, 0);
    bool set = false;
    const auto step = [&](int type, bool enabled, float end, float increment,
                          void (CVLEnginePlaybackController::*tell)(bool)) {
        if (!enabled)
            return;
        const float value = end - increment * float(k);
        auto &entry = params.paramValue[size_t(type)];
        if (value == entry.value)
            return;
        entry.value = value;
        entry.changed = true;
        entry.frameOfLastChange = entry.frameOfFirstChangeForMark = -1;
        if (m_playbackController)
            ((*m_playbackController).*tell)(true);
        set = true;
    };
    step(0, m_loopTrainerTempoEnabled, m_loopTrainerEndTempo, m_loopTrainerTempoIncrementAmount,
         &CVLEnginePlaybackController::setNextTempoChangeAsync);
    step(1, m_loopTrainerPitchEnabled, m_loopTrainerEndPitch, m_loopTrainerPitchIncrementAmount,
         &CVLEnginePlaybackController::setNextPitchChangeAsync);
    return set;
}

int64_t CVLAudioPlaybackEngine::loopTrainerMoveToLoopStart(bool trainerActive)
{
    const int64_t loopStart = frameOf(kInternalLoopStart);
    if (!trainerActive || m_internalLoopTrainerNumLoopsRemaining > 1 ||
        m_internalLoopTrainerStepRepetitionsRemaining > 1)
        return loopStart;
    switch (m_loopTrainerEndAction) {
    case kLoopTrainerStopPlayback:
    case kLoopTrainerDisableLooping:
        return -1;
    case kLoopTrainerNextLoop:
        break;
    default:
        return loopStart;
    }
    m_loopTrainerNextLoopStart.reset();
    m_loopTrainerNextLoopEnd.reset();
    m_loopTrainerNextStartMark.reset();
    m_loopTrainerNextEndMark.reset();
    const int64_t loopEnd = frameOf(kInternalLoopEnd);
    const bool autoLoop = m_internalAutoLoop;
    for (const auto &mark : *m_workingMarks) {
        if (mark->location()->frame() < loopEnd || !(isLoopMark(mark) || autoLoop))
            continue;
        if (!m_loopTrainerNextLoopStart) {
            m_loopTrainerNextLoopStart = mark->location();
            if (autoLoop)
                m_loopTrainerNextStartMark = mark->audioMark();
            if (isLoopMark(mark) && mark->loopEndLocation()) {
                m_loopTrainerNextLoopEnd = mark->loopEndLocation();
                if (autoLoop)
                    m_loopTrainerNextEndMark = mark->audioMark();
                break;
            }
            continue;
        }
        m_loopTrainerNextLoopEnd = mark->location();
        if (autoLoop)
            m_loopTrainerNextEndMark = mark->audioMark();
        break;
    }
    if (!m_loopTrainerNextLoopStart)
        return -1;
    if (!m_loopTrainerNextLoopEnd)
        m_loopTrainerNextLoopEnd = m_locations[kPlaybackEnd];
    return m_loopTrainerNextLoopStart->frame();
}

void CVLAudioPlaybackEngine::publishLoopTrainerCounters(int64_t loopsRemaining, int64_t stepRepetitionsRemaining)
{
    if (loopsRemaining != m_loopTrainerNumLoopsRemaining)
        changeValue(u"loopTrainerNumLoopsRemaining", m_loopTrainerNumLoopsRemaining, loopsRemaining);
    if (stepRepetitionsRemaining != m_loopTrainerStepRepetitionsRemaining)
        changeValue(u"loopTrainerStepRepetitionsRemaining", m_loopTrainerStepRepetitionsRemaining,
                    stepRepetitionsRemaining);
    // Announced on every publication: the controller restarts its message timer on it.
    willChangeValueForKey(kLoopTrainerRepetitionsRemainingKey);
    m_loopTrainerRepetitionsRemaining =
        m_loopTrainerStepRepetitionsRemaining + m_loopTrainerStepRepeats * (m_loopTrainerNumLoopsRemaining - 1);
    didChangeValueForKey(kLoopTrainerRepetitionsRemainingKey);
}

template <class T> void CVLAudioPlaybackEngine::setTrainerValue(const char16_t *key, T &field, T value)
{
    if (field == value)
        return;
    changeValueForKey(QStringView(key), [&] {
        std::lock_guard lock(m_sliceLock);
        field = value;
    });
}

void CVLAudioPlaybackEngine::setLoopTrainerNumLoops(int64_t value)
{
    setTrainerValue(u"loopTrainerNumLoops", m_loopTrainerNumLoops, value);
}
void CVLAudioPlaybackEngine::setLoopTrainerStepRepeats(int64_t value)
{
    setTrainerValue(u"loopTrainerStepRepeats", m_loopTrainerStepRepeats, value);
}
void CVLAudioPlaybackEngine::setLoopTrainerRepetitions(int64_t value)
{
    setTrainerValue(u"loopTrainerRepetitions", m_loopTrainerRepetitions, value);
}
void CVLAudioPlaybackEngine::setLoopTrainerEndAction(int32_t value)
{
    setTrainerValue(u"loopTrainerEndAction", m_loopTrainerEndAction, value);
}
void CVLAudioPlaybackEngine::setLoopTrainerTempoEnabled(bool value)
{
    setTrainerValue(u"loopTrainerTempoEnabled", m_loopTrainerTempoEnabled, value);
}
void CVLAudioPlaybackEngine::setLoopTrainerStartTempo(float value)
{
    setTrainerValue(u"loopTrainerStartTempo", m_loopTrainerStartTempo, value);
}
void CVLAudioPlaybackEngine::setLoopTrainerEndTempo(float value)
{
    setTrainerValue(u"loopTrainerEndTempo", m_loopTrainerEndTempo, value);
}
void CVLAudioPlaybackEngine::setLoopTrainerTempoIncrementAmount(float value)
{
    setTrainerValue(u"loopTrainerTempoIncrementAmount", m_loopTrainerTempoIncrementAmount, value);
}
void CVLAudioPlaybackEngine::setLoopTrainerPitchEnabled(bool value)
{
    setTrainerValue(u"loopTrainerPitchEnabled", m_loopTrainerPitchEnabled, value);
}
void CVLAudioPlaybackEngine::setLoopTrainerStartPitch(float value)
{
    setTrainerValue(u"loopTrainerStartPitch", m_loopTrainerStartPitch, value);
}
void CVLAudioPlaybackEngine::setLoopTrainerEndPitch(float value)
{
    setTrainerValue(u"loopTrainerEndPitch", m_loopTrainerEndPitch, value);
}
void CVLAudioPlaybackEngine::setLoopTrainerPitchIncrementAmount(float value)
{
    setTrainerValue(u"loopTrainerPitchIncrementAmount", m_loopTrainerPitchIncrementAmount, value);
}

void CVLAudioPlaybackEngine::setLoopTrainerEnabled(bool on)
{
    const bool effective = on && m_loopTrainerNumLoops > 0 && m_loopTrainerStepRepeats > 0;
    if (effective == m_loopTrainerEnabled)
        return;
    doSetLoopTrainerEnabled(effective, true);
    CVLAudioParametersStruct params;
    bool set = false;
    {
        std::lock_guard lock(m_sliceLock);
        set = loopTrainerSetParameters(params);
    }
    if (set)
        playbackEngineSetAudioParameterValues(params);
}

void CVLAudioPlaybackEngine::doSetLoopTrainerEnabled(bool on, bool reset)
{
    willChangeValueForKey(kLoopTrainerEnabledKey);
    m_sliceLock.lock();
    m_loopTrainerEnabled = on;
    if (on && m_loopTrainerNumLoops > 0 && m_loopTrainerStepRepeats > 0) {
        m_internalLoopTrainerEnabled = true;
        m_internalLoopTrainerNumLoopsRemaining = m_loopTrainerNumLoops;
        m_internalLoopTrainerStepRepetitionsRemaining = m_loopTrainerStepRepeats;
        PF_LOG(QStringLiteral("event: %1").arg(kLoopTrainerEnabledEvent));
    } else {
        if (m_internalLoopTrainerEnabled)
            m_internalLoopTrainerEnabled = false;
        else
            reset = false; // nothing running to undo
        m_internalLoopTrainerNumLoopsRemaining = 0;
        m_internalLoopTrainerStepRepetitionsRemaining = 0;
    }
    const int64_t loops = m_internalLoopTrainerNumLoopsRemaining;
    const int64_t steps = m_internalLoopTrainerStepRepetitionsRemaining;
    if (reset)
        resetNextActionFrame();
    else
        m_sliceLock.unlock();
    if (on && m_loopTrainerEndReached)
        changeValue(u"loopTrainerEndReached", m_loopTrainerEndReached, false);
    publishLoopTrainerCounters(loops, steps);
    didChangeValueForKey(kLoopTrainerEnabledKey);
}

// ---- values and the write-back ----

float CVLAudioPlaybackEngine::currentParameterValue(int type) const
{
    return type >= 0 && type < kCVLAudioPlaybackParamTypeCount ? m_currentValues[size_t(type)].load() : 0.0f;
}

float CVLAudioPlaybackEngine::segueParameterValue(int type) const
{
    return type >= 0 && type < kCVLAudioPlaybackParamTypeCount ? m_segueValues[size_t(type)].load() : 0.0f;
}

void CVLAudioPlaybackEngine::playbackEngineSetAudioParameterValues(const CVLAudioParametersStruct &values)
{
    std::weak_ptr<Engine> weakSelf = std::static_pointer_cast<Engine>(shared_from_this());
    auto write = [weakSelf, values] {
        if (const auto self = weakSelf.lock())
            self->applyAudioParameterValues(values);
    };
    // The processing thread never waits for the song's queue (the main queue,
    // where a stop may be waiting for that very thread): it hands a copy over.
    const auto song = m_song;
    const auto context = song ? song->managedObjectContext() : nullptr;
    const auto queue = context ? context->queue() : pf::DispatchQueue::main();
    const bool onSongQueue = queue == pf::DispatchQueue::main() && pf::DispatchQueue::isMainThread();
    if (onSongQueue)
        write();
    else if (song)
        NSManagedObject_CVLAudioPlayer::cvlPerformBlock(*song, std::move(write));
    else
        queue->async(std::move(write));
}

void CVLAudioPlaybackEngine::applyAudioParameterValues(const CVLAudioParametersStruct &values)
{
    for (int type = 0; type < kCVLAudioPlaybackParamTypeCount; ++type)
        doSetAudioParameterValues(values, type, m_playbackParams[size_t(type)]);
}

void CVLAudioPlaybackEngine::doSetAudioParameterValues(const CVLAudioParametersStruct &values, int type,
                                                       const std::shared_ptr<CVLPlaybackParams> &params)
{
    const auto &entry = values.paramValue[size_t(type)];
    if (!params || !entry.changed)
        return;
    float value = entry.value;
    if (m_playbackController)
        value = CVLPlaybackParams::clampValue(value, type, false, *m_playbackController);
    if (!params->setValueNoRoundingForParamType(double(value), type).ok())
        PF_LOG(QStringLiteral("parameter %1 not stored").arg(type));
}

// ---- output side ----

void CVLAudioPlaybackEngine::outputAddAction(const Action::Ref &action)
{
    if (!action)
        return;
    uint64_t number;
    {
        std::lock_guard lock(m_outputLock);
        number = m_outputActionNumber++;
        action->actionNumber = number;
        m_outputActions.push_back(action);
    }
    if (const auto player = enginePlayer())
        player->engineInsertOutputAction(number);
}

size_t CVLAudioPlaybackEngine::numberOfOutputActions()
{
    std::lock_guard lock(m_outputLock);
    return m_outputActions.size();
}

uint64_t CVLAudioPlaybackEngine::outputActionNumber()
{
    std::lock_guard lock(m_outputLock);
    return m_outputActionNumber;
}

void CVLAudioPlaybackEngine::outputExecuteAction(uint64_t number)
{
    Action::Ref heard;
    {
        std::lock_guard lock(m_outputLock);
        size_t dropped = 0;
        while (dropped < m_outputActions.size()) {
            const auto &head = m_outputActions[dropped];
            if (number < head->actionNumber)
                break;
            ++dropped;
            // An older head was skipped (a seek went past its audio): dropped unrun.
            if (head->actionNumber == number) {
                heard = head;
                break;
            }
        }
        m_outputActions.erase(m_outputActions.begin(), m_outputActions.begin() + ptrdiff_t(dropped));
    }
    if (heard)
        runOutputAction(heard);
}

void CVLAudioPlaybackEngine::runOutputAction(const Action::Ref &action)
{
    switch (action->type) {
    case CVLAudioPlaybackActionBlock:
        if (const auto queue = action->blockQueue.lock(); queue && action->block)
            queue->async([block = action->block, frame = action->frame()] { block(frame); });
        break;
    case CVLAudioPlaybackActionMark:
        setCurrentTimeMark(action->mark);
        break;
    case CVLAudioPlaybackActionSegue:
        setSegueMark(action->mark);
        break;
    case CVLAudioPlaybackActionNonLoopMark:
        setCurrentNonLoopMark(action->mark);
        break;
    case CVLAudioPlaybackActionLoop:
        notifyLoopChange(action);
        break;
    case CVLAudioPlaybackActionUpNext:
        doSetUpNextMark(std::dynamic_pointer_cast<CVLAudioMark>(action->destination.lock()));
        break;
    case CVLAudioPlaybackActionLoopTrainer: {
        const int64_t loops = action->endFrame;
        const int64_t steps = int64_t(action->numberOfChanges);
        publishLoopTrainerCounters(loops, steps);
        if (loops == 0) {
            if (!m_loopTrainerEndReached)
                changeValue(u"loopTrainerEndReached", m_loopTrainerEndReached, true);
            if (m_playbackController)
                m_playbackController->setLoopTrainerEnabled(false);
        }
        break;
    }
    default:
        break;
    }
}

void CVLAudioPlaybackEngine::excuteBlock(Action::Block block, int64_t frame)
{
    auto action = Action::atLocation(CVLAudioFileLocation::locationWithFrame(frame, m_framesPerSecond),
                                     pf::DispatchQueue::main(), std::move(block));
    outputAddAction(action);
}

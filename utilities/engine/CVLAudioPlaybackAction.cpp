/*
 * Builds the actions that playback meets along a song, orders them, computes the steps of
 * parameter ramps and groups actions into slices. The factories go through one helper and differ
 * in which fields they fill and whether locations are copied or shared. A slice keeps its actions
 * sorted by location, type and mark, counts them per audio mark and gives each one a weak link
 * back. Removal by mark relies on a search action whose type None matches the other types. For a
 * span of frames, actionsFromFrame answers with a range of indexes into the sorted list and the
 * frame to look at next.
 */
#include "CVLAudioPlaybackAction.h"

#include "CVLAudioMark.h"
#include "CVLPlaybackParamsTypes.h"
#include "Log.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

using Action = CVLAudioPlaybackAction;

std::weak_ordering orderOf(int64_t a, int64_t b)
{
    return a < b ? std::weak_ordering::less : (a > b ? std::weak_ordering::greater : std::weak_ordering::equivalent);
}

// Stores the location as handed in; a factory that needs one independent of its source passes it
// through copyOf first.
Action::Ref make(int32_t type, CVLAudioPlaybackMark::Ref mark, CVLAudioFileLocation::Ref location)
{
    auto action = std::make_shared<Action>();
    action->type = type;
    action->mark = std::move(mark);
    action->location = std::move(location);
    return action;
}

CVLAudioFileLocation::Ref copyOf(const CVLAudioFileLocation::Ref &location)
{
    return location ? location->copy() : nullptr;
}

// The raised-sine position of a frame within a ramp, 0 at its start and 1 at its end.
float raisedSine(int64_t frame, int64_t start, int64_t end)
{
    // Requires end to differ from start. The differences are taken as integers before narrowing to
    // float, so large frame numbers keep their distance. A quarter of the way in, the result is
    // about 0.146 instead of 0.25.
    const float fraction = float(frame - start) / float(end - start);
    return std::sin((fraction - 0.5f) * std::numbers::pi_v<float>) * 0.5f + 0.5f;
}

} // namespace

// ---- construction ----

Action::Ref Action::searchingActionForMark(const CVLAudioPlaybackMark::Ref &mark)
{
    // With type None, compareTypes finds this equivalent to other types, so isEqual matches
    // actions of an equal mark whatever they do.
    return make(CVLAudioPlaybackActionNone, mark, mark ? copyOf(mark->location()) : nullptr);
}

Action::Ref Action::actionWithMark(const CVLAudioPlaybackMark::Ref &mark, int32_t type)
{
    if (!mark)
        return make(type, nullptr, nullptr);
    // The location is held as the mark hands it out, without copyOf, unlike in actionForMark.
    const auto &location = type == CVLAudioPlaybackActionLoopMarkEnd ? mark->loopEndLocation() : mark->location();
    auto action = make(type, mark, location);
    if (type == CVLAudioPlaybackActionDelay)
        action->actionTime = mark->delayTime();
    return action;
}

Action::Ref Action::actionWithType(int32_t type, const CVLAudioFileLocation::Ref &location)
{
    return make(type, nullptr, location);
}

Action::Ref Action::actionForMark(const CVLAudioPlaybackMark::Ref &mark)
{
    int32_t type = CVLAudioPlaybackActionNone;
    // A null mark or another mark type leaves None, which addAction refuses to store.
    switch (mark ? mark->audioMarkType() : 0) {
    case 1:
        type = CVLAudioPlaybackActionJump;
        break;
    case 2:
        type = CVLAudioPlaybackActionChange;
        break;
    case 3:
        type = CVLAudioPlaybackActionSkip;
        break;
    default:
        break;
    }
    return make(type, mark, mark ? copyOf(mark->location()) : nullptr);
}

Action::Ref Action::endSongAtLocation(const CVLAudioFileLocation::Ref &location)
{
    return make(CVLAudioPlaybackActionEnd, nullptr, copyOf(location));
}

Action::Ref Action::jumpToLocation(const CVLAudioFileLocation::Ref &target, const CVLAudioFileLocation::Ref &location)
{
    auto action = make(CVLAudioPlaybackActionJump, nullptr, copyOf(location));
    // `location` gives the action its place in the order, while `actionLocation` carries the
    // target. Both are copies, so later changes to the arguments do not reach the action.
    action->actionLocation = copyOf(target);
    return action;
}

Action::Ref Action::delayActionForMark(const CVLAudioPlaybackMark::Ref &mark)
{
    return actionWithMark(mark, CVLAudioPlaybackActionDelay);
}

Action::Ref Action::parameterChangesActionForMark(const CVLAudioPlaybackMark::Ref &mark)
{
    // Start and end frame are the same with one change, which makes this an immediate change that
    // isolated() reports as standing alone.
    const int64_t frame = mark ? mark->location()->frame() : -1;
    return parameterChangesActionForMark(mark, frame, frame, 1);
}

Action::Ref Action::parameterChangesActionForMark(const CVLAudioPlaybackMark::Ref &mark, int64_t frame,
                                                  int64_t endFrame, uint64_t numberOfChanges)
{
    const double rate = mark ? mark->framesPerSecond() : CVLAudioFileLocation::kDefaultFramesPerSecond;
    // A ramp step has two locations: `location` is the frame of this step, `actionLocation` the
    // mark's own position, which changeParameter takes as the start of the ramp.
    auto action = make(CVLAudioPlaybackActionChange, mark, CVLAudioFileLocation::locationWithFrame(frame, rate));
    action->actionLocation = mark ? copyOf(mark->location()) : nullptr;
    action->endFrame = endFrame;
    action->numberOfChanges = numberOfChanges;
    return action;
}

Action::Ref Action::atLocation(const CVLAudioFileLocation::Ref &location,
                               const std::shared_ptr<pf::DispatchQueue> &queue, Block block)
{
    auto action = make(CVLAudioPlaybackActionBlock, nullptr, location);
    action->blockQueue = queue;
    action->block = std::move(block);
    return action;
}

Action::Ref Action::markPositionActionForMark(const CVLAudioPlaybackMark::Ref &mark)
{
    return actionWithMark(mark, CVLAudioPlaybackActionMark);
}

Action::Ref Action::seguePositionActionForMark(const CVLAudioPlaybackMark::Ref &mark)
{
    return actionWithMark(mark, CVLAudioPlaybackActionSegue);
}

Action::Ref Action::nonLoopMarkPositionActionForMark(const CVLAudioPlaybackMark::Ref &mark)
{
    return actionWithMark(mark, CVLAudioPlaybackActionNonLoopMark);
}

Action::Ref Action::loopEndPositionActionForMark(const CVLAudioPlaybackMark::Ref &mark)
{
    return actionWithMark(mark, CVLAudioPlaybackActionLoopMarkEnd);
}

Action::Ref Action::notifyLoopChanges(uint64_t loopChanges, bool loopEnabled, int64_t loopType, double startTime,
                                      const std::shared_ptr<CVLAudioMark> &startMark, double endTime,
                                      const std::shared_ptr<CVLAudioMark> &endMark)
{
    auto action = make(CVLAudioPlaybackActionLoop, nullptr, nullptr);
    action->loopChanges = loopChanges;
    // General fields are reused for this type: numberOfChanges holds 1 or 0 for the loop being
    // enabled, and endFrame holds the loop type. Read them only after checking the type.
    action->numberOfChanges = loopEnabled ? 1 : 0;
    action->endFrame = loopType;
    action->loopStartTime = startTime;
    action->loopStartMark = startMark;
    action->loopEndTime = endTime;
    action->loopEndMark = endMark;
    return action;
}

Action::Ref Action::notifyUpNextMark(const std::shared_ptr<CVLAudioMark> &destination)
{
    auto action = make(CVLAudioPlaybackActionUpNext, nullptr, nullptr);
    action->destination = std::static_pointer_cast<pf::Object>(destination);
    return action;
}

Action::Ref Action::notifyLoopTrainerLoopsRemaining(int64_t loopsRemaining, uint64_t repsRemaining)
{
    auto action = make(CVLAudioPlaybackActionLoopTrainer, nullptr, nullptr);
    // Here endFrame carries the loops remaining and numberOfChanges the repetitions, so neither is
    // a frame or a ramp count.
    action->endFrame = loopsRemaining;
    action->numberOfChanges = repsRemaining;
    return action;
}

Action::Ref Action::actionWithAction(const CVLAudioPlaybackAction &other)
{
    // The mark is shared with the source, but both locations are copied. The slice link is not
    // carried over; addAction sets it when the new action is stored.
    auto action = make(other.type, other.mark, copyOf(other.location));
    action->actionLocation = copyOf(other.actionLocation);
    action->actionTime = other.actionTime;
    action->endFrame = other.endFrame;
    action->numberOfChanges = other.numberOfChanges;
    action->actionNumber = other.actionNumber;
    if (other.type == CVLAudioPlaybackActionBlock) {
        action->block = other.block;
        action->blockQueue = other.blockQueue;
    }
    return action;
}

QString Action::stringFromActionType(int32_t type)
{
    // Indexed by type minus one, so the order must follow the type numbers: 3 gives "jump". A new
    // type needs a name here and a higher bound in the check below.
    static const char *const names[] = {"end",  "stop",  "jump",        "delay",       "skip", "change", "block",
                                        "mark", "segue", "nonLoopMark", "loopMarkEnd", "loop", "upNext", "loopTrainer"};
    if (type < 1 || type > 14)
        return QStringLiteral("undefined");
    return QString::fromLatin1(names[type - 1]);
}

QString Action::description() const
{
    return QStringLiteral("%1: %2").arg(pf::Object::description(), stringFromActionType(type));
}

// ---- derived ----

double Action::framesPerSecond() const
{
    return location ? location->framesPerSecond() : CVLAudioFileLocation::kDefaultFramesPerSecond;
}

void Action::setFramesPerSecond(double framesPerSecond)
{
    if (location)
        location->setFramesPerSecond(framesPerSecond);
    if (actionLocation)
        actionLocation->setFramesPerSecond(framesPerSecond);
}

uint64_t Action::parameterChangeBits() const
{
    const auto changes = mark ? mark->parameterChanges() : nullptr;
    return changes ? changes->changes() : 0;
}

bool Action::sliceNeedsUpdate() const
{
    // The link is weak: an action whose slice is gone, or that was never added to one, counts as
    // needing an update.
    const auto holder = slice.lock();
    return !holder || sliceNumberForFrame(frame()) != holder->sliceNumber;
}

bool Action::isolated() const
{
    // Decides how actionsFromFrame groups actions: an isolated one past the end of the span is not
    // taken in early, and one inside it stops later ones from being joined.
    switch (type) {
    case CVLAudioPlaybackActionEnd:
    case CVLAudioPlaybackActionStop:
    case CVLAudioPlaybackActionJump:
    case CVLAudioPlaybackActionDelay:
    case CVLAudioPlaybackActionSkip:
    case CVLAudioPlaybackActionMark:
    case CVLAudioPlaybackActionSegue:
        return true;
    case CVLAudioPlaybackActionChange:
        // True for an immediate change and for a ramp step lying on the ramp's end frame; earlier
        // steps are not isolated.
        return frame() == endFrame;
    default:
        return false;
    }
}

// ---- order and identity ----

std::weak_ordering Action::compareLocation(const CVLAudioPlaybackAction &other) const
{
    // A missing location is equivalent to any other, so notices without a place are ordered by
    // type and then by mark.
    if (!location || !other.location)
        return std::weak_ordering::equivalent;
    return location->compare(*other.location);
}

std::weak_ordering Action::compareTypes(const CVLAudioPlaybackAction &other) const
{
    // None works as a wildcard, which the search action of removeMark depends on.
    if (type == CVLAudioPlaybackActionNone || other.type == CVLAudioPlaybackActionNone)
        return std::weak_ordering::equivalent;
    return orderOf(type, other.type);
}

std::weak_ordering Action::compareMarks(const CVLAudioPlaybackAction &other) const
{
    if (!mark || !other.mark)
        return std::weak_ordering::equivalent;
    return mark->compareTypes(*other.mark);
}

std::weak_ordering Action::compareActionLocation(const CVLAudioPlaybackAction &other) const
{
    if (!actionLocation || !other.actionLocation)
        return std::weak_ordering::equivalent;
    return actionLocation->compare(*other.actionLocation);
}

std::weak_ordering Action::compare(const CVLAudioPlaybackAction &other) const
{
    // Location decides first, within its tolerance; at the same point the lower type number comes
    // first, and the marks settle what is left.
    if (const auto byLocation = compareLocation(other); byLocation != 0)
        return byLocation;
    if (const auto byType = compareTypes(other); byType != 0)
        return byType;
    return compareMarks(other);
}

bool Action::isEqual(const CVLAudioPlaybackAction &other) const
{
    // Without marks on both sides there is nothing to match on, so only the very same object is
    // equal.
    if (!mark || !other.mark)
        return this == &other;
    // The location is left out on purpose of matching: actions of one mark and type are equal even
    // at different frames. addAction makes its own exception for ramp steps.
    return mark->isEqual(*other.mark) && compareTypes(other) == 0;
}

size_t Action::hash() const
{
    // The type is left out because actions of different types can be equal when one is None; equal
    // actions must hash alike.
    return mark ? mark->hash() : std::hash<const void *>()(this);
}

// ---- ramp step ----

float Action::changeParameter(int type, float value, int64_t lastChangeFrame, int64_t currentFrame) const
{
    const auto changes = mark ? mark->parameterChanges() : nullptr;
    if (type < 0 || type >= kCVLAudioPlaybackParamTypeCount || !changes)
        return value;
    const int32_t kind = changes->changeForParamType(type);
    if (kind == CVLAudioParameterChangeNone)
        return value;
    const float target = changes->valueForParamType(type);
    // The ramp runs from the mark's position to endFrame; without an actionLocation the action's
    // own frame is the start.
    const int64_t start = actionLocation ? actionLocation->frame() : frame();
    const int64_t end = endFrame;
    int64_t last = lastChangeFrame;
    // -1 means no earlier change. A change from before the ramp is moved up to its start, so the
    // fraction covered does not begin below 0.
    if (last == -1 || last < start)
        last = start;

    // The target stands as the result when the ramp has no length or nothing of it is left, which
    // also keeps the divisions below from meeting zero.
    float result = target;
    if (kind == CVLAudioParameterChangeIncremental) {
        // For an incremental change the target is the total to add, shared out over the steps: 6
        // over 4 steps adds 1.5 each time. The minimum of 1 avoids dividing by zero.
        result = value + target / float(std::max<uint64_t>(numberOfChanges, 1));
    } else if (end != start) {
        if (type == 2) {
            const float p0 = raisedSine(last, start, end);
            const float p1 = raisedSine(currentFrame, start, end);
            // Recovers the value the ramp began with from the current one, then blends it with the
            // target at the new position. On a ramp from 0 to 100 towards 10, value 5 at frame 50
            // (p0 = 0.5) gives a beginning of 0, and frame 75 yields about 8.54. At p0 = 1 no
            // beginning can be recovered, so the target is used.
            if (p0 != 1.0f)
                result = target * p1 + (1.0f - p1) * (value - p0 * target) / (1.0f - p0);
        } else if (end != last) {
            // Moves linearly over what remains, starting from the current value: from 2 at frame
            // 50 towards 10 at frame 100, frame 75 gives 2 + 8 * 0.5 = 6.
            result = value + (target - value) * (float(currentFrame - last) / float(end - last));
        }
    }
    // Rounding waits for the last frame; rounding the steps between would feed errors into the
    // next one, which starts from this result.
    if (currentFrame == end)
        return CVLPlaybackParamsTypes::roundValue(result, type);
    return result;
}

// ---- slice ----

CVLAudioPlaybackSlice::Ref CVLAudioPlaybackSlice::sliceForAudioSliceNumber(int64_t sliceNumber)
{
    return std::make_shared<CVLAudioPlaybackSlice>(sliceNumber);
}

CVLAudioPlaybackSlice::Ref CVLAudioPlaybackSlice::sliceSearchingForAudioSliceNumber(int64_t sliceNumber)
{
    return std::make_shared<CVLAudioPlaybackSlice>(sliceNumber);
}

void CVLAudioPlaybackSlice::sortActions()
{
    // Insertion sort: stable, and safe with an order that has a tolerance.
    for (size_t i = 1; i < m_actions.size(); ++i) {
        auto action = m_actions[i];
        size_t j = i;
        // Strictly less: equivalent actions are not moved past each other and keep the order in
        // which they were added.
        while (j > 0 && action->compare(*m_actions[j - 1]) < 0) {
            m_actions[j] = m_actions[j - 1];
            --j;
        }
        m_actions[j] = std::move(action);
    }
}

void CVLAudioPlaybackSlice::addAction(const CVLAudioPlaybackAction::Ref &action)
{
    if (!action || action->type == CVLAudioPlaybackActionNone)
        return;
    // Refuses the same object, or an equal action, so that one mark does not act twice with the
    // same type in a slice.
    const bool present = std::any_of(m_actions.begin(), m_actions.end(), [&](const auto &held) {
        if (held == action)
            return true;
        if (!held->isEqual(*action))
            return false;
        // Ramp steps of one mark are different steps at different frames.
        return !(held->type == CVLAudioPlaybackActionChange && action->type == CVLAudioPlaybackActionChange &&
                 held->frame() != action->frame());
    });
    if (present)
        return;
    m_actions.push_back(action);
    if (action->mark) {
        // Both tables are keyed by the audio mark's address. The count tells how many held actions
        // share that mark, and removeAction needs it to know when the mark has left the slice.
        const void *key = action->mark->audioMark().get();
        m_marksSet.insert(key, action->mark);
        m_marksDict[key] += 1;
    }
    // shared_from_this requires the slice to be owned by a shared_ptr already, so create slices
    // through the factories.
    action->slice = std::static_pointer_cast<CVLAudioPlaybackSlice>(shared_from_this());
    sortActions();
}

void CVLAudioPlaybackSlice::removeAction(const CVLAudioPlaybackAction &action)
{
    for (auto it = m_actions.begin(); it != m_actions.end();) {
        // A copy of the pointer, because the action is still used after erase drops the list's own
        // reference.
        const auto held = *it;
        // The loop goes on after a match: isEqual ignores the frame, so the ramp steps of one mark
        // go together.
        if (!(held.get() == &action || held->isEqual(action))) {
            ++it;
            continue;
        }
        it = m_actions.erase(it);
        held->slice.reset();
        if (!held->mark)
            continue;
        const void *key = held->mark->audioMark().get();
        const uint64_t count = m_marksDict.value(key, 0);
        // The last action of a mark takes it out of both tables; otherwise the mark stays and the
        // count drops by one.
        if (count <= 1) {
            m_marksDict.remove(key);
            m_marksSet.remove(key);
        } else {
            m_marksDict[key] = count - 1;
        }
    }
}

void CVLAudioPlaybackSlice::removeMark(const CVLAudioPlaybackMark::Ref &mark)
{
    // Removes the mark's actions of all types in one call, by way of the None wildcard.
    if (mark)
        removeAction(*CVLAudioPlaybackAction::searchingActionForMark(mark));
}

std::vector<CVLAudioPlaybackMark::Ref> CVLAudioPlaybackSlice::marks() const
{
    return {m_marksSet.cbegin(), m_marksSet.cend()};
}

uint64_t CVLAudioPlaybackSlice::countForMark(const CVLAudioPlaybackMark &mark) const
{
    return m_marksDict.value(mark.audioMark().get(), 0);
}

int64_t CVLAudioPlaybackSlice::firstActionFrame() const
{
    // Relies on the sorting done by addAction, which keeps the earliest action in front.
    return m_actions.empty() ? -1 : m_actions.front()->frame();
}

uint64_t CVLAudioPlaybackSlice::parameterChangeBits() const
{
    uint64_t bits = 0;
    for (const auto &action : m_actions)
        bits |= action->parameterChangeBits();
    return bits;
}

CVLAudioPlaybackSlice::Ref CVLAudioPlaybackSlice::copy() const
{
    auto slice = sliceForAudioSliceNumber(sliceNumber);
    for (const auto &action : m_actions) {
        const size_t before = slice->numberOfActions();
        slice->addAction(action->copy());
        // addAction turns an action down without saying so, and an unchanged count is how that
        // shows here.
        if (slice->numberOfActions() == before)
            PF_LOG(QStringLiteral("Could not add action to slice copy."));
    }
    return slice;
}

// Both ends of the span are inclusive. The range holds indexes into the sorted list, and
// nextActionFrame, which may be null, receives the first frame left for a later call or
// kCVLAudioPlaybackNotFound.
CVLAudioPlaybackSlice::Range CVLAudioPlaybackSlice::actionsFromFrame(int64_t fromFrame, int64_t toFrame,
                                                                     int64_t *nextActionFrame) const
{
    int64_t next = kCVLAudioPlaybackNotFound;
    Range range;
    const auto finish = [&] {
        if (nextActionFrame)
            *nextActionFrame = next;
        return range;
    };
    if (m_actions.empty())
        return finish();
    if (m_actions.size() == 1) {
        // A lone action is taken only if it lies within the span; a later one is just reported as
        // next, even when it is not isolated.
        const int64_t frame = m_actions.front()->frame();
        if (fromFrame <= frame && frame <= toFrame)
            range = {0, 1};
        else if (frame > toFrame)
            next = frame;
        return finish();
    }
    // The slice lies wholly before or after the span, so no action is taken, and its first one is
    // reported if it is still to come.
    if (sliceNumber < sliceNumberForFrame(fromFrame) || sliceNumber > sliceNumberForFrame(toFrame)) {
        if (m_actions.front()->frame() > toFrame)
            next = m_actions.front()->frame();
        return finish();
    }
    bool isolatedSeen = false;
    const auto join = [&](size_t index) {
        if (range.start == kCVLAudioPlaybackNotFound)
            range.start = int64_t(index);
        // Covers everything from the start through this index: start 1 and index 3 give length 3.
        range.length = int64_t(index) - range.start + 1;
    };
    for (size_t i = 0; i < m_actions.size(); ++i) {
        const auto &action = m_actions[i];
        const int64_t frame = action->frame();
        if (frame < fromFrame)
            continue;
        if (frame <= toFrame) {
            join(i);
            if (action->isolated())
                isolatedSeen = true;
            continue;
        }
        // Past the span, non-isolated actions are still taken early, up to the first isolated one.
        // For a span of 0 to 100 with blocks at 40 and 150 and a jump at 200, the range is {0, 2}
        // and next is 200. With a jump at 40 instead, it is {0, 1} and next is 150.
        if (action->isolated() || isolatedSeen) {
            next = frame;
            break;
        }
        join(i);
        isolatedSeen = false;
    }
    return finish();
}

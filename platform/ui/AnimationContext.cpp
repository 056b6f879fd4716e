/*
 * Turns property changes into Qt animations. runAnimationGroup pushes a frame on a stack and runs
 * the changes; an animate call made meanwhile takes its duration and timing from the top frame and
 * joins that frame's group, which starts once the frame is popped. A table keyed by target and
 * property holds the current animation, so that a newer one can replace it.
 */
#include "AnimationContext.h"

#include <QHash>
#include <QParallelAnimationGroup>
#include <QPointer>
#include <QPropertyAnimation>

#include <vector>

namespace pf::ui {

namespace {

struct Frame {
    double duration;
    AnimationTiming timing;
    QParallelAnimationGroup *group;
};

std::vector<Frame> &frames()
{
    static std::vector<Frame> stack;
    return stack;
}

using PropertyKey = std::pair<const QObject *, QByteArray>;

QHash<PropertyKey, QPointer<QPropertyAnimation>> &running()
{
    static QHash<PropertyKey, QPointer<QPropertyAnimation>> table;
    return table;
}

// Takes an animation out of its group (if any) and deletes it; its group goes
// on with the rest and still finishes.
void discard(QPropertyAnimation *animation)
{
    if (!animation)
        return;
    // Stopping short of the end emits no finished signal, so the handler that writes the end value
    // does not run and the property stays where it is.
    animation->stop();
    // Removal hands ownership back from the group, so the animation must be deleted here.
    if (auto *group = qobject_cast<QAnimationGroup *>(animation->group()))
        group->removeAnimation(animation);
    animation->deleteLater();
}

} // namespace

QEasingCurve AnimationContext::easingCurve(AnimationTiming timing)
{
    switch (timing) {
    case AnimationTiming::EaseIn:
        return QEasingCurve(QEasingCurve::InQuad);
    case AnimationTiming::EaseOut:
        return QEasingCurve(QEasingCurve::OutQuad);
    case AnimationTiming::Default:
        break;
    }
    return QEasingCurve(QEasingCurve::InOutQuad);
}

void AnimationContext::runAnimationGroup(double duration, AnimationTiming timing, const std::function<void()> &changes,
                                         std::function<void()> completion)
{
    auto *group = new QParallelAnimationGroup;
    frames().push_back({duration, timing, group});
    if (changes)
        changes();
    frames().pop_back();
    // Also reached with a duration of 0 or less, since animate() then sets values without making
    // an animation.
    if (group->animationCount() == 0) {
        delete group;
        if (completion)
            completion();
        return;
    }
    if (completion)
        QObject::connect(group, &QAbstractAnimation::finished, [completion = std::move(completion)] { completion(); });
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

bool AnimationContext::isCollecting()
{
    return !frames().empty();
}

double AnimationContext::currentDuration()
{
    return frames().empty() ? kDefaultDuration : frames().back().duration;
}

void AnimationContext::animate(QObject *target, const QByteArray &property, const QVariant &value)
{
    if (!target)
        return;
    const PropertyKey key{target, property};
    // Done before the duration check, or an older animation would go on and overwrite a value set
    // at once.
    discard(running().take(key).data());
    const double duration = currentDuration();
    if (duration <= 0) {
        target->setProperty(property.constData(), value);
        return;
    }
    auto *animation = new QPropertyAnimation(target, property);
    // Seconds to whole milliseconds, rounded: 0.25 gives 250, 0.3336 gives 334.
    animation->setDuration(int(duration * 1000.0 + 0.5));
    animation->setEasingCurve(easingCurve(frames().empty() ? AnimationTiming::Default : frames().back().timing));
    // Without a start value, Qt begins from the property's value at the moment the animation
    // starts.
    animation->setEndValue(value);
    running().insert(key, animation);
    // Interpolation may stop a rounding step short of the value; the end is exact.
    QObject::connect(animation, &QAbstractAnimation::finished, target,
                     [target, property, value] { target->setProperty(property.constData(), value); });
    QObject::connect(animation, &QObject::destroyed, [key, animation] {
        auto it = running().find(key);
        // The animation's own entry reads as null by now. A live pointer to another animation is a
        // replacement under the same key and must stay.
        if (it != running().end() && (it->isNull() || it->data() == animation))
            running().erase(it);
    });
    if (frames().empty())
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    else
        frames().back().group->addAnimation(animation);
}

bool AnimationContext::isAnimating(const QObject *target, const QByteArray &property)
{
    auto it = running().constFind({target, property});
    return it != running().constEnd() && !it->isNull();
}

void AnimationContext::stopAnimating(QObject *target, const QByteArray &property)
{
    discard(running().take({target, property}).data());
}

} // namespace pf::ui

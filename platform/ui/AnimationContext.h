#pragma once

// Grouped property animations. Code that changes animatable values (a view's
// alpha, a frame, a layout constraint's constant) inside runAnimationGroup()
// gets one QPropertyAnimation per change, all members of one group with the
// group's duration and timing; the completion runs when the whole group has
// finished. A new animation of a property that is already animating replaces
// the older one (whose group still finishes and completes).
//
// Main thread only.

#include <QByteArray>
#include <QEasingCurve>
#include <QObject>
#include <QVariant>

#include <functional>

namespace pf::ui {

enum class AnimationTiming { Default, EaseIn, EaseOut };

class AnimationContext {
public:
    // The duration of an animated change made outside any group.
    static constexpr double kDefaultDuration = 0.25;

    // Runs `changes` in a new group of `duration` seconds. The completion runs
    // when the group has finished, or at once (before this returns) when
    // nothing was animated. Groups nest: changes belong to the innermost one.
    static void runAnimationGroup(double duration, AnimationTiming timing, const std::function<void()> &changes,
                                  std::function<void()> completion = {});

    // Whether a group is collecting changes now, and its duration (the default
    // duration outside any group).
    static bool isCollecting();
    static double currentDuration();
    static QEasingCurve easingCurve(AnimationTiming timing);

    // Moves `target`'s Qt property to `value`: animated as a member of the
    // current group (or on its own with the default duration outside one); at
    // once when the duration is 0 or less. The property ends at exactly `value`.
    static void animate(QObject *target, const QByteArray &property, const QVariant &value);

    // Whether an animation of that property is running or waiting in a group.
    static bool isAnimating(const QObject *target, const QByteArray &property);
    // Stops an animation of the property where it is now (its group still completes).
    static void stopAnimating(QObject *target, const QByteArray &property);
};

} // namespace pf::ui

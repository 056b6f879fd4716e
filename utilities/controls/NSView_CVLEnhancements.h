#pragma once

// Additions to every view: subviews pinned by constraints, animated
// constraint changes, z-order, coordinate conversion and transitions between
// two views. Main thread only.

#include "CVLLayoutConstraint.h"

#include <QPointF>
#include <QWidget>

#include <functional>

namespace NSView_CVLEnhancements {

enum class Ordering { Below = -1, Above = 1 };

// The view's subviews, back to front (Qt's stacking order).
QList<QWidget *> subviews(const QWidget *view);

// Makes `subview` a subview of `view`, above (or below) all others, pinned to
// all four edges: it fills the view at any size.
void addAutoLayoutSubview(QWidget *view, QWidget *subview, Ordering ordering = Ordering::Above);
// Above all others, pinned to the left, top and bottom edges: its width stays its own.
void addAutoLayoutSubviewPinnedToLeft(QWidget *view, QWidget *subview);

// A vector of `other`'s coordinates in the view's, and the other way round.
QPointF convertTranslationFromView(const QWidget *view, QPointF translation, const QWidget *other);
QPointF convertTranslationToView(const QWidget *view, QPointF translation, const QWidget *other);

// Front is the end of the subview list. A view of another parent (or none)
// moves here, into front (back) place; the others keep their order.
void bringSubviewToFront(QWidget *view, QWidget *subview);
void sendSubviewToBack(QWidget *view, QWidget *subview);

// Replaces `constraint` (held by `theView`) with a required height constraint
// of `newHeight` (as a 32-bit float), animates the change over 0.2 s and
// answers the new constraint.
CVLLayoutConstraint *animateViewToHeight(QWidget *theView, double newHeight, CVLLayoutConstraint *constraint);
// The same for the distance of the view's bottom edge from its superview's
// (the old constraint and the new one held by the superview).
CVLLayoutConstraint *animateViewBottomSuperViewDistance(QWidget *theView, double newDistance,
                                                        CVLLayoutConstraint *constraint);

// Reveal moves the old view out towards the side opposite the direction,
// uncovering the new one where it stands.
enum class TransitionType { Fade, Push, MoveIn, Reveal };
// Where the new view comes from.
enum class TransitionDirection { FromLeft, FromRight, FromTop, FromBottom };

// Shows `toView` in place of `fromView` over `duration` seconds. Views inside a
// CVLMacUIView (which draws through a layer of its own) animate: the completion
// runs once the transition is over, the from-view hidden and the to-view
// visible. Otherwise, or with a duration of 0 or less, the switch happens and
// the completion runs at once.
void transitionWithType(TransitionType type, QWidget *fromView, QWidget *toView, TransitionDirection direction,
                        double duration, std::function<void()> completion = {});

} // namespace NSView_CVLEnhancements

/*
 * Places widgets under a parent and in stacking order, ties them to layout constraints, and
 * animates constraint changes and switches between two views. Adding and reordering go through
 * adopt, which reparents while keeping visibility, before raise or lower. The animated constraint
 * functions share replaceAnimated, which swaps the old constraint for a new one. A transition
 * records positions and alphas, moves or fades the views in an animation group, and restores the
 * recorded values in the group's completion.
 */
#include "NSView_CVLEnhancements.h"

#include "CVLMacUIView.h"

#include "AnimationContext.h"

#include <QGraphicsOpacityEffect>
#include <QPointer>

using pf::ui::AnimationContext;
using pf::ui::AnimationTiming;

namespace NSView_CVLEnhancements {

// children() follows the stacking order, since raise and lower reorder it. Child windows are left
// out because they do not stack inside the view.
QList<QWidget *> subviews(const QWidget *view)
{
    QList<QWidget *> result;
    if (!view)
        return result;
    for (QObject *child : view->children()) {
        if (auto *w = qobject_cast<QWidget *>(child); w && !w->isWindow())
            result.append(w);
    }
    return result;
}

namespace {

// Reparents without losing visibility (Qt hides a widget it reparents).
void adopt(QWidget *view, QWidget *subview)
{
    if (subview->parentWidget() == view)
        return;
    // isHidden() is also true for a widget that was never shown, so only an explicit hide counts.
    // This has to be read before setParent, which changes the state.
    const bool wasHidden = subview->isHidden() && subview->testAttribute(Qt::WA_WState_ExplicitShowHide);
    subview->setParent(view);
    if (!wasHidden)
        subview->show();
}

} // namespace

void addAutoLayoutSubview(QWidget *view, QWidget *subview, Ordering ordering)
{
    if (!view || !subview)
        return;
    // Reparenting comes first because raise and lower order a widget among its present siblings.
    adopt(view, subview);
    if (ordering == Ordering::Above)
        subview->raise();
    else
        subview->lower();
    CVLLayout::pinToAllEdges(subview);
}

void addAutoLayoutSubviewPinnedToLeft(QWidget *view, QWidget *subview)
{
    if (!view || !subview)
        return;
    adopt(view, subview);
    subview->raise();
    CVLLayout::pinToLeftEdge(subview);
}

QPointF convertTranslationFromView(const QWidget *view, QPointF translation, const QWidget *other)
{
    if (!view || !other)
        return translation;
    // A translation has no position, so the mapped zero point is subtracted from the mapped tip.
    // With other at (100, 50) in view, (10, 5) maps to (110, 55) and comes out as (10, 5) again.
    const QPointF origin = view->mapFromGlobal(other->mapToGlobal(QPointF(0, 0)));
    return view->mapFromGlobal(other->mapToGlobal(translation)) - origin;
}

QPointF convertTranslationToView(const QWidget *view, QPointF translation, const QWidget *other)
{
    return convertTranslationFromView(other, translation, view);
}

void bringSubviewToFront(QWidget *view, QWidget *subview)
{
    if (!view || !subview)
        return;
    const QList<QWidget *> current = subviews(view);
    if (!current.isEmpty() && current.last() == subview)
        return;
    adopt(view, subview);
    subview->raise();
}

void sendSubviewToBack(QWidget *view, QWidget *subview)
{
    if (!view || !subview)
        return;
    const QList<QWidget *> current = subviews(view);
    if (!current.isEmpty() && current.first() == subview)
        return;
    adopt(view, subview);
    subview->lower();
}

namespace {

// Lays out the superview's subtree inside a group of 0.2 s, so that the
// constraint's new constant is reached by animation.
CVLLayoutConstraint *replaceAnimated(QWidget *holder, QWidget *theView, CVLLayoutConstraint *old,
                                     CVLLayoutConstraint::Attribute attribute, double value)
{
    // The constant is the 32-bit float the value gives, as the layout engine keeps it.
    const double constant = double(float(value));
    // Starting from the present geometry keeps the animation from jumping. QRect::bottom() is the
    // last row inside, hence the 1: a view at y 100, 150 high, in a superview of 300 gives 300 -
    // 249 - 1 = 50.
    double start = constant;
    if (attribute == CVLLayoutConstraint::Attribute::Height)
        start = theView->height();
    else if (QWidget *super = theView->parentWidget())
        start = super->height() - theView->geometry().bottom() - 1;
    // The old constraint goes before the new one is added, so the two do not compete. One that the
    // caller does not pass in stays in place, so the returned constraint has to be kept for the
    // next call.
    if (old)
        CVLLayout::removeConstraint(old->parent() == holder ? holder : qobject_cast<QWidget *>(old->parent()), old);
    auto *created = new CVLLayoutConstraint(theView, attribute, CVLLayoutConstraint::Relation::Equal, start);
    CVLLayout::addConstraint(holder, created);
    AnimationContext::runAnimationGroup(0.2, AnimationTiming::Default, [&] {
        AnimationContext::animate(created, "constant", constant);
        CVLLayout::layoutSubtreeIfNeeded(theView->parentWidget() ? theView->parentWidget() : theView);
    });
    return created;
}

} // namespace

CVLLayoutConstraint *animateViewToHeight(QWidget *theView, double newHeight, CVLLayoutConstraint *constraint)
{
    if (!theView)
        return nullptr;
    return replaceAnimated(theView, theView, constraint, CVLLayoutConstraint::Attribute::Height, newHeight);
}

// Needs a superview to measure against and to hold the constraint; without one it returns null and
// leaves the old constraint alone.
CVLLayoutConstraint *animateViewBottomSuperViewDistance(QWidget *theView, double newDistance,
                                                        CVLLayoutConstraint *constraint)
{
    if (!theView || !theView->parentWidget())
        return nullptr;
    return replaceAnimated(theView->parentWidget(), theView, constraint, CVLLayoutConstraint::Attribute::Bottom,
                           newDistance);
}

namespace {

bool drawsThroughLayer(const QWidget *view)
{
    for (const QWidget *w = view; w; w = w->parentWidget()) {
        if (qobject_cast<const CVLMacUIView *>(w))
            return true;
    }
    return false;
}

// The displacement from the new view's final place to its start. y grows downwards, so for a size
// of 400 by 300 FromTop gives (0, -300) and FromRight (400, 0).
QPoint offsetFor(TransitionDirection direction, QSize size)
{
    switch (direction) {
    case TransitionDirection::FromLeft:
        return {-size.width(), 0};
    case TransitionDirection::FromRight:
        return {size.width(), 0};
    case TransitionDirection::FromTop:
        return {0, -size.height()};
    case TransitionDirection::FromBottom:
        return {0, size.height()};
    }
    return {};
}

// Animates a plain widget's opacity through an effect it gets for the
// transition; a CVLMacUIView uses its own alpha.
void fade(QWidget *view, double from, double to)
{
    if (auto *ui = qobject_cast<CVLMacUIView *>(view)) {
        ui->setAlpha(from, false);
        AnimationContext::animate(ui, "alpha", to);
        return;
    }
    auto *effect = new QGraphicsOpacityEffect(view);
    // The name marks the effect as the transition's own, so endFade removes this one and leaves
    // another effect alone.
    effect->setObjectName(QStringLiteral("CVLTransitionFade"));
    effect->setOpacity(from);
    view->setGraphicsEffect(effect);
    AnimationContext::animate(effect, "opacity", to);
}

void endFade(QWidget *view, double alpha)
{
    if (auto *ui = qobject_cast<CVLMacUIView *>(view)) {
        ui->setAlpha(alpha, false);
        return;
    }
    if (auto *effect = qobject_cast<QGraphicsOpacityEffect *>(view->graphicsEffect());
        effect && effect->objectName() == QLatin1String("CVLTransitionFade"))
        view->setGraphicsEffect(nullptr);
}

} // namespace

void transitionWithType(TransitionType type, QWidget *fromView, QWidget *toView, TransitionDirection direction,
                        double duration, std::function<void()> completion)
{
    const bool animates =
        fromView && toView && duration > 0 && drawsThroughLayer(fromView) && drawsThroughLayer(toView);
    if (!animates) {
        if (toView)
            toView->show();
        if (fromView)
            fromView->hide();
        if (completion)
            completion();
        return;
    }
    // Taken before anything moves or fades, because the completion puts both views back to these
    // values.
    const QPoint fromHome = fromView->pos();
    const QPoint toHome = toView->pos();
    const double fromAlpha =
        qobject_cast<CVLMacUIView *>(fromView) ? qobject_cast<CVLMacUIView *>(fromView)->alpha() : 1.0;
    const double toAlpha = qobject_cast<CVLMacUIView *>(toView) ? qobject_cast<CVLMacUIView *>(toView)->alpha() : 1.0;
    // Either view may be destroyed before the completion runs; its guarded pointer is then null
    // and the view is skipped.
    QPointer<QWidget> from(fromView), to(toView);
    toView->show();
    // Reveal slides the old view off the new one, so the old one has to be on top; otherwise the
    // new one covers it.
    if (type == TransitionType::Reveal)
        fromView->raise();
    else
        toView->raise();
    AnimationContext::runAnimationGroup(
        duration, AnimationTiming::Default,
        [&] {
            const QPoint offset = offsetFor(direction, toView->size());
            switch (type) {
            case TransitionType::Fade:
                fade(toView, 0.0, toAlpha);
                fade(fromView, fromAlpha, 0.0);
                break;
            case TransitionType::Push:
                // With a width of 400 and FromRight, the new view starts 400 to the right of its
                // home and the old one ends 400 to the left of its own, so they travel together.
                toView->move(toHome + offset);
                AnimationContext::animate(toView, "pos", toHome);
                AnimationContext::animate(fromView, "pos", fromHome - offset);
                break;
            case TransitionType::MoveIn:
                toView->move(toHome + offset);
                AnimationContext::animate(toView, "pos", toHome);
                break;
            case TransitionType::Reveal:
                AnimationContext::animate(fromView, "pos", fromHome - offset);
                break;
            }
        },
        [=] {
            if (from) {
                // Hidden first, so that the jump back home is not seen.
                from->hide();
                from->move(fromHome);
                if (type == TransitionType::Fade)
                    endFade(from, fromAlpha);
            }
            // The new view was shown when the transition began. One hidden or
            // taken off its parent since belongs to a later switch; showing it
            // here would bring it back, or open it as a window of its own.
            if (to) {
                to->move(toHome);
                if (type == TransitionType::Fade)
                    endFade(to, toAlpha);
            }
            // Called even when one or both views are gone.
            if (completion)
                completion();
        });
}

} // namespace NSView_CVLEnhancements

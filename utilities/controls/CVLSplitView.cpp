/*
 * Splits a widget into two panes and controls the width of the first. An event filter on that pane
 * reports width changes to splitViewDidResizeSubviews(), which arms a short timer while the pane
 * is open but below the minimum; the timer then starts an animated move through
 * setSplitterPosition(). Moves end in setDivider(), which writes the splitter sizes, and
 * applyHidden(), which shows or hides pane and handle. The minimum lives in a layout constraint
 * whose constant drops to 0 for a collapse, and a move counter lets a newer move overrule the
 * completion of an older one.
 */
#include "CVLSplitView.h"

#include "CVLMacUIView.h"
#include "NSColor_AppColors.h"

#include "AnimationContext.h"

#include <QChildEvent>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

using Attribute = CVLLayoutConstraint::Attribute;
using Relation = CVLLayoutConstraint::Relation;

CVLSplitView::CVLSplitView(QWidget *parent) : QSplitter(Qt::Horizontal, parent)
{
    setHandleWidth(kDividerThickness);
    setChildrenCollapsible(true);
    setupMinSplitterPositionConstraint();
}

CVLSplitView::~CVLSplitView()
{
    cancelSnapTimer();
}

QWidget *CVLSplitView::firstPane() const
{
    return count() > 0 ? widget(0) : nullptr;
}

double CVLSplitView::firstPaneWidth() const
{
    // A hidden pane counts as 0 wide, so callers can treat hidden and collapsed alike.
    QWidget *pane = firstPane();
    if (!pane || pane->isHidden())
        return 0;
    const QList<int> current = sizes();
    return current.isEmpty() ? pane->width() : current.first();
}

QColor CVLSplitView::dividerColor() const
{
    return NSColor_AppColors::practyxMacToolbarLineColor();
}

// Moves the event filter to whichever pane is now at index 0. It returns at once when that pane is
// unchanged, so it is cheap to call before any work on the first pane.
void CVLSplitView::watchFirstPane()
{
    QWidget *pane = firstPane();
    if (pane == m_watchedPane)
        return;
    if (m_watchedPane)
        m_watchedPane->removeEventFilter(this);
    m_watchedPane = pane;
    if (!pane)
        return;
    pane->installEventFilter(this);
    // The first pane keeps its width when the view changes size, and may be
    // dragged to any width (the snap decides where it ends).
    setStretchFactor(0, 0);
    // An explicit minimum overrides the pane's own minimum size hint, which would otherwise stop
    // the splitter from narrowing it. A pane that already has constraints is left as it is.
    if (CVLLayout::constraintsOn(pane).isEmpty())
        pane->setMinimumWidth(1);
    // Gives the direction test a starting width that belongs to this pane and not to the one
    // watched before.
    m_lastPosition = firstPaneWidth();
}

void CVLSplitView::childEvent(QChildEvent *event)
{
    // The base class goes first because it maintains the pane list that firstPane() and count()
    // read.
    QSplitter::childEvent(event);
    if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved ||
        event->type() == QEvent::ChildPolished) {
        watchFirstPane();
        // Only the second pane takes up changes of the view's size.
        if (count() > 1 && stretchFactorOf(1) == 0)
            setStretchFactor(1, 1);
    }
}

bool CVLSplitView::eventFilter(QObject *watched, QEvent *event)
{
    // Showing and hiding switch the width between 0 and its open value, so they count as resizes.
    // The event is passed on in either case.
    if (watched == m_watchedPane &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Hide || event->type() == QEvent::Show))
        splitViewDidResizeSubviews();
    return QSplitter::eventFilter(watched, event);
}

void CVLSplitView::resizeEvent(QResizeEvent *event)
{
    QSplitter::resizeEvent(event);
    // A change of the view's size never leaves the open first pane below the
    // minimum the constraint holds; only a user's drag may (and then snaps).
    QWidget *pane = firstPane();
    if (!pane || pane->isHidden() || m_resizeConstraint || !m_minSizeConstraint)
        return;
    const double minimum = m_minSizeConstraint->constant();
    if (minimum > 0 && firstPaneWidth() < minimum)
        setDivider(minimum);
}

void CVLSplitView::setMinSplitterPosition(double position)
{
    m_minSplitterPosition = position;
    watchFirstPane();
    setupMinSplitterPositionConstraint();
}

void CVLSplitView::setEnforceMinSplitterPosition(bool enforce)
{
    m_enforceMinSplitterPosition = enforce;
    setupMinSplitterPositionConstraint();
}

// Brings the constraint in line with the enforcement flag and the pane's state. With a minimum of
// 150, a pane 200 wide gets the constant 150 and a hidden or zero-width one gets 0.
void CVLSplitView::setupMinSplitterPositionConstraint()
{
    watchFirstPane();
    QWidget *pane = firstPane();
    if (m_enforceMinSplitterPosition) {
        // A collapsed pane may stay collapsed.
        const double width = pane ? (pane->isHidden() ? 0.0 : double(pane->width())) : 0.0;
        const double minimum = (!pane || width == 0) ? 0.0 : m_minSplitterPosition;
        if (m_minSizeConstraint) {
            if (m_minSizeConstraint->constant() != minimum)
                m_minSizeConstraint->setConstant(minimum);
        } else if (pane) {
            auto *constraint = new CVLLayoutConstraint(pane, Attribute::Width, Relation::GreaterThanOrEqual, minimum);
            constraint->setAppliedByOwner(true);
            CVLLayout::addConstraint(pane, constraint);
            m_minSizeConstraint = constraint;
        }
    } else if (m_minSizeConstraint) {
        // Goes by the constraint's parent and not by firstPane(), since another pane may be first
        // by now.
        CVLLayout::removeConstraint(qobject_cast<QWidget *>(m_minSizeConstraint->parent()), m_minSizeConstraint);
        m_minSizeConstraint = nullptr;
    }
}

void CVLSplitView::setMinimumConstant(double constant)
{
    if (m_enforceMinSplitterPosition && m_minSizeConstraint && m_minSizeConstraint->constant() != constant)
        m_minSizeConstraint->setConstant(constant);
}

// Records the target and shares the splitter's total width between the panes. Sizes 200 and 400
// with target 250 become 250 and 350; a target of 700 is clamped to 600 and leaves the second pane
// 0. A negative target hides the handle and leaves the sizes alone.
void CVLSplitView::setDivider(double target)
{
    m_dividerPosition = target;
    if (QSplitterHandle *divider = count() > 1 ? handle(1) : nullptr)
        divider->setVisible(target >= 0 && firstPane() && !firstPane()->isHidden());
    if (target < 0 || count() < 2)
        return;
    QList<int> current = sizes();
    int total = 0;
    for (int size : current)
        total += size;
    // Sizes can add up to 0, for instance before a first layout; the view's own width less the
    // handle stands in then.
    if (total <= 0)
        total = std::max(0, width() - handleWidth());
    const int first = std::clamp(int(std::lround(target)), 0, total);
    current[0] = first;
    current[1] = total - first;
    for (int i = 2; i < current.size(); ++i)
        current[i] = 0;
    setSizes(current);
}

// Reads m_dividerPosition to decide on the handle, so the last call of a move has to come after
// setDivider().
void CVLSplitView::applyHidden(bool hide)
{
    if (QWidget *pane = firstPane())
        pane->setHidden(hide);
    if (QSplitterHandle *divider = count() > 1 ? handle(1) : nullptr)
        divider->setVisible(!hide && m_dividerPosition >= 0);
}

void CVLSplitView::removeResizeConstraint()
{
    if (!m_resizeConstraint)
        return;
    CVLLayoutConstraint *constraint = m_resizeConstraint;
    // Cleared before the teardown, so code that runs during it sees no animated move in progress.
    m_resizeConstraint = nullptr;
    disconnect(constraint, nullptr, this, nullptr);
    pf::ui::AnimationContext::stopAnimating(constraint, "constant");
    CVLLayout::removeConstraint(qobject_cast<QWidget *>(constraint->parent()), constraint);
}

void CVLSplitView::setSplitterPosition(double position, bool animated)
{
    watchFirstPane();
    QWidget *pane = firstPane();
    if (!pane)
        return;
    const bool hide = position <= 0;
    double target = position;
    // This makes the target -1, which setDivider() takes as a request to hide the handle.
    if (hide && shouldHideDividerAtIndex && shouldHideDividerAtIndex(0))
        target = -double(kDividerThickness);
    // The minimum has to give way before the pane can shrink to nothing.
    if (hide)
        setMinimumConstant(0);

    // Already at the wanted width: no animation is needed, but the minimum, the handle and the
    // hidden state are still brought up to date.
    if (firstPaneWidth() == position) {
        if (!hide)
            setMinimumConstant(m_minSplitterPosition);
        if (!hide)
            applyHidden(false);
        setDivider(target);
        applyHidden(hide);
        return;
    }

    // Marks earlier moves as outdated; their completion compares its own number with this one and
    // then does nothing.
    const int instance = ++m_resizeInstance;
    if (!animated) {
        removeResizeConstraint();
        // An opening pane is shown before the sizes are set, because a hidden pane takes no width
        // from the splitter. A closing one is hidden last.
        if (!hide) {
            setMinimumConstant(m_minSplitterPosition);
            applyHidden(false);
        }
        setDivider(target);
        applyHidden(hide);
        return;
    }

    // A move started during another reuses its constraint, so the animation goes on from the width
    // reached so far.
    if (!m_resizeConstraint) {
        const double current = firstPaneWidth();
        auto *constraint = new CVLLayoutConstraint(pane, Attribute::Width, Relation::Equal, current);
        CVLLayout::addConstraint(pane, constraint);
        m_resizeConstraint = constraint;
        // The divider follows the constant while it animates.
        connect(constraint, &CVLLayoutConstraint::constantChanged, this,
                [this](double width) { setDivider(std::max(0.0, width)); });
        setDivider(current);
    }
    QPointer<CVLSplitView> self(this);
    QPointer<CVLLayoutConstraint> constraint(m_resizeConstraint);
    CVLMacUIView::animateWithDuration(
        0.2,
        [&] {
            if (!hide)
                applyHidden(false);
            // The animated width stops at 0; a target of -1 is applied by the completion.
            pf::ui::AnimationContext::animate(constraint, "constant", std::max(0.0, position));
        },
        [self, instance, hide, target](bool) {
            // A newer move owns the pane now.
            if (!self || self->m_resizeInstance != instance)
                return;
            // The minimum is raised only at the end, since the pane may have been narrower than it
            // on the way.
            if (!hide)
                self->setMinimumConstant(self->m_minSplitterPosition);
            self->removeResizeConstraint();
            self->setDivider(target);
            self->applyHidden(hide);
        });
}

void CVLSplitView::splitViewDidResizeSubviews()
{
    const double width = firstPaneWidth();
    // Repeated reports of the same width leave the last known direction untouched.
    if (width != m_lastPosition)
        m_wasShrinking = m_lastPosition > width;
    m_lastPosition = width;
    // With a minimum of 150, going from 180 to 120 records shrinking and starts the timer, which
    // then closes the pane; going from 100 to 120 opens it to 150. A width of 0 is a finished
    // collapse and needs no snap.
    if (width > 0 && width < m_minSplitterPosition)
        startSnapTimer();
    else
        cancelSnapTimer();
}

// Restarts the 100 ms on each call, so the snap waits until the width has stopped changing.
void CVLSplitView::startSnapTimer()
{
    if (m_snapTimer)
        m_snapTimer->stop();
    else {
        m_snapTimer = new QTimer(this);
        m_snapTimer->setSingleShot(true);
        connect(m_snapTimer, &QTimer::timeout, this, &CVLSplitView::snapTimerExpired);
    }
    m_snapTimer->start(100);
}

void CVLSplitView::cancelSnapTimer()
{
    if (m_snapTimer)
        m_snapTimer->stop();
}

void CVLSplitView::snapTimerExpired()
{
    // The width is read again because it may have changed since the timer was started.
    if (firstPaneWidth() < m_minSplitterPosition)
        setSplitterPosition(m_wasShrinking ? 0.0 : m_minSplitterPosition, true);
}

int CVLSplitView::stretchFactorOf(int index) const
{
    QWidget *pane = widget(index);
    // QSplitter stores a pane's stretch factor in its size policy, so it can be read back from
    // there.
    return pane ? pane->sizePolicy().horizontalStretch() : 0;
}

QSplitterHandle *CVLSplitView::createHandle()
{
    return new CVLSplitViewHandle(orientation(), this);
}

CVLSplitViewHandle::CVLSplitViewHandle(Qt::Orientation orientation, CVLSplitView *parent)
    : QSplitterHandle(orientation, parent)
{
}

void CVLSplitViewHandle::paintEvent(QPaintEvent *)
{
    auto *view = qobject_cast<CVLSplitView *>(splitter());
    QPainter painter(this);
    painter.fillRect(rect(), view ? view->dividerColor() : palette().color(QPalette::Mid));
}

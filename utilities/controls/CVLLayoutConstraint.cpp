/*
 * Applies size and edge constraints to widgets by setting their minimum and maximum sizes and
 * their geometry directly. Active constraints sit in one list shared by all widgets, and each
 * change to it or to an active constraint runs apply on the view concerned. Sizes are applied
 * before edges, because edge placement clamps to the limits just set. An event filter on the
 * superview places edge-constrained children again when it is resized.
 */
#include "CVLLayoutConstraint.h"

#include <QEvent>
#include <QHash>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace {

using Attribute = CVLLayoutConstraint::Attribute;
using Relation = CVLLayoutConstraint::Relation;

// Kept in the order of adding, which matters to applyEdges: of two constraints on the same edge,
// the later one wins.
QList<CVLLayoutConstraint *> &active()
{
    static QList<CVLLayoutConstraint *> list;
    return list;
}

// The minimum and maximum sizes a view had before constraints set them, so
// that removing the last size constraint gives them back.
struct OwnSizes {
    QSize minimum, maximum;
};
QHash<const QWidget *, OwnSizes> &ownSizes()
{
    static QHash<const QWidget *, OwnSizes> table;
    return table;
}

bool isSize(Attribute a)
{
    return a == Attribute::Width || a == Attribute::Height;
}

// Halves round away from zero: 10.5 becomes 11 and -10.5 becomes -11.
int points(double value)
{
    return int(std::lround(value));
}

// Gathers the required size constraints into one range per axis: the largest lower bound and the
// smallest upper bound, with Equal setting both. Width at least 100 and at most 80 gives 100 and
// 80, and the maximum is then raised to 100.
void applySizes(QWidget *view)
{
    int minW = 0, minH = 0, maxW = QWIDGETSIZE_MAX, maxH = QWIDGETSIZE_MAX;
    bool any = false;
    for (CVLLayoutConstraint *c : CVLLayout::constraintsOn(view)) {
        // Those applied by their owner, and those below the required priority, have no effect on
        // the limits here.
        if (!isSize(c->attribute()) || c->isAppliedByOwner() || c->priority() < CVLLayoutConstraint::kPriorityRequired)
            continue;
        any = true;
        int &lo = c->attribute() == Attribute::Width ? minW : minH;
        int &hi = c->attribute() == Attribute::Width ? maxW : maxH;
        const int value = std::clamp(points(c->constant()), 0, QWIDGETSIZE_MAX);
        if (c->relation() != Relation::LessThanOrEqual)
            lo = std::max(lo, value);
        if (c->relation() != Relation::GreaterThanOrEqual)
            hi = std::min(hi, value);
    }
    auto &table = ownSizes();
    if (!any) {
        // The last size constraint has gone: the saved limits return and the entry is dropped, so
        // a later constraint saves the limits afresh.
        if (auto it = table.find(view); it != table.end()) {
            view->setMinimumSize(it->minimum);
            view->setMaximumSize(it->maximum);
            table.erase(it);
        }
        return;
    }
    if (!table.contains(view)) {
        // Saved only before constraints first touch the limits; saving later would record
        // constrained values as the view's own. The entry goes with the widget, so a new one at
        // the same address does not inherit it.
        table.insert(view, {view->minimumSize(), view->maximumSize()});
        QObject::connect(view, &QObject::destroyed, [view] { ownSizes().remove(view); });
    }
    const OwnSizes own = table.value(view);
    // An unconstrained axis keeps the view's own limits.
    if (minW == 0 && maxW == QWIDGETSIZE_MAX) {
        minW = own.minimum.width();
        maxW = own.maximum.width();
    }
    if (minH == 0 && maxH == QWIDGETSIZE_MAX) {
        minH = own.minimum.height();
        maxH = own.maximum.height();
    }
    maxW = std::max(maxW, minW); // a conflict gives way to the minimum
    maxH = std::max(maxH, minH);
    view->setMinimumSize(minW, minH);
    view->setMaximumSize(maxW, maxH);
    if (view->width() < minW || view->width() > maxW || view->height() < minH || view->height() > maxH)
        view->resize(std::clamp(view->width(), minW, maxW), std::clamp(view->height(), minH, maxH));
}

// Constants are distances inwards from the superview's edges. The relation is not consulted, so an
// edge constraint is placed as if it were Equal.
void applyEdges(QWidget *view)
{
    QWidget *super = view->parentWidget();
    if (!super)
        return;
    std::optional<double> left, right, top, bottom;
    for (CVLLayoutConstraint *c : CVLLayout::constraintsOn(view)) {
        if (isSize(c->attribute()) || c->priority() < CVLLayoutConstraint::kPriorityRequired)
            continue;
        switch (c->attribute()) {
        case Attribute::Left:
            left = c->constant();
            break;
        case Attribute::Right:
            right = c->constant();
            break;
        case Attribute::Top:
            top = c->constant();
            break;
        case Attribute::Bottom:
            bottom = c->constant();
            break;
        default:
            break;
        }
    }
    if (!left && !right && !top && !bottom)
        return;
    QRect frame = view->geometry();
    const auto place = [](std::optional<double> lead, std::optional<double> trail, int extent, int &pos, int &size,
                          int minSize, int maxSize) {
        // In a superview 200 wide, a lead of 10 and a trail of 20 give position 10 and size 170.
        // With only the trail and a size of 50, the position is 130. One edge alone moves the view
        // and keeps its size.
        if (lead && trail) {
            pos = points(*lead);
            size = std::clamp(extent - points(*lead) - points(*trail), minSize, maxSize);
        } else if (lead) {
            pos = points(*lead);
        } else if (trail) {
            pos = extent - points(*trail) - size;
        }
    };
    int x = frame.x(), y = frame.y(), w = frame.width(), h = frame.height();
    place(left, right, super->width(), x, w, view->minimumWidth(), view->maximumWidth());
    place(top, bottom, super->height(), y, h, view->minimumHeight(), view->maximumHeight());
    view->setGeometry(x, y, w, h);
}

// Re-places the constrained children of a superview whenever it changes size.
class EdgeWatcher : public QObject {
public:
    explicit EdgeWatcher(QWidget *super) : QObject(super)
    {
        setObjectName(QStringLiteral("CVLLayoutEdgeWatcher"));
        super->installEventFilter(this);
    }
    static void ensure(QWidget *super)
    {
        // One watcher serves all children of a superview. It is looked up by object name among
        // direct children, so a watcher deeper down is not mistaken for this one.
        if (super &&
            !super->findChild<EdgeWatcher *>(QStringLiteral("CVLLayoutEdgeWatcher"), Qt::FindDirectChildrenOnly))
            new EdgeWatcher(super);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest) {
            for (QObject *child : watched->children()) {
                // The children include plain objects such as the watcher itself, and windows,
                // whose position is not relative to the parent.
                if (auto *w = qobject_cast<QWidget *>(child); w && !w->isWindow())
                    applyEdges(w);
            }
        }
        // The event is only observed; the superview still handles it.
        return false;
    }
};

void apply(QWidget *view)
{
    if (!view)
        return;
    applySizes(view);
    applyEdges(view);
}

} // namespace

CVLLayoutConstraint::CVLLayoutConstraint(QWidget *view, Attribute attribute, Relation relation, double constant,
                                         float priority)
    : m_view(view), m_attribute(attribute), m_relation(relation), m_constant(constant), m_priority(priority)
{
}

CVLLayoutConstraint::~CVLLayoutConstraint()
{
    if (m_active) {
        // Taken off the list before apply, so that the view is laid out without this constraint.
        active().removeOne(this);
        m_active = false;
        apply(m_view.data());
    }
}

void CVLLayoutConstraint::setConstant(double constant)
{
    if (constant == m_constant)
        return;
    m_constant = constant;
    // The view is updated before the signal, so listeners find it already laid out.
    if (m_active)
        apply(m_view.data());
    emit constantChanged(constant);
}

void CVLLayoutConstraint::setPriority(float priority)
{
    // Crossing the required threshold switches the constraint's effect on or off, so the view is
    // laid out again.
    m_priority = priority;
    if (m_active)
        apply(m_view.data());
}

struct CVLLayoutConstraintAccess {
    static void setActive(CVLLayoutConstraint *c, bool on) { c->m_active = on; }
};

namespace CVLLayout {

// The holder becomes the parent and thus the owner; it need not be the constrained view. An
// already active constraint is left with its present holder.
void addConstraint(QWidget *holder, CVLLayoutConstraint *constraint)
{
    if (!holder || !constraint || constraint->isActive())
        return;
    constraint->setParent(holder);
    CVLLayoutConstraintAccess::setActive(constraint, true);
    active().append(constraint);
    if (QWidget *view = constraint->view()) {
        if (!isSize(constraint->attribute()))
            EdgeWatcher::ensure(view->parentWidget());
        apply(view);
    }
}

// Only the holder that owns the constraint can remove it. Removal also deletes it, though not
// until control returns to the event loop, so the caller must not keep the pointer.
void removeConstraint(QWidget *holder, CVLLayoutConstraint *constraint)
{
    if (!holder || !constraint || !constraint->isActive() || constraint->parent() != holder)
        return;
    CVLLayoutConstraintAccess::setActive(constraint, false);
    active().removeOne(constraint);
    apply(constraint->view());
    constraint->deleteLater();
}

QList<CVLLayoutConstraint *> constraints(const QWidget *holder)
{
    QList<CVLLayoutConstraint *> result;
    for (CVLLayoutConstraint *c : active()) {
        if (c->parent() == holder)
            result.append(c);
    }
    return result;
}

QList<CVLLayoutConstraint *> constraintsOn(const QWidget *view)
{
    QList<CVLLayoutConstraint *> result;
    for (CVLLayoutConstraint *c : active()) {
        // Matches the view acted on, whereas constraints() matches the holder that owns them.
        if (c->view() == view)
            result.append(c);
    }
    return result;
}

void layoutSubtreeIfNeeded(QWidget *view)
{
    if (!view)
        return;
    // The view itself goes first, so that its children are placed against its new size.
    apply(view);
    for (QWidget *child : view->findChildren<QWidget *>())
        apply(child);
}

namespace {

void pinEdges(QWidget *view, std::initializer_list<Attribute> edges)
{
    QWidget *super = view ? view->parentWidget() : nullptr;
    if (!super)
        return;
    // The superview holds the constraints, so they last until it is destroyed or they are removed.
    // Each call adds a new set.
    for (Attribute edge : edges)
        addConstraint(super, new CVLLayoutConstraint(view, edge, Relation::Equal, 0));
}

} // namespace

void pinToAllEdges(QWidget *view)
{
    pinEdges(view, {Attribute::Left, Attribute::Right, Attribute::Top, Attribute::Bottom});
}

void pinToLeftEdge(QWidget *view)
{
    // Without a right edge the width stays the view's own, while the height follows the superview.
    pinEdges(view, {Attribute::Left, Attribute::Top, Attribute::Bottom});
}

} // namespace CVLLayout

#pragma once

// Layout constraints of one view: a size (width, height) or the distance of
// one of its edges from the same edge of its superview, related by =, >= or
// <= to a constant. Sizes become the view's minimum and maximum sizes; edges
// place the view inside its superview whenever the superview changes size or
// a constraint changes. Constants animate (the "constant" property) inside an
// animation group.
//
// A constraint belongs to the view it was added to (the view itself or its
// superview, as the code that made it chose) and goes away with it or when
// removed. Main thread only.

#include <QObject>
#include <QPointer>
#include <QWidget>

class CVLLayoutConstraint : public QObject {
    Q_OBJECT
    Q_PROPERTY(double constant READ constant WRITE setConstant)
public:
    enum class Attribute { Left, Right, Top, Bottom, Width, Height };
    enum class Relation { LessThanOrEqual = -1, Equal = 0, GreaterThanOrEqual = 1 };
    static constexpr float kPriorityRequired = 1000;

    // For edges the constant is the distance inside the superview: Left 5 puts
    // the left edge 5 points right of the superview's, Right 5 the right edge 5
    // points left of the superview's (Top and Bottom alike).
    CVLLayoutConstraint(QWidget *view, Attribute attribute, Relation relation, double constant,
                        float priority = kPriorityRequired);
    ~CVLLayoutConstraint() override;

    [[nodiscard]] QWidget *view() const { return m_view.data(); }
    [[nodiscard]] Attribute attribute() const { return m_attribute; }
    [[nodiscard]] Relation relation() const { return m_relation; }
    [[nodiscard]] float priority() const { return m_priority; }
    void setPriority(float priority);
    [[nodiscard]] double constant() const { return m_constant; }
    void setConstant(double constant);
    // Whether it takes part in layout (added to a view and not removed).
    [[nodiscard]] bool isActive() const { return m_active; }

    // A size constraint that is kept but not applied to the view's minimum and
    // maximum sizes; its owner applies it itself (the split view's first pane
    // may be dragged below its minimum).
    void setAppliedByOwner(bool byOwner) { m_appliedByOwner = byOwner; }
    [[nodiscard]] bool isAppliedByOwner() const { return m_appliedByOwner; }

signals:
    void constantChanged(double constant);

private:
    friend struct CVLLayoutConstraintAccess;
    QPointer<QWidget> m_view;
    Attribute m_attribute;
    Relation m_relation;
    double m_constant;
    float m_priority;
    bool m_active = false;
    bool m_appliedByOwner = false;
};

namespace CVLLayout {

// Adds the constraint to `holder` (which then owns it) and applies it.
void addConstraint(QWidget *holder, CVLLayoutConstraint *constraint);
// Takes it out of layout and deletes it (later, so that a caller's pointer
// stays valid until control returns to the event loop).
void removeConstraint(QWidget *holder, CVLLayoutConstraint *constraint);
// The active constraints a view holds.
QList<CVLLayoutConstraint *> constraints(const QWidget *holder);
// The active constraints that act on `view`, wherever they are held.
QList<CVLLayoutConstraint *> constraintsOn(const QWidget *view);

// Applies every constraint on the view's subtree now.
void layoutSubtreeIfNeeded(QWidget *view);

// Pins `view` to all four edges of its superview (distance 0), held by the superview.
void pinToAllEdges(QWidget *view);
// Pins its left, top and bottom edges; the width stays the view's own.
void pinToLeftEdge(QWidget *view);

} // namespace CVLLayout

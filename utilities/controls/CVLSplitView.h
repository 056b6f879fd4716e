#pragma once

// A two-pane split view whose first pane has a minimum width, can be
// collapsed to nothing and moves between widths with a short animation. The
// first pane keeps its width when the view is resized. A user may drag the
// first pane below its minimum: 0.1 s after the drag settles it snaps closed
// (when the last movement made it narrower) or open to the minimum. The
// divider is a 1-point line in the toolbar line colour. Main thread only.

#include "CVLLayoutConstraint.h"

#include <QPointer>
#include <QSplitter>
#include <QSplitterHandle>
#include <QTimer>

#include <functional>

class CVLSplitView : public QSplitter {
    Q_OBJECT
public:
    explicit CVLSplitView(QWidget *parent = nullptr);
    ~CVLSplitView() override;

    [[nodiscard]] double minSplitterPosition() const { return m_minSplitterPosition; }
    void setMinSplitterPosition(double position);
    [[nodiscard]] bool enforceMinSplitterPosition() const { return m_enforceMinSplitterPosition; }
    void setEnforceMinSplitterPosition(bool enforce);

    // first pane width >= minimum (0 while the pane is collapsed), while enforcement is on.
    [[nodiscard]] CVLLayoutConstraint *splitterMinSizeConstraint() const { return m_minSizeConstraint.data(); }
    // first pane width = constant, only while an animated move runs.
    [[nodiscard]] CVLLayoutConstraint *splitterResizeConstraint() const { return m_resizeConstraint.data(); }
    [[nodiscard]] int splitterResizeInstance() const { return m_resizeInstance; }
    [[nodiscard]] double splitterLastPosition() const { return m_lastPosition; }
    [[nodiscard]] bool splitterWasShrinking() const { return m_wasShrinking; }
    [[nodiscard]] bool isSnapPending() const { return m_snapTimer && m_snapTimer->isActive(); }

    // Moves the divider so that the first pane is `position` points wide; 0 or
    // less hides the pane.
    void setSplitterPosition(double position) { setSplitterPosition(position, false); }
    void setSplitterPosition(double position, bool animated);

    // Where the divider was last put: the first pane's width, or -1 when a
    // collapsed pane's divider is pushed out of sight.
    [[nodiscard]] double dividerPosition() const { return m_dividerPosition; }

    // Asked with index 0 when the first pane is hidden: true pushes the divider
    // out of sight.
    std::function<bool(int dividerIndex)> shouldHideDividerAtIndex;

    static constexpr int kDividerThickness = 1;
    [[nodiscard]] int dividerThickness() const { return kDividerThickness; }
    [[nodiscard]] QColor dividerColor() const;

    // The panes were resized (by the user, the window or a move): keeps the
    // last width and direction and (re)starts or cancels the snap check.
    void splitViewDidResizeSubviews();

protected:
    QSplitterHandle *createHandle() override;
    void childEvent(QChildEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    [[nodiscard]] QWidget *firstPane() const;
    [[nodiscard]] double firstPaneWidth() const;
    void setupMinSplitterPositionConstraint();
    void setMinimumConstant(double constant);
    void setDivider(double target);
    void applyHidden(bool hide);
    void removeResizeConstraint();
    void startSnapTimer();
    void cancelSnapTimer();
    void snapTimerExpired();
    void watchFirstPane();
    [[nodiscard]] int stretchFactorOf(int index) const;

    double m_minSplitterPosition = 0;
    bool m_enforceMinSplitterPosition = false;
    QPointer<CVLLayoutConstraint> m_minSizeConstraint;
    QPointer<CVLLayoutConstraint> m_resizeConstraint;
    int m_resizeInstance = 0;
    QPointer<QTimer> m_snapTimer;
    double m_lastPosition = 0;
    bool m_wasShrinking = false;
    double m_dividerPosition = 0;
    QPointer<QWidget> m_watchedPane;
    bool m_placing = false;
};

// The divider between the panes, filled in the divider colour.
class CVLSplitViewHandle : public QSplitterHandle {
    Q_OBJECT
public:
    CVLSplitViewHandle(Qt::Orientation orientation, CVLSplitView *parent);

protected:
    void paintEvent(QPaintEvent *event) override;
};

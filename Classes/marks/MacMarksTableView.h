#pragma once
// The marks list's widgets: a one-column list over the rows of the marks
// (`CVLAudioMarkProxy`), a model that lists them, a selection model that can
// refuse the user's selections, and a delegate that paints the rows from the
// proxies. Only one real cell widget exists (the row being edited or under the
// pointer); every other row is painted, so thousands of marks cost no
// widgets. What happens on clicks and keys is the host's to decide. Main
// thread only.
#include "CVLTableViews.h"

#include <QAbstractListModel>
#include <QItemSelectionModel>
#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>

#include <functional>
#include <memory>

class CVLAudioMarkProxy;
class MacMarksTableCellView;

// What the list asks of the controller behind it.
class MacMarksTableViewHost {
public:
    virtual ~MacMarksTableViewHost();
    // The user asks to select `row`; a refusal keeps the selection as it is.
    [[nodiscard]] virtual bool tableViewShouldSelectRow(int row) = 0;
    // A single click on a row ended.
    virtual void tableViewAction() = 0;
    // True when the key was taken (arrows, Space); false lets the list move.
    [[nodiscard]] virtual bool tableViewHandleKey(QKeyEvent *event) = 0;
    [[nodiscard]] virtual double tableViewHeightOfRow(int row) = 0;
    // The pointer is over `row` (-1: over no row).
    virtual void tableViewPointerOverRow(int row) = 0;
    // The rows moved or changed size: the editor cell follows its row.
    virtual void tableViewRowsMoved() = 0;
    virtual void tableViewContextMenu(QPoint viewportPosition) = 0;
};

class MacMarksTableModel : public QAbstractListModel {
public:
    using Proxy = std::shared_ptr<CVLAudioMarkProxy>;
    // A note is measured and painted from this many characters at most: the
    // row's height limit is reached long before, and a huge note from a
    // settings file must not cost a full text layout at every paint.
    static constexpr qsizetype kNoteShownLimit = 20000;
    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] const QList<Proxy> &rows() const { return m_rows; }
    void setRows(const QList<Proxy> &rows);
    // None outside the list.
    [[nodiscard]] Proxy proxyAtRow(int row) const;
    void rowsChanged(int first, int last);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<Proxy> m_rows;
};

// Selections the user makes pass the gate first; the controller's own
// selections (made while `isSyncing`) do not.
class MacMarksSelectionModel : public QItemSelectionModel {
public:
    using Gate = std::function<bool(int row)>;
    using QItemSelectionModel::QItemSelectionModel;
    void setGate(Gate gate) { m_gate = std::move(gate); }
    void setSyncing(bool syncing) { m_syncing = syncing; }
    [[nodiscard]] bool isSyncing() const { return m_syncing; }

    void select(const QModelIndex &index, QItemSelectionModel::SelectionFlags command) override;
    void select(const QItemSelection &selection, QItemSelectionModel::SelectionFlags command) override;

private:
    [[nodiscard]] bool passes(const QItemSelection &selection, QItemSelectionModel::SelectionFlags command) const;
    Gate m_gate;
    bool m_syncing = false;
};

class MacMarksTableView : public CVLKeyPressItemView<QListView> {
public:
    explicit MacMarksTableView(QWidget *parent = nullptr);
    void setHost(MacMarksTableViewHost *host) { m_host = host; }

    // The row the last press landed on (-1: none), as menus and Delete read it.
    [[nodiscard]] int clickedRow() const { return m_clickedRow; }
    void setClickedRow(int row) { m_clickedRow = row; }
    // True while a left press is being handled.
    [[nodiscard]] bool isInLeftMouseDown() const { return m_leftMouseDown; }
    // The list's own handling of a key (ordinary movement).
    void keyDownAsList(QKeyEvent *event) { QListView::keyPressEvent(event); }
    // Lays the rows out again after heights changed.
    void noteHeightOfRowsChanged() { doItemsLayout(); }

    void keyboardSearch(const QString &) override {}

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    MacMarksTableViewHost *m_host = nullptr;
    int m_clickedRow = -1;
    int m_pressRow = -1;
    bool m_leftMouseDown = false;
};

// Paints a row as its cell shows it: type icon, label, short label, times, the
// note in the mini font and the Segue changes, with the selection and the
// secondary selection behind them.
class MacMarksRowDelegate : public QStyledItemDelegate {
public:
    MacMarksRowDelegate(MacMarksTableViewHost *host, QObject *parent) : QStyledItemDelegate(parent), m_host(host) {}
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The row the editor cell covers: painted empty.
    void setCoveredRow(int row) { m_coveredRow = row; }

private:
    MacMarksTableViewHost *m_host;
    int m_coveredRow = -1;
};

#pragma once
// The song table's rows: the browser's arranged songs, one row each, with the
// columns fixed by position (row number, title, status, duration, artist,
// album, last opened, marks, BPM, notes). Values are read when a cell is
// painted, on the main thread from the main context's songs; nothing is
// copied, so 20,000 rows cost a list of pointers. Edits are written on the
// song's context and come back through the store's change notes.
#include "CVLBrowserDragViews.h"
#include "CVLTableViews.h"

#include <QAbstractTableModel>
#include <QList>

#include <functional>
#include <memory>

class CVLMediaController;
class CVLMediaItemLocalData;

class CVLSongTableModel : public QAbstractTableModel {
public:
    using Song = std::shared_ptr<CVLMediaItemLocalData>;
    enum Column : int {
        NumberColumn = 0,
        TitleColumn = 1,
        StatusColumn = 2,
        DurationColumn = 3,
        ArtistColumn = 4,
        AlbumColumn = 5,
        LastAccessedColumn = 6,
        MarksColumn = 7,
        BpmColumn = 8,
        NotesColumn = 9,
        ColumnCount = 10
    };
    // Identifiers of the two columns known by name.
    static inline const QString kNumberColumnIdentifier = QStringLiteral("numberTableColumn");
    static inline const QString kStatusColumnIdentifier = QStringLiteral("MILDStatusTableColumn");
    // The role that gives a song's drag text ("title - artist - album").
    static constexpr int DragTextRole = Qt::UserRole + 1;
    static constexpr int ColumnIdentifierRole = Qt::UserRole + 2;

    explicit CVLSongTableModel(std::shared_ptr<CVLMediaController> library, QObject *parent = nullptr);

    // Replaces the rows (one reset).
    void setSongs(const QList<Song> &songs, bool ascending);
    const QList<Song> &songs() const { return m_songs; }
    Song songAt(int row) const;
    // Whether a cell may start editing now; none: never.
    std::function<bool(int column, int row)> canEdit;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;

    // Writes a typed text to the song as the store's rules allow; a text the
    // column cannot take (a BPM that is no finite number ≥ 0) changes nothing.
    [[nodiscard]] static bool commitEdit(const Song &song, int column, const QString &text);

private:
    QVariant displayValue(const Song &song, int column, int row) const;
    std::shared_ptr<CVLMediaController> m_library;
    QList<Song> m_songs;
    bool m_ascending = true;
};

// The song table: keeps Space, the arrow keys and Delete while it has the
// focus (the window's menu uses them for playback and tempo elsewhere).
class CVLSongTableView : public CVLCellDragTableView {
public:
    using CVLCellDragTableView::CVLCellDragTableView;
    std::function<void()> spacePressed;
    std::function<void()> deletePressed;
    CVLDragHooks dragHooks;

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
};

// The same keys for the playlist outline: Space plays or pauses.
class CVLListKeyKeeper : public QObject {
public:
    using QObject::QObject;
    std::function<void()> spacePressed;
    std::function<void()> deletePressed;
    // Whether a list with the focus keeps this key from the window's menu.
    static bool keepsKey(const QKeyEvent *event);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

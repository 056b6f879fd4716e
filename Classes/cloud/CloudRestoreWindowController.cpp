/*
 * Shows the backups as an outline and the songs of the chosen playlists as a table, then restores
 * or deletes what is chosen. The outline's selection drives the rest: backupDataSelectionChanged()
 * turns it into playlists and songs, and updateRestoreButtonState() turns those into the message
 * and the state of the Restore button. Opening another backup takes two passes, since the tree
 * must be rebuilt before its playlists have rows. Restore reports hop to the main queue and end in
 * restoreProgress(). m_restoreInProgress holds back a second restore, and m_closing keeps the
 * teardown from updating the controls.
 */
#include "CloudRestoreWindowController.h"

#include "CVLBundleStrings.h"
#include "CVLControlBindings.h"
#include "CVLKVOManager.h"
#include "CVLMacTaskProgressWindowController.h"
#include "CVLSplitView.h"
#include "CVLTableViews.h"
#include "DispatchQueue.h"
#include "PRPAlertView.h"
#include "PractyxCloudSyncController.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

#include <limits>

namespace cloudrestorewindow {

// The English wording is what a call site passes, and the texts are looked up in the "Localizable"
// table.
QString windowText(const char *key)
{
    const QString english = QString::fromUtf8(key);
    return CVLBundleStrings::localizedString(english, english, QStringLiteral("Localizable"));
}

// A backup's name as a question quotes it: one line, and a very long name
// cut in the middle so that the alert keeps a readable size.
QString quotedName(QString name)
{
    constexpr qsizetype kLongest = 120;
    name.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    // The result is exactly kLongest long: a name of 200 characters becomes its first 60, the
    // ellipsis and its last 59, which makes 120.
    if (name.size() > kLongest)
        name = name.left(kLongest / 2) + QChar(0x2026) + name.right(kLongest / 2 - 1);
    return name;
}

// Alt and the letter press the button; a translation without that letter
// gets none rather than a wrong one.
QString withMnemonic(QString text, QChar letter)
{
    // Takes the first match in either case: "Restore All" with 'A' becomes "Restore &All", and
    // "Delete" with 'D' becomes "&Delete".
    const qsizetype at = text.indexOf(letter, 0, Qt::CaseInsensitive);
    if (at >= 0)
        text.insert(at, QLatin1Char('&'));
    return text;
}

// Two branches of updateRestoreButtonState() show this message, so its wording is kept in one
// place. It is the English text handed to windowText().
const char *const kAllSongsMessage = "All songs listed above will be restored into the selected playlist(s).";

// Backup is 0, which is also what toInt() gives for a missing value. Code that reads KindRole
// therefore checks that the index is valid first, or the invisible root would pass for a backup.
enum class NodeKind { Backup = 0, Playlist = 1 };
// NodeRole holds the address of the backup or playlist object. It identifies a row across
// rebuilds, when row numbers and model indexes change.
enum Role { KindRole = Qt::UserRole + 1, NodeRole, SubtitleRole, IconRole };

// The backups and, under the open one, its playlists and folders. Closed
// backups still answer that they have children, so that the outline offers
// to expand them: expanding selects instead.
class BackupsModel : public QStandardItemModel {
public:
    using QStandardItemModel::QStandardItemModel;

    bool hasChildren(const QModelIndex &parent) const override
    {
        if (parent.isValid() && NodeKind(parent.data(KindRole).toInt()) == NodeKind::Backup)
            return true;
        return QStandardItemModel::hasChildren(parent);
    }

    // Starts from nothing each time, so every QModelIndex taken before is void afterwards. Only a
    // backup marked as selected gets its playlists as rows. Each row is filled before it is
    // appended, so a backup enters the model together with its whole subtree.
    void rebuild(const QList<PractyxCloudBackupDataRef> &backups)
    {
        clear();
        m_backups.clear();
        m_playlists.clear();
        static const CVLImageForPractyxCloudBackupPlaylist transformer;
        for (const auto &backup : backups) {
            auto *row = new QStandardItem(backup->backupName());
            row->setEditable(false);
            row->setData(int(NodeKind::Backup), KindRole);
            row->setData(QVariant::fromValue(quintptr(backup.get())), NodeRole);
            row->setData(backup->dateCreatedFormatted(), SubtitleRole);
            row->setToolTip(backup->backupName());
            // The map holds a reference, so the address in NodeRole cannot be reused by another
            // object while the row exists.
            m_backups.insert(quintptr(backup.get()), backup);
            if (backup->selected())
                for (const auto &playlist : backup->backupPlaylists())
                    addPlaylist(row, playlist, transformer);
            appendRow(row);
        }
    }

    // Goes through the map and does not cast the stored address back to a pointer, so an unknown
    // address answers null. A playlist row answers null as well, which lets callers use this as a
    // test of the row's kind.
    PractyxCloudBackupDataRef backupAt(const QModelIndex &index) const
    {
        if (!index.isValid() || NodeKind(index.data(KindRole).toInt()) != NodeKind::Backup)
            return nullptr;
        return m_backups.value(index.data(NodeRole).value<quintptr>());
    }
    PractyxCloudBackupPlaylistRef playlistAt(const QModelIndex &index) const
    {
        if (!index.isValid() || NodeKind(index.data(KindRole).toInt()) != NodeKind::Playlist)
            return nullptr;
        return m_playlists.value(index.data(NodeRole).value<quintptr>());
    }
    // Searches depth first by real rows, not by hasChildren(), so a closed backup simply has
    // nothing below it. An invalid index means that the node has no row now, for instance because
    // the filter hides it.
    QModelIndex find(quintptr node, const QModelIndex &parent = {}) const
    {
        for (int row = 0; row < rowCount(parent); ++row) {
            const QModelIndex here = index(row, 0, parent);
            if (here.data(NodeRole).value<quintptr>() == node)
                return here;
            if (const QModelIndex below = find(node, here); below.isValid())
                return below;
        }
        return {};
    }

private:
    // Calls itself for folders, so nesting may have any depth. The children are added to the row
    // before the row joins its parent.
    void addPlaylist(QStandardItem *parent, const PractyxCloudBackupPlaylistRef &playlist,
                     const CVLImageForPractyxCloudBackupPlaylist &transformer)
    {
        auto *row = new QStandardItem(playlist->name());
        row->setEditable(false);
        row->setToolTip(playlist->name());
        row->setData(int(NodeKind::Playlist), KindRole);
        row->setData(QVariant::fromValue(quintptr(playlist.get())), NodeRole);
        row->setData(transformer.transformedValue(QVariant::fromValue(playlist)), IconRole);
        m_playlists.insert(quintptr(playlist.get()), playlist);
        // Children in their stored order.
        auto children = playlist->children();
        // The stable sort keeps entries with equal sortIndex() in the order in which children()
        // gave them.
        std::stable_sort(children.begin(), children.end(),
                         [](const auto &a, const auto &b) { return a->sortIndex() < b->sortIndex(); });
        for (const auto &child : children)
            addPlaylist(row, child, transformer);
        parent->appendRow(row);
    }

    // These two maps keep alive the objects that the rows refer to by address. rebuild() empties
    // them together with the rows.
    QHash<quintptr, PractyxCloudBackupDataRef> m_backups;
    QHash<quintptr, PractyxCloudBackupPlaylistRef> m_playlists;
};

// Backups in two lines (name, date), playlists with their icon; every text
// plain and elided.
class BackupsDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Only the height is replaced, by one fixed value for each kind of row. The outline has
    // uniform row heights switched off so that the two can differ.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        const bool backup = NodeKind(index.data(KindRole).toInt()) == NodeKind::Backup;
        size.setHeight(backup ? CloudRestoreWindowController::kBackupRowHeight
                              : CloudRestoreWindowController::kPlaylistRowHeight);
        return size;
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The style draws the item with text and icon taken out, which leaves the background and
        // the selection to it. The contents are then painted on top by hand.
        QStyleOptionViewItem base = option;
        initStyleOption(&base, index);
        base.text.clear();
        base.icon = QIcon();
        QStyle *style = base.widget ? base.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &base, painter, base.widget);
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette::ColorRole role = selected ? QPalette::HighlightedText : QPalette::Text;
        QRect text = option.rect.adjusted(4, 0, -4, 0);
        painter->save();
        painter->setPen(option.palette.color(role));
        if (const QImage icon = index.data(IconRole).value<QImage>(); !icon.isNull()) {
            // At most 16 pixels and centred: in a row 22 high the icon starts 3 below the top.
            // With the text area starting at 4, the icon covers 4 to 19 and the text begins at 24.
            const int side = std::min(16, text.height());
            const QRect frame(text.left(), text.top() + (text.height() - side) / 2, side, side);
            painter->drawImage(frame, icon);
            text.setLeft(frame.right() + 5);
        }
        // Names may hold line breaks or direction marks: one line, elided.
        QString name = index.data(Qt::DisplayRole).toString();
        name.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
        const QString subtitle = index.data(SubtitleRole).toString();
        // Playlist rows have no subtitle and take this branch, with the name centred in the full
        // height.
        if (subtitle.isEmpty()) {
            painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                              option.fontMetrics.elidedText(name, Qt::ElideRight, text.width()));
        } else {
            QFont small = option.font;
            // Two points smaller but not below 6: 10 becomes 8 and 7 becomes 6. A font sized in
            // pixels reports -1 as its point size and also ends at 6, which keeps the value valid.
            small.setPointSizeF(std::max(6.0, small.pointSizeF() - 2));
            // The lower line gets the odd pixel: a height of 35 splits into 17 and 18.
            const int half = text.height() / 2;
            painter->drawText(QRect(text.left(), text.top(), text.width(), half), Qt::AlignBottom | Qt::AlignLeft,
                              option.fontMetrics.elidedText(name, Qt::ElideRight, text.width()));
            painter->setFont(small);
            painter->drawText(QRect(text.left(), text.top() + half, text.width(), text.height() - half),
                              Qt::AlignTop | Qt::AlignLeft,
                              QFontMetrics(small).elidedText(subtitle, Qt::ElideRight, text.width()));
        }
        painter->restore();
    }
};

// The songs of the chosen playlists; each cell reads the entry when shown,
// so that a status pass's changes appear at the next paint.
class SongsModel : public QAbstractTableModel {
public:
    // ColumnCount comes last so that its value is the number of real columns.
    enum Column { Title, Artist, Album, LastPlayed, Restorable, ColumnCount };

    using QAbstractTableModel::QAbstractTableModel;

    // m_items and m_fields run in parallel, one entry per row, and are read with the same row
    // number. Both change between the begin and end of the reset, so no view or proxy sees them at
    // different lengths.
    void setItems(const QList<PractyxCloudBackupItemRef> &items)
    {
        beginResetModel();
        m_items = items;
        // An entry's texts never change while it is listed; the filter reads
        // them at every keystroke, so they are taken once.
        m_fields.clear();
        m_fields.reserve(items.size());
        for (const auto &item : items)
            m_fields.append({{PractyxCloudBackupItem::kTitleKey, item->title()},
                             {PractyxCloudBackupItem::kArtistKey, item->artist()},
                             {PractyxCloudBackupItem::kAlbumTitleKey, item->albumTitle()}});
        endResetModel();
    }
    const QList<PractyxCloudBackupItemRef> &items() const { return m_items; }
    // Title, artist and album of the row, as the filter predicate reads them.
    const QVariantMap &fields(int row) const { return m_fields.at(row); }
    // Repaints the status column after a status pass.
    void statusChanged()
    {
        // With no rows the two indexes would be invalid, so an empty list announces nothing.
        if (!m_items.isEmpty())
            emit dataChanged(index(0, Restorable), index(int(m_items.size()) - 1, Restorable));
    }

    // A flat table must report no rows or columns below a valid index, or views would take its
    // cells for tree nodes.
    int rowCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : int(m_items.size()); }
    int columnCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : ColumnCount; }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_items.size())
            return {};
        const auto &item = m_items.at(index.row());
        switch (Column(index.column())) {
        case Title:
        case Artist:
        case Album: {
            // The tool tip gives the same text as the cell, so a title cut short by the column's
            // width can be read in full.
            if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
                return {};
            const QString &key = index.column() == Title    ? PractyxCloudBackupItem::kTitleKey
                                 : index.column() == Artist ? PractyxCloudBackupItem::kArtistKey
                                                            : PractyxCloudBackupItem::kAlbumTitleKey;
            QString text = m_fields.at(index.row()).value(key).toString();
            return text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        }
        case LastPlayed:
            if (role == Qt::DisplayRole) {
                // A song without a valid date gets an empty cell. Otherwise the date is shown in
                // local time and in the short form of the user's locale.
                const QDateTime date = item->lastAccessedDate();
                return date.isValid() ? QLocale().toString(date.toLocalTime(), QLocale::ShortFormat) : QString();
            }
            return {};
        case Restorable:
            // The column shows an image and no text. Its meaning is therefore given as the
            // accessible text too, in the same words as the tool tip.
            if (role == Qt::DecorationRole)
                return item->restorationTypeImage();
            if (role == Qt::ToolTipRole || role == Qt::AccessibleTextRole)
                return item->restorationTypeToolTip();
            return {};
        case ColumnCount:
            break;
        }
        return {};
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal)
            return {};
        // Under UserRole the last two columns hand out their cell identifiers. The other columns
        // have none.
        if (role == Qt::UserRole) {
            if (section == LastPlayed)
                return CloudRestoreWindowController::kLastPlayedCellIdentifier;
            if (section == Restorable)
                return CloudRestoreWindowController::kRestorableCellIdentifier;
            return {};
        }
        if (role != Qt::DisplayRole)
            return {};
        switch (Column(section)) {
        case Title:
            return windowText("Title");
        case Artist:
            return windowText("Artist");
        case Album:
            return windowText("Album");
        case LastPlayed:
            return windowText("Last Played");
        case Restorable:
            return windowText("Status");
        case ColumnCount:
            break;
        }
        return {};
    }

private:
    QList<PractyxCloudBackupItemRef> m_items;
    QList<QVariantMap> m_fields;
};

// Title, artist or album containing the text, ignoring case and accents.
class SongsFilter : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    // Without a predicate each row passes. The rows have to be filtered again here, since the
    // proxy cannot notice a change in its own rule.
    void setPredicate(std::optional<pf::Predicate> predicate)
    {
        m_predicate = std::move(predicate);
        invalidateRowsFilter();
    }
    bool filtering() const { return m_predicate.has_value(); }

protected:
    bool filterAcceptsRow(int row, const QModelIndex &parent) const override
    {
        if (!m_predicate)
            return true;
        // The cast is unchecked, so the source model must be a SongsModel, as buildSongsPane()
        // sets it. The bound keeps fields() from being asked for a row that the list does not
        // have.
        const auto *songs = static_cast<const SongsModel *>(sourceModel());
        if (parent.isValid() || row >= songs->items().size())
            return false;
        return m_predicate->evaluateWithObject(songs->fields(row));
    }

private:
    std::optional<pf::Predicate> m_predicate;
};

} // namespace cloudrestorewindow

using namespace cloudrestorewindow;

CloudRestoreWindowController::CloudRestoreWindowController(std::shared_ptr<PractyxCloudSyncController> cloud)
    : m_cloud(std::move(cloud))
{
}

CloudRestoreWindowController::~CloudRestoreWindowController()
{
    // Set first, so that setBackupData() below drops the observer and the status request without
    // touching the controls.
    m_closing = true;
    setBackupData(nullptr);
    // The open mark sits on the backup object, which others share, and not on this window. It has
    // to be taken back here.
    for (const auto &backup : std::as_const(m_treeContent))
        backup->setSelected(false);
    // Ends the watch on the catalogue before the window goes, so that no change of the list starts
    // a rebuild of the tree.
    if (m_kvo)
        m_kvo->removeAllKvos();
    if (m_outline)
        m_outline->disconnect();
    // The widgets go while this controller is still whole: their models
    // announce their end to handlers that reach back into it.
    if (isWindowLoaded())
        setWindow(nullptr);
    // Comes after the window has gone, when the table model no longer holds any entries.
    cloud().flushBackupItems();
}

// A controller given at construction wins. Otherwise the shared one is looked up at each call and
// not kept.
PractyxCloudSyncController &CloudRestoreWindowController::cloud() const
{
    if (m_cloud)
        return *m_cloud;
    return *PractyxCloudSyncController::sharedPractyxCloudSyncController();
}

QString CloudRestoreWindowController::openButtonTitle() const
{
    return windowText("Restore");
}

// A zero timer runs the step at a later turn of the event loop, once the present signal handler
// has returned. That lets the step rebuild the tree, which would pull the rows from under a
// handler still working on them.
void CloudRestoreWindowController::laterIfOpen(std::function<void()> step)
{
    // The window is the step's context: once it is gone the step never runs.
    QTimer::singleShot(0, window(), [step = std::move(step)] { step(); });
}

// ---- building ----

void CloudRestoreWindowController::loadWindow()
{
    // The dialog owns the widgets made here and in the three build methods. setWindow() comes
    // last, when the connections are in place.
    auto *dialog = new QDialog;
    dialog->setObjectName(QStringLiteral("CloudRestoreWindowController"));
    dialog->setWindowTitle(windowText("Restore from Backup"));
    auto *column = new QVBoxLayout(dialog);
    m_split = new CVLSplitView(dialog);
    m_split->setObjectName(QStringLiteral("backupsSplitView"));
    m_split->addWidget(buildBackupsPane(m_split));
    m_split->addWidget(buildSongsPane(m_split));
    // Index 1 is the songs pane, which takes the extra width when the window grows. The backups
    // pane keeps its own.
    m_split->setStretchFactor(1, 1);
    m_split->setSizes({260, 560});
    column->addWidget(m_split, 1);
    column->addWidget(buildSyncFolderRow(dialog));

    auto *buttons = new QHBoxLayout;
    m_cancelButton = new QPushButton(windowText("Cancel"), dialog);
    m_deleteButton = new QPushButton(withMnemonic(windowText("Delete"), QLatin1Char('D')), dialog);
    m_restoreAllButton = new QPushButton(withMnemonic(windowText("Restore All"), QLatin1Char('A')), dialog);
    m_openButton = new QPushButton(openButtonTitle(), dialog);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_deleteButton->setObjectName(QStringLiteral("deleteBackupButton"));
    m_restoreAllButton->setObjectName(QStringLiteral("restoreAllButton"));
    m_openButton->setObjectName(QStringLiteral("openButton"));
    // A button with auto-default on would take over Return while it has the focus, so these three
    // give it up and Return goes to the Restore button.
    for (QPushButton *button : {m_cancelButton.data(), m_deleteButton.data(), m_restoreAllButton.data()})
        button->setAutoDefault(false);
    m_openButton->setDefault(true);
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_deleteButton);
    buttons->addStretch(1);
    buttons->addWidget(m_restoreAllButton);
    buttons->addWidget(m_openButton);
    column->addLayout(buttons);
    QObject::connect(m_cancelButton, &QPushButton::clicked, dialog, [this] { cancelButtonPressed(); });
    QObject::connect(m_deleteButton, &QPushButton::clicked, dialog, [this] { deleteBackupButtonPressed(); });
    QObject::connect(m_restoreAllButton, &QPushButton::clicked, dialog, [this] { restoreAllButtonPressed(); });
    QObject::connect(m_openButton, &QPushButton::clicked, dialog, [this] { openButtonPressed(); });
    // Escape ends the sheet as Cancel does.
    QObject::connect(dialog, &QDialog::rejected, dialog, [this] { cleanupBindingsBeforeClosing(); });
    dialog->resize(860, 560);
    setWindow(dialog);
}

// The outline gets its model before its selection model is connected, because setModel() installs
// a new selection model and a connection to an earlier one would not hear this outline.
QWidget *CloudRestoreWindowController::buildBackupsPane(QWidget *parent)
{
    auto *pane = new QWidget(parent);
    auto *column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    m_backupsFilter = new QLineEdit(pane);
    m_backupsFilter->setObjectName(QStringLiteral("backupsFilterSearchField"));
    m_backupsFilter->setPlaceholderText(windowText("Filter Backups"));
    m_backupsFilter->setAccessibleName(windowText("Filter Backups"));
    m_backupsFilter->setClearButtonEnabled(true);
    column->addWidget(m_backupsFilter);
    m_outline = new CVLMacOutlineView(pane);
    m_outline->setObjectName(QStringLiteral("backupsOutlineView"));
    m_outline->setAccessibleName(windowText("Backups"));
    m_outline->setHeaderHidden(true);
    m_outline->setUniformRowHeights(false);
    m_outline->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_outline->setItemDelegate(new BackupsDelegate(m_outline));
    m_outline->setTextElideMode(Qt::ElideRight);
    m_backupsModel = new BackupsModel(m_outline);
    m_outline->setModel(m_backupsModel);
    column->addWidget(m_outline, 1);
    QObject::connect(m_backupsFilter, &QLineEdit::textChanged, pane, [this] { updateBackupsFilterPredicate(); });
    QObject::connect(m_outline->selectionModel(), &QItemSelectionModel::selectionChanged, pane,
                     [this](const QItemSelection &added, const QItemSelection &removed) {
                         // The order has to be noted first, because backupDataSelectionChanged()
                         // reads it through selectedNodes().
                         noteSelectionOrder(added, removed);
                         backupDataSelectionChanged();
                     });
    QObject::connect(m_outline, &QTreeView::expanded, pane, [this](const QModelIndex &i) { outlineExpanded(i); });
    QObject::connect(m_outline, &QTreeView::collapsed, pane, [this](const QModelIndex &i) { outlineCollapsed(i); });
    return pane;
}

// The songs pass through three layers: SongsModel holds the entries, SongsFilter hides rows, and
// the table shows what is left. Row numbers taken from the table are therefore the filter's and
// need mapToSource() before they index the list.
QWidget *CloudRestoreWindowController::buildSongsPane(QWidget *parent)
{
    auto *pane = new QWidget(parent);
    auto *column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    auto *top = new QHBoxLayout;
    m_playlistNameLabel = new QLabel(pane);
    m_playlistNameLabel->setTextFormat(Qt::PlainText);
    m_playlistNameLabel->setObjectName(QStringLiteral("selectedPlaylistName"));
    m_songsFilter = new QLineEdit(pane);
    m_songsFilter->setObjectName(QStringLiteral("songsFilterSearchField"));
    m_songsFilter->setPlaceholderText(windowText("Filter Songs"));
    m_songsFilter->setAccessibleName(windowText("Filter Songs"));
    m_songsFilter->setClearButtonEnabled(true);
    top->addWidget(m_playlistNameLabel, 1);
    top->addWidget(m_songsFilter, 1);
    column->addLayout(top);

    // The table and the view that lies over it while songs cannot be chosen.
    auto *stack = new QWidget(pane);
    auto *grid = new QGridLayout(stack);
    grid->setContentsMargins(0, 0, 0, 0);
    m_table = new CVLMacTableView(stack);
    m_table->setObjectName(QStringLiteral("backupItemsTableView"));
    m_table->setAccessibleName(windowText("Songs"));
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setTextElideMode(Qt::ElideRight);
    m_table->verticalHeader()->hide();
    m_table->setWordWrap(false);
    m_songsModel = new SongsModel(m_table);
    m_songsProxy = new SongsFilter(m_table);
    m_songsProxy->setSourceModel(m_songsModel);
    m_table->setModel(m_songsProxy);
    // Connected after setModel(), which replaces the table's selection model. The number of chosen
    // songs decides what Restore does, so each change is passed on.
    QObject::connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, pane,
                     [this] { updateRestoreButtonState(); });
    // Title takes the spare width. Left on, the stretching of the last section would give it to
    // the narrow status column.
    m_table->horizontalHeader()->setStretchLastSection(false);
    m_table->horizontalHeader()->setSectionResizeMode(SongsModel::Title, QHeaderView::Stretch);
    m_table->horizontalHeader()->setSectionResizeMode(SongsModel::Restorable, QHeaderView::ResizeToContents);
    grid->addWidget(m_table, 0, 0);
    m_obscuring = new QWidget(stack);
    m_obscuring->setObjectName(QStringLiteral("backupItemsObscuringView"));
    // The veil takes the mouse events itself, so clicks do not reach the table under it. Sharing
    // the table's grid cell gives it the same size, and raise() puts it on top.
    m_obscuring->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    m_obscuring->setAutoFillBackground(true);
    QPalette veil = m_obscuring->palette();
    // White at half opacity: the songs stay readable but look out of reach.
    veil.setColor(QPalette::Window, QColor::fromRgbF(1, 1, 1, 0.5));
    m_obscuring->setPalette(veil);
    grid->addWidget(m_obscuring, 0, 0);
    m_obscuring->raise();
    column->addWidget(stack, 1);

    m_description = new QLabel(pane);
    m_description->setWordWrap(true);
    column->addWidget(m_description);
    // Made without a text, because updateEqualizerCheckmark() writes one that includes the number
    // of presets.
    m_equalizerBox = new QCheckBox(pane);
    m_equalizerBox->setObjectName(QStringLiteral("equalizerPresetRestoreCheckBox"));
    m_autoImportBox = new QCheckBox(windowText("Import missing songs from the music folder"), pane);
    m_autoImportBox->setObjectName(QStringLiteral("autoImportCheckBox"));
    m_removeExtraBox = new QCheckBox(windowText("Remove songs the backup's playlists do not hold"), pane);
    m_removeExtraBox->setObjectName(QStringLiteral("removeExtraSongsCheckBox"));
    for (QCheckBox *box : {m_equalizerBox.data(), m_autoImportBox.data(), m_removeExtraBox.data()})
        column->addWidget(box);
    m_messageLabel = new QLabel(pane);
    m_messageLabel->setObjectName(QStringLiteral("restoreMessage"));
    m_messageLabel->setWordWrap(true);
    column->addWidget(m_messageLabel);
    m_progress = new QProgressBar(pane);
    m_progress->setObjectName(QStringLiteral("progressIndicator"));
    m_progress->setRange(0, 100);
    m_progress->setTextVisible(false);
    column->addWidget(m_progress);

    QObject::connect(m_songsFilter, &QLineEdit::textChanged, pane, [this] { updateSongsFilterPredicate(); });
    QObject::connect(m_equalizerBox, &QCheckBox::toggled, pane, [this](bool on) { setRestoreEqualizerPresets(on); });
    return pane;
}

QWidget *CloudRestoreWindowController::buildSyncFolderRow(QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto *caption = new QLabel(windowText("Sync folder:"), row);
    m_syncFolderLabel = new QLabel(row);
    m_syncFolderLabel->setObjectName(QStringLiteral("syncFolderField"));
    m_syncFolderLabel->setTextFormat(Qt::PlainText);
    m_syncFolderLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_syncFolderLabel->setMinimumWidth(80);
    // With the Ignored policy a long path does not widen the window. The minimum width set above
    // still keeps a part of it visible.
    m_syncFolderLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    caption->setBuddy(m_syncFolderLabel);
    m_chooseFolderButton = new QPushButton(windowText("Choose…"), row);
    m_chooseFolderButton->setObjectName(QStringLiteral("chooseSyncFolderButton"));
    m_stopSyncingButton = new QPushButton(windowText("Stop Syncing"), row);
    m_stopSyncingButton->setObjectName(QStringLiteral("stopSyncingButton"));
    for (QPushButton *button : {m_chooseFolderButton.data(), m_stopSyncingButton.data()})
        button->setAutoDefault(false);
    m_chooseFolderButton->setToolTip(
        windowText("Backups go to the chosen folder; this computer's backups move into it."));
    m_stopSyncingButton->setToolTip(
        windowText("Backups stay on this computer; the folder's files are left where they are."));
    line->addWidget(caption);
    line->addWidget(m_syncFolderLabel, 1);
    line->addWidget(m_chooseFolderButton);
    line->addWidget(m_stopSyncingButton);
    QObject::connect(m_chooseFolderButton, &QPushButton::clicked, row, [this] {
        // m_folderChooser, when set, replaces the system's folder dialog.
        const QString path = m_folderChooser
                                 ? m_folderChooser()
                                 : QFileDialog::getExistingDirectory(window(), windowText("Choose a Sync Folder"));
        // A cancelled dialog gives an empty path. It must stop here, because chooseSyncFolder()
        // takes an empty path as the wish to stop syncing.
        if (!path.isEmpty())
            chooseSyncFolder(path);
    });
    QObject::connect(m_stopSyncingButton, &QPushButton::clicked, row, [this] { chooseSyncFolder(QString()); });
    return row;
}

// Joins the controls to the sync controller and then brings each into its starting state. The tree
// is filled for the first time by updateBackupsFilterPredicate(), after the old marks have been
// cleared.
void CloudRestoreWindowController::windowDidLoad()
{
    updateProgressIndicatorWithPercentDone(0);
    m_description->setText(windowText("Imports, playlists, songs, marks and settings"));
    // The two options are the catalogue's own, shown and written through bindings.
    const pf::ObjectRef catalogue(m_cloud ? m_cloud : PractyxCloudSyncController::sharedPractyxCloudSyncController());
    CVLControlBindings::forWidget(m_autoImportBox)
        ->bind(QStringLiteral("value"), catalogue, PractyxCloudSyncController::kAutoImportIfNecessaryKey);
    CVLControlBindings::forWidget(m_removeExtraBox)
        ->bind(QStringLiteral("value"), catalogue, PractyxCloudSyncController::kRemoveExtraSongsFromPlaylistsKey);
    // A backup left marked by an earlier window starts closed here.
    for (const auto &backup : cloud().availableConfigBackups())
        backup->setSelected(false);
    m_kvo = CVLKVOManager::kvoManager();
    const QPointer<QWidget> guard(window());
    // From here on any change of the catalogue's list rebuilds the tree, including the removals
    // that deleteBackupButtonPressed() asks for. The guard covers a notice that arrives after the
    // window has gone.
    m_kvo->addKvoWithObject(
        pf::ObjectRef(m_cloud ? m_cloud : PractyxCloudSyncController::sharedPractyxCloudSyncController()), m_kvo.get(),
        PractyxCloudSyncController::kAvailableConfigBackupsKey, 0,
        [this, guard](const pf::ObjectRef &, const QString &, const pf::ObjectRef &, const QVariantMap &) {
            if (guard)
                updateBackupsTreeContent();
        });
    updateEqualizerCheckmark();
    updateRestoreButtonState();
    updateBackupsFilterPredicate();
    updateSyncFolderRow();
    setBackupItemsAllowSelection(false);
    updateControlsForRestore();
    m_obscuring->setVisible(true);
    m_outline->setFocus();
}

// ---- the backups ----

void CloudRestoreWindowController::updateBackupsFilterPredicate()
{
    // Kept in a member so that a rebuild caused by the catalogue applies the same filter as one
    // caused by typing.
    m_backupsFilterText = m_backupsFilter ? m_backupsFilter->text() : QString();
    updateBackupsTreeContent();
}

// Brings the tree into line with the catalogue and the filter. It is the common end of both
// triggers, a typed filter and a change of the list.
void CloudRestoreWindowController::updateBackupsTreeContent()
{
    const QList<PractyxCloudBackupDataRef> all = cloud().availableConfigBackups();
    const auto predicate = PractyxCloudSyncController::backupDataFilterPredicateForString(m_backupsFilterText);
    QList<PractyxCloudBackupDataRef> shown;
    for (const auto &backup : all) {
        // The filter looks at the name and at the date as it is displayed, so what the user sees
        // in a row can be typed to find it. Without a predicate all backups are shown.
        const QVariantMap fields{{PractyxCloudBackupData::kBackupNameKey, backup->backupName()},
                                 {QStringLiteral("dateCreatedFormatted"), backup->dateCreatedFormatted()}};
        if (!predicate || predicate->evaluateWithObject(fields))
            shown.append(backup);
    }
    m_treeContent = shown;
    // A backup that left the catalogue (deleted here or by another computer)
    // cannot stay open.
    if (m_backupData && !all.contains(m_backupData)) {
        // The mark is taken off first, since setBackupData(nullptr) resets the member through
        // which the backup is reached here. The test above uses the whole catalogue, so a backup
        // that is merely filtered out is not dropped by it.
        m_backupData->setSelected(false);
        setBackupData(nullptr);
    }
    rearrangeTree();
    // rearrangeTree() works with signals blocked, so the selection rules have to be run by hand
    // afterwards.
    backupDataSelectionChanged();
}

// Rebuilds the rows and puts back the selection and the open backup. The selection is carried over
// as object addresses, because the rebuild voids all indexes.
void CloudRestoreWindowController::rearrangeTree()
{
    if (!m_outline)
        return;
    QSet<quintptr> selected;
    for (const QModelIndex &index : m_outline->selectionModel()->selectedRows())
        selected.insert(index.data(NodeRole).value<quintptr>());
    // Without this the rebuild would report an emptied selection, and the handler would clear the
    // songs before the selection is back.
    const QSignalBlocker quiet(m_outline->selectionModel());
    // Keeps the expand() below from reaching outlineExpanded().
    const QSignalBlocker quietTree(m_outline);
    m_backupsModel->rebuild(m_treeContent);
    QItemSelection restored;
    // A node that no longer has a row simply drops out of the selection.
    for (const quintptr node : std::as_const(selected))
        if (const QModelIndex index = m_backupsModel->find(node); index.isValid())
            restored.select(index, index);
    // Rows gone with the rebuild leave the order too.
    m_selectionOrder.removeIf([&](quintptr node) { return !m_backupsModel->find(node).isValid(); });
    m_outline->selectionModel()->select(restored, QItemSelectionModel::ClearAndSelect);
    // The rebuild also loses which rows were expanded, so the open backup is expanded again.
    if (m_backupData)
        if (const QModelIndex open = indexOfBackup(m_backupData); open.isValid())
            m_outline->expand(open);
    // The view did not hear the blocked selection signals, so it is told to repaint.
    m_outline->viewport()->update();
}

// Keeps the addresses of the chosen nodes in the order of choosing. Choosing A, C and then B gives
// A, C, B, and dropping C leaves A, B. Addresses are used because they still hold after
// rearrangeTree(), and the contains() test keeps each node from being listed twice.
void CloudRestoreWindowController::noteSelectionOrder(const QItemSelection &added, const QItemSelection &removed)
{
    for (const QModelIndex &index : removed.indexes())
        m_selectionOrder.removeAll(index.data(NodeRole).value<quintptr>());
    for (const QModelIndex &index : added.indexes())
        if (const quintptr node = index.data(NodeRole).value<quintptr>(); !m_selectionOrder.contains(node))
            m_selectionOrder.append(node);
}

QModelIndexList CloudRestoreWindowController::selectedNodes() const
{
    // The order the user chose them in; rows chosen some other way follow.
    QModelIndexList rows = m_outline->selectionModel()->selectedRows();
    const auto rank = [this](const QModelIndex &index) {
        const qsizetype at = m_selectionOrder.indexOf(index.data(NodeRole).value<quintptr>());
        // A row without a place in the order ranks last. The stable sort then leaves such rows in
        // the order in which the selection model gave them.
        return at < 0 ? std::numeric_limits<qsizetype>::max() : at;
    };
    std::stable_sort(rows.begin(), rows.end(), [&](const auto &a, const auto &b) { return rank(a) < rank(b); });
    return rows;
}

// A null backup, a model that is gone and a backup without a row all give an invalid index.
// Callers need only that one test.
QModelIndex CloudRestoreWindowController::indexOfBackup(const PractyxCloudBackupDataRef &backup) const
{
    return backup && m_backupsModel ? m_backupsModel->find(quintptr(backup.get())) : QModelIndex();
}

QModelIndex CloudRestoreWindowController::indexOfPlaylist(const PractyxCloudBackupPlaylistRef &playlist) const
{
    return playlist && m_backupsModel ? m_backupsModel->find(quintptr(playlist.get())) : QModelIndex();
}

// Gathers the indexes into one selection and applies it in one step, so the handler runs once and
// not once per row. Invalid indexes are skipped. If none is valid, the selection ends up empty.
void CloudRestoreWindowController::selectNodes(const QModelIndexList &indexes)
{
    QItemSelection selection;
    for (const QModelIndex &index : indexes)
        if (index.isValid())
            selection.select(index, index);
    m_outline->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    // NoUpdate moves the keyboard position without touching the selection just made.
    if (!indexes.isEmpty() && indexes.first().isValid())
        m_outline->selectionModel()->setCurrentIndex(indexes.first(), QItemSelectionModel::NoUpdate);
}

void CloudRestoreWindowController::outlineExpanded(const QModelIndex &index)
{
    const auto backup = m_backupsModel->backupAt(index);
    // Playlist folders and the backup already open may expand freely.
    if (!backup || backup == m_backupData)
        return;
    // A closed backup opens by being selected, never by its triangle.
    {
        // Blocked so that this collapse does not call outlineCollapsed().
        const QSignalBlocker quiet(m_outline);
        m_outline->collapse(index);
    }
    // Held weakly, so that the waiting step does not keep a removed backup alive. The step also
    // looks the index up again, since the tree may have been rebuilt in between.
    const std::weak_ptr<PractyxCloudBackupData> weak = backup;
    laterIfOpen([this, weak] {
        if (const auto chosen = weak.lock())
            selectNodes({indexOfBackup(chosen)});
    });
}

void CloudRestoreWindowController::outlineCollapsed(const QModelIndex &index)
{
    // While a backup is open no backup closes by its triangle.
    if (!m_backupData || !m_backupsModel->backupAt(index))
        return;
    // Blocked so that this expand() does not run outlineExpanded() in turn.
    const QSignalBlocker quiet(m_outline);
    m_outline->expand(index);
}

// ---- opening a backup ----

void CloudRestoreWindowController::setBackupData(const PractyxCloudBackupDataRef &backup)
{
    // This early return keeps the counting below balanced: a backup is counted up once when it
    // becomes the open one and down once when it stops being so. Setting the same one twice
    // changes nothing.
    if (backup == m_backupData)
        return;
    if (m_backupData) {
        // The old backup loses its observer and gives back its status request. Going from A to B
        // lowers A's count by one and raises B's by one, and other holders' requests on A stay
        // counted.
        m_backupData->setChangeObserver({});
        m_backupData->setNeedRestorableStatus(m_backupData->needRestorableStatus() - 1);
    }
    m_backupData = backup;
    if (m_backupData) {
        // The status pass runs on its own queue; the songs' status images
        // follow its progress on the main thread while the window lasts.
        const QPointer<QWidget> guard = m_closing ? nullptr : window();
        // The observer has to be in place before the count goes up below, so that the progress of
        // a pass which starts with it is heard.
        m_backupData->setChangeObserver([this, guard](const QString &key) {
            if (key != PractyxCloudBackupData::kRestorableStatusUpdateProgressKey)
                return;
            pf::DispatchQueue::main()->async([this, guard] {
                if (guard && m_songsModel)
                    m_songsModel->statusChanged();
            });
        });
        m_backupData->setNeedRestorableStatus(m_backupData->needRestorableStatus() + 1);
    }
    // During the teardown the controls are left alone.
    if (!m_closing) {
        updateEqualizerCheckmark();
        if (m_restoreAllButton)
            m_restoreAllButton->setEnabled(m_backupData && !m_restoreInProgress);
    }
}

// Serves both the check box and calls from code. When code changes the value, the box follows with
// its signal blocked, so this method is not entered a second time. The presets alone can make
// Restore possible, hence the update at the end.
void CloudRestoreWindowController::setRestoreEqualizerPresets(bool restore)
{
    m_restoreEqualizerPresets = restore;
    if (m_equalizerBox && m_equalizerBox->isChecked() != restore) {
        const QSignalBlocker quiet(m_equalizerBox);
        m_equalizerBox->setChecked(restore);
    }
    updateRestoreButtonState();
}

// With 3 presets the English title reads "3 Equalizer Presets". With none, or with no backup open,
// it carries no number and the box is disabled.
void CloudRestoreWindowController::updateEqualizerCheckmark()
{
    const QString presets = windowText("Equalizer Presets");
    const quint64 count = m_backupData ? m_backupData->numberOfEqualizerPresets() : 0;
    if (count > 0) {
        m_equalizerTitle = QStringLiteral("%1 %2").arg(count).arg(presets);
    } else {
        // Turns the option off, so that a tick made for one backup does not stay on when there are
        // no presets to restore.
        setRestoreEqualizerPresets(false);
        m_equalizerTitle = presets;
    }
    if (m_equalizerBox) {
        m_equalizerBox->setText(m_equalizerTitle);
        m_equalizerBox->setEnabled(count > 0 && !m_restoreInProgress);
    }
}

// ---- selection ----

void CloudRestoreWindowController::backupDataSelectionChanged()
{
    // This method may run twice for one click. If the marks change, the first pass shows no songs
    // and puts off the rebuild. The second finds the marks already right and fills the table.
    if (!m_outline || m_closing)
        return;
    QList<PractyxCloudBackupDataRef> backups;
    QList<PractyxCloudBackupPlaylistRef> playlists;
    bool folder = false;
    for (const QModelIndex &index : selectedNodes()) {
        if (const auto backup = m_backupsModel->backupAt(index)) {
            backups.append(backup);
        } else if (const auto playlist = m_backupsModel->playlistAt(index)) {
            playlists.append(playlist);
            const int type = playlist->playlistType();
            // One folder or group among the chosen rows is enough to set the flag for the whole
            // selection.
            folder = folder || type == PractyxCloudBackupPlaylist::TypeFolder ||
                     type == PractyxCloudBackupPlaylist::TypeGroup;
        }
    }
    if (!backups.isEmpty()) {
        const auto last = backups.last();
        // Only a single chosen backup is opened. With several, `wanted` is false for all of them,
        // so an open one closes and the choice serves for deleting.
        const bool one = backups.size() == 1;
        bool changed = false;
        PractyxCloudBackupDataRef toShow;
        // Say A is open and B is chosen: A is marked but not wanted, so it is let go and unmarked,
        // while B is wanted but not marked, so it gets the mark and becomes toShow. When only
        // playlists are chosen this loop is skipped and the open backup stays open.
        for (const auto &backup : std::as_const(m_treeContent)) {
            const bool wanted = one && backup == last;
            if (backup->selected() != wanted) {
                changed = true;
                if (wanted)
                    toShow = backup;
                else if (backup == m_backupData)
                    setBackupData(nullptr);
                backup->setSelected(wanted);
            } else if (wanted) {
                toShow = backup;
            }
        }
        if (changed) {
            // The tree shows only the chosen backup's children once it has
            // been rebuilt; the rules then run again on the new rows.
            const std::weak_ptr<PractyxCloudBackupData> weak = one ? toShow : nullptr;
            laterIfOpen([this, weak] {
                const auto show = weak.lock();
                setBackupData(show);
                rearrangeTree();
                backupDataSelectionChanged();
            });
            // Playlists chosen in the old tree do not count in this pass. With the list empty, the
            // code below clears the table until the put-off step has run.
            playlists.clear();
            folder = false;
            setBackupData(nullptr);
        } else if (one && toShow) {
            // A backup chosen as a whole is represented by its playlist of all tunes, so the table
            // lists its songs and single ones can be picked.
            if (const auto allTunes = toShow->allTunesPlaylist())
                playlists.append(allTunes);
            setBackupData(toShow);
        } else {
            // Reached when several backups are chosen and no mark had to change. Nothing is opened
            // or listed.
            playlists.clear();
            folder = false;
            setBackupData(nullptr);
        }
        // Deleting needs a chosen backup row. Playlist rows alone do not enable it.
        m_canDeleteBackups = true;
    } else {
        m_canDeleteBackups = false;
    }

    bool selectable = false;
    if (!playlists.isEmpty()) {
        m_selectedPlaylists = playlists;
        m_selectedPlaylistName =
            playlists.size() == 1
                ? playlists.first()->name()
                : CVLBundleStrings::localizedString(QStringLiteral("PlaylistMultipleSelection"),
                                                    QStringLiteral("(Multiple)"), QStringLiteral("Localizable"));
        setSongs(PractyxCloudBackupPlaylist::backupItemsFromPlaylists(playlists));
        // A folder or several playlists are restored whole. The filter is cleared so that the
        // table lists all the songs concerned, as the message under it says.
        if (folder || playlists.size() > 1)
            clearSongsFilter();
        else
            selectable = true;
    } else {
        m_selectedPlaylists.clear();
        m_selectedPlaylistName.clear();
        setSongs({});
    }
    m_folderIsSelected = folder;
    setBackupItemsAllowSelection(selectable);
    if (m_playlistNameLabel)
        m_playlistNameLabel->setText(m_selectedPlaylistName);
    if (m_deleteButton)
        m_deleteButton->setEnabled(m_canDeleteBackups && !m_restoreInProgress);
    // Has to come last, because it reads the playlists, the folder flag and the table's selection,
    // all of which were settled above.
    updateRestoreButtonState();
}

void CloudRestoreWindowController::setSongs(const QList<PractyxCloudBackupItemRef> &items)
{
    m_backupItems = items;
    if (m_songsModel)
        m_songsModel->setItems(items);
}

void CloudRestoreWindowController::setBackupItemsAllowSelection(bool allow)
{
    if (allow != m_allowSelection) {
        m_allowSelection = allow;
        // Switching to NoSelection stops new choices but does not drop the present ones, so they
        // are cleared here. Otherwise selectedBackupItems() would still return songs under the
        // veil.
        if (!allow && m_table)
            m_table->clearSelection();
    }
    if (m_table)
        m_table->setSelectionMode(allow ? QAbstractItemView::ExtendedSelection : QAbstractItemView::NoSelection);
    if (m_obscuring)
        m_obscuring->setVisible(!allow);
}

// Gives the chosen songs in the order in which the table shows them, not in the order of clicking.
QList<PractyxCloudBackupItemRef> CloudRestoreWindowController::selectedBackupItems() const
{
    QList<PractyxCloudBackupItemRef> items;
    if (!m_table)
        return items;
    QModelIndexList rows = m_table->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a.row() < b.row(); });
    for (const QModelIndex &row : std::as_const(rows)) {
        // Translates the filtered row into the list's row: if the filter leaves only rows 2 and 5,
        // table row 1 stands for entry 5.
        const int source = m_songsProxy->mapToSource(row).row();
        if (source >= 0 && source < m_songsModel->items().size())
            items.append(m_songsModel->items().at(source));
    }
    return items;
}

// Selects what the table shows, so songs hidden by the filter are not included. While choosing
// songs is not allowed, only the state of Restore is refreshed.
void CloudRestoreWindowController::selectAllBackupItemsButtonPressed()
{
    if (m_allowSelection && m_table)
        m_table->selectAll();
    updateRestoreButtonState();
}

void CloudRestoreWindowController::selectNoneBackupItemsButtonPressed()
{
    if (m_table)
        m_table->clearSelection();
    updateRestoreButtonState();
}

// Rows that the filter hides also leave the table's selection, since a selection model drops rows
// that are removed. Restore then counts only songs still in view.
void CloudRestoreWindowController::updateSongsFilterPredicate()
{
    if (!m_songsProxy)
        return;
    m_songsProxy->setPredicate(PractyxCloudBackupData::backupItemFilterPredicateForString(m_songsFilter->text()));
}

void CloudRestoreWindowController::clearSongsFilter()
{
    if (!m_songsFilter)
        return;
    m_songsFilter->clearFocus();
    // With the signal blocked, the predicate is removed once, by the call below, and not a second
    // time through updateSongsFilterPredicate().
    const QSignalBlocker quiet(m_songsFilter);
    m_songsFilter->clear();
    m_songsProxy->setPredicate(std::nullopt);
}

// ---- what Restore does ----

void CloudRestoreWindowController::updateRestoreButtonState()
{
    // The four inputs of the decision are the number of playlists, the number of chosen songs, the
    // presets option and whether a folder is among the rows.
    const qsizetype n = m_selectedPlaylists.size();
    const qsizetype s = selectedBackupItems().size();
    const bool e = m_restoreEqualizerPresets;
    const bool f = m_folderIsSelected;
    struct State {
        bool enabled;
        const char *message;
        bool hide;
    };
    // The first matching case wins, so the order counts. The folder and multiple cases come first,
    // which leaves exactly one playlist for the type tests. `hide` is false only where whole
    // playlists are restored, so the option to remove extra songs appears just there.
    const auto decide = [&]() -> State {
        if (n == 0 && s == 0 && !e && !f)
            return {false, "", true};
        if (f || n > 1)
            return {true, kAllSongsMessage, false};
        if (n == 1) {
            const int type = m_selectedPlaylists.first()->playlistType();
            // A range test, which relies on the numeric order of the playlist types between
            // TypePlaylist and TypeGroup.
            if (type >= PractyxCloudBackupPlaylist::TypePlaylist && type <= PractyxCloudBackupPlaylist::TypeGroup)
                return s > 0 ? State{true, "Restore the selected songs and their playlists.", true}
                             : State{true, kAllSongsMessage, false};
            if (type == PractyxCloudBackupPlaylist::TypeAllTunes) {
                if (s > 0)
                    return {true, "Restore the selected song(s).", true};
                // The list of all tunes is what a freshly opened backup shows. With no song picked
                // there and the presets option off, Restore stays disabled.
                return e ? State{true, "Restore the equalizer presets only.", true} : State{false, "", true};
            }
            return {true, "", true};
        }
        // Reached with no playlist and no folder but with the presets option on or songs still
        // chosen.
        return {true, "", true};
    };
    const State state = decide();
    // An empty message is not sent to the translation lookup.
    const QString message = *state.message ? windowText(state.message) : QString();
    if (m_restoreMessage != message)
        m_restoreMessage = message;
    if (m_hideRemoveExtraSongs != state.hide)
        m_hideRemoveExtraSongs = state.hide;
    if (m_openButton && m_openButton->isEnabled() != (state.enabled && !m_restoreInProgress))
        m_openButton->setEnabled(state.enabled && !m_restoreInProgress);
    // Stored without regard to a running restore, so updateControlsForRestore() can bring the
    // button back to the right state when the restore ends.
    m_restoreEnabled = state.enabled;
    if (m_messageLabel)
        m_messageLabel->setText(m_restoreMessage);
    if (m_removeExtraBox)
        m_removeExtraBox->setVisible(!m_hideRemoveExtraSongs);
}

// Follows the same cases as updateRestoreButtonState(), so the press does what the message
// announced. A change to one has to be made in the other.
void CloudRestoreWindowController::openButtonPressed()
{
    if (m_restoreInProgress || !m_restoreEnabled)
        return;
    const QList<PractyxCloudBackupPlaylistRef> playlists = m_selectedPlaylists;
    if (playlists.size() > 1 || m_folderIsSelected) {
        // Passes no songs, which goes with the message that all listed songs are restored.
        runRestore(playlists, {});
    } else if (playlists.size() == 1) {
        const QList<PractyxCloudBackupItemRef> songs = selectedBackupItems();
        // All tunes with no song picked means the presets alone, not the whole list.
        if (playlists.first()->playlistType() == PractyxCloudBackupPlaylist::TypeAllTunes && songs.isEmpty())
            restoreEqualizerPresetsOnly();
        else
            runRestore(playlists, songs);
    } else {
        restoreEqualizerPresetsOnly();
    }
}

void CloudRestoreWindowController::restoreAllButtonPressed()
{
    // Nothing is open, nothing to restore.
    if (m_restoreInProgress || !m_backupData)
        return;
    // Takes the open backup's own playlists and ignores what is chosen in the outline or the
    // table.
    runRestore(m_backupData->backupPlaylists(), {});
}

void CloudRestoreWindowController::runRestore(const QList<PractyxCloudBackupPlaylistRef> &playlists,
                                              const QList<PractyxCloudBackupItemRef> &items)
{
    // Set before the call, so that a report cannot find the flag still off and a second press is
    // turned away.
    m_restoreInProgress = true;
    // Remembered separately, because the user may open another backup while the restore runs. The
    // presets at the end come from the backup that was being restored.
    m_restoringBackup = m_backupData;
    updateControlsForRestore();
    const QPointer<QWidget> guard(window());
    cloud().restoreFromCloudBackupData(m_backupData, playlists, items, [this, guard](PractyxCloudRestoreStats &stats) {
        // The values are copied out of `stats` here, since the reference is not to be used after
        // the callback returns. The results text is built only for the last report.
        const float done = stats.percentDone();
        const bool complete = stats.complete();
        const QString results = complete ? stats.resultsString() : QString();
        pf::DispatchQueue::main()->async([this, guard, done, complete, results] {
            // A report for a window that is gone does nothing.
            if (guard)
                restoreProgress(done, complete, results);
        });
    });
}

void CloudRestoreWindowController::updateControlsForRestore()
{
    // The buttons are made together in loadWindow(), so testing one stands for the others.
    if (!m_openButton)
        return;
    m_openButton->setEnabled(m_restoreEnabled && !m_restoreInProgress);
    m_restoreAllButton->setEnabled(m_backupData && !m_restoreInProgress);
    m_deleteButton->setEnabled(m_canDeleteBackups && !m_restoreInProgress);
    m_equalizerBox->setEnabled(m_backupData && m_backupData->numberOfEqualizerPresets() > 0 && !m_restoreInProgress);
}

// Runs on the main thread for each report. All but the last only move the bar.
void CloudRestoreWindowController::restoreProgress(float percentDone, bool complete, const QString &resultsString)
{
    updateProgressIndicatorWithPercentDone(percentDone);
    if (!complete)
        return;
    QString presets;
    // The presets come last, after the songs are done, and need m_restoringBackup, which is reset
    // further down.
    if (m_restoreEqualizerPresets && m_restoringBackup)
        presets = cloud()
                      .restoreEqualizerPresetsFromCloudBackupData(m_restoringBackup)
                      .value(QStringLiteral("presetsStatusString"))
                      .toString();
    // The line break goes in only between two texts. If either is empty, the other stands alone
    // without a blank line.
    const QString separator = !resultsString.isEmpty() && !presets.isEmpty() ? QStringLiteral("\n") : QString();
    // The flag falls before the controls are updated, as they would otherwise stay disabled. The
    // results are shown after that.
    m_restoreInProgress = false;
    m_restoringBackup.reset();
    updateControlsForRestore();
    if (m_songsModel)
        m_songsModel->statusChanged();
    presentResultsWithTitle(windowText("Practyx Config Import Results"), resultsString + separator + presets);
}

// Uses the answer directly, without the progress bar or the in-progress flag. An empty status text
// brings no alert.
void CloudRestoreWindowController::restoreEqualizerPresetsOnly()
{
    if (!m_restoreEqualizerPresets || !m_backupData)
        return;
    const QVariantMap answer = cloud().restoreEqualizerPresetsFromCloudBackupData(m_backupData);
    const QString status = answer.value(QStringLiteral("presetsStatusString")).toString();
    if (!status.isEmpty())
        presentResultsWithTitle(windowText("Practyx Config Import Results"), status);
}

void CloudRestoreWindowController::updateProgressIndicatorWithPercentDone(float percentDone)
{
    if (!m_progress)
        return;
    // Shown only while a restore is between its ends; its place stays.
    const bool hidden = percentDone == 0.0f || percentDone == 1.0f;
    QSizePolicy policy = m_progress->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    m_progress->setSizePolicy(policy);
    m_progress->setVisible(!hidden);
    m_progress->setValue(int(percentDone * 100));
}

// Continue keeps the sheet open and clears the chosen songs, ready for another restore. Done
// closes the sheet. Both check the guard, since the answer comes later and the window may have
// gone by then.
void CloudRestoreWindowController::presentResultsWithTitle(const QString &title, const QString &message)
{
    const QPointer<QWidget> guard(window());
    PRPAlertView::showWithTitle(
        title, message, windowText("Continue"),
        [this, guard](const CVLAlertResult &) {
            if (guard)
                selectNoneBackupItemsButtonPressed();
        },
        windowText("Done"),
        [this, guard](const CVLAlertResult &) {
            if (guard)
                cancelModalSheet();
        },
        window());
}

// ---- deleting ----

void CloudRestoreWindowController::deleteBackupButtonPressed()
{
    // Playlist rows in the selection are passed over. The backups stay in the order of choosing,
    // so the question quotes the one chosen first.
    QList<PractyxCloudBackupDataRef> chosen;
    for (const QModelIndex &index : selectedNodes())
        if (const auto backup = m_backupsModel->backupAt(index))
            chosen.append(backup);
    if (chosen.isEmpty())
        return;
    QString message;
    // With three chosen, the question names the first and says "2 more".
    if (chosen.size() == 1)
        message = windowText("Do you want to delete '%@'?")
                      .replace(QStringLiteral("%@"), quotedName(chosen.first()->backupName()));
    else
        // The number first: a name may itself hold "%ld".
        message = windowText("Do you want to delete '%@' and %ld more?")
                      .replace(QStringLiteral("%ld"), QString::number(chosen.size() - 1))
                      .replace(QStringLiteral("%@"), quotedName(chosen.first()->backupName()));
    const QPointer<QWidget> guard(window());
    PRPAlertView::showWithTitle(
        windowText("Deleting Backup"), message, windowText("Cancel"), {}, windowText("Delete"),
        [this, guard, chosen](const CVLAlertResult &) {
            if (!guard)
                return;
            for (const auto &backup : chosen) {
                // The open backup is closed before it is removed, which takes off its observer and
                // gives back its status request.
                if (backup == m_backupData) {
                    backup->setSelected(false);
                    setBackupData(nullptr);
                }
                // No row is removed here. The tree follows when the catalogue announces its
                // changed list.
                cloud().removeBackupForKey(backup->key());
            }
        },
        window());
}

// ---- closing ----

void CloudRestoreWindowController::cancelButtonPressed()
{
    cancelModalSheet();
}

// Lets go of the songs and the open backup before the sheet ends. The flag comes first, so that
// setBackupData() leaves the controls alone. A second run, as when both Cancel and the dialog's
// own signal lead here, finds the list empty and no backup to release.
void CloudRestoreWindowController::cleanupBindingsBeforeClosing()
{
    m_closing = true;
    if (m_songsModel)
        m_songsModel->setItems({});
    setBackupData(nullptr);
}

// Cleans up first, while the models and the window are still there, and then ends the sheet.
void CloudRestoreWindowController::cancelModalSheet()
{
    cleanupBindingsBeforeClosing();
    NSWindowController_CVLEnhancements::cancelModalSheet(*this);
}

void CloudRestoreWindowController::stopModalSheet()
{
    cleanupBindingsBeforeClosing();
    NSWindowController_CVLEnhancements::stopModalSheet(*this);
}

// ---- the sync folder ----

QString CloudRestoreWindowController::syncFolderText() const
{
    // The choice as made: the controller takes it up a moment later.
    const QString folder =
        cloud().userDefaults()->objectForKey(PractyxCloudSyncController::kSyncFolderPathDefaultsKey).toString();
    // The path is stored in Qt's form with forward slashes and turned into the platform's form
    // only for display.
    return folder.isEmpty() ? windowText("This computer") : QDir::toNativeSeparators(folder);
}

void CloudRestoreWindowController::chooseSyncFolder(const QString &path)
{
    const auto defaults = cloud().userDefaults();
    // An empty path removes the setting altogether, so that syncFolderText() reads nothing and
    // shows "This computer". A chosen path is stored as an absolute one, independent of the
    // working directory.
    if (path.isEmpty())
        defaults->removeObjectForKey(PractyxCloudSyncController::kSyncFolderPathDefaultsKey);
    else
        defaults->setObject(QDir(path).absolutePath(), PractyxCloudSyncController::kSyncFolderPathDefaultsKey);
    // The controller moves the backups on its own queues; the catalogue's
    // announcement brings the list up to date.
    cloud().setupiCloudToken();
    // The row can be renewed at once, since its text comes from the setting just written and not
    // from the controller's progress.
    updateSyncFolderRow();
}

void CloudRestoreWindowController::updateSyncFolderRow()
{
    if (!m_syncFolderLabel)
        return;
    const QString text = syncFolderText();
    m_syncFolderLabel->setText(text);
    m_syncFolderLabel->setToolTip(text);
    // The shown text tells whether a folder is set. Both sides come from the same lookup, so the
    // comparison holds in every language.
    m_stopSyncingButton->setEnabled(text != windowText("This computer"));
}

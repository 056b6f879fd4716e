/*
 * Serves a list of songs to a table as cells, headers and editable text, and handles the keys and
 * drags of the lists. setSongs swaps in a whole list; data then reads values straight from the
 * shared song objects. An edit runs from setData through flags and canEdit to commitEdit, which
 * checks the typed text and leaves the write to a block on the song. Both key handlers share
 * keepsKey: a key is first claimed as a shortcut override, then handled as a key press.
 */
#include "CVLSongTableModel.h"

#include "CVLBundleStrings.h"
#include "CVLMediaController.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Enhancements.h"
#include "CVLMediaItemLocalData_Import.h"
#include "CVLValueTransformers.h"

#include <QKeyEvent>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace songtablemodel {

QString headerText(const char *key)
{
    const QString k = QString::fromUtf8(key);
    return CVLBundleStrings::localizedString(k, k, QStringLiteral("Localizable"));
}

// A cell shows one line: a long note is cut where painting it would cost more
// than it shows.
QString oneLine(const QString &text)
{
    constexpr qsizetype kShown = 512;
    QString line = text.left(kShown);
    for (QChar &c : line)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t') || c == QChar(0))
            c = QLatin1Char(' ');
    if (text.size() > kShown)
        line += QChar(0x2026);
    return line;
}

// Tries the user's locale first and the C locale's decimal point second. Under a German locale
// "120,5" gives 120.5 at once. The order matters for text both accept: "1.234" is 1234 there.
// Empty text gives nullopt.
std::optional<double> parsedNumber(const QString &text)
{
    bool ok = false;
    double value = QLocale().toDouble(text.trimmed(), &ok);
    if (!ok)
        value = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok)
        return std::nullopt;
    return value;
}

// The song's status as the library gives it, read here on the main thread
// from the main context's song.
qint64 statusOf(const CVLMediaItemLocalData &song)
{
    return CVLMediaController::statusForImportState(CVLMediaItemLocalData_Import::importStatus(song),
                                                    CVLMediaItemLocalData_Import::importFailedReason(song),
                                                    CVLMediaItemLocalData_Enhancements::mildTypeAsEnum(song));
}

} // namespace songtablemodel

using namespace songtablemodel;

CVLSongTableModel::CVLSongTableModel(std::shared_ptr<CVLMediaController> library, QObject *parent)
    : QAbstractTableModel(parent), m_library(std::move(library))
{
}

// The direction has to change inside the same reset as the songs, because displayValue works out
// the row numbers from both. The reset also clears the view's selection.
void CVLSongTableModel::setSongs(const QList<Song> &songs, bool ascending)
{
    beginResetModel();
    m_songs = songs;
    m_ascending = ascending;
    endResetModel();
}

CVLSongTableModel::Song CVLSongTableModel::songAt(int row) const
{
    return row >= 0 && row < m_songs.size() ? m_songs.at(row) : nullptr;
}

int CVLSongTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_songs.size());
}

int CVLSongTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

// The song must not be null; data checks that before calling. The status column has no case here,
// as it shows an icon and no text.
QVariant CVLSongTableModel::displayValue(const Song &song, int column, int row) const
{
    switch (column) {
    // With five songs, row 0 shows 1 while ascending and 5 - 0 = 5 while descending; row 4 shows 5
    // and 1.
    case NumberColumn:
        // Computed, not stored: it counts down while the sort descends.
        return m_ascending ? row + 1 : int(m_songs.size()) - row;
    case TitleColumn:
        return oneLine(song->title());
    case DurationColumn:
        return CVLMediaItemLocalData_Import::playbackDurationDisplayString(*song);
    case ArtistColumn:
        return oneLine(song->artist());
    case AlbumColumn:
        return oneLine(song->albumTitle());
    case LastAccessedColumn: {
        const QDateTime date = song->lastAccessedDate();
        return date.isValid() ? QLocale().toString(date.toLocalTime(), QLocale::ShortFormat) : QString();
    }
    case MarksColumn: {
        const quint64 count = CVLMediaItemLocalData_Enhancements::audioMarkCount(*song);
        return count ? QVariant(count) : QVariant();
    }
    // A tempo of 0 stands for none and shows as blank, which matches commitEdit writing 0 for an
    // emptied cell.
    case BpmColumn: {
        const QVariant bpm = song->bpm();
        return bpm.isValid() && bpm.toFloat() > 0.0f
                   ? QVariant(CVLMediaItemLocalData_Import::stringValueForBPM(bpm.toFloat()))
                   : QVariant();
    }
    case NotesColumn:
        return oneLine(song->notes());
    default:
        return {};
    }
}

QVariant CVLSongTableModel::data(const QModelIndex &index, int role) const
{
    const Song song = index.isValid() ? songAt(index.row()) : nullptr;
    if (!song)
        return {};
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return displayValue(song, column, index.row());
    // The editor gets the full text, not the one-line form: starting from the shortened form, a
    // commit would write the cut note with its ellipsis back to the song. The tempo is edited as
    // it is shown, so a blank one opens empty.
    case Qt::EditRole:
        switch (column) {
        case TitleColumn:
            return song->title();
        case ArtistColumn:
            return song->artist();
        case AlbumColumn:
            return song->albumTitle();
        case BpmColumn:
            return displayValue(song, column, index.row());
        case NotesColumn:
            return song->notes();
        default:
            return {};
        }
    case Qt::DecorationRole:
        if (column == NumberColumn)
            return CVLValueTransformers::image(
                CVLMediaItemLocalData_Enhancements::iconNameForMILDType(song->mildType().toUInt()));
        if (column == StatusColumn)
            return CVLMILDStatusImageTransformer().transformedValue(statusOf(*song));
        return {};
    case Qt::ToolTipRole:
    case Qt::AccessibleDescriptionRole:
        // Every cell of the row tells the song's status; none for a sound song.
        return CVLMILDStatusTooltipTransformer().transformedValue(statusOf(*song));
    case Qt::TextAlignmentRole:
        if (column == NumberColumn || column == DurationColumn || column == MarksColumn || column == BpmColumn)
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    // The three texts go in with one call, so a title that itself contains "%2" is not taken for a
    // placeholder, as it would be with chained arg calls.
    case DragTextRole:
        return QStringLiteral("%1 - %2 - %3").arg(song->title(), song->artist(), song->albumTitle());
    default:
        return {};
    }
}

QVariant CVLSongTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == ColumnIdentifierRole) {
        if (section == NumberColumn)
            return kNumberColumnIdentifier;
        if (section == StatusColumn)
            return kStatusColumnIdentifier;
        return {};
    }
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != Qt::AccessibleTextRole)
        return {};
    // Indexed by Column, so the order must follow the enum; a column added there needs its title
    // here at the same position.
    static const char *const titles[ColumnCount] = {"#",     "Title",       "Status", "Time", "Artist",
                                                    "Album", "Last Played", "Marks",  "BPM",  "Notes"};
    if (section < 0 || section >= ColumnCount)
        return {};
    if (section == StatusColumn && role == Qt::DisplayRole)
        return QString(); // an icon column: its name is for tool tips and assistive tools
    return headerText(titles[section]);
}

Qt::ItemFlags CVLSongTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    if (canEdit && canEdit(index.column(), index.row()))
        flags |= Qt::ItemIsEditable;
    return flags;
}

// flags is asked again here because canEdit may have changed its answer since the editor opened.
// No dataChanged is emitted: true means that the text was taken, not that the song already holds
// it.
bool CVLSongTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || !(flags(index) & Qt::ItemIsEditable))
        return false;
    return commitEdit(songAt(index.row()), index.column(), value.toString());
}

// Turns the column into a key and the text into a value, then hands the write to a block on the
// song. False covers the checks made here; a refusal by the validation inside the block does not
// reach the caller.
bool CVLSongTableModel::commitEdit(const Song &song, int column, const QString &text)
{
    if (!song)
        return false;
    QString key;
    QVariant value;
    switch (column) {
    case TitleColumn:
        key = CVLMediaItemLocalData::Keys::title;
        value = text;
        break;
    case ArtistColumn:
        key = CVLMediaItemLocalData::Keys::artist;
        value = text;
        break;
    case AlbumColumn:
        key = CVLMediaItemLocalData::Keys::albumTitle;
        value = text;
        break;
    case NotesColumn:
        key = CVLMediaItemLocalData::Keys::notes;
        value = text;
        break;
    case BpmColumn: {
        key = CVLMediaItemLocalData::Keys::bpm;
        if (text.trimmed().isEmpty()) {
            value = 0.0f;
            break;
        }
        // The range is tested again after narrowing to float: 1e39 is a finite double but becomes
        // infinity as a float.
        const auto number = parsedNumber(text);
        // A tempo is a finite, non-negative float; anything else leaves the song as it was.
        if (!number || !std::isfinite(*number) || *number < 0.0 || !std::isfinite(float(*number)))
            return false;
        value = float(*number);
        break;
    }
    default:
        return false;
    }
    // The block holds the song weakly, so a waiting edit does not keep it alive; if the song is
    // gone when the block runs, the edit is dropped.
    std::weak_ptr<CVLMediaItemLocalData> weak = song;
    song->cvlPerformBlock([weak, key, value] {
        const auto target = weak.lock();
        if (!target)
            return;
        QVariant checked = value;
        if (!target->validateValueForKey(checked, key).ok())
            return;
        (void)target->setValueForKey(key, checked); // validated just above
    });
    return true;
}

// ---- keys ----

bool CVLListKeyKeeper::keepsKey(const QKeyEvent *key)
{
    // The keypad flag is masked out because macOS sets it on arrow keys. Shift stays allowed with
    // the arrows, as it extends the selection, while Space and the delete keys count only without
    // modifiers.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    switch (key->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
        return !(mods & ~Qt::ShiftModifier);
    case Qt::Key_Space:
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        return mods == Qt::NoModifier;
    default:
        return false;
    }
}

// Accepting the override tells Qt to deliver the key as an ordinary KeyPress in place of running a
// shortcut. That press then arrives here too and is consumed if its callback is set; otherwise it
// is left to the watched widget.
bool CVLListKeyKeeper::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride && keepsKey(static_cast<QKeyEvent *>(event))) {
        event->accept();
        return false;
    }
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->modifiers() & ~Qt::KeypadModifier)
            return false;
        if (key->key() == Qt::Key_Space && spacePressed) {
            spacePressed();
            return true;
        }
        if ((key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace) && deletePressed) {
            deletePressed();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

bool CVLSongTableView::event(QEvent *event)
{
    // While a cell is being edited, the editor has the focus and keeps its own keys.
    if (event->type() == QEvent::ShortcutOverride && CVLListKeyKeeper::keepsKey(static_cast<QKeyEvent *>(event))) {
        event->accept();
        return true;
    }
    return CVLCellDragTableView::event(event);
}

// Plain Space and the delete keys are consumed here even with no callback set, unlike in the
// filter above. Arrow keys go on to the base class, as does Space during editing.
void CVLSongTableView::keyPressEvent(QKeyEvent *event)
{
    const bool plain = !(event->modifiers() & ~Qt::KeypadModifier);
    if (plain && event->key() == Qt::Key_Space && state() != QAbstractItemView::EditingState) {
        if (spacePressed)
            spacePressed();
        event->accept();
        return;
    }
    if (plain && (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace)) {
        if (deletePressed)
            deletePressed();
        event->accept();
        return;
    }
    CVLCellDragTableView::keyPressEvent(event);
}

// ---- drags ----

void CVLSongTableView::startDrag(Qt::DropActions supportedActions)
{
    // selectedRows gives one index per row but in no promised order, so the sort puts the songs in
    // the order they are shown. Without a selection model the list is empty.
    QModelIndexList indexes = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
    std::sort(indexes.begin(), indexes.end());
    QList<int> rows;
    for (const QModelIndex &index : indexes)
        rows.append(index.row());
    const QImage image = dragImageForRows(rows, devicePixelRatioF());
    CVLBrowserDrag::execDrag(this, dragHooks, indexes, QPixmap::fromImage(image), supportedActions);
}

void CVLSongTableView::dragEnterEvent(QDragEnterEvent *event)
{
    CVLBrowserDrag::dragEnter(dragHooks, event);
}

void CVLSongTableView::dragMoveEvent(QDragMoveEvent *event)
{
    CVLBrowserDrag::dragMove(dragHooks, event);
}

void CVLSongTableView::dragLeaveEvent(QDragLeaveEvent *event)
{
    if (dragHooks.left)
        dragHooks.left();
    event->accept();
}

void CVLSongTableView::dropEvent(QDropEvent *event)
{
    CVLBrowserDrag::drop(dragHooks, event);
}

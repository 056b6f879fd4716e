/*
 * Searches the music library and, when allowed, the app's own songs and playlists for a text, and
 * lists the matches in groups under headers. updateForFilterString sends the work to the library's
 * background queue, where resultsForFilterString collects the rows; the main queue then installs
 * them in the table. The groups share one scheme: candidates are gathered as plain value maps, and
 * addFilteredItems filters, sorts and appends them. Library queries and their candidates are kept
 * between searches and used on the background queue, while rows and widgets belong to the main
 * thread. Choosing a row tells the delegate, according to the row's cell type.
 */
#include "MediaSearchViewController.h"

#include "Assert.h"
#include "CVLBundleStrings.h"
#include "CVLIMediaItem.h"
#include "CVLIMediaItemCollection.h"
#include "CVLIMediaQuery.h"
#include "CVLIPlaylist.h"
#include "CVLMediaController.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Enhancements.h"
#include "DispatchQueue.h"
#include "ITunesBaseViewController.h"
#include "NSImage_CVLEnhancements.h"
#include "NSManagedObjectContext_Enhancements.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include <optional>

namespace mediasearch {

using CellType = MediaSearchViewController::CellType;

QString mediaSearchText(const QString &key)
{
    return CVLBundleStrings::localizedString(key, key, QStringLiteral("Localizable"));
}

// A template that does not parse is a programming error and is asserted. Where the assertion lets
// the program go on, a default predicate takes its place.
pf::Predicate mediaSearchTemplate(const char *format)
{
    const auto predicate = pf::Predicate::predicateWithFormat(QString::fromLatin1(format));
    PF_ASSERT(predicate.ok(), "the search templates parse");
    return predicate.ok() ? *predicate : pf::Predicate();
}

// Ascending and without regard to case, so "abba" and "ABBA" sort as the same text.
pf::SortDescriptor byText(const char *key)
{
    return pf::SortDescriptor(QString::fromLatin1(key), true, pf::SortDescriptor::kLocalizedCaseInsensitiveCompare);
}

// Carries a match's position in the candidate list through sorting, so that addFilteredItems can
// get back from the sorted value map to the object.
const QString kIndexKey = QStringLiteral("@index");

// The line a row shows under its name; empty for rows of one line.
QString detailOf(const MediaSearchViewController::Row &row)
{
    if (row.cellType == CellType::Song)
        if (const auto item = std::dynamic_pointer_cast<CVLIMediaItem>(row.representedObject)) {
            // Empty parts are left out before joining, so a song without an album shows just its
            // artist, with no stray dash.
            QStringList parts;
            for (const QString &part : {item->artist(), item->album()})
                if (!part.isEmpty())
                    parts << part;
            return parts.join(QStringLiteral(" — "));
        }
    if (row.cellType == CellType::Album)
        if (const auto album = std::dynamic_pointer_cast<CVLIMediaItemCollection>(row.representedObject))
            if (const auto item = album->representativeItem())
                return item->artist();
    // Own songs end up here too: textOf builds their detail line itself, because it has to read
    // them inside their context's block.
    return {};
}

// True for the kinds that come from the music library. Headers, own songs and own playlists are
// drawn without a picture, and their text starts at the left edge.
bool hasPlaceholderImage(CellType type)
{
    return type == CellType::Song || type == CellType::Album || type == CellType::Playlist || type == CellType::Artist;
}

} // namespace mediasearch

using namespace mediasearch;

// The rows as a one-column table: the text a row shows, its height, and the
// row itself for the delegate. Texts of own songs and playlists are read when
// the row is installed, on the main thread their store belongs to.
class MediaSearchResultsModel : public QAbstractTableModel {
public:
    explicit MediaSearchResultsModel(QObject *parent) : QAbstractTableModel(parent) {}

    void setRows(const MediaSearchViewController::Rows &rows)
    {
        // Rows and text cache change together within the reset, so both have the same length and
        // no text of an earlier result can show up in a new row.
        beginResetModel();
        m_rows = rows;
        // Read when a row is first drawn: a search may find thousands.
        m_texts = QList<std::optional<std::pair<QString, QString>>>(rows.size());
        endResetModel();
    }
    int rowCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    int columnCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : 1; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_rows.size())
            return {};
        const auto &row = m_rows[index.row()];
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return texts(index.row()).first;
        case Qt::ToolTipRole:
        // The delegate takes the detail line from UserRole and the cell type, as an int, from
        // UserRole + 1. The tool tip shows the same detail line.
        case Qt::UserRole:
            return texts(index.row()).second;
        case Qt::UserRole + 1:
            return int(row.cellType);
        default:
            return {};
        }
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        if (!index.isValid() || index.row() >= m_rows.size())
            return Qt::NoItemFlags;
        // A header can be clicked but chooses nothing.
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    }

private:
    // Builds a row's texts on the first request and keeps them until the next setRows, so a title
    // changed in the meantime is not picked up. The cache is mutable because data is const. The
    // returned reference must not be held across setRows, which replaces the list.
    const std::pair<QString, QString> &texts(int row) const
    {
        auto &texts = m_texts[row];
        if (!texts)
            texts = textOf(m_rows[row]);
        return *texts;
    }
    // An object that is null or not of the class its cell type expects gives empty texts, so the
    // row is drawn blank.
    static std::pair<QString, QString> textOf(const MediaSearchViewController::Row &row)
    {
        switch (row.cellType) {
        case CellType::Header:
            return {row.title, {}};
        case CellType::Tunes:
            if (const auto song = std::dynamic_pointer_cast<CVLMediaItemLocalData>(row.representedObject)) {
                QString title, detail;
                // All values of an own song are read in one visit to its context. The call waits,
                // so title and detail are filled before they are returned.
                NSManagedObjectContext_Enhancements::cvlPerformBlockAndWait(song->managedObjectContext(), [&] {
                    title = CVLMediaItemLocalData_Enhancements::itemTitle(*song);
                    QStringList parts;
                    for (const QString &part : {CVLMediaItemLocalData_Enhancements::itemArtist(*song),
                                                CVLMediaItemLocalData_Enhancements::itemAlbumTitle(*song)})
                        if (!part.isEmpty())
                            parts << part;
                    detail = parts.join(QStringLiteral(" — "));
                });
                return {title, detail};
            }
            return {};
        case CellType::PractyxPlaylist:
            if (const auto playlist = std::dynamic_pointer_cast<CVLMediaPlaylist>(row.representedObject)) {
                QString name;
                playlist->cvlPerformBlockAndWait([&] { name = playlist->name(); });
                return {name, {}};
            }
            return {};
        case CellType::Song:
            if (const auto item = std::dynamic_pointer_cast<CVLIMediaItem>(row.representedObject))
                return {item->title(), detailOf(row)};
            return {};
        case CellType::Playlist:
            if (const auto playlist = std::dynamic_pointer_cast<CVLIPlaylist>(row.representedObject))
                return {playlist->name(), {}};
            return {};
        case CellType::Album:
        case CellType::Artist:
            // Albums and artists are both collections named after their representative item: an
            // album shows the item's album with the artist below it, an artist the item's artist
            // alone. A collection without such an item gives empty texts.
            if (const auto group = std::dynamic_pointer_cast<CVLIMediaItemCollection>(row.representedObject))
                if (const auto item = group->representativeItem())
                    return {row.cellType == CellType::Album ? item->album() : item->artist(), detailOf(row)};
            return {};
        }
        return {};
    }

    MediaSearchViewController::Rows m_rows;
    mutable QList<std::optional<std::pair<QString, QString>>> m_texts;
};

namespace mediasearch {

// Draws the six kinds of cell: a header in small bold capitals of the
// secondary text colour, an item with the placeholder picture of the music
// library's kinds, its name and, for two-line rows, its detail line.
class ResultDelegate : public QStyledItemDelegate {
public:
    ResultDelegate(const MediaSearchViewController *owner, QObject *parent)
        : QStyledItemDelegate(parent), m_owner(owner)
    {
    }
    // Asks the owner instead of measuring text, so the hint follows the same rule as the heights
    // that applyRowHeights sets.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        return {option.rect.width(), m_owner->heightOfRow(index.row())};
    }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const auto type = CellType(index.data(Qt::UserRole + 1).toInt());
        // The option is const, so a copy is filled in; initStyleOption puts the row's display text
        // into opt.text.
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const bool header = type == CellType::Header;
        // A header can become the selected row, but it is painted without the highlight, since it
        // stands for no result.
        if (!header && (opt.state & QStyle::State_Selected))
            painter->fillRect(opt.rect, opt.palette.highlight());
        const QColor text = header ? opt.palette.color(QPalette::PlaceholderText)
                                   : opt.palette.color((opt.state & QStyle::State_Selected) ? QPalette::HighlightedText
                                                                                            : QPalette::Text);
        QRect r = opt.rect.adjusted(6, 2, -6, -2);
        if (hasPlaceholderImage(type)) {
            // In a row 44 high, the inset leaves 40, the picture is 36 square with 2 above and
            // below it, and the text starts 36 + 8 = 44 further right.
            const int side = r.height() - 4;
            // Asking for the picture at the paint device's pixel ratio keeps it sharp on
            // high-density screens.
            const QImage image = NSImage_CVLEnhancements::imageNamed(
                QStringLiteral("nowPlayingInfoNoArtMac"), QSizeF(side, side), painter->device()->devicePixelRatioF());
            painter->drawImage(QRect(r.left(), r.top() + 2, side, side), image);
            r.setLeft(r.left() + side + 8);
        }
        // The view uses the same painter for other cells, so pen and font are put back on both
        // ways out of this method.
        painter->save();
        painter->setPen(text);
        QFont font = opt.font;
        if (header) {
            font.setBold(true);
            painter->setFont(font);
            painter->drawText(r, Qt::AlignLeft | Qt::AlignBottom,
                              opt.fontMetrics.elidedText(opt.text, Qt::ElideRight, r.width()));
            painter->restore();
            return;
        }
        const QString detail = index.data(Qt::UserRole).toString();
        // The detail line is dropped where two lines don't fit: with a font height of 16, an inner
        // height below 32 shows the name alone, centred.
        if (detail.isEmpty() || r.height() < 2 * opt.fontMetrics.height()) {
            painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter,
                              opt.fontMetrics.elidedText(opt.text, Qt::ElideRight, r.width()));
        } else {
            // The name sits at the bottom of the upper half and the detail at the top of the lower
            // one, so they meet in the middle. An odd height gives its spare pixel to the lower
            // half: 41 splits into 20 and 21.
            const QRect top(r.left(), r.top(), r.width(), r.height() / 2);
            const QRect bottom(r.left(), r.top() + r.height() / 2, r.width(), r.height() - r.height() / 2);
            painter->drawText(top, Qt::AlignLeft | Qt::AlignBottom,
                              opt.fontMetrics.elidedText(opt.text, Qt::ElideRight, r.width()));
            painter->setPen(opt.palette.color(QPalette::PlaceholderText));
            painter->drawText(bottom, Qt::AlignLeft | Qt::AlignTop,
                              opt.fontMetrics.elidedText(detail, Qt::ElideRight, r.width()));
        }
        painter->restore();
    }

private:
    const MediaSearchViewController *m_owner;
};

} // namespace mediasearch

// The base class gets a default Playback; what the user chooses here goes to the delegate.
MediaSearchViewController::MediaSearchViewController(std::shared_ptr<CVLMediaController> mediaController)
    : MacAudioBaseViewController(Playback()), m_mediaController(std::move(mediaController))
{
}

MediaSearchViewController::~MediaSearchViewController() = default;

// The switch has no default case, so a compiler can warn when a new cell type is not handled. The
// return after it covers values outside the enumeration.
QString MediaSearchViewController::cellTypeName(CellType type)
{
    switch (type) {
    case CellType::Header:
        return QStringLiteral("HeaderCell");
    case CellType::Tunes:
        return QStringLiteral("TunesCell");
    case CellType::PractyxPlaylist:
        return QStringLiteral("PractyxPlaylistCell");
    case CellType::Song:
        return QStringLiteral("SongCell");
    case CellType::Playlist:
        return QStringLiteral("PlaylistCell");
    case CellType::Album:
        return QStringLiteral("AlbumCell");
    case CellType::Artist:
        return QStringLiteral("ArtistCell");
    }
    return {};
}

// Parsed once, on first use, and then shared; addFilteredItems puts the search text in place of
// $FILTER. The [cd] makes the match ignore case and accents, so "bjork" finds "Björk". The key
// names must agree with those addFilteredTunesItems puts into its value maps.
const pf::Predicate &MediaSearchViewController::tunesFilterPredicateTemplate()
{
    static const pf::Predicate predicate =
        mediaSearchTemplate("(itemTitle contains[cd] $FILTER) || (itemArtist contains[cd] $FILTER) || "
                            "(itemAlbumTitle contains[cd] $FILTER)");
    return predicate;
}

// Serves own and library playlists alike, since the candidates of both carry their name under
// "name".
const pf::Predicate &MediaSearchViewController::playlistsFilterPredicateTemplate()
{
    static const pf::Predicate predicate = mediaSearchTemplate("(name contains[cd] $FILTER)");
    return predicate;
}

const pf::Predicate &MediaSearchViewController::songsFilterPredicateTemplate()
{
    static const pf::Predicate predicate = mediaSearchTemplate("(title contains[cd] $FILTER)");
    return predicate;
}

// The key path runs through the nested map that representativeValues builds, so the two must be
// changed together.
const pf::Predicate &MediaSearchViewController::albumsFilterPredicateTemplate()
{
    static const pf::Predicate predicate = mediaSearchTemplate("(representativeItem.album contains[cd] $FILTER)");
    return predicate;
}

const pf::Predicate &MediaSearchViewController::artistsFilterPredicateTemplate()
{
    static const pf::Predicate predicate = mediaSearchTemplate("(representativeItem.artist contains[cd] $FILTER)");
    return predicate;
}

void MediaSearchViewController::loadView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("mediaSearchView"));
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tableView = new QTableView(view);
    m_tableView->setObjectName(QStringLiteral("mediaSearchTableView"));
    m_tableView->setAccessibleName(mediaSearchText(QStringLiteral("Search Results")));
    // The search field keeps the keyboard: the table is chosen from by
    // pointer, or by the arrow keys the field passes on.
    m_tableView->setFocusPolicy(Qt::NoFocus);
    m_tableView->horizontalHeader()->hide();
    m_tableView->horizontalHeader()->setStretchLastSection(true);
    m_tableView->verticalHeader()->hide();
    // Fixed heights set per row: measuring thousands of rows would cost more than the search.
    m_tableView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The header raises smaller sections to its minimum size, so the minimum is set to the height
    // of own playlist rows to let them have it.
    m_tableView->verticalHeader()->setMinimumSectionSize(kPractyxPlaylistRowHeight);
    m_tableView->verticalHeader()->setDefaultSectionSize(kRowHeight);
    m_tableView->setShowGrid(false);
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_model = new MediaSearchResultsModel(m_tableView);
    // Rows installed before the view existed were just stored, and are handed to the new model
    // here.
    m_model->setRows(m_filteredItemsArray);
    m_tableView->setModel(m_model);
    m_tableView->setItemDelegate(new ResultDelegate(this, m_tableView));
    // Row heights are set on the header's sections, which exist once the model is attached, so
    // this has to come after setModel.
    applyRowHeights();
    layout->addWidget(m_tableView);
    std::weak_ptr<pf::Object> weak = weak_from_this();
    // The table is the connection's context object, so the connection ends with the table. The
    // weak reference keeps the handler from holding the controller alive.
    QObject::connect(m_tableView->selectionModel(), &QItemSelectionModel::selectionChanged, m_tableView, [weak] {
        // Reported one turn later, as an observation of the selection would be.
        pf::DispatchQueue::main()->async([weak] {
            auto self = std::static_pointer_cast<MediaSearchViewController>(weak.lock());
            // The controller or its table may have gone between the signal and this turn. The
            // selection is read now, not when the signal came, so the rows are those selected at
            // this moment.
            if (!self || !self->m_tableView)
                return;
            QList<int> rows;
            for (const QModelIndex &index : self->m_tableView->selectionModel()->selectedRows())
                rows << index.row();
            std::sort(rows.begin(), rows.end());
            self->selectedObjectsDidChange(rows);
        });
    });
    setView(view);
}

QTableView *MediaSearchViewController::tableView()
{
    loadViewIfNeeded();
    return m_tableView;
}

void MediaSearchViewController::setFilteredItemsArray(Rows rows)
{
    // Before the view is loaded the rows are kept here, and loadView passes them on.
    m_filteredItemsArray = std::move(rows);
    if (!m_model)
        return;
    m_model->setRows(m_filteredItemsArray);
    applyRowHeights();
}

void MediaSearchViewController::applyRowHeights()
{
    // Visits just the own playlists' rows; kRowHeight was given to the header as its default size.
    // Both callers make sure that the table exists and that the model already holds these rows.
    for (int row = 0; row < m_filteredItemsArray.size(); ++row)
        if (m_filteredItemsArray[row].cellType == CellType::PractyxPlaylist)
            m_tableView->setRowHeight(row, kPractyxPlaylistRowHeight);
}

// A row outside the list gets the normal height instead of failing.
int MediaSearchViewController::heightOfRow(int row) const
{
    if (row >= 0 && row < m_filteredItemsArray.size() &&
        m_filteredItemsArray[row].cellType == CellType::PractyxPlaylist)
        return kPractyxPlaylistRowHeight;
    return kRowHeight;
}

void MediaSearchViewController::selectedObjectsDidChange(const QList<int> &rows)
{
    // The table allows a single selection, so the first row is enough. Rows arrive one turn late
    // and may lie beyond a shorter result installed since, hence the check against the current
    // size.
    if (rows.isEmpty() || rows.first() < 0 || rows.first() >= m_filteredItemsArray.size())
        return;
    // Copied, because a delegate that installs new rows during its call would invalidate a
    // reference into the list.
    const Row row = m_filteredItemsArray[rows.first()];
    const auto delegate = m_delegate.lock();
    if (!delegate)
        return;
    const pf::ObjectRef &object = row.representedObject;
    // The object is cast to the class its cell type promises, and a mismatch or null reports
    // nothing. Library playlists are the exception: they are passed on as plain objects, without a
    // check.
    switch (row.cellType) {
    case CellType::Header:
        return;
    case CellType::Song:
        if (const auto item = std::dynamic_pointer_cast<CVLIMediaItem>(object))
            delegate->didSelectSongWithMediaItem(item);
        return;
    case CellType::Tunes:
        if (const auto song = std::dynamic_pointer_cast<CVLMediaItemLocalData>(object))
            delegate->didSelectTuneWithMILD(song);
        return;
    case CellType::Playlist:
        delegate->didSelectPlaylist(object);
        return;
    case CellType::Artist:
        if (const auto artist = std::dynamic_pointer_cast<CVLIMediaItemCollection>(object))
            delegate->didSelectArtist(artist);
        return;
    case CellType::Album:
        if (const auto album = std::dynamic_pointer_cast<CVLIMediaItemCollection>(object))
            delegate->didSelectAlbum(album);
        return;
    case CellType::PractyxPlaylist:
        if (const auto playlist = std::dynamic_pointer_cast<CVLMediaPlaylist>(object))
            delegate->didSelectPractyxPlaylist(playlist);
        return;
    }
}

// ---- searching ----

void MediaSearchViewController::updateForFilterString(const QString &text)
{
    const auto queue = ITunesBaseViewController::itunesLibraryBackgroundQueue();
    std::weak_ptr<pf::Object> weak = weak_from_this();
    // A null text ends searching: it drops the kept queries but leaves the shown rows in place. An
    // empty text that is not null goes through the search below and installs an empty list.
    if (text.isNull()) {
        // The queries belong to the queue; dropped there, after the searches before.
        queue->async([weak] {
            if (auto self = std::static_pointer_cast<MediaSearchViewController>(weak.lock()))
                self->dropQueries();
        });
        return;
    }
    queue->async([weak, text] {
        auto self = std::static_pointer_cast<MediaSearchViewController>(weak.lock());
        if (!self)
            return;
        // Runs on the background queue, so the result is built in a local list and
        // m_filteredItemsArray is left to the main thread.
        Rows rows = self->resultsForFilterString(text);
        // Released before the hand-over, so this block no longer keeps the controller alive while
        // the rows wait for the main queue.
        self.reset();
        // The lambda is mutable so that the rows can be moved on into the controller instead of
        // copied.
        pf::DispatchQueue::main()->async([weak, rows = std::move(rows)]() mutable {
            if (auto self = std::static_pointer_cast<MediaSearchViewController>(weak.lock())) {
                self->setFilteredItemsArray(std::move(rows));
                // Counts installed results, empty ones included; dropping the queries does not
                // count.
                ++self->m_installedSearchCount;
            }
        });
    });
}

MediaSearchViewController::Rows MediaSearchViewController::resultsForFilterString(const QString &text)
{
    Rows rows;
    // An empty text is no search: nothing contains it.
    if (text.isEmpty())
        return rows;
    // Each call appends its group to the end of the rows, so the order of the calls is the order
    // on screen: own songs and playlists first, then the library's groups.
    if (m_allowsPractyxLibraryResults) {
        addFilteredTunesItems(text, rows);
        addFilteredPractyxPlaylistItems(text, rows);
    }
    addFilteredSongs(text, rows);
    addFilteredPlaylists(text, rows);
    addFilteredAlbums(text, rows);
    addFilteredArtists(text, rows);
    return rows;
}

void MediaSearchViewController::dropQueries()
{
    // Must run on the background queue, where the searches use these members. A query and its
    // candidates go together: the adders refill the candidates when the query is missing, and
    // would otherwise read an empty optional. The next search asks the library again.
    m_songsQuery.reset();
    m_playlistsQuery.reset();
    m_albumsQuery.reset();
    m_artistsQuery.reset();
    m_songCandidates.reset();
    m_playlistCandidates.reset();
    m_albumCandidates.reset();
    m_artistCandidates.reset();
}

// Appends one group: a header, then the matching candidates in sorted order. For the titles
// "Blue", "Red" and "Azure blue" and the text "blue", candidates 0 and 2 match; sorting by title
// puts 2 before 0, so the rows are the header, "Azure blue" and "Blue".
void MediaSearchViewController::addFilteredItems(const QList<Candidate> &candidates,
                                                 const pf::Predicate &predicateTemplate,
                                                 const QList<pf::SortDescriptor> &sortDescriptors,
                                                 const QString &headerName, CellType cellType,
                                                 const QString &filterString, Rows &rows)
{
    // The text goes in as a value: whatever it holds is never read as predicate text.
    const pf::Predicate predicate =
        predicateTemplate.predicateWithSubstitutionVariables({{QStringLiteral("FILTER"), filterString}});
    QVariantList matches;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        if (!predicate.evaluateWithObject(candidates[i].values))
            continue;
        // The index goes into a copy of the values, since library candidates are used again by
        // later searches.
        QVariantMap values = candidates[i].values;
        values.insert(kIndexKey, i);
        matches.append(values);
    }
    // A group without matches adds no header either.
    if (matches.isEmpty())
        return;
    // Without descriptors the matches stay in the order of the candidates.
    if (!sortDescriptors.isEmpty())
        matches = pf::sortedArrayUsingDescriptors(matches, sortDescriptors);
    rows.append(Row{CellType::Header, headerName, nullptr});
    for (const QVariant &match : matches)
        rows.append(Row{cellType, {}, candidates[match.toMap().value(kIndexKey).toInt()].object});
}

// Own songs are collected anew for each search, unlike the library's, so changes in the store show
// up in the next one. Without a media controller the group is left out; without a context there
// are no candidates, which has the same effect.
void MediaSearchViewController::addFilteredTunesItems(const QString &text, Rows &rows)
{
    if (!m_mediaController)
        return;
    namespace songs = CVLMediaItemLocalData_Enhancements;
    const auto all = m_mediaController->allMediaItemLocalDataInSortOrder(0, true);
    QList<Candidate> candidates;
    candidates.reserve(all.size());
    // One visit to the store's queue for every song's texts.
    if (const auto context = m_mediaController->managedObjectContext())
        NSManagedObjectContext_Enhancements::cvlPerformBlockAndWait(context, [&] {
            for (const auto &song : all)
                if (song)
                    candidates.append({{{QStringLiteral("itemTitle"), songs::itemTitle(*song)},
                                        {QStringLiteral("itemArtist"), songs::itemArtist(*song)},
                                        {QStringLiteral("itemAlbumTitle"), songs::itemAlbumTitle(*song)}},
                                       song});
        });
    // Own songs keep the library's own order.
    addFilteredItems(candidates, tunesFilterPredicateTemplate(), {}, mediaSearchText(QStringLiteral("Tunes")),
                     CellType::Tunes, text, rows);
}

void MediaSearchViewController::addFilteredPractyxPlaylistItems(const QString &text, Rows &rows)
{
    if (!m_mediaController)
        return;
    const auto all = m_mediaController->allMediaPlaylistsAndFolders();
    QList<Candidate> candidates;
    // The names are read inside the context's block. The call waits, so the list is complete
    // before it is filtered below.
    if (const auto context = m_mediaController->managedObjectContext())
        NSManagedObjectContext_Enhancements::cvlPerformBlockAndWait(context, [&] {
            for (const auto &playlist : all)
                // The group heading the list is no playlist to show.
                if (playlist && playlist->playlistTypeAsEnum() != CVLMediaPlaylistTypeGroup)
                    candidates.append({{{QStringLiteral("name"), playlist->name()}}, playlist});
        });
    addFilteredItems(candidates, playlistsFilterPredicateTemplate(), {byText("name")},
                     mediaSearchText(QStringLiteral("Practyx Playlists")), CellType::PractyxPlaylist, text, rows);
}

void MediaSearchViewController::addFilteredSongs(const QString &text, Rows &rows)
{
    // The first search, or the first after dropQueries, asks the library and copies the titles.
    // Later searches filter the kept candidates, so further typing costs no new query, but library
    // changes stay unseen until the queries are dropped.
    if (!m_songsQuery) {
        m_songsQuery = CVLIMediaQuery::songsQuery();
        m_songCandidates.emplace();
        for (const auto &item : m_songsQuery->items())
            if (item)
                m_songCandidates->append({{{QStringLiteral("title"), item->title()}}, item});
    }
    addFilteredItems(*m_songCandidates, songsFilterPredicateTemplate(), {byText("title")},
                     mediaSearchText(QStringLiteral("Songs")), CellType::Song, text, rows);
}

void MediaSearchViewController::addFilteredPlaylists(const QString &text, Rows &rows)
{
    if (!m_playlistsQuery) {
        m_playlistsQuery = CVLIMediaQuery::playlistsQuery();
        m_playlistCandidates.emplace();
        // A query without collections counts as an empty list. That empty result is kept as well,
        // until dropQueries. Objects that are not playlists are skipped.
        for (const pf::ObjectRef &object : m_playlistsQuery->collections().value_or(CVLIMediaQuery::Collections()))
            if (const auto playlist = std::dynamic_pointer_cast<CVLIPlaylist>(object))
                m_playlistCandidates->append({{{QStringLiteral("name"), playlist->name()}}, playlist});
    }
    addFilteredItems(*m_playlistCandidates, playlistsFilterPredicateTemplate(), {byText("name")},
                     mediaSearchText(QStringLiteral("Playlists")), CellType::Playlist, text, rows);
}

namespace mediasearch {

// An album's or artist's values: its representative item's album and artist.
QVariantMap representativeValues(const std::shared_ptr<CVLIMediaItemCollection> &group)
{
    // A null group, or one without a representative item, gives an empty map.
    const auto item = group ? group->representativeItem() : nullptr;
    if (!item)
        return {};
    // The map is nested because the predicates and sort keys use paths: "representativeItem.album"
    // first looks up the inner map, then the album in it.
    return {{QStringLiteral("representativeItem"),
             QVariantMap{{QStringLiteral("album"), item->album()}, {QStringLiteral("artist"), item->artist()}}}};
}

} // namespace mediasearch

void MediaSearchViewController::addFilteredAlbums(const QString &text, Rows &rows)
{
    if (!m_albumsQuery) {
        m_albumsQuery = CVLIMediaQuery::albumsQuery();
        m_albumCandidates.emplace();
        for (const pf::ObjectRef &object : m_albumsQuery->collections().value_or(CVLIMediaQuery::Collections()))
            if (const auto album = std::dynamic_pointer_cast<CVLIMediaItemCollection>(object))
                m_albumCandidates->append({representativeValues(album), album});
    }
    // The artist is the second sort key, so two albums both called "Greatest Hits" are ordered by
    // their artists. The search text itself is compared with the album alone.
    addFilteredItems(*m_albumCandidates, albumsFilterPredicateTemplate(),
                     {byText("representativeItem.album"), byText("representativeItem.artist")},
                     mediaSearchText(QStringLiteral("Albums")), CellType::Album, text, rows);
}

void MediaSearchViewController::addFilteredArtists(const QString &text, Rows &rows)
{
    if (!m_artistsQuery) {
        m_artistsQuery = CVLIMediaQuery::artistsQuery();
        m_artistCandidates.emplace();
        // Artists come as collections like albums do, and their value maps hold the album too, but
        // matching and sorting use the artist.
        for (const pf::ObjectRef &object : m_artistsQuery->collections().value_or(CVLIMediaQuery::Collections()))
            if (const auto artist = std::dynamic_pointer_cast<CVLIMediaItemCollection>(object))
                m_artistCandidates->append({representativeValues(artist), artist});
    }
    addFilteredItems(*m_artistCandidates, artistsFilterPredicateTemplate(), {byText("representativeItem.artist")},
                     mediaSearchText(QStringLiteral("Artists")), CellType::Artist, text, rows);
}

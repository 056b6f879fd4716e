// The albums and artists panes: source lists of item collections.
#include "ITunesPanes.h"

#include "CVLBundleStrings.h"
#include "CVLIMediaItemCollection.h"
#include "CVLIMediaQuery.h"
#include "CVLTreeModel.h"
#include "DispatchQueue.h"
#include "NSColor_AppColors.h"

#include <QApplication>
#include <QCollator>
#include <QLineEdit>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTreeView>

#include <algorithm>
#include <optional>
#include <vector>

namespace itunescollections {

using Item = std::shared_ptr<CVLIMediaItem>;
using Collection = std::shared_ptr<CVLIMediaItemCollection>;

// Null for a null object and for one that is not an item collection, so callers test the result
// before reading an album or artist from it.
Item representative(const pf::ObjectRef &object)
{
    const auto collection = std::dynamic_pointer_cast<CVLIMediaItemCollection>(object);
    return collection ? collection->representativeItem() : nullptr;
}

QString orUnknownAlbum(const Item &item)
{
    const QString album = item ? item->album() : QString();
    return album.isEmpty() ? ITunesUnknownAlbumText() : album;
}

QString orUnknownArtist(const Item &item)
{
    const QString artist = item ? item->artist() : QString();
    return artist.isEmpty() ? ITunesUnknownArtistText() : artist;
}

// A text's place in the order of compareStringsWithNil: a missing text
// first, then the locale's order ignoring case. The collation key is made
// once per text, not once per comparison.
struct TextOrder {
    // False for a null text alone. An empty but non-null text is present and gets a key.
    bool present = false;
    // Optional because a sort key has no default constructor; textOrder fills it exactly when
    // present is true.
    std::optional<QCollatorSortKey> key;
};

TextOrder textOrder(const QString &text)
{
    // One collator per thread, set up at the first call there: threads share no collator, and the
    // setup is not repeated for each text.
    thread_local const QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    TextOrder order;
    order.present = !text.isNull();
    if (order.present)
        order.key = collator.sortKey(text);
    return order;
}

// Gives -1, 0 or 1. A missing text against "Abba" gives -1, the reverse gives 1, and two missing
// texts give 0.
int compareOrders(const TextOrder &a, const TextOrder &b)
{
    if (!a.present || !b.present)
        return a.present == b.present ? 0 : a.present ? 1 : -1;
    // Both texts are present at this point, so both optional keys hold a value and can be
    // dereferenced.
    const int c = a.key->compare(*b.key);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// The collections by their representative items: by album then artist, or
// by artist alone.
QList<std::pair<Item, Collection>> sortedByRepresentative(const QList<Collection> &collections, bool albumFirst)
{
    // Holds the keys beside the item they came from, so each text is turned into a key once,
    // before sorting, and the pair moves as one.
    struct Entry {
        Item item;
        Collection collection;
        TextOrder album, artist;
    };
    std::vector<Entry> entries;
    entries.reserve(size_t(collections.size()));
    for (const Collection &c : collections) {
        // Dereferenced without a test: the collections passed in come from collectionsOfQuery,
        // which drops null pointers.
        Item item = c->representativeItem();
        // The album key is built only when albums take part in the order; otherwise it stays a
        // blank TextOrder that the comparison does not read.
        entries.push_back({item, c, albumFirst && item ? textOrder(item->album()) : TextOrder(),
                           item ? textOrder(item->artist()) : TextOrder()});
    }
    // Stable, so collections that compare equal keep the order in which the query gave them.
    std::stable_sort(entries.begin(), entries.end(), [albumFirst](const Entry &a, const Entry &b) {
        // Collections without a representative item go first. Two of them compare as neither
        // before the other, which the strict ordering needed by the sort demands.
        if (!a.item || !b.item)
            return bool(a.item) < bool(b.item);
        if (albumFirst) {
            // The artist decides only between equal albums: two albums called "Greatest Hits" by
            // Queen and Abba come out with Abba's first.
            if (const int album = compareOrders(a.album, b.album); album != 0)
                return album < 0;
        }
        return compareOrders(a.artist, b.artist) < 0;
    });
    QList<std::pair<Item, Collection>> sorted;
    sorted.reserve(qsizetype(entries.size()));
    for (Entry &e : entries)
        sorted.append({std::move(e.item), std::move(e.collection)});
    return sorted;
}

// Falls back to an empty list when the query has no collections, and skips objects of other types.
// The query itself must not be null.
QList<Collection> collectionsOfQuery(const std::shared_ptr<CVLIMediaQuery> &query)
{
    QList<Collection> out;
    if (const auto collections = query->collections())
        for (const pf::ObjectRef &object : *collections)
            if (auto collection = std::dynamic_pointer_cast<CVLIMediaItemCollection>(object))
                out.append(collection);
    return out;
}

// An empty list covers three cases alike: no object, an object that is not a collection, and a
// collection without items. Both panes turn it into nullopt.
QVariantList itemsOf(const pf::ObjectRef &object)
{
    QVariantList items;
    if (const auto collection = std::dynamic_pointer_cast<CVLIMediaItemCollection>(object))
        for (const auto &item : collection->items())
            items.append(pf::toVariant(item));
    return items;
}

// Makes texts comparable without regard to accents or case: "Café" is split into letters and
// combining marks, loses the mark, and becomes "cafe".
QString foldedText(const QString &text)
{
    // The decomposition must come first. A precomposed "é" is a single letter character, which the
    // removal of marks below would leave as it is.
    QString decomposed = text.normalized(QString::NormalizationForm_D);
    decomposed.removeIf([](QChar c) { return c.category() == QChar::Mark_NonSpacing; });
    return decomposed.toCaseFolded();
}

// A wanted value of none matches a missing text but not an empty one. Otherwise both must be
// present and equal once folded, so a saved "Beyoncé" still finds "BEYONCE".
bool matchesRestored(const QString &value, const std::optional<QString> &wanted)
{
    if (!wanted || wanted->isNull())
        return value.isNull();
    return !value.isNull() && foldedText(value) == foldedText(*wanted);
}

// A restored text: present as a string, or present as none (nil or NSNull's
// stand-in); values of other kinds were not written here and restore nothing.
std::optional<std::optional<QString>> restoredValue(const QVariantMap &state, const QString &key)
{
    // The outer optional tells whether there is something to restore, the inner one whether the
    // saved text was none. Callers give up on the first but search for a missing text on the
    // second.
    if (!state.contains(key))
        return std::nullopt;
    const QVariant value = state.value(key);
    // The outer optional holds a value here and the inner one is empty: the key was written, and
    // it said there was no text.
    if (!value.isValid() || value.typeId() == qMetaTypeId<pf::Null>())
        return std::optional<QString>();
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return std::optional<QString>(value.toString());
}

// Writes an explicit null instead of leaving the key out, because restoredValue reads an absent
// key as nothing to restore. An empty text stays a string.
QVariant stringOrNull(const QString &text)
{
    return text.isNull() ? QVariant::fromValue(pf::Null()) : QVariant(text);
}

// The album in bold over the artist, both 12 pt, beside the artwork.
class AlbumRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int kArtworkSide = 32;
    // The height is the larger of the artwork plus 6 and two text lines plus 8. With 15-pixel
    // lines both give 38; with 18-pixel lines the text wins with 44. The size hint in
    // sourceListData uses the same formula, so change both together.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        QFont font = option.font;
        font.setPointSize(12);
        const QFontMetrics metrics = option.widget ? QFontMetrics(font, option.widget) : QFontMetrics(font);
        return {size.width(), std::max(kArtworkSide + 6, 2 * metrics.height() + 8)};
    }
    // The style paints the row's background and selection, then the artwork and the two lines are
    // placed by hand, since they need different fonts within one item.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem o = option;
        initStyleOption(&o, index);
        // The model's own text: the option's has its line break made a separator.
        const QString text = index.data(Qt::DisplayRole).toString();
        const QImage artwork = qvariant_cast<QImage>(index.data(Qt::DecorationRole));
        // Cleared after initStyleOption has filled them in; otherwise the style would draw its own
        // text and icon under those painted below.
        o.text.clear();
        o.icon = QIcon();
        QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &o, painter, o.widget);
        painter->save();
        const QRect r = o.rect.adjusted(4, 3, -4, -3);
        QRect textRect = r;
        if (!artwork.isNull()) {
            // Centres the artwork vertically: in a 44-pixel row the inset rectangle is 38 high, so
            // the image starts (38 - 32) / 2 = 3 pixels below its top.
            const QRect art(r.left(), r.top() + (r.height() - kArtworkSide) / 2, kArtworkSide, kArtworkSide);
            painter->drawImage(art, artwork);
            // QRect's right() is the last pixel inside, one less than left plus width. Artwork at
            // 4 ends at 35, so the text starts at 41, leaving 5 clear pixels. Without artwork the
            // text keeps the full width.
            textRect.setLeft(art.right() + 6);
        }
        // The line break comes from albumRowText. Reading the parts with value() gives an empty
        // text, not an out-of-range access, if a line is absent.
        const QStringList lines = text.split(QLatin1Char('\n'));
        QFont bold = o.font;
        bold.setPointSize(12);
        bold.setBold(true);
        QFont plain = bold;
        plain.setBold(false);
        const QColor color = (o.state & QStyle::State_Selected) ? o.palette.color(QPalette::HighlightedText)
                                                                : o.palette.color(QPalette::Text);
        painter->setPen(color);
        // Bold and plain text differ in width, so each line is elided with the metrics of the font
        // it is drawn in.
        const QFontMetrics boldWidths = o.widget ? QFontMetrics(bold, o.widget) : QFontMetrics(bold);
        const QFontMetrics plainWidths = o.widget ? QFontMetrics(plain, o.widget) : QFontMetrics(plain);
        painter->setFont(bold);
        const QString album = boldWidths.elidedText(lines.value(0), Qt::ElideRight, textRect.width());
        const QRect albumBox = painter->boundingRect(textRect, Qt::AlignLeft | Qt::AlignTop, album);
        painter->setFont(plain);
        const QString artist = plainWidths.elidedText(lines.value(1), Qt::ElideRight, textRect.width());
        const QRect artistBox = painter->boundingRect(textRect, Qt::AlignLeft | Qt::AlignTop, artist);
        // Centres the two lines as one block: two 15-pixel lines in 32 pixels start 1 pixel down.
        // The lower bound of 0 makes a block taller than the rectangle start at its top instead of
        // above it.
        const int top = textRect.top() + std::max(0, (textRect.height() - albumBox.height() - artistBox.height()) / 2);
        painter->setFont(bold);
        painter->drawText(QRect(textRect.left(), top, textRect.width(), albumBox.height()), Qt::AlignLeft, album);
        painter->setFont(plain);
        painter->drawText(QRect(textRect.left(), top + albumBox.height(), textRect.width(), artistBox.height()),
                          Qt::AlignLeft, artist);
        painter->restore();
    }
};

} // namespace itunescollections

using namespace itunescollections;

// ---- albums ----

ITunesAlbumsViewController::ITunesAlbumsViewController(Playback playback,
                                                       std::shared_ptr<CVLMediaController> mediaController)
    : ITunesBaseViewController(std::move(playback), std::move(mediaController))
{
    setHasSourceList();
}

void ITunesAlbumsViewController::loadView()
{
    // The base call comes first, so that the outline can be asked for afterwards; the delegate and
    // decoration are set only if there is one.
    ITunesBaseViewController::loadView();
    if (QTreeView *outline = sourceListOutlineView()) {
        // A view does not take ownership of its delegate, so the outline is made its parent and
        // deletes it.
        outline->setItemDelegate(new AlbumRowDelegate(outline));
        outline->setRootIsDecorated(false);
    }
}

std::optional<QVariantList> ITunesAlbumsViewController::itemsForItemsArray()
{
    const QVariantList items = itemsOf(selectedSourceListItem());
    return items.isEmpty() ? std::nullopt : std::optional<QVariantList>(items);
}

// Nullopt means the library gave no albums. A filter that matches nothing gives an empty list
// instead, so the two results must stay distinct.
std::optional<ITunesSourceNodes> ITunesAlbumsViewController::itemsForSourceListItemsArray()
{
    QList<Collection> collections = collectionsOfQuery(CVLIMediaQuery::albumsQuery());
    if (collections.isEmpty())
        return std::nullopt;
    const QList<std::pair<Item, Collection>> sorted = sortedByRepresentative(collections, true);
    // Read once, under the lock, so the whole pass filters by one text even if the field changes
    // meanwhile.
    const QString filter = filterString();
    ITunesSourceNodes nodes;
    for (const auto &[item, collection] : sorted) {
        if (!filter.isEmpty() && !orUnknownAlbum(item).contains(filter, Qt::CaseInsensitive) &&
            !orUnknownArtist(item).contains(filter, Qt::CaseInsensitive))
            continue;
        auto node = std::make_shared<ITunesSourceNode>();
        node->representedObject = collection;
        nodes.append(node);
    }
    return nodes;
}

QString ITunesAlbumsViewController::playlistName() const
{
    const Item item = representative(selectedSourceListItem());
    return item ? item->album() : QString();
}

// Compares the artist and album of the representative items instead of pointers, since each load
// can bring new collection objects. An object without a representative item equals nothing, not
// even itself.
bool ITunesAlbumsViewController::sourceListItemIsEqualTo(const pf::ObjectRef &candidate,
                                                         const pf::ObjectRef &sought) const
{
    const Item a = representative(candidate);
    const Item b = representative(sought);
    return a && b && CVLIMediaQuery::compareArtistFromMediaItem(a, b) == 0 &&
           CVLIMediaQuery::compareAlbumFromMediaItem(a, b) == 0;
}

QString ITunesAlbumsViewController::albumRowText(const Item &item)
{
    // Both texts go into one arg() call, which fills the places in a single pass. With chained
    // calls, an album whose name contains "%2" would have the artist put into it.
    return QStringLiteral("%1\n%2").arg(orUnknownAlbum(item), orUnknownArtist(item));
}

QVariant ITunesAlbumsViewController::sourceListData(const CVLTreeNode *node, int role) const
{
    const Item item = node ? representative(node->representedObject()) : nullptr;
    switch (role) {
    case Qt::DisplayRole:
        return albumRowText(item);
    case Qt::AccessibleTextRole:
        return albumRowText(item).replace(QLatin1Char('\n'), QStringLiteral(", "));
    case Qt::DecorationRole:
        return item ? QVariant(item->getArtwork()) : QVariant();
    case Qt::SizeHintRole: {
        QFont font;
        font.setPointSize(12);
        font.setBold(true);
        // The width of -1 leaves the width open; only the height is prescribed.
        return QSize(-1, std::max(AlbumRowDelegate::kArtworkSide + 6, 2 * QFontMetrics(font).height() + 8));
    }
    default:
        return {};
    }
}

QString ITunesAlbumsViewController::filterString() const
{
    std::lock_guard guard(m_filterLock);
    return m_filterString;
}

void ITunesAlbumsViewController::setFilterString(const QString &filter)
{
    {
        std::lock_guard guard(m_filterLock);
        // QString treats null and empty as equal, so nullness is compared as well. Setting the
        // same filter again returns here and causes no reload.
        if (filter == m_filterString && filter.isNull() == m_filterString.isNull())
            return;
        m_filterString = filter;
    }
    // Called after the block has released the lock. filterString takes the same non-recursive
    // mutex, so a reload reading it on this thread would otherwise deadlock.
    sourceListInputsDidChange();
}

void ITunesAlbumsViewController::updateFilter(const QVariant &)
{
    const QString text = filterSearchField() ? filterSearchField()->text() : QString();
    // An empty field becomes a null text, the form that stands for no filter; a missing field has
    // the same effect.
    setFilterString(text.isEmpty() ? QString() : text);
}

// Saves the first selected album. With no selection, or no representative item, it writes neither
// key, and restoreState then leaves the selection alone.
void ITunesAlbumsViewController::encodeRestorableState(QVariantMap &state) const
{
    const auto nodes = sourceListTreeController()->selectedNodes();
    if (nodes.isEmpty())
        return;
    const Item item = representative(nodes.first()->representedObject());
    if (!item)
        return;
    state.insert(QStringLiteral("album"), stringOrNull(item->album()));
    state.insert(QStringLiteral("artist"), stringOrNull(item->artist()));
}

void ITunesAlbumsViewController::restoreState(const QVariantMap &state)
{
    const auto album = restoredValue(state, QStringLiteral("album"));
    const auto artist = restoredValue(state, QStringLiteral("artist"));
    // Both keys must be readable, though either may say none. An artist by itself could fit
    // several albums.
    if (!album || !artist)
        return;
    // Held weakly through both queues, so a pending restore does not keep a closed pane alive.
    std::weak_ptr<pf::Object> weak = weak_from_this();
    itunesLibraryBackgroundQueue()->async([weak, album = *album, artist = *artist] {
        for (const Collection &collection : collectionsOfQuery(CVLIMediaQuery::albumsQuery())) {
            const Item item = collection->representativeItem();
            if (!item || !matchesRestored(item->album(), album) || !matchesRestored(item->artist(), artist))
                continue;
            // The search runs on the library queue, but the selection is set on the main queue.
            // The first match in query order wins, and without a match nothing is selected.
            pf::DispatchQueue::main()->async([weak, collection] {
                if (auto self = std::static_pointer_cast<ITunesBaseViewController>(weak.lock()))
                    self->setSelectedSourceListItem(collection);
            });
            return;
        }
    });
}

// ---- artists ----

ITunesArtistsViewController::ITunesArtistsViewController(Playback playback,
                                                         std::shared_ptr<CVLMediaController> mediaController)
    : ITunesBaseViewController(std::move(playback), std::move(mediaController))
{
    setHasSourceList();
}

// The selection may be an artist's row or one of its album rows. Both represent item collections,
// so one path serves both.
std::optional<QVariantList> ITunesArtistsViewController::itemsForItemsArray()
{
    const QVariantList items = itemsOf(selectedSourceListItem());
    return items.isEmpty() ? std::nullopt : std::optional<QVariantList>(items);
}

// Only neighbouring items are joined: albums in the order A, A, B, A give three runs, with A
// twice. The items must already be grouped by album for each album to have one row.
QList<Collection> ITunesArtistsViewController::albumRuns(const QList<Item> &items)
{
    QList<Collection> runs;
    QList<Item> run;
    for (const Item &item : items) {
        if (!run.isEmpty() && CVLIMediaQuery::compareAlbumFromMediaItem(run.last(), item) != 0) {
            runs.append(CVLIMediaItemCollection::collectionWithItems(run));
            run.clear();
        }
        run.append(item);
    }
    // The loop stores a run only when the next album begins, so the last one is added here. An
    // empty input gives no runs.
    if (!run.isEmpty())
        runs.append(CVLIMediaItemCollection::collectionWithItems(run));
    return runs;
}

std::optional<ITunesSourceNodes> ITunesArtistsViewController::itemsForSourceListItemsArray()
{
    QList<Collection> collections = collectionsOfQuery(CVLIMediaQuery::artistsQuery());
    if (collections.isEmpty())
        return std::nullopt;
    const QList<std::pair<Item, Collection>> sorted = sortedByRepresentative(collections, false);
    const QString filter = filterString();
    ITunesSourceNodes nodes;
    for (const auto &[item, collection] : sorted) {
        // Only the artist is matched. An artist that passes keeps all its album rows, and an
        // album's name does not bring its artist into the list.
        if (!filter.isEmpty() && !orUnknownArtist(item).contains(filter, Qt::CaseInsensitive))
            continue;
        auto node = std::make_shared<ITunesSourceNode>();
        node->representedObject = collection;
        for (const Collection &run : albumRuns(collection->items())) {
            auto child = std::make_shared<ITunesSourceNode>();
            child->representedObject = run;
            node->children.append(child);
        }
        nodes.append(node);
    }
    return nodes;
}

QString ITunesArtistsViewController::playlistName() const
{
    const Item item = representative(selectedSourceListItem());
    return item ? item->artist() : QString();
}

bool ITunesArtistsViewController::sourceListItemIsEqualTo(const pf::ObjectRef &candidate,
                                                          const pf::ObjectRef &sought) const
{
    const Item a = representative(candidate);
    const Item b = representative(sought);
    if (!a || !b || CVLIMediaQuery::compareArtistFromMediaItem(a, b) != 0)
        return false;
    // With no album pending, the artist alone decides. While a restored album is pending, the
    // candidate's representative item must have that album too, which lets the match fall on an
    // album row.
    if (!m_restoreAlbumString)
        return true;
    return CVLIMediaQuery::compareStringsWithNil(a->album(), *m_restoreAlbumString) == 0;
}

void ITunesArtistsViewController::setSelectedSourceListItem(const pf::ObjectRef &object)
{
    ITunesBaseViewController::setSelectedSourceListItem(object);
    // Cleared after the base call, so a pending album still counts while the base class runs. Any
    // later selection then drops it and is not held to the restored album.
    m_restoreAlbumString.reset();
}

QVariant ITunesArtistsViewController::sourceListData(const CVLTreeNode *node, int role) const
{
    const Item item = node ? representative(node->representedObject()) : nullptr;
    // Artist rows are the direct children of the tree's root and album rows lie one level deeper.
    // The level has to tell them apart, because both represent the same kind of collection.
    const bool artistRow = node && node->parentNode() == sourceListTreeController()->arrangedObjects().get();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return artistRow ? orUnknownArtist(item) : orUnknownAlbum(item);
    case Qt::DecorationRole:
        // Keeps the proportions inside 16 by 16: a 600 by 300 image becomes 16 by 8.
        return item ? QVariant(item->getArtwork().scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation))
                    : QVariant();
    default:
        return {};
    }
}

QString ITunesArtistsViewController::filterString() const
{
    std::lock_guard guard(m_filterLock);
    return m_filterString;
}

void ITunesArtistsViewController::setFilterString(const QString &filter)
{
    {
        std::lock_guard guard(m_filterLock);
        if (filter == m_filterString && filter.isNull() == m_filterString.isNull())
            return;
        m_filterString = filter;
    }
    // As in the albums pane, the lock is released before the reload, which reads the filter
    // through the same mutex.
    sourceListInputsDidChange();
}

void ITunesArtistsViewController::updateFilter(const QVariant &)
{
    const QString text = filterSearchField() ? filterSearchField()->text() : QString();
    setFilterString(text.isEmpty() ? QString() : text);
}

// The artist is written for any selection with a representative item, the album only when it is
// unambiguous. An artist's row covering albums A and B saves just the artist; a row for album A
// saves both.
void ITunesArtistsViewController::encodeRestorableState(QVariantMap &state) const
{
    const auto nodes = sourceListTreeController()->selectedNodes();
    if (nodes.isEmpty())
        return;
    const auto collection = std::dynamic_pointer_cast<CVLIMediaItemCollection>(nodes.first()->representedObject());
    const Item item = collection ? collection->representativeItem() : nullptr;
    if (!item)
        return;
    state.insert(QStringLiteral("artist"), stringOrNull(item->artist()));
    const QString album = item->album();
    if (album.isNull())
        return;
    // Only a selection of one album names it; an item without album counts as the same.
    for (const Item &other : collection->items())
        if (other && !other->album().isNull() && CVLIMediaQuery::compareStringsWithNil(other->album(), album) != 0)
            return;
    state.insert(QStringLiteral("album"), album);
}

void ITunesArtistsViewController::restoreState(const QVariantMap &state)
{
    const auto artist = restoredValue(state, QStringLiteral("artist"));
    if (!artist)
        return;
    // A missing key, an unreadable value and a saved none all become nullopt here, so the restore
    // then goes by artist alone.
    const std::optional<QString> album = restoredValue(state, QStringLiteral("album")).value_or(std::nullopt);
    std::weak_ptr<pf::Object> weak = weak_from_this();
    itunesLibraryBackgroundQueue()->async([weak, artist = *artist, album] {
        for (const Collection &collection : collectionsOfQuery(CVLIMediaQuery::artistsQuery())) {
            const Item item = collection->representativeItem();
            if (!item || !matchesRestored(item->artist(), artist))
                continue;
            pf::DispatchQueue::main()->async([weak, collection, album] {
                auto self = std::static_pointer_cast<ITunesArtistsViewController>(weak.lock());
                if (!self)
                    return;
                self->setSelectedSourceListItem(collection);
                // Must follow the selection: setSelectedSourceListItem resets the pending album,
                // so setting it first would lose it. From here it narrows sourceListItemIsEqualTo
                // until the next selection.
                self->setRestoreAlbumString(album);
            });
            return;
        }
    });
}

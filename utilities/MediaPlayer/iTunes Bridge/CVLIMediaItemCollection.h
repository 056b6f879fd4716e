#pragma once
// A group of media items: an album, an artist, or any group the program
// makes. Its representative item, count and media types are worked out on
// first need and kept.
#include "CVLIMediaItem.h"
#include "CVLIMediaPlayer.h"

#include <QImage>
#include <QList>
#include <QRectF>
#include <QSize>

#include <memory>

class CVLIMEDIAPLAYER_EXPORT CVLIMediaItemCollection : public pf::Object {
    PF_KEY_TABLE
public:
    using Items = QList<std::shared_ptr<CVLIMediaItem>>;

    explicit CVLIMediaItemCollection(Items items = {});
    static std::shared_ptr<CVLIMediaItemCollection> collectionWithItems(Items items);

    Items items() const { return m_items; }
    void setItems(Items items) { m_items = std::move(items); }
    // The first item with artwork, else the first item; none for an empty collection.
    std::shared_ptr<CVLIMediaItem> representativeItem();
    void setRepresentativeItem(std::shared_ptr<CVLIMediaItem> item) { m_representativeItem = std::move(item); }
    // The number of items; counted again while it is 0.
    quint64 count();
    void setCount(quint64 count) { m_count = count; }
    // The OR of the items' media types; worked out again while it is 0.
    qint64 mediaTypes();
    void setMediaTypes(qint64 types) { m_mediaTypes = types; }

    // The value of a property by name ("items", "count", …); nil for any other.
    QVariant valueForProperty(const QString &property) const;
    // No property of a collection filters a query.
    static bool canFilterByProperty(const QString &) { return false; }

private:
    Items m_items;
    std::shared_ptr<CVLIMediaItem> m_representativeItem;
    quint64 m_count = 0;
    qint64 m_mediaTypes = 0;
};

// An item's picture at whatever size is asked.
class CVLIMEDIAPLAYER_EXPORT CVLIMediaItemArtwork {
public:
    explicit CVLIMediaItemArtwork(QImage image = {}) : m_artworkImage(std::move(image)) {}
    QImage artworkImage() const { return m_artworkImage; }
    void setArtworkImage(QImage image) { m_artworkImage = std::move(image); }
    QImage imageWithSize(const QSize &) const { return m_artworkImage; }
    QRectF bounds() const { return {}; }
    QRectF imageCropRect() const { return {}; }

private:
    QImage m_artworkImage;
};

// A titled range of a query's results.
class CVLIMEDIAPLAYER_EXPORT CVLIMediaQuerySection {
public:
    CVLIMediaQuerySection(QString title, quint64 location, quint64 length)
        : m_title(std::move(title)), m_location(location), m_length(length)
    {
    }
    QString title() const { return m_title; }
    quint64 location() const { return m_location; }
    quint64 length() const { return m_length; }

private:
    QString m_title;
    quint64 m_location;
    quint64 m_length;
};

// The status picture of an item: the cloud one for a cloud item, else the
// protected one for a protected item, else none.
CVLIMEDIAPLAYER_EXPORT QImage CVLImageForMediaItem(const CVLIMediaItem &item);
// The names those pictures have among the program's resources.
inline const QString kCVLCloudItemImageName = QStringLiteral("label_settings_icloud_mac");
inline const QString kCVLProtectedItemImageName = QStringLiteral("tabicon-song-drm-mac");
// The name of the picture CVLImageForMediaItem answers; empty for none.
CVLIMEDIAPLAYER_EXPORT QString CVLImageNameForMediaItem(const CVLIMediaItem &item);

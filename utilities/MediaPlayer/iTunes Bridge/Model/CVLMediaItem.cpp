#include "CVLMediaItem.h"

#include "CVLIMediaLibrary.h"
#include "ParsingService.h"

namespace {

QVariant textOrNil(const QString &text)
{
    return text.isNull() ? QVariant() : QVariant(text);
}

// What follows the last dot of the file's name; empty without one.
QStringView fileExtension(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    return dot > slash + 1 ? QStringView(path).mid(dot + 1) : QStringView();
}

QVariant urlOrNil(const QUrl &url)
{
    return url.isEmpty() ? QVariant() : QVariant(url);
}

// Raw media kinds of library items that classification looks at.
constexpr int kMediaKindPodcast = 4;
constexpr int kMediaKindAudiobook = 5;
constexpr int kMediaKindMusicVideo = 7;
constexpr int kMediaKindTVShow = 8;
constexpr int kMediaKindITunesU = 18;

} // namespace

const pf::KeyTable &CVLMediaItem::classKeyTable()
{
    using I = CVLMediaItem;
    static const pf::KeyTable table =
        pf::KeyTable::extending(pf::Object::classKeyTable())
            .add<I>(CVLIMediaItemPropertyPersistentID, [](const I &i) { return i.cvlPersistentIDAsNumber(); })
            .add<I>(CVLIMediaItemPropertyTitle, [](const I &i) { return textOrNil(i.title()); })
            .add<I>(CVLIMediaItemPropertyAlbumTitle, [](const I &i) { return textOrNil(i.album()); })
            .add<I>(QStringLiteral("album"), [](const I &i) { return textOrNil(i.album()); })
            .add<I>(CVLIMediaItemPropertyArtist, [](const I &i) { return textOrNil(i.artist()); })
            .add<I>(CVLIMediaItemPropertyComposer, [](const I &i) { return textOrNil(i.composer()); })
            .add<I>(CVLIMediaItemPropertyGenre, [](const I &i) { return textOrNil(i.genre()); })
            .add<I>(CVLIMediaItemPropertyLyrics, [](const I &i) { return textOrNil(i.lyrics()); })
            // Seconds, not the stored milliseconds: the song library reads this
            // key as the song's length in seconds.
            .add<I>(CVLIMediaItemPropertyPlaybackDuration,
                    [](const I &i) { return QVariant(double(i.playbackDuration()) / double(millisecondsPerSecond)); })
            .add<I>(CVLIMediaItemPropertyMediaType, [](const I &i) { return i.mediaType(); })
            .add<I>(QStringLiteral("trackNumber"), [](const I &i) { return i.trackNumber(); })
            .add<I>(CVLIMediaItemPropertyAssetURL, [](const I &i) { return urlOrNil(i.location()); })
            .add<I>(CVLIMediaItemPropertyIsCloudItem, [](const I &i) { return i.isCloudItem(); });
    return table;
}

CVLMediaItem::CVLMediaItem(quint64 persistentID, const QString &title) : m_persistentID(persistentID)
{
    setTitle(title);
}

CVLMediaItem::CVLMediaItem(pf::MusicLibraryItem record) : CVLMediaItem(record.persistentID, record.title)
{
    m_album = record.album;
    m_artist = record.artist.isEmpty() ? QString() : record.artist;
    m_albumArtist = record.albumArtist;
    m_totalTime = record.totalTime;
    m_playbackDuration = record.totalTime;
    m_location = record.filePath.isEmpty() ? QUrl() : QUrl::fromLocalFile(record.filePath);
    m_isProtected = record.hasProtectedAsset;
    m_isCloud = record.isCloudItem || m_location.isEmpty();
    if (record.trackNumber != 0)
        m_trackNumber = QVariant(qint64(record.trackNumber));
    // The library knows whether an item has a picture; the model says so to
    // the collections that pick one to show.
    m_artworkCount = QVariant(qint64(std::max(0, record.artworkCount)));
    const QStringView extension = m_location.isEmpty() ? QStringView() : fileExtension(record.filePath);
    setMediaType(QVariant(classifiedMediaType(record, extension)));
    setMediaItem(std::move(record));
}

std::shared_ptr<CVLMediaItem> CVLMediaItem::itemWithRecord(pf::MusicLibraryItem record)
{
    return std::make_shared<CVLMediaItem>(std::move(record));
}

bool CVLMediaItem::isSupportedMediaKind(const pf::MusicLibraryItem &record)
{
    switch (record.mediaKind) {
    case 2:  // song
    case 3:  // movie
    case 4:  // podcast
    case 5:  // audiobook
    case 7:  // music video
    case 8:  // TV show
    case 12: // home video
    case 17: // voice memo
        return true;
    default:
        return false;
    }
}

qint64 CVLMediaItem::classifiedMediaType(const pf::MusicLibraryItem &record, QStringView pathExtension)
{
    const int kind = record.mediaKind;
    const bool podcast = kind == kMediaKindPodcast;
    const bool iTunesU = kind == kMediaKindITunesU;
    bool audio = false;
    bool video = false;
    ParsingService::classify(pathExtension, &audio, &video);
    if (!audio && !video) {
        // An extension that names no media type: the library's own flag decides.
        if (record.isVideo)
            video = true;
        else
            audio = true;
    }
    qint64 type = 0;
    // An audiobook is no song: its own bit keeps it out of the songs (which
    // take music and music videos), where reading it as music put it.
    if (audio)
        type = podcast                       ? 3
               : iTunesU                     ? 9
               : kind == kMediaKindAudiobook ? qint64(CVLIMediaTypeAudioBook)
                                             : qint64(CVLIMediaTypeMusic);
    if (video) {
        if (podcast)
            type |= CVLIMediaTypeVideoPodcast;
        if (iTunesU)
            type |= CVLIMediaTypeVideoITunesU;
        if (kind == kMediaKindMusicVideo)
            type |= CVLIMediaTypeMusicVideo;
        if (kind == kMediaKindTVShow)
            type |= CVLIMediaTypeTVShow;
        if (type == 0)
            type = CVLIMediaTypeMovie;
    }
    return type;
}

QString CVLMediaItem::cvlAlbumAsString() const
{
    return m_album.isNull() ? QStringLiteral("") : m_album;
}

QString CVLMediaItem::cvlArtistAsString() const
{
    return m_artist.isNull() ? QStringLiteral("") : m_artist;
}

double CVLMediaItem::cvlPlaybackDurationAsInterval() const
{
    return double(m_playbackDuration / millisecondsPerSecond);
}

QUrl CVLMediaItem::assetURL() const
{
    // The extension travels in the URL so that callers can tell the file's kind.
    const QString file = m_location.toLocalFile();
    const QString extension = fileExtension(file).toString().toLower();
    return QUrl(QStringLiteral("ipod-library://item/item.%1?id=%2").arg(extension).arg(m_persistentID));
}

void CVLMediaItem::setMediaItem(std::optional<pf::MusicLibraryItem> record)
{
    m_hasRecord = record.has_value();
    m_record = record ? std::move(*record) : pf::MusicLibraryItem();
}

QVariant CVLMediaItem::valueForProperty(const QString &property) const
{
    const pf::Result<QVariant> value = valueForKey(property);
    return value.ok() ? value.value() : QVariant();
}

QImage CVLMediaItem::getArtwork() const
{
    if (m_hasRecord && m_record.artworkCount > 0) {
        const QImage image = CVLIMediaLibrary::musicLibrary()->artworkImage(m_record);
        if (!image.isNull())
            return image;
    }
    return placeholderArtwork();
}

QImage CVLMediaItem::placeholderArtwork()
{
    // Loaded once, safely against a first use from several sync threads.
    static const QImage placeholder = [] {
        QImage image(QStringLiteral(":/bridge/artwork_placeholder.svg"));
        if (image.isNull()) {
            // Without an SVG reader: a plain tile of the same colour.
            image = QImage(64, 64, QImage::Format_ARGB32_Premultiplied);
            image.fill(QColor(0xc7, 0xc7, 0xcc));
        }
        return image;
    }();
    return placeholder;
}

QString CVLMediaItem::description() const
{
    return QStringLiteral("CVLMediaItem<%1> %2 %3 %4 %5")
        .arg(QString::number(m_persistentID), m_title,
             m_location.isEmpty() ? QStringLiteral("Undefined path") : m_location.toLocalFile(),
             m_isCloud ? QStringLiteral("Cloud") : QStringLiteral("No-Cloud"),
             m_isProtected ? QStringLiteral("Protected") : QStringLiteral("Not-pretected"));
}

#pragma once
// The bridge's record of one item of the music library, made from the
// library's own item record. Built on the bridge's queues, read afterwards on
// any thread: nothing changes it but its setters.
#include "CVLIMediaItem.h"
#include "CVLIMediaPlayer.h"
#include "MusicLibrary.h"

#include <memory>
#include <optional>

// The standing of a synced item in the program's library (see CVLMILDStatus.h).
using CVLStatusCode = quint32;

class CVLIMEDIAPLAYER_EXPORT CVLMediaItem : public CVLIMediaItem {
    PF_KEY_TABLE
public:
    static constexpr qint64 millisecondsPerSecond = 1000;

    // The designated initializer: every field at its initial value.
    CVLMediaItem(quint64 persistentID, const QString &title);
    // From a library item: texts, time, file, flags and the classified media type.
    explicit CVLMediaItem(pf::MusicLibraryItem record);
    static std::shared_ptr<CVLMediaItem> itemWithRecord(pf::MusicLibraryItem record);

    // Whether the library item's kind is one the bridge takes over (songs,
    // movies, podcasts, audiobooks, music videos, TV shows, home videos, voice memos).
    static bool isSupportedMediaKind(const pf::MusicLibraryItem &record);
    // The media-type bits of a library item whose file has `pathExtension`.
    static qint64 classifiedMediaType(const pf::MusicLibraryItem &record, QStringView pathExtension);

    // The library record the item was made from.
    const pf::MusicLibraryItem &record() const { return m_record; }

    quint64 persistentID() const override { return m_persistentID; }
    QVariant cvlPersistentIDAsNumber() const override { return QVariant(m_persistentID); }
    QString title() const override { return m_title; }
    void setTitle(const QString &title) override { m_title = title.isNull() ? QStringLiteral("") : title; }
    QString cvlTitleAsString() const override { return m_title; }
    QString album() const override { return m_album; }
    void setAlbum(const QString &album) override { m_album = album; }
    QString albumTitle() const { return m_album; }
    QString cvlAlbumAsString() const override;
    QString artist() const override { return m_artist; }
    void setArtist(const QString &artist) override { m_artist = artist; }
    QString cvlArtistAsString() const override;
    QString albumArtist() const { return m_albumArtist; }

    qint64 duration() const { return m_duration; }
    qint64 playbackDuration() const override { return m_playbackDuration; }
    void setPlaybackDuration(qint64 milliseconds) { m_playbackDuration = milliseconds; }
    qint64 totalTime() const { return m_totalTime; }
    // Whole seconds, the remainder dropped.
    double cvlPlaybackDurationAsInterval() const override;

    int cvlBpmValueAsInt() const override { return int(m_bpm); }
    QString lyrics() const { return m_lyrics; }
    void setLyrics(const QString &lyrics) { m_lyrics = lyrics; }

    bool isCloud() const override { return m_isCloud; }
    void setIsCloud(bool cloud) { m_isCloud = cloud; }
    bool cvlIsCloudItem() const override { return m_isCloud; }
    QVariant isCloudItem() const override { return QVariant(m_isCloud); }
    void setIsCloudItem(const QVariant &cloud) { m_isCloud = cloud.toBool(); }
    bool hasProtectedAsset() const override { return m_isProtected; }
    void setHasProtectedAsset(bool isProtected) override { m_isProtected = isProtected; }
    bool cvlIsCompilationAsBool() const override { return m_isCompilation; }

    QVariant trackNumber() const override { return m_trackNumber; }
    void setTrackNumber(const QVariant &number) { m_trackNumber = number; }
    QVariant trackCount() const override { return m_trackCount; }
    void setTrackCount(const QVariant &count) { m_trackCount = count; }
    QVariant cvlTrackNumberAsNumber() const override { return m_trackNumber; }
    // Always 0: no caller may rely on a count the library rarely states.
    QVariant cvlTrackCountAsNumber() const override { return QVariant(qint64(0)); }
    QVariant index() const { return cvlTrackCountAsNumber(); }

    QString composer() const override { return m_composer; }
    void setComposer(const QString &composer) { m_composer = composer; }
    QString genre() const override { return m_genre; }
    void setGenre(const QString &genre) { m_genre = genre; }

    QVariant artworkCount() const override { return m_artworkCount; }
    void setArtworkCount(const QVariant &count) { m_artworkCount = count; }
    QVariant mediaType() const override { return QVariant(m_internalMediaType); }
    void setMediaType(const QVariant &type) { m_internalMediaType = type.toLongLong(); }
    qint64 internalMediaType() const { return m_internalMediaType; }

    // The program's own form of the item's URL: "ipod-library" with the
    // file's extension and the ID.
    QUrl assetURL() const override;
    // The file's URL; empty for an item without a local file.
    QUrl location() const { return m_location; }
    void setAssetURL(const QUrl &url) { m_location = url; }
    QUrl pathURL() const override { return m_location; }
    QUrl cvlAssetURLAsURL() const override { return m_location; }

    const pf::MusicLibraryItem *mediaItem() const override { return m_hasRecord ? &m_record : nullptr; }
    void setMediaItem(std::optional<pf::MusicLibraryItem> record);

    quint32 status() const override { return m_status; }
    void setStatus(CVLStatusCode status) { m_status = status; }
    QVariant statusImage() const { return m_statusImage; }
    void setStatusImage(const QVariant &image) { m_statusImage = image; }
    QVariant tooltipText() const { return m_tooltipText; }
    void setTooltipText(const QVariant &text) { m_tooltipText = text; }

    // nil for a key no property answers.
    QVariant valueForProperty(const QString &property) const override;
    // The item's picture from the library, else the shared placeholder.
    QImage getArtwork() const override;
    // The picture items without one answer; the same image for every item.
    static QImage placeholderArtwork();

    QString description() const override;

private:
    quint64 m_persistentID = 0;
    QString m_title;
    QString m_album;
    QString m_artist;
    QString m_albumArtist;
    qint64 m_duration = 0;
    qint64 m_playbackDuration = 0;
    qint64 m_totalTime = 0;
    qint64 m_bpm = 0;
    QString m_lyrics;
    bool m_isCloud = false;
    bool m_isCompilation = false;
    bool m_isProtected = false;
    QVariant m_trackNumber;
    QVariant m_trackCount;
    QUrl m_location;
    qint64 m_internalMediaType = CVLIMediaTypeMusic;
    QString m_composer;
    QString m_genre;
    QVariant m_artworkCount = QVariant(qint64(0));
    bool m_hasRecord = false;
    pf::MusicLibraryItem m_record;
    CVLStatusCode m_status = 0;
    QVariant m_statusImage;
    QVariant m_tooltipText;
};

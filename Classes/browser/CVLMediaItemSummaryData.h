#pragma once
// The value record of one song of a play queue: title, album, artist and
// persistent ID. Whoever hands a queue to playback passes one per entry; the
// window's restorable state keeps them, so their map form is a stored format
// with fixed keys. A missing value is distinct from an empty one.
#include "Object.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

class CVLIMediaItem;
class CVLMediaItemLocalData;

class CVLMediaItemSummaryData {
public:
    static inline const QString kTitleKey = QStringLiteral("title");
    static inline const QString kAlbumKey = QStringLiteral("album");
    static inline const QString kArtistKey = QStringLiteral("artist");
    static inline const QString kPersistentIDKey = QStringLiteral("persistentID");

    std::optional<QString> title;
    std::optional<QString> album;
    std::optional<QString> artist;
    std::optional<qint64> persistentID;

    // ---- factories ----
    [[nodiscard]] static CVLMediaItemSummaryData mediaItemSummaryDataFromMPMediaItem(const CVLIMediaItem &item);
    // Read the song on its context's queue.
    [[nodiscard]] static CVLMediaItemSummaryData
    mediaItemSummaryDataFromMediaItemLocalData(const CVLMediaItemLocalData &song);
    // Music-library items as they are, playlist entries through their item;
    // anything else (an entry without item included) is skipped.
    [[nodiscard]] static QList<CVLMediaItemSummaryData>
    mediaItemSummaryArrayFromMPMediaItemArray(const QList<pf::ObjectRef> &objects);
    // Own songs; anything else is skipped.
    [[nodiscard]] static QList<CVLMediaItemSummaryData>
    mediaItemSummaryArrayFromMediaItemLocalDataArray(const QList<pf::ObjectRef> &objects);

    // Album and artist in one line: "album - artist", either alone, or none
    // when both are blank.
    [[nodiscard]] std::optional<QString> albumArtistTitleString() const;

    // ---- the stored form ----
    // A map of the present values under the four keys (a missing one is left out).
    [[nodiscard]] QVariant toVariant() const;
    // Reads the four keys; anything missing or of another kind reads as nil.
    [[nodiscard]] static CVLMediaItemSummaryData fromVariant(const QVariant &value);
    [[nodiscard]] static QVariantList toVariantList(const QList<CVLMediaItemSummaryData> &summaries);
    [[nodiscard]] static QList<CVLMediaItemSummaryData> fromVariantList(const QVariantList &values);

    [[nodiscard]] bool isEqualToMediaItemSummaryData(const CVLMediaItemSummaryData &other) const
    {
        return title == other.title && album == other.album && artist == other.artist &&
               persistentID == other.persistentID;
    }
    // Another record compares by value; anything else is never equal.
    [[nodiscard]] bool isEqual(const QVariant &other) const;
    friend bool operator==(const CVLMediaItemSummaryData &a, const CVLMediaItemSummaryData &b)
    {
        return a.isEqualToMediaItemSummaryData(b);
    }

    [[nodiscard]] QString description() const;
};

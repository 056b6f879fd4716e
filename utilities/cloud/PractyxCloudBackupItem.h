#pragma once
// One song of a backup: its song-settings dictionary, the fields read from it
// to show the song and to find it again (each read once and kept), and the
// state one restore keeps per song (how it can be restored, its weight in the
// progress).
//
// The restore window reads the fields on the main thread while the backup's
// status pass reads them and writes the restoration type on its own queue,
// so the kept fields sit behind the entry's lock and the type is atomic.
#include <QDateTime>
#include <QImage>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

class PractyxCloudBackupItem {
public:
    // Keys of the song-settings dictionary that an entry reads.
    static inline const QString kTitleKey = QStringLiteral("title");
    static inline const QString kArtistKey = QStringLiteral("artist");
    static inline const QString kAlbumTitleKey = QStringLiteral("albumTitle");
    static inline const QString kNotesKey = QStringLiteral("notes");
    static inline const QString kPersistentIDAsStringKey = QStringLiteral("persistentIDAsString");
    static inline const QString kPersistentIDKey = QStringLiteral("persistentID");
    static inline const QString kCachedAudioDataURLKey = QStringLiteral("cachedAudioDataURL");
    static inline const QString kLastAccessedDateKey = QStringLiteral("lastAccessedDate");
    static inline const QString kDateAddedKey = QStringLiteral("dateAdded");
    static inline const QString kPlaybackDurationKey = QStringLiteral("playbackDuration");
    static inline const QString kBpmKey = QStringLiteral("bpm");
    static inline const QString kAudioMarksKey = QStringLiteral("audioMarks");

    // How a song can be restored.
    enum RestorationType : int {
        RestorationUnavailable = 0,
        RestorationFromMusicLibrary = 1,
        RestorationInLibrary = 2
    };

    // The named images of the three restoration types.
    static inline const QString kStatusAvailableImageName = QStringLiteral("status_available");
    static inline const QString kStatusPartiallyAvailableImageName = QStringLiteral("status_partially_available");
    static inline const QString kStatusUnavailableImageName = QStringLiteral("status_unavailable");

    PractyxCloudBackupItem() = default;
    PractyxCloudBackupItem(const PractyxCloudBackupItem &) = delete;
    PractyxCloudBackupItem &operator=(const PractyxCloudBackupItem &) = delete;

    static std::shared_ptr<PractyxCloudBackupItem> practyxCloudBackupItemUsingDictionary(const QVariantMap &dictionary);
    // A search key: an entry whose only field is the ID; it has no image and no tool tip.
    static std::shared_ptr<PractyxCloudBackupItem> practyxCloudBackupItemSearchingForPersistentID(qint64 persistentID);

    const QVariantMap &itemDictionary() const { return m_dictionary; }

    // Texts: "" when absent (a null value counts as absent).
    QString title() const;
    QString artist() const;
    QString albumTitle() const;
    QString notes() const;
    // The parsed "persistentIDAsString", else the number under "persistentID";
    // none when neither, and then the dictionary is not searched again.
    std::optional<qint64> persistentID() const;
    QVariant persistentIDAsVariant() const; // invalid when none
    bool persistentIDIsNil() const;         // searched, and there was none
    QString cachedAudioDataURL() const;     // null when absent
    bool cachedAudioDataURLisNil() const;
    // Seconds since 2001-01-01 00:00:00 UTC; absent reads as that date.
    QDateTime lastAccessedDate() const;
    QDateTime dateAdded() const;
    double playbackDuration() const; // 0 when absent
    double bpm() const;              // 0 when absent
    QVariantList audioMarks() const; // empty when absent
    qsizetype audioMarkCount() const { return audioMarks().size(); }
    QString sectionIdentifier() const;
    QString artistSectionId() const;
    QString albumTitleSectionId() const;
    quint64 importStatusNumber() const { return quint64(restorationType()); }

    // Replace the kept values.
    void setTitle(const QString &value);
    void setArtist(const QString &value);
    void setAlbumTitle(const QString &value);
    void setNotes(const QString &value);
    void setPersistentID(std::optional<qint64> value);
    void setCachedAudioDataURL(const QString &value);

    int restorationType() const { return m_restorationType.load(std::memory_order_relaxed); }
    // Always renews the image and the tool tip, also for the same type.
    void setRestorationType(int type);
    void updateRestorationTypeData();
    // None for a search key.
    QString restorationTypeImageName() const;
    QImage restorationTypeImage() const;
    QString restorationTypeToolTip() const;
    // The tool tip of a restoration type, localized.
    static QString toolTipForRestorationType(int type);
    static QString imageNameForRestorationType(int type);

    // The entry's weight in a restore's progress: 1 once a playlist has
    // counted it; else the kept weight; else 10 for a song to be imported
    // from the music library and 2 for any other, kept from then on.
    quint64 restorationValue();
    void setRestorationValue(quint64 value) { m_restorationValue = value; }
    bool restorationValueIsSet() const { return m_restorationValueIsSet; }
    void setRestorationValueIsSet(bool set) { m_restorationValueIsSet = set; }
    qint8 restorationPlaylistCount() const { return m_restorationPlaylistCount; }
    void setRestorationPlaylistCount(qint8 count) { m_restorationPlaylistCount = count; }

    // Equal by persistent ID when both have one, by title, album and artist
    // when neither has; an entry with an ID never equals one without. The
    // hash agrees: equal entries hash equal.
    [[nodiscard]] bool isEqual(const PractyxCloudBackupItem &other) const;
    [[nodiscard]] size_t hash() const;

private:
    QString text(const QString &key) const;
    QDateTime date(const QString &key) const;
    double number(const QString &key) const;
    QString keptText(std::optional<QString> &field, const QString &key) const;
    std::optional<qint64> persistentIDLocked() const;

    QVariantMap m_dictionary;
    bool m_searchKey = false;
    mutable std::mutex m_lock; // the kept fields below
    mutable std::optional<QString> m_title, m_artist, m_albumTitle, m_notes;
    mutable std::optional<std::optional<qint64>> m_persistentID;
    mutable std::optional<QString> m_cachedAudioDataURL;
    mutable std::optional<QString> m_sectionIdentifier, m_artistSectionId, m_albumTitleSectionId;
    std::atomic<int> m_restorationType{RestorationUnavailable};
    std::atomic<bool> m_hasRestorationTypeData{false};
    quint64 m_restorationValue = 0;
    bool m_restorationValueIsSet = false;
    qint8 m_restorationPlaylistCount = 0;
};

using PractyxCloudBackupItemRef = std::shared_ptr<PractyxCloudBackupItem>;

// For hashed containers of entries that compare by the entries' equality.
struct PractyxCloudBackupItemHash {
    size_t operator()(const PractyxCloudBackupItemRef &item) const { return item ? item->hash() : 0; }
};
struct PractyxCloudBackupItemEqual {
    bool operator()(const PractyxCloudBackupItemRef &a, const PractyxCloudBackupItemRef &b) const
    {
        return a == b || (a && b && a->isEqual(*b));
    }
};

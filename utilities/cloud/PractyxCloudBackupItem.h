#pragma once
// One song of a backup: its song-settings dictionary, the few fields read
// from it to find the song again (read once and kept), and the state one
// restore keeps per song (how it can be restored, its weight in the progress).
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <optional>

class PractyxCloudBackupItem {
public:
    // Keys of the song-settings dictionary that an entry reads.
    static inline const QString kTitleKey = QStringLiteral("title");
    static inline const QString kArtistKey = QStringLiteral("artist");
    static inline const QString kAlbumTitleKey = QStringLiteral("albumTitle");
    static inline const QString kPersistentIDAsStringKey = QStringLiteral("persistentIDAsString");
    static inline const QString kPersistentIDKey = QStringLiteral("persistentID");
    static inline const QString kCachedAudioDataURLKey = QStringLiteral("cachedAudioDataURL");
    static inline const QString kPlaybackDurationKey = QStringLiteral("playbackDuration");

    // How a song can be restored.
    enum RestorationType : int { RestorationUnavailable = 0, RestorationFromMusicLibrary = 1, RestorationInLibrary = 2 };

    static std::shared_ptr<PractyxCloudBackupItem> practyxCloudBackupItemUsingDictionary(const QVariantMap &dictionary);
    // A search key: an entry whose only field is the ID.
    static std::shared_ptr<PractyxCloudBackupItem> practyxCloudBackupItemSearchingForPersistentID(qint64 persistentID);

    const QVariantMap &itemDictionary() const { return m_dictionary; }

    // "" when absent (a null value counts as absent).
    QString title() const;
    QString artist() const;
    QString albumTitle() const;
    // The parsed "persistentIDAsString", else the number under "persistentID"; none when neither.
    std::optional<qint64> persistentID() const;
    QVariant persistentIDAsVariant() const; // invalid when none
    QString cachedAudioDataURL() const;     // null when absent
    double playbackDuration() const;        // 0 when absent

    int restorationType() const { return m_restorationType; }
    void setRestorationType(int type) { m_restorationType = type; }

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

    QVariantMap m_dictionary;
    bool m_searchKey = false;
    mutable std::optional<QString> m_title, m_artist, m_albumTitle;
    mutable std::optional<std::optional<qint64>> m_persistentID;
    mutable std::optional<QString> m_cachedAudioDataURL;
    int m_restorationType = RestorationUnavailable;
    quint64 m_restorationValue = 0;
    bool m_restorationValueIsSet = false;
    qint8 m_restorationPlaylistCount = 0;
};

using PractyxCloudBackupItemRef = std::shared_ptr<PractyxCloudBackupItem>;

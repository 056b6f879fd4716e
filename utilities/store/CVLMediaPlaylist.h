#pragma once
// One node of the library's playlist tree: a playlist, folder, root group,
// built-in song list or view of the system music library.
//
// Numbers are boxed (an invalid QVariant is nil), a null text is nil. The node
// keeps its derived values in step (upper-case name, number of children, depth,
// leaf) and holds a persistent ID that is unique among all playlists of the
// process (the registry's domain "CVLMediaPlaylist"). The setters with rules
// also run when the key is set through key-value coding.
#include "CVLManagedObject.h"
#include "CVLMediaPlaylist_Keys.h"
#include "IndexSet.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <optional>

class CVLConfigData;
class CVLMediaItemLocalData;

enum CVLMediaPlaylistType : int {
    CVLMediaPlaylistTypePlaylist = 0,
    CVLMediaPlaylistTypeFolder = 1,
    CVLMediaPlaylistTypeGroup = 2,
    CVLMediaPlaylistTypeAllTunes = 3,
    CVLMediaPlaylistTypeAllTunesWithMarks = 4,
    CVLMediaPlaylistTypeSongs = 5,
    CVLMediaPlaylistTypePlaylists = 6,
    CVLMediaPlaylistTypeArtists = 7,
    CVLMediaPlaylistTypeAlbums = 8,
};

// What a reader takes from one playlist dictionary.
struct CVLMediaPlaylistDictionaryEntry {
    int playlistType = 0;
    qint64 persistentID = 0;
    QString name;
    qint64 sortIndex = 0;
    quint32 mediaSortOrder = 0;
    bool mediaSortAscending = true;
    QList<qint64> mediaItems;                        // types 0, 3 and 4
    QList<CVLMediaPlaylistDictionaryEntry> children; // types 1 and 2, by sortIndex
};

class CVLMediaPlaylist : public CVLManagedObject {
public:
    static inline const QString kEntityName = QStringLiteral("CVLMediaPlaylist");
    static inline const QString kPersistentIDDomain = QStringLiteral("CVLMediaPlaylist");
    // Places a node after all its siblings until the outline renumbers them.
    static constexpr qint64 kSortIndexLast = 2147483647;

    // ---- creation ----
    static std::shared_ptr<CVLMediaPlaylist>
    createPlaylistOfType(int type, const QString &name, const std::shared_ptr<CVLMediaPlaylist> &parent,
                         const QVariant &persistentID, qint64 sortIndex,
                         const std::shared_ptr<pf::ManagedObjectContext> &context);
    static std::shared_ptr<CVLMediaPlaylist>
    createPlaylistOfType(int type, const QString &name, const std::shared_ptr<CVLMediaPlaylist> &parent,
                         const QVariant &persistentID, const std::shared_ptr<pf::ManagedObjectContext> &context);

    // ---- persistent IDs ----
    // A fresh ID registered in the playlists' domain (for settings that hold a playlist ID).
    static QVariant getUniquePersistentIDInDomain();
    // Stores the registry's answer for the suggestion (itself when free, else a fresh ID).
    void getUniquePersistentIDForSuggestedPersistentID(const QVariant &suggested);
    void getUniquePersistentID();

    // ---- name, type, sort order ----
    void setupName(const QString &name);
    [[nodiscard]] int playlistTypeAsEnum() const;
    void setPlaylistTypeAsEnum(int type);
    // Folders and groups never show their songs in their own order (0): they get 1.
    static int sortOrderForSortOrder(int order, int type);
    void checkSortOrderForPlaylistType(int type);
    void updateIsLeafWithPlaylistType(int type);
    [[nodiscard]] bool isITunesList() const;
    static QString stringForPlaylistType(int type);
    static QString iconNameForPlaylistType(int type);
    static QImage iconImageForPlaylistType(int type);

    // ---- tree ----
    void setupDepthWithParent(const std::shared_ptr<CVLMediaPlaylist> &parent);
    void setupDepth();
    pf::Status addChildren(const QList<std::shared_ptr<CVLMediaPlaylist>> &children);
    pf::Status removeChildren(const QList<std::shared_ptr<CVLMediaPlaylist>> &children);
    pf::Status setChildren(const QList<std::shared_ptr<CVLMediaPlaylist>> &children);
    void updateChildrenCount(quint64 count);

    // ---- songs (each song at most once) ----
    pf::Status moveMediaItemsObjectsAtIndexes(const pf::IndexSet &indexes, qsizetype index);
    pf::Status addMediaItems(const QList<std::shared_ptr<CVLMediaItemLocalData>> &songs);
    pf::Status insertMediaItems(const QList<std::shared_ptr<CVLMediaItemLocalData>> &songs,
                                const pf::IndexSet &indexes);
    pf::Status removeMediaItems(const QList<std::shared_ptr<CVLMediaItemLocalData>> &songs);

    // ---- dictionary form ----
    [[nodiscard]] QVariantMap asDictionaryRecursive(bool recursive) const;
    [[nodiscard]] QVariantMap asDictionary() const { return asDictionaryRecursive(true); }
    static bool validPList(const QVariantMap &dictionary);
    // Reads one playlist dictionary as the cloud restore does: nothing for a
    // dictionary that is not a playlist and for the music-library views.
    static std::optional<CVLMediaPlaylistDictionaryEntry> entryFromDictionary(const QVariant &dictionary);

    // ---- stored object ----
    [[nodiscard]] const pf::KeyTable &keyTable() const override;
    [[nodiscard]] bool automaticallyNotifiesObserversForKey(const QString &key) const override;
    void awakeFromFetch() override;
    void willSave() override;
    void prepareForDeletion() override;

    CVL_STORED_KEYS(CVLMediaPlaylist_ATTRIBUTES, CVLMediaPlaylist_RELATIONSHIPS)

    pf::Status setName(const QString &value);
    pf::Status setNameUpperCase(const QString &value);
    [[nodiscard]] QVariant childrenCount() const; // kept in memory only
    [[nodiscard]] QVariant depth() const;         // kept in memory only
    [[nodiscard]] QVariant isLeaf() const;        // kept in memory only

    pf::Status addChildrenObject(const std::shared_ptr<CVLMediaPlaylist> &value);
    pf::Status removeChildrenObject(const std::shared_ptr<CVLMediaPlaylist> &value);
    pf::Status setParent(const std::shared_ptr<CVLMediaPlaylist> &value);

private:
    pf::Status doSetPlaylistType(const QVariant &value);
    pf::Status doSetMediaSortOrder(const QVariant &value);
    pf::Status doSetParent(const QVariant &value);
    [[nodiscard]] QString upperCaseName(const QString &name) const;
};

using CVLMediaPlaylistRef = std::shared_ptr<CVLMediaPlaylist>;

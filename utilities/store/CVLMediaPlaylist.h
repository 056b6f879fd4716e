#pragma once
// One playlist, folder, group or library view node.
// Plain accessors of the stored values: numbers are boxed (an invalid
// QVariant is nil), a null text, date or data is nil.
#include "CVLManagedObject.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

#include <memory>

class CVLConfigData;
class CVLMediaItemLocalData;

class CVLMediaPlaylist : public CVLManagedObject {
public:
    static inline const QString kEntityName = QStringLiteral("CVLMediaPlaylist");

    QString name() const;
    pf::Status setName(const QString &value);
    QString nameUpperCase() const;
    pf::Status setNameUpperCase(const QString &value);
    QVariant playlistType() const;
    pf::Status setPlaylistType(const QVariant &value);
    QVariant persistentID() const;
    pf::Status setPersistentID(const QVariant &value);
    QVariant sortIndex() const;
    pf::Status setSortIndex(const QVariant &value);
    QVariant mediaSortOrder() const;
    pf::Status setMediaSortOrder(const QVariant &value);
    QVariant mediaSortAscending() const;
    pf::Status setMediaSortAscending(const QVariant &value);
    QVariant childrenCount() const; // kept in memory only
    pf::Status setChildrenCount(const QVariant &value);
    QVariant depth() const; // kept in memory only
    pf::Status setDepth(const QVariant &value);
    QVariant isLeaf() const; // kept in memory only
    pf::Status setIsLeaf(const QVariant &value);

    std::shared_ptr<CVLConfigData> configDataTunes() const;
    pf::Status setConfigDataTunes(const std::shared_ptr<CVLConfigData> &value);
    std::shared_ptr<CVLConfigData> configDataPlaylists() const;
    pf::Status setConfigDataPlaylists(const std::shared_ptr<CVLConfigData> &value);
    std::shared_ptr<CVLConfigData> configDataITunesLists() const;
    pf::Status setConfigDataITunesLists(const std::shared_ptr<CVLConfigData> &value);
    QList<std::shared_ptr<CVLMediaItemLocalData>> mediaItems() const; // in order
    pf::Status addMediaItemsObject(const std::shared_ptr<CVLMediaItemLocalData> &value);
    pf::Status removeMediaItemsObject(const std::shared_ptr<CVLMediaItemLocalData> &value);
    pf::Status insertObjectInMediaItemsAtIndex(const std::shared_ptr<CVLMediaItemLocalData> &value,
                                               qsizetype index);
    QList<std::shared_ptr<CVLMediaPlaylist>> children() const;
    pf::Status addChildrenObject(const std::shared_ptr<CVLMediaPlaylist> &value);
    pf::Status removeChildrenObject(const std::shared_ptr<CVLMediaPlaylist> &value);
    std::shared_ptr<CVLMediaPlaylist> parent() const;
    pf::Status setParent(const std::shared_ptr<CVLMediaPlaylist> &value);
};

using CVLMediaPlaylistRef = std::shared_ptr<CVLMediaPlaylist>;

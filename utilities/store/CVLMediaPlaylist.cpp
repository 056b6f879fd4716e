#include "CVLMediaPlaylist.h"

#include "CVLConfigData.h"
#include "CVLMediaItemLocalData.h"
#include "CVLStoredValues.h"

QString CVLMediaPlaylist::name() const
{
    return CVLStoredValues::string(*this, QStringLiteral("name"));
}

pf::Status CVLMediaPlaylist::setName(const QString &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("name"), CVLStoredValues::boxed(value));
}

QString CVLMediaPlaylist::nameUpperCase() const
{
    return CVLStoredValues::string(*this, QStringLiteral("nameUpperCase"));
}

pf::Status CVLMediaPlaylist::setNameUpperCase(const QString &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("nameUpperCase"), CVLStoredValues::boxed(value));
}

QVariant CVLMediaPlaylist::playlistType() const
{
    return CVLStoredValues::number(*this, QStringLiteral("playlistType"));
}

pf::Status CVLMediaPlaylist::setPlaylistType(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("playlistType"), CVLStoredValues::boxed(value));
}

QVariant CVLMediaPlaylist::persistentID() const
{
    return CVLStoredValues::number(*this, QStringLiteral("persistentID"));
}

pf::Status CVLMediaPlaylist::setPersistentID(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("persistentID"), CVLStoredValues::boxed(value));
}

QVariant CVLMediaPlaylist::sortIndex() const
{
    return CVLStoredValues::number(*this, QStringLiteral("sortIndex"));
}

pf::Status CVLMediaPlaylist::setSortIndex(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("sortIndex"), CVLStoredValues::boxed(value));
}

QVariant CVLMediaPlaylist::mediaSortOrder() const
{
    return CVLStoredValues::number(*this, QStringLiteral("mediaSortOrder"));
}

pf::Status CVLMediaPlaylist::setMediaSortOrder(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("mediaSortOrder"), CVLStoredValues::boxed(value));
}

QVariant CVLMediaPlaylist::mediaSortAscending() const
{
    return CVLStoredValues::number(*this, QStringLiteral("mediaSortAscending"));
}

pf::Status CVLMediaPlaylist::setMediaSortAscending(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("mediaSortAscending"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLMediaPlaylist::childrenCount() const
{
    return CVLStoredValues::number(*this, QStringLiteral("childrenCount"));
}

pf::Status CVLMediaPlaylist::setChildrenCount(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("childrenCount"), CVLStoredValues::boxed(value));
}

QVariant CVLMediaPlaylist::depth() const
{
    return CVLStoredValues::number(*this, QStringLiteral("depth"));
}

pf::Status CVLMediaPlaylist::setDepth(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("depth"), CVLStoredValues::boxed(value));
}

QVariant CVLMediaPlaylist::isLeaf() const
{
    return CVLStoredValues::number(*this, QStringLiteral("isLeaf"));
}

pf::Status CVLMediaPlaylist::setIsLeaf(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("isLeaf"), CVLStoredValues::boxed(value));
}

std::shared_ptr<CVLConfigData> CVLMediaPlaylist::configDataTunes() const
{
    return CVLStoredValues::related<CVLConfigData>(*this, QStringLiteral("configDataTunes"));
}

pf::Status CVLMediaPlaylist::setConfigDataTunes(const std::shared_ptr<CVLConfigData> &value)
{
    return setObjectForKey(QStringLiteral("configDataTunes"), value);
}

std::shared_ptr<CVLConfigData> CVLMediaPlaylist::configDataPlaylists() const
{
    return CVLStoredValues::related<CVLConfigData>(*this, QStringLiteral("configDataPlaylists"));
}

pf::Status CVLMediaPlaylist::setConfigDataPlaylists(const std::shared_ptr<CVLConfigData> &value)
{
    return setObjectForKey(QStringLiteral("configDataPlaylists"), value);
}

std::shared_ptr<CVLConfigData> CVLMediaPlaylist::configDataITunesLists() const
{
    return CVLStoredValues::related<CVLConfigData>(*this, QStringLiteral("configDataITunesLists"));
}

pf::Status CVLMediaPlaylist::setConfigDataITunesLists(const std::shared_ptr<CVLConfigData> &value)
{
    return setObjectForKey(QStringLiteral("configDataITunesLists"), value);
}

QList<std::shared_ptr<CVLMediaItemLocalData>> CVLMediaPlaylist::mediaItems() const
{
    return CVLStoredValues::relatedList<CVLMediaItemLocalData>(*this, QStringLiteral("mediaItems"));
}

pf::Status CVLMediaPlaylist::addMediaItemsObject(const std::shared_ptr<CVLMediaItemLocalData> &value)
{
    return addObjectForKey(QStringLiteral("mediaItems"), value);
}

pf::Status CVLMediaPlaylist::removeMediaItemsObject(const std::shared_ptr<CVLMediaItemLocalData> &value)
{
    return removeObjectForKey(QStringLiteral("mediaItems"), value);
}

pf::Status
CVLMediaPlaylist::insertObjectInMediaItemsAtIndex(const std::shared_ptr<CVLMediaItemLocalData> &value,
                                                  qsizetype index)
{
    return insertObjectForKey(QStringLiteral("mediaItems"), value, index);
}

QList<std::shared_ptr<CVLMediaPlaylist>> CVLMediaPlaylist::children() const
{
    return CVLStoredValues::relatedList<CVLMediaPlaylist>(*this, QStringLiteral("children"));
}

pf::Status CVLMediaPlaylist::addChildrenObject(const std::shared_ptr<CVLMediaPlaylist> &value)
{
    return addObjectForKey(QStringLiteral("children"), value);
}

pf::Status CVLMediaPlaylist::removeChildrenObject(const std::shared_ptr<CVLMediaPlaylist> &value)
{
    return removeObjectForKey(QStringLiteral("children"), value);
}

std::shared_ptr<CVLMediaPlaylist> CVLMediaPlaylist::parent() const
{
    return CVLStoredValues::related<CVLMediaPlaylist>(*this, QStringLiteral("parent"));
}

pf::Status CVLMediaPlaylist::setParent(const std::shared_ptr<CVLMediaPlaylist> &value)
{
    return setObjectForKey(QStringLiteral("parent"), value);
}

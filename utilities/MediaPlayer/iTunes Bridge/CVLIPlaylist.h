#pragma once
// A synced playlist or playlist folder and its entries, as the bridge hands
// them out. Read only; header-only, so that the program can name the
// protocols without linking the bridge.
#include "CVLIMediaItem.h"

#include <QList>

#include <memory>

class CVLIPlaylistItem : public pf::Object {
public:
    // The entry's 1-based position among the playlist's entries.
    virtual QVariant index() const = 0;
    // The entry's item's persistent ID (the item's own number).
    virtual QVariant persistentID() const = 0;
    // The item; none only when a caller cleared it.
    virtual std::shared_ptr<CVLIMediaItem> mediaItem() const = 0;
};

class CVLIPlaylist : public pf::Object {
public:
    virtual QString name() const = 0;
    // Always none for a synced playlist.
    virtual QString albumTitle() const = 0;
    virtual QString artist() const = 0;
    virtual bool isFolder() const = 0;
    virtual QVariant persistentID() const = 0;
    // The IDs of all the playlist's items in its order, those not synced included.
    virtual QList<QVariant> childPersistentIDs() const = 0;
    virtual QList<std::shared_ptr<CVLIPlaylistItem>> mediaItems() const = 0;
    // The folder it lies in; nil at the top.
    virtual QVariant parentPersistentID() const = 0;
};

#pragma once
// One item of the system music library, as the bridge hands it out. Read only.
// Header-only, so that the store can name the protocol without linking the bridge.
#include "Object.h"

#include <QString>
#include <QUrl>
#include <QVariant>

class CVLIMediaItem : public pf::Object {
public:
    // The item's persistent ID as an unsigned 64-bit number (nil when it has none).
    virtual QVariant cvlPersistentIDAsNumber() const = 0;
    // The URL of the item's media (scheme "ipod-library").
    virtual QUrl assetURL() const = 0;
    // The file URL of the item's media file; empty for an item without a local file.
    virtual QUrl cvlAssetURLAsURL() const = 0;
};

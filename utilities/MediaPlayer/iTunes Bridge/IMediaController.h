#pragma once
// What the bridge asks of the program's library controller while it filters
// the music library's items, from the bridge's own queues. Header-only, so
// that the library can answer it without linking the bridge.
#include <QVariant>

#include <memory>

class CVLIMILD;
namespace pf {
class ManagedObjectContext;
}

class IMediaController {
public:
    virtual ~IMediaController() = default;
    // The program's song with that persistent ID (either reading of its 64
    // bits), from the library's cache only; none when the cache has none.
    virtual std::shared_ptr<CVLIMILD> mediaItemLocalDataCachedForPersistentID(const QVariant &persistentID) = 0;
    // A new private-queue context on the library's store, for the bridge's own use.
    virtual std::shared_ptr<pf::ManagedObjectContext> createPrivateManagedObjectContext() = 0;
    // The library status of a song the controller handed out (0: no problem).
    virtual qint64 statusForMILD(const CVLIMILD *song) = 0;
};

#pragma once
// The program reads the music library through the library manager's synced
// copy. Tests that fill a library install it here: the manager connects to
// it and syncs once, as the program does at its first activation. Header
// only: it needs the media-library bridge, which only some tests link.
#include "CVLIMediaLibrary.h"
#include "CVLITunesManager.h"
#include "IMediaController.h"
#include "MusicLibrary.h"
#include "TestSupport.h"
#include "UserDefaults.h"

#include <atomic>
#include <memory>

namespace pftest {

// One sync of the shared manager to its end; false when it did not end.
[[nodiscard]] inline bool syncMusicLibrary()
{
    auto ended = std::make_shared<std::atomic<bool>>(false);
    CVLITunesManager::sharedInstance().syncWithBlock([ended] { ended->store(true); });
    // The block runs in the same main-queue step that calls the observers and
    // posts "SyncStop": once it ran, the sync is over.
    return spinUntil([&] { return ended->load(); });
}

// Makes `library` the one the program reads, connects the shared manager to
// it with `controller` answering for the program's songs, and syncs once.
[[nodiscard]] inline bool installSyncedMusicLibrary(const std::shared_ptr<pf::MusicLibrary> &library,
                                                    const std::shared_ptr<IMediaController> &controller)
{
    CVLIMediaLibrary::setMusicLibrary(library);
    CVLITunesManager::setLibraryOpener(
        [library]() -> pf::Result<std::shared_ptr<pf::MusicLibrary>> { return library; });
    auto &manager = CVLITunesManager::sharedInstance();
    if (manager.isConnected() || manager.isDisconnected())
        manager.setState(CVLITunesManager::State::neverConnected); // connecting again takes the new library
    manager.connectWithBlock({}, controller);
    return manager.isConnected() && syncMusicLibrary();
}

// Leaves the shared manager empty, never connected and without the test's
// controller, and the program on an empty library, as a fresh process finds them.
inline void removeSyncedMusicLibrary()
{
    auto &manager = CVLITunesManager::sharedInstance();
    manager.iTunesCache().removeAll();
    // A connection that fails is the one way to hand the manager no controller.
    CVLITunesManager::setLibraryOpener([]() -> pf::Result<std::shared_ptr<pf::MusicLibrary>> {
        return pf::Error::make(QStringLiteral("test"), 1, QStringLiteral("no library"));
    });
    manager.setState(CVLITunesManager::State::neverConnected);
    manager.connectWithBlock({}, nullptr);
    manager.setState(CVLITunesManager::State::neverConnected);
    pf::UserDefaults::standardUserDefaults()->removeObjectForKey(CVLITunesManager::stateUserDefaultsKey());
    CVLITunesManager::setLibraryOpener({});
    CVLIMediaLibrary::setMusicLibrary(nullptr);
}

} // namespace pftest

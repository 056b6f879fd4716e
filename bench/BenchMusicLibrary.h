// A music library synced into the program as the browser's panes and search
// see it, and the timing helpers of the benches that measure them.
#pragma once

#include "CVLIMediaLibrary.h"
#include "CVLITunesManager.h"
#include "IMediaController.h"
#include "MusicLibrary.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace benchmusiclibrary {

using Clock = std::chrono::steady_clock;

inline double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

inline double worst(const std::vector<double> &v)
{
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

// The sync asks the program for its own songs: the benches have none.
class NoSongs : public IMediaController {
public:
    std::shared_ptr<CVLIMILD> mediaItemLocalDataCachedForPersistentID(const QVariant &) override { return nullptr; }
    std::shared_ptr<pf::ManagedObjectContext> createPrivateManagedObjectContext() override { return nullptr; }
    qint64 statusForMILD(const CVLIMILD *) override { return 0; }
};

// Connects the program to `library` and syncs it; false when the sync did
// not end within two minutes.
inline bool sync(const std::shared_ptr<pf::MusicLibrary> &library)
{
    CVLIMediaLibrary::setMusicLibrary(library);
    CVLITunesManager::setLibraryOpener(
        [library]() -> pf::Result<std::shared_ptr<pf::MusicLibrary>> { return library; });
    auto &manager = CVLITunesManager::sharedInstance();
    static const auto noSongs = std::make_shared<NoSongs>();
    manager.setState(CVLITunesManager::State::neverConnected);
    manager.connectWithBlock({}, noSongs);
    bool ended = false;
    manager.syncWithBlock([&ended] { ended = true; });
    const auto start = Clock::now();
    while (!ended && msSince(start) < 120'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return ended;
}

} // namespace benchmusiclibrary

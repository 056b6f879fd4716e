// The program's library controller over a store of a bench's own, for the
// benches that measure what the library browser and the song table do.
#pragma once

#include "CVLDispatchManager.h"
#include "CVLFileManager.h"
#include "CVLMediaController.h"
#include "UserDefaults.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace benchlibrary {

// A library in `dir` (its data, cache, files and defaults), opened and ready.
// The data and cache folders are the process's own from here on.
inline std::shared_ptr<CVLMediaController> open(const QTemporaryDir &dir)
{
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.filePath(QStringLiteral("cache"))));
    auto files =
        std::make_shared<CVLFileManager>(pf::UserDefaults::create(dir.filePath(QStringLiteral("files.plist"))));
    files->setApplicationGroupContainerID(QStringLiteral("TEAMID.com.corvellasoft.Practyx"));
    files->setUseApplicationGroupContainerAsHome(true);
    auto &queues = CVLDispatchManager::sharedCVLDispatchManager();
    if (!queues.queueForKey(QStringLiteral("ipodcache")))
        queues.newQueueForKey(QStringLiteral("ipodcache"));
    CVLMediaController::Setup setup;
    setup.fileManager = files;
    setup.defaults = pf::UserDefaults::create(dir.filePath(QStringLiteral("defaults.plist")));
    setup.previousRunExitedCleanly = [] { return true; };
    setup.exitAfterSaveFailure = [](const QString &reason, const QVariantMap &) {
        std::fprintf(stderr, "save failed: %s\n", qPrintable(reason));
    };
    auto library = CVLMediaController::create(std::move(setup));
    while (library->status() != CVLMediaController::StatusReady)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    return library;
}

} // namespace benchlibrary

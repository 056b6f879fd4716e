// Entry point of the program. Until the application shell exists it does the
// least of the shell's early set-up, opens the library, waits (with the event
// loop running, since the start-up maintenance needs the main thread) until
// the library is ready, saves and leaves.
#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

#include "AudioImportController_Copy.h"
#include "CVLApplicationExitState.h"
#include "CVLBrowserRelinkSheets.h"
#include "CVLConfigData.h"
#include "CVLDispatchManager.h"
#include "CVLExportFile.h"
#include "CVLFileManager.h"
#include "CVLIMediaPlayer.h"
#include "CVLMediaController.h"
#include "CVLPlaybackParams.h"
#include "Log.h"
#include "NSManagedObjectContext_Enhancements.h"
#include "NSNotificationCenter_Enhancements.h"
#include "NotificationCenter.h"
#include "PXStereoSeparation.h"
#include "PRPLibraryAlerts.h"
#include "PersistentStoreCoordinator.h"

#include <cstdlib>

// Tags the main queue before main runs (the media-player library does the same).
CVL_PREFIX_SETUP_AT_LOAD()

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Practyx"));
    QCoreApplication::setApplicationName(QStringLiteral("Practyx"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PRACTYX_VERSION));

    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addVersionOption();
    parser.process(app);

    // Before anything asks for a directory: every folder of the program lies
    // in its own container from here on.
    const auto fileManager = CVLFileManager::sharedCVLFileManager();
    fileManager->setApplicationGroupContainerID(QStringLiteral("PX7Q2R9K4D.com.corvellasoft.Practyx"));
    fileManager->setUseApplicationGroupContainerAsHome(true);

    pf::log(__func__, QStringLiteral("Practyx %1 started (media library %2)")
                          .arg(QCoreApplication::applicationVersion(), CVLIMediaPlayerVersion()));

    // The shell's early set-up, as far as the library needs it.
    auto &queues = CVLDispatchManager::sharedCVLDispatchManager();
    for (const char *key : {"ipodcache", "import", "download"})
        queues.newQueueForKey(QString::fromLatin1(key));
    // Songs the library finds waiting for their copy are copied from here on.
    AudioImportController_Copy::install();
    // What exports of a killed run left in the temporary folder.
    if (const int stale = removeStaleExportWorkingFiles(); stale > 0)
        pf::log(__func__, QStringLiteral("Removed %1 working files of earlier exports").arg(stale));
    // Reads (and clears) whether the previous run ended cleanly.
    CVLApplicationExitState::sharedApplicationExitState();
    PRPLibraryAlerts::install();
    CVLBrowserRelinkSheets::install();
    // Stored stereo-separation settings read as bypassed where the effect cannot run.
    CVLPlaybackParams::setStereoSeparationAvailability(&PXEffect::isStereoSeparationAvailable);
    const auto loading = pf::NotificationCenter::defaultCenter().addObserverForName(
        kLoadingInfoNotificationKey, nullptr, {}, [](const pf::Notification &notification) {
            pf::log("loading", notification.userInfo.value(kLoadingInfoNotificationMessageKey).toString());
        });

    const auto library = CVLMediaController::sharedCVLMediaController();
    const auto coordinator = library->storeStack()->persistentStoreCoordinator();
    if (!coordinator || !coordinator->hasStore()) {
        // A store of a later version, or one another copy holds: left as it is.
        pf::log(__func__, QStringLiteral("The library could not be opened"));
        return EXIT_FAILURE;
    }

    QTimer ready;
    QObject::connect(&ready, &QTimer::timeout, &app, [&] {
        if (library->status() == CVLMediaController::StatusReady)
            QCoreApplication::quit();
    });
    ready.start(10);
    const int status = app.exec();
    ready.stop();

    library->saveContextSync();
    qsizetype songs = 0;
    if (const auto config = library->configData()) {
        NSManagedObjectContext_Enhancements::cvlPerformBlockAndWait(config->managedObjectContext(),
                                                                    [&] { songs = config->mediaItems().size(); });
    }
    pf::log(__func__, QStringLiteral("Library ready: %1 songs").arg(songs));
    pf::NotificationCenter::defaultCenter().removeObserver(loading.get());
    return status;
}

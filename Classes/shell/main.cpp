// Entry point of the program. Until the application shell exists it only
// initialises the platform and leaves.
#include <QApplication>
#include <QCommandLineParser>

#include "CVLDispatchManager.h"
#include "CVLFileManager.h"
#include "CVLIMediaPlayer.h"
#include "Log.h"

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
    return 0;
}

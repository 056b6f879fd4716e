// Entry point: makes the application, its delegate and the main window's
// controller, connects them and runs the event loop. Everything the program
// does at start and at exit lives in the delegate.
#include "AppController.h"
#include "AppDelegate.h"
#include "AudioHardware.h"
#include "CVLApplication.h"
#include "CVLDispatchManager.h"
#include "CVLIMediaLibrary.h"
#include "HeapPages.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdlib>

// Tags the main queue before main runs (the media-player library does the same).
CVL_PREFIX_SETUP_AT_LOAD()

int main(int argc, char **argv)
{
    pf::restartWithHugePageHeap(argv);
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Practyx"));
    QCoreApplication::setApplicationName(QStringLiteral("Practyx"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PRACTYX_VERSION));
    app.setProperty("practyxBuildNumber", QStringLiteral(PRACTYX_BUILD_NUMBER));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.corvellasoft.Practyx"));

    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("Songs, settings files or links to open."),
                                 QStringLiteral("[files…]"));
    const QCommandLineOption verbose(QStringLiteral("verbose"),
                                     QStringLiteral("Also show the sound libraries' messages about devices."));
    parser.addOption(verbose);
    parser.process(app);
    pf::AudioHardware::setSoundLibraryMessagesShown(parser.isSet(verbose));

    const auto delegate = std::make_shared<AppDelegate>();
    const QStringList arguments = AppDelegate::absoluteArguments(
        AppDelegate::argumentsKeepingNameBytes(parser.positionalArguments(), argc, argv));
    if (const auto leave = delegate->becomeTheRunningCopy(arguments))
        return *leave;
    // The songs' matching reads the user's music folder from here on.
    CVLIMediaLibrary::openMusicFolderLibrary();
    const auto controller = std::make_shared<AppController>();
    delegate->setAppController(controller);
    if (!delegate->libraryCanOpen())
        return EXIT_FAILURE;
    controller->awakeFromNib();
    CVLApplication application(delegate);
    application.installSignalHandlers();
    delegate->openArguments(arguments);
    application.launch();
    const int status = app.exec();
    delegate->applicationDidTerminate();
    return status;
}

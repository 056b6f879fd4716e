// Shared test entry point: a QApplication on the offscreen platform, so code that
// posts to the main queue has an event loop to run on in every test, with a
// fixed style, palette and font, so drawn pixels do not depend on the desktop.
#include "GuiSupport.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Test processes run side by side, and the settings file is read once, when a
// process first uses it: a process started while another test had switched a
// setting off would begin with it off. So each process keeps its settings in
// a folder of its own under the run's, shared only with the children it starts.
std::unique_ptr<QTemporaryDir> settingsOfThisProcess()
{
    static const char *kOwnFolder = "PRACTYX_TEST_PROCESS_CONFIG_HOME";
    const QByteArray inherited = qgetenv(kOwnFolder);
    if (!inherited.isEmpty() && QDir(QFile::decodeName(inherited)).exists()) {
        qputenv("XDG_CONFIG_HOME", inherited);
        return nullptr;
    }
    const QString base =
        qEnvironmentVariableIsEmpty("XDG_CONFIG_HOME") ? QDir::tempPath() : qEnvironmentVariable("XDG_CONFIG_HOME");
    auto folder = std::make_unique<QTemporaryDir>(base + QStringLiteral("/test-process-XXXXXX"));
    if (!folder->isValid())
        return nullptr;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder->path()));
    qputenv(kOwnFolder, QFile::encodeName(folder->path()));
    return folder;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Made before the application so that it outlives the settings' last write.
    const auto settings = settingsOfThisProcess();
    // Tests never reach the user's session bus: those that need a bus run their own daemon.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/practyx-tests-have-no-session-bus");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Practyx"));
    QCoreApplication::setApplicationName(QStringLiteral("PractyxTests"));
    pftest::useFixedLook();
    return RUN_ALL_TESTS();
}

// Shared test entry point: a QApplication on the offscreen platform, so code that
// posts to the main queue has an event loop to run on in every test.
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Practyx"));
    QCoreApplication::setApplicationName(QStringLiteral("PractyxTests"));
    return RUN_ALL_TESTS();
}

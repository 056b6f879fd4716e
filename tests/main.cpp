// Shared test entry point: a QApplication on the offscreen platform, so code that
// posts to the main queue has an event loop to run on in every test, with a
// fixed style, palette and font, so drawn pixels do not depend on the desktop.
#include "GuiSupport.h"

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
    pftest::useFixedLook();
    return RUN_ALL_TESTS();
}

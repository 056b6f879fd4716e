// The About window, the help window with the credits, and the widgets below
// the open panel.
#include "Gallery.h"

#include "AppController.h"
#include "PractyxAboutWindowController.h"
#include "PractyxHelpWindowController.h"

#include <QApplication>
#include <QGridLayout>
#include <QTextBrowser>

namespace gallery {

namespace {

// The controllers live as long as the page that shows their windows.
class AboutPageControllers : public QObject {
public:
    using QObject::QObject;
    std::shared_ptr<PractyxAboutWindowController> about;
    std::shared_ptr<PractyxHelpWindowController> help;
    std::shared_ptr<AppController> app;
};

QWidget *inPlaceWindow(QWidget *window)
{
    window->setWindowFlags(Qt::Widget);
    return window;
}

} // namespace

QWidget *aboutAndHelpPage()
{
    auto *page = new QWidget;
    auto *grid = new QGridLayout(page);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(8);
    auto *keeper = new AboutPageControllers(page);
    // The gallery has no version of its own: the About window shows one as the program would.
    if (QCoreApplication::applicationVersion().isEmpty())
        QCoreApplication::setApplicationVersion(QStringLiteral("2.5.1"));
    if (qApp->property("practyxBuildNumber").toString().isEmpty())
        qApp->setProperty("practyxBuildNumber", QStringLiteral("1234"));
    keeper->about = std::make_shared<PractyxAboutWindowController>();
    grid->addWidget(cell(QStringLiteral("About"), inPlaceWindow(keeper->about->window())), 0, 0);
    keeper->app = std::make_shared<AppController>();
    QWidget *accessory = keeper->app->addToPractyxOpenPanelAccessoryViewController();
    accessory->setParent(page);
    grid->addWidget(cell(QStringLiteral("below the open panel"), accessory), 0, 1, Qt::AlignTop);
    keeper->help = std::make_shared<PractyxHelpWindowController>();
    QWidget *help = inPlaceWindow(keeper->help->window());
    keeper->help->browser()->setHtml(PractyxHelpWindowController::creditsHTML());
    help->setFixedSize(520, 360);
    grid->addWidget(cell(QStringLiteral("help window, credits"), help), 1, 0, 1, 2);
    return page;
}

} // namespace gallery

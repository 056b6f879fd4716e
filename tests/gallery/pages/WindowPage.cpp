// The main window as the shell assembles it: without a song (the song list
// forced open, the no-song panel over the bottom controls), and with a
// status line and a warning bubble showing. No playback controller is
// behind it; the window shows what it shows before the library opens.
#include "AppController.h"
#include "CVLColoredBorderView.h"
#include "Gallery.h"
#include "PreferencesWindowController.h"

#include <QGraphicsEffect>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>
#include <vector>

namespace gallery {
namespace {

// The controllers live as long as the process: their windows are the
// gallery's widgets, gone with the application before any static would be.
std::vector<std::shared_ptr<AppController>> &controllers()
{
    static auto *list = new std::vector<std::shared_ptr<AppController>>;
    return *list;
}

QWidget *mainWindow(int controlState, const QString &status, const QString &warning)
{
    auto controller = std::make_shared<AppController>();
    // Timers that never fire: the status line and the bubble stay as set.
    controller->setTimerFactory([](QObject *parent) { return new QTimer(parent); });
    controller->awakeFromNib();
    controller->setControlState(controlState);
    if (!status.isEmpty()) {
        controller->showStateLabelFieldWithText(status);
        // Drawn as it stands once its fade-in is over.
        if (QGraphicsEffect *fade = controller->statusTextField()->graphicsEffect())
            fade->setEnabled(false);
    }
    if (!warning.isEmpty())
        controller->setWarningNoticeText(warning);
    QMainWindow *window = controller->mainWindow();
    window->setWindowFlags(Qt::Widget);
    window->setFixedSize(640, 400);
    controllers().push_back(std::move(controller));
    return window;
}

// The preferences window as the menu first opens it, and on another pane.
QWidget *preferencesWindow(const QString &pane)
{
    static auto *kept = new std::vector<std::shared_ptr<PreferencesWindowController>>;
    auto controller = std::make_shared<PreferencesWindowController>();
    controller->setSelectedTabIdentifier(pane);
    QWidget *window = controller->window();
    window->setWindowFlags(Qt::Widget);
    window->setFixedSize(window->sizeHint());
    kept->push_back(std::move(controller));
    return window;
}

} // namespace

QWidget *windowPage()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(
        row({cell(QStringLiteral("no usable song"), mainWindow(AppController::kControlStateNoUsableSong, {}, {})),
             cell(QStringLiteral("ready, status line and warning"),
                  mainWindow(AppController::kControlStateReady, QStringLiteral("Audiomark Selection: All Marks"),
                             QStringLiteral("This song cannot be played: its file is missing.")))}));
    layout->addWidget(row({cell(QStringLiteral("preferences, first opened"), preferencesWindow(QString()))}));
    layout->addWidget(
        row({cell(QStringLiteral("preferences, durations"), preferencesWindow(QStringLiteral("durations")))}));
    return page;
}

} // namespace gallery

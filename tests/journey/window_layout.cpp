// Prints where the main window's controls lie at a given size, so that a
// journey clicks what a person would click, wherever the layout puts it:
// the same window the program builds, over a playback controller of its
// own, laid out (never shown on screen) on the display the journey uses.
//
// window_layout <width> <height> <objectName>...  prints "<name> <x> <y>" per
// control found (its centre in the window's coordinates).
#include "AppController.h"
#include "PlaybackControllerFixture.h"

#include <QApplication>
#include <QMainWindow>
#include <QTextStream>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return 2;
    playbacktest::BasicControllerFixture<playbacktest::RecordingController> world;
    (void)playbacktest::loadSong(world, 60, {});
    int status = 0;
    {
        auto controller = std::make_shared<AppController>();
        controller->setAudioPlaybackController(world.controller);
        pf::ui::setApplicationController(controller.get());
        controller->awakeFromNib();
        controller->setControlState(AppController::kControlStateReady);
        QMainWindow *window = controller->mainWindow();
        window->setAttribute(Qt::WA_DontShowOnScreen);
        window->resize(args[1].toInt(), args[2].toInt());
        window->show();
        QApplication::processEvents();
        QTextStream out(stdout);
        for (const QString &name : args.mid(3)) {
            QWidget *found = window->findChild<QWidget *>(name);
            if (!found || !found->isVisible()) {
                status = 1;
                continue;
            }
            const QPoint centre = found->mapTo(window, found->rect().center());
            out << name << ' ' << centre.x() << ' ' << centre.y() << '\n';
        }
        out.flush();
        pf::ui::setApplicationController(nullptr);
        delete window;
    }
    world.controller->teardown();
    return status;
}

// Prints where the main window's controls lie at a given size, so that a
// journey clicks what a person would click, wherever the layout puts it:
// the same window the program builds, over a playback controller of its
// own, laid out (never shown on screen) on the display the journey uses.
//
// window_layout <width> <height> <objectName>...  prints "<name> <x> <y>
// <left> <top>" per control found (its centre and its top-left corner in the
// window's coordinates). With --song-list the song list is shown; with
// --mode N the main area shows mode N.
#include "AppController.h"
#include "PlaybackControllerFixture.h"
#include "TestSupport.h"

#include <QApplication>
#include <QMainWindow>
#include <QTextStream>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QStringList args = app.arguments();
    // --song-list: the song list shown over the main area.
    const bool songList = args.removeAll(QStringLiteral("--song-list")) > 0;
    // --mode N: the main area in mode N.
    int mode = -1;
    if (const qsizetype at = args.indexOf(QStringLiteral("--mode")); at > 0 && at + 1 < args.size()) {
        mode = args[at + 1].toInt();
        args.remove(at, 2);
    }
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
        if (songList)
            controller->setShowTunesList(true);
        if (mode >= 0)
            controller->setAppMode(mode);
        QMainWindow *window = controller->mainWindow();
        window->setAttribute(Qt::WA_DontShowOnScreen);
        window->resize(args[1].toInt(), args[2].toInt());
        window->show();
        QApplication::processEvents();
        // Another mode slides in: its views are placed once the slide is over.
        if (mode >= 0)
            (void)pftest::spinUntil(
                [&] {
                    for (const QString &name : args.mid(3))
                        if (QWidget *found = window->findChild<QWidget *>(name); !found || !found->isVisible())
                            return false;
                    return true;
                },
                std::chrono::seconds(5));
        QTextStream out(stdout);
        for (const QString &name : args.mid(3)) {
            QWidget *found = window->findChild<QWidget *>(name);
            if (!found || !found->isVisible()) {
                status = 1;
                continue;
            }
            const QPoint centre = found->mapTo(window, found->rect().center());
            const QPoint topLeft = found->mapTo(window, QPoint(0, 0));
            out << name << ' ' << centre.x() << ' ' << centre.y() << ' ' << topLeft.x() << ' ' << topLeft.y() << '\n';
        }
        out.flush();
        pf::ui::setApplicationController(nullptr);
        delete window;
    }
    world.controller->teardown();
    return status;
}

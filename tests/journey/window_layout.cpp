// Prints where the main window's controls lie at a given size, so that a
// journey clicks what a person would click, wherever the layout puts it:
// the same window the program builds, over a playback controller of its
// own, laid out (never shown on screen) on the display the journey uses.
//
// window_layout <width> <height> <objectName>...  prints "<name> <x> <y>
// <left> <top>" per control found (its centre and its top-left corner in the
// window's coordinates). With --song-list the song list is shown; with
// --library-tab <identifier> also that page of the library browser.
#include "AppController.h"
#include "CVLMediaController.h"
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
    QString libraryTab;
    if (const qsizetype at = args.indexOf(QStringLiteral("--library-tab")); at > 0 && at + 1 < args.size()) {
        libraryTab = args.at(at + 1);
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
        QMainWindow *window = controller->mainWindow();
        window->setAttribute(Qt::WA_DontShowOnScreen);
        window->resize(args[1].toInt(), args[2].toInt());
        window->show();
        QApplication::processEvents();
        if (!libraryTab.isEmpty()) {
            // After the library opened and the outline made its own first
            // selection, which picks a page too.
            const auto library = controller->cvlMediaController();
            (void)pftest::spinUntil([&] { return !library || library->status() == CVLMediaController::StatusReady; });
            for (int round = 0; round < 5; ++round)
                QApplication::processEvents();
            controller->libraryBrowser()->setSelectedTabIdentifier(libraryTab);
            QApplication::processEvents();
        }
        QTextStream out(stdout);
        for (const QString &name : args.mid(3)) {
            // Each library page has controls of the same names: the shown one counts.
            QWidget *found = nullptr;
            for (QWidget *candidate : window->findChildren<QWidget *>(name))
                if (!found && candidate->isVisible())
                    found = candidate;
            if (!found) {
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

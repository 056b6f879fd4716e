// Prints where the main window's controls lie at a given size, so that a
// journey clicks what a person would click, wherever the layout puts it:
// the same window the program builds, over a playback controller of its
// own, laid out (never shown on screen) on the display the journey uses.
//
// window_layout <width> <height> <objectName>...  prints "<name> <x> <y>
// <left> <top>" per control found (its centre and its top-left corner in the
// window's coordinates). With --song-list the song list is shown. With
// --side-bar both side-bar panes show over a song with marks at 5, 10 and 20 s,
// the pointer over the first row; "marksRow<N>" names row N of the marks list.
// With --prefs-marks the names are looked up in the preferences window (sized
// 700x560) on its Audiomarks pane; "labelRow<N>" names row N of the label list.
#include "AppController.h"
#include "CVLAudioMarkLabel.h"
#include "CVLConfigData.h"
#include "DozUduzoAndMarksSideBarViewController.h"
#include "MacMarksTableViewController.h"
#include "PlaybackControllerFixture.h"
#include "PreferencesWindowController.h"

#include <QApplication>
#include <QMainWindow>
#include <QTextStream>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QStringList args = app.arguments();
    // --song-list: the song list shown over the main area.
    const bool songList = args.removeAll(QStringLiteral("--song-list")) > 0;
    const bool sideBar = args.removeAll(QStringLiteral("--side-bar")) > 0;
    const bool prefsMarks = args.removeAll(QStringLiteral("--prefs-marks")) > 0;
    if (args.size() < 4)
        return 2;
    playbacktest::BasicControllerFixture<playbacktest::RecordingController> world;
    // The song is the tool's own: what it holds only places the rows.
    (void)playbacktest::loadSong(
        world, 60, sideBar ? QList<playbacktest::MarkSpec>{{5}, {10}, {20}} : QList<playbacktest::MarkSpec>{});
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
        const auto table = controller->tunesAndMarksSideBarViewController()->marksTableViewController();
        if (sideBar) {
            controller->tunesAndMarksSideBarViewController()->setUpNextVisible(true, false);
            controller->tunesAndMarksSideBarViewController()->setMarksVisible(true, false);
            for (int round = 0; round < 20; ++round)
                QApplication::processEvents();
            static_cast<MacMarksTableViewHost &>(*table).tableViewPointerOverRow(0);
            QApplication::processEvents();
        }
        QWidget *searched = window;
        if (prefsMarks) {
            // Rows to place: the program lists its presets, the tool some of its own.
            for (const char *name : {"Intro", "Verse", "Pre-Chorus", "Chorus", "Bridge"}) {
                const auto preset = CVLAudioMarkLabel::createInContext(world.store.context, QString::fromLatin1(name));
                if (!preset || !world.config->addAudioMarkLabelsObject(preset).ok())
                    return 3;
            }
            const auto prefs = controller->prefsWindowController();
            prefs->showWindow();
            prefs->setSelectedTabIdentifier(QStringLiteral("audiomarks"));
            searched = prefs->window();
            searched->setAttribute(Qt::WA_DontShowOnScreen);
            searched->resize(700, 560);
            for (int round = 0; round < 20; ++round)
                QApplication::processEvents();
        }
        QTextStream out(stdout);
        const auto rowAt = [&](const QString &name, const QString &prefix, QAbstractItemView *view) -> bool {
            if (!name.startsWith(prefix) || !view)
                return false;
            const QRect rect = view->visualRect(view->model()->index(name.mid(prefix.size()).toInt(), 0));
            const QPoint centre = view->viewport()->mapTo(searched, rect.center());
            const QPoint topLeft = view->viewport()->mapTo(searched, rect.topLeft());
            out << name << ' ' << centre.x() << ' ' << centre.y() << ' ' << topLeft.x() << ' ' << topLeft.y() << '\n';
            return rect.isValid();
        };
        for (const QString &name : args.mid(3)) {
            if (rowAt(name, QStringLiteral("marksRow"), table->marksTableView()) ||
                rowAt(name, QStringLiteral("labelRow"),
                      searched->findChild<QAbstractItemView *>(QStringLiteral("audioMarkLabelTable"))))
                continue;
            QWidget *found = searched->findChild<QWidget *>(name);
            if (!found || !found->isVisible()) {
                status = 1;
                continue;
            }
            const QPoint centre = found->mapTo(searched, found->rect().center());
            const QPoint topLeft = found->mapTo(searched, QPoint(0, 0));
            out << name << ' ' << centre.x() << ' ' << centre.y() << ' ' << topLeft.x() << ' ' << topLeft.y() << '\n';
        }
        out.flush();
        pf::ui::setApplicationController(nullptr);
        delete window;
    }
    world.controller->teardown();
    return status;
}

// Prints where the main window's controls lie at a given size, so that a
// journey clicks what a person would click, wherever the layout puts it:
// the same window the program builds, over a playback controller of its
// own, laid out (never shown on screen) on the display the journey uses.
//
// window_layout <width> <height> <objectName>...  prints "<name> <x> <y>
// <left> <top>" per control found (its centre and its top-left corner in the
// window's coordinates). With --song-list the song list is shown; with
// --app-mode <n> the main area shows that mode. A name "graph:<Hz>:<dB>"
// prints the equalizer graph's point of that frequency and gain; with
// --eq-band <Hz>:<dB> the music equalizer has that Parametric band, selected.
// With --presets the names are looked up in the equalizer presets window at
// that size instead (in its coordinates). A name found more than once is the
// one shown. With --side-bar both side-bar panes show over a song with marks
// at 5, 10 and 20 s, the pointer over the first row; "marksRow<N>" names row N
// of the marks list. With --prefs-marks the names are looked up in the
// preferences window (sized 700x560) on its Audiomarks pane; "labelRow<N>"
// names row N of the label list. With --library-tab <identifier> the library
// browser shows that page. With --locator the names are looked up in the
// song locator sheet, and with --selector in the music-library song selector
// (its browser on the --library-tab page), each sized as given, in its own
// coordinates; "suggestedRow<N>" names row N of the locator's suggestions.
#include "AppController.h"
#include "CVLAudioMarkLabel.h"
#include "CVLConfigData.h"
#include "CVLEqualizerControlManager.h"
#include "CVLITunesMediaSelectorWindowController.h"
#include "CVLMacEqualizerGraph.h"
#include "CVLMediaController.h"
#include "CVLSongLocatorWindowController.h"
#include "DozUduzoAndMarksSideBarViewController.h"
#include "EqualizerController.h"
#include "MacEqualizerChoiceModeChild.h"
#include "MacEqualizerPresetsWindowController.h"
#include "MacMarksTableViewController.h"
#include "PlaybackControllerFixture.h"
#include "PreferencesWindowController.h"
#include "TestSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QMainWindow>
#include <QTableView>
#include <QTextStream>
#include <QThread>

#include <algorithm>

namespace windowlayout {

// A mode's view or the song list moves in over 0.2 s, and a page of the
// library browser shown just now moves the list in again: the views named
// (and `also`) are read where they come to rest, which is where the program
// shows them. Read early, a row lies some 30 pixels off.
void waitUntilAtRest(QWidget *top, const QStringList &names, QWidget *also)
{
    const auto places = [&] {
        QList<QPoint> out;
        for (QWidget *view : top->findChildren<QWidget *>())
            if (view->isVisible() && (names.contains(view->objectName()) || view == also))
                out.append(view->mapTo(top, QPoint(0, 0)));
        return out;
    };
    QList<QPoint> last = places();
    QElapsedTimer clock;
    clock.start();
    int still = 0;
    while (still < 10 && clock.elapsed() < 5000) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
        const QList<QPoint> now = places();
        still = now == last ? still + 1 : 0;
        last = now;
    }
}

// Whether each view named (graphs aside) is shown somewhere in `top`: each
// library page has controls of the same names, and the shown one counts.
bool namedViewsShown(QWidget *top, const QStringList &names)
{
    for (const QString &name : names) {
        if (name.startsWith(QLatin1String("graph:")))
            continue;
        const auto candidates = top->findChildren<QWidget *>(name);
        if (std::none_of(candidates.begin(), candidates.end(), [](QWidget *w) { return w->isVisible(); }))
            return false;
    }
    return true;
}

// "<prefix><N>": the middle of row N (from 0) of a table whose rows the tool
// may not have (its library is empty), placed as the table places its rows.
bool printTableRow(QTextStream &out, const QString &name, const QString &prefix, QTableView *table, QWidget *top)
{
    if (!name.startsWith(prefix) || !table)
        return false;
    const int height = table->verticalHeader()->defaultSectionSize();
    const int row = name.mid(prefix.size()).toInt();
    const QPoint topLeft = table->viewport()->mapTo(top, QPoint(0, row * height));
    const QPoint centre = topLeft + QPoint(table->viewport()->width() / 4, height / 2);
    out << name << ' ' << centre.x() << ' ' << centre.y() << ' ' << topLeft.x() << ' ' << topLeft.y() << '\n';
    return true;
}

enum class Sheet { None, Locator, Selector };

// The relinking sheet asked for, made over the program's library and shown
// (off screen) at the size given; none for Sheet::None.
std::shared_ptr<pf::ui::WindowController> makeSheet(Sheet which, AppController &controller,
                                                    const std::shared_ptr<CVLMediaItemLocalData> &song,
                                                    const QString &libraryTab, QSize size)
{
    std::shared_ptr<pf::ui::WindowController> sheet;
    const auto library = controller.cvlMediaController();
    if (which == Sheet::Locator) {
        sheet = std::make_shared<CVLSongLocatorWindowController>(library, song);
    } else if (which == Sheet::Selector) {
        auto selector = std::make_shared<CVLITunesMediaSelectorWindowController>(library);
        if (!libraryTab.isEmpty())
            selector->iTunesMediaSelectorContainerViewController()
                ->dozUduzoOutlineViewController()
                ->setSelectedTabIdentifier(libraryTab);
        sheet = selector;
    }
    if (!sheet || !sheet->window())
        return nullptr;
    sheet->window()->setAttribute(Qt::WA_DontShowOnScreen);
    sheet->window()->resize(size);
    sheet->window()->show();
    for (int round = 0; round < 20; ++round)
        QApplication::processEvents();
    return sheet;
}

} // namespace windowlayout

namespace windowlayout {

// What the journey asked for besides the size and the names to place.
struct Options {
    bool songList = false; // the song list shown over the main area
    bool sideBar = false;
    bool prefsMarks = false;
    bool presets = false;
    QString libraryTab;
    int appMode = -1;
    Sheet sheetKind = Sheet::None;
    QStringList eqBand;
};

// Takes the options out of args, leaving the size and the names.
Options takeOptions(QStringList &args)
{
    Options o;
    o.songList = args.removeAll(QStringLiteral("--song-list")) > 0;
    o.sideBar = args.removeAll(QStringLiteral("--side-bar")) > 0;
    o.prefsMarks = args.removeAll(QStringLiteral("--prefs-marks")) > 0;
    if (const qsizetype at = args.indexOf(QStringLiteral("--library-tab")); at > 0 && at + 1 < args.size()) {
        o.libraryTab = args.at(at + 1);
        args.remove(at, 2);
    }
    if (const qsizetype i = args.indexOf(QStringLiteral("--app-mode")); i > 0 && i + 1 < args.size()) {
        o.appMode = args[i + 1].toInt();
        args.remove(i, 2);
    }
    o.presets = args.removeAll(QStringLiteral("--presets")) > 0;
    if (args.removeAll(QStringLiteral("--locator")) > 0)
        o.sheetKind = Sheet::Locator;
    if (args.removeAll(QStringLiteral("--selector")) > 0)
        o.sheetKind = Sheet::Selector;
    if (const qsizetype i = args.indexOf(QStringLiteral("--eq-band")); i > 0 && i + 1 < args.size()) {
        o.eqBand = args[i + 1].split(QLatin1Char(':'));
        args.remove(i, 2);
    }
    return o;
}

} // namespace windowlayout

namespace windowlayout {

// Row N of a table named by a prefix ("marksRow3"): its centre and top left.
bool printRow(QTextStream &out, const QString &name, const QString &prefix, QAbstractItemView *view, QWidget *searched)
{
    if (!name.startsWith(prefix) || !view)
        return false;
    const QRect rect = view->visualRect(view->model()->index(name.mid(prefix.size()).toInt(), 0));
    const QPoint centre = view->viewport()->mapTo(searched, rect.center());
    const QPoint topLeft = view->viewport()->mapTo(searched, rect.topLeft());
    out << name << ' ' << centre.x() << ' ' << centre.y() << ' ' << topLeft.x() << ' ' << topLeft.y() << '\n';
    return rect.isValid();
}

// What the places are printed from.
struct Places {
    QWidget *searched;
    QWidget *window;
    QAbstractItemView *marksTable;
    CVLMacEqualizerGraph *graph; // the shown one, or none
    bool presets;
    std::shared_ptr<AudioPlaybackController> playback;
    QSize size;
};

// Prints each name's centre and top left; 1 when one could not be placed.
int printPlaces(QTextStream &out, const Places &p, const QStringList &names)
{
    int status = 0;
    for (const QString &name : names) {
        if (printTableRow(out, name, QStringLiteral("suggestedRow"),
                          p.searched->findChild<QTableView *>(QStringLiteral("recommendedSongsTable")), p.searched) ||
            printRow(out, name, QStringLiteral("marksRow"), p.marksTable, p.searched) ||
            printRow(out, name, QStringLiteral("labelRow"),
                     p.searched->findChild<QAbstractItemView *>(QStringLiteral("audioMarkLabelTable")), p.searched))
            continue;
        if (name.startsWith(QLatin1String("graph:"))) {
            const QStringList parts = name.split(QLatin1Char(':'));
            if (parts.size() != 3 || !p.graph) {
                status = 1;
                continue;
            }
            const CVLEqualizerGraphHelper &helper = p.graph->helper();
            const QPoint point = p.graph->mapTo(p.window, QPointF(helper.pointForFrequency(parts[1].toDouble()),
                                                                  helper.pointForGain(parts[2].toDouble()))
                                                              .toPoint());
            out << name << ' ' << point.x() << ' ' << point.y() << ' ' << point.x() << ' ' << point.y() << '\n';
            continue;
        }
        QWidget *top = p.searched;
        if (p.presets) {
            auto &presetsWindow = *MacEqualizerPresetsWindowController::sharedEqPresetsWindowController();
            presetsWindow.presetsChooserVC().setEqualizerController(p.playback->mediaEqController());
            top = presetsWindow.window();
            if (!top->isVisible()) {
                top->setAttribute(Qt::WA_DontShowOnScreen);
                top->resize(p.size);
                top->show();
                QApplication::processEvents();
            }
        }
        // Each library page has controls of the same names: the shown one counts.
        QWidget *found = nullptr;
        for (QWidget *candidate : top->findChildren<QWidget *>(name))
            if (candidate->isVisible()) {
                found = candidate;
                break;
            }
        if (!found) {
            status = 1;
            continue;
        }
        const QPoint centre = found->mapTo(top, found->rect().center());
        const QPoint topLeft = found->mapTo(top, QPoint(0, 0));
        out << name << ' ' << centre.x() << ' ' << centre.y() << ' ' << topLeft.x() << ' ' << topLeft.y() << '\n';
    }
    return status;
}

} // namespace windowlayout

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QStringList args = app.arguments();
    const windowlayout::Options options = windowlayout::takeOptions(args);
    // Named copies: lambdas below capture them, which a structured binding would not allow everywhere.
    const bool songList = options.songList, sideBar = options.sideBar, prefsMarks = options.prefsMarks,
               presets = options.presets;
    const QString libraryTab = options.libraryTab;
    const int appMode = options.appMode;
    const auto sheetKind = options.sheetKind;
    const QStringList eqBand = options.eqBand;
    if (args.size() < 4)
        return 2;
    playbacktest::BasicControllerFixture<playbacktest::RecordingController> world;
    // The song is the tool's own: what it holds only places the rows.
    const auto song = playbacktest::loadSong(
        world, 60, sideBar ? QList<playbacktest::MarkSpec>{{5}, {10}, {20}} : QList<playbacktest::MarkSpec>{});
    int status = 0;
    {
        auto controller = std::make_shared<AppController>();
        controller->setAudioPlaybackController(world.controller);
        const std::shared_ptr<AudioPlaybackController> playback = world.controller;
        const std::weak_ptr<AudioPlaybackController> weakPlayback = playback;
        MacEqualizerChoiceModeChild::installProvider([weakPlayback] { return weakPlayback.lock(); }, {}, {});
        pf::ui::setApplicationController(controller.get());
        controller->awakeFromNib();
        controller->setControlState(AppController::kControlStateReady);
        if (songList)
            controller->setShowTunesList(true);
        if (appMode >= 0)
            controller->setAppMode(appMode);
        QMainWindow *window = controller->mainWindow();
        window->setAttribute(Qt::WA_DontShowOnScreen);
        window->resize(args[1].toInt(), args[2].toInt());
        window->show();
        QApplication::processEvents();
        if (!libraryTab.isEmpty()) {
            // After the library opened and the outline made its own first
            // selection, which picks a page too.
            const auto library = controller->cvlMediaController();
            // A library that never gets ready still lays out: the journey then
            // fails on what it finds, which says more than a tool that stops.
            (void)pftest::spinUntil([&] { return !library || library->status() == CVLMediaController::StatusReady; });
            // The outline's own first selection can come late on a busy
            // machine and pick another page: the page is asked for again
            // until its views have shown for a whole second (those still
            // hidden after 15 s are printed as they are, for the journey to
            // judge).
            const auto browser = controller->libraryBrowser();
            QElapsedTimer shownFor;
            (void)pftest::spinUntil(
                [&] {
                    if (browser->selectedTabIdentifier() != libraryTab)
                        browser->setSelectedTabIdentifier(libraryTab);
                    if (!windowlayout::namedViewsShown(window, args.mid(3)))
                        shownFor.invalidate();
                    else if (!shownFor.isValid())
                        shownFor.start();
                    return shownFor.isValid() && shownFor.elapsed() >= 1000;
                },
                std::chrono::seconds(15));
        }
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
        const auto sheet =
            windowlayout::makeSheet(sheetKind, *controller, song, libraryTab, QSize(args[1].toInt(), args[2].toInt()));
        if (sheet)
            searched = sheet->window();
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
        QApplication::processEvents();
        // Another mode slides in: its views are placed once the slide is over.
        // Views still hidden after 5 s are printed as they are, for the journey to judge.
        if (appMode >= 0 && !presets)
            (void)pftest::spinUntil([&] { return windowlayout::namedViewsShown(window, args.mid(3)); },
                                    std::chrono::seconds(5));
        const auto graphs = window->findChildren<CVLMacEqualizerGraph *>();
        const auto shown = std::find_if(graphs.begin(), graphs.end(), [](auto *g) { return g->isVisible(); });
        windowlayout::waitUntilAtRest(searched, args.mid(3), shown != graphs.end() ? *shown : nullptr);
        if (eqBand.size() == 2 && shown != graphs.end()) {
            playback->mediaEqController()->equalizerFilterAdd(0, eqBand[0].toDouble(), eqBand[1].toDouble());
            for (int i = 0; i < 10; ++i)
                QApplication::processEvents();
            CVLEqualizerControlManager *manager = (*shown)->controlManager();
            manager->setSelectedControl(manager->equalizerControls().value(0));
            for (int i = 0; i < 10; ++i)
                QApplication::processEvents();
        }
        status = windowlayout::printPlaces(out,
                                           {searched, window, table->marksTableView(),
                                            shown != graphs.end() ? *shown : nullptr, presets, playback,
                                            QSize(args[1].toInt(), args[2].toInt())},
                                           args.mid(3));
        out.flush();
        pf::ui::setApplicationController(nullptr);
        if (const auto made = MacEqualizerPresetsWindowController::existingSharedEqPresetsWindowController())
            made->presetsChooserVC().setEqualizerController(nullptr);
        delete window;
    }
    world.controller->teardown();
    return status;
}

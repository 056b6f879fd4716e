// The side bar in its four layouts; the marks list with the Segue row, each
// mark type, notes, a note being edited, a secondary selection and the Segue
// pane open; and the label list of the marks preferences. Each stands on a
// playback controller and a store of its own.
#include "Gallery.h"

#include "CVLAudioMarkLabel.h"
#include "CVLAudioMarkProxy.h"
#include "DozUduzoAndMarksSideBarViewController.h"
#include "MacAudioMarkPresetListEditorViewController.h"
#include "MacMarksTableViewController.h"
#include "MacUpNextQueueViewController.h"
#include "PlaybackControllerFixture.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <memory>
#include <tuple>
#include <vector>

namespace gallery {
namespace {
namespace markslistpage {

using playbacktest::StandInPlayerController;

// The ground for each side bar and list on this page. The order of the members matters: the store
// comes first, the configuration is made from it and the controller from the configuration. The
// marks and the song are filled by world().
struct World {
    recordtest::Store store;
    std::shared_ptr<CVLConfigData> config = playbacktest::configurationWithDefaults(store);
    std::shared_ptr<StandInPlayerController> controller = StandInPlayerController::make(config);
    std::shared_ptr<CVLPlaybackParams> newSet() { return CVLPlaybackParams::createInContext(store.context); }
    QList<std::shared_ptr<CVLAudioMark>> marks;
    std::shared_ptr<CVLMediaItemLocalData> song;
};

struct Kept {
    std::unique_ptr<World> world;
    // Side bars and editors are kept here under one erased type, since the page itself holds only
    // their widgets.
    std::vector<std::shared_ptr<void>> held;
};
Kept &kept()
{
    static auto *k = new Kept;
    return *k;
}

void settle()
{
    // Several rounds, because handling one event can queue another; a fixed number, so that the
    // call ends even if something keeps posting.
    for (int round = 0; round < 12; ++round)
        QCoreApplication::processEvents();
}

// A Position "Intro" at 5 s with a note, a Loop "Chorus" 20–25 s changing
// tempo and pitch, a Skip at 40 s, a Position with a long note at 60 s, on a
// song with Segue on.
World &world()
{
    Kept &k = kept();
    // Everything below runs once. All side bars and lists share this one controller, and with it
    // the marks and their rows.
    if (!k.world) {
        k.world = std::make_unique<World>();
        World &w = *k.world;
        w.song = playbacktest::loadSong(w, 200, {{5}, {20, 1, 25}, {40, 3}, {60}}, &w.marks);
        // The fixture's own values: one that were refused would show in the picture.
        GALLERY_REQUIRE(w.marks[0]->setValueForKey(QStringLiteral("label"), QStringLiteral("Intro")));
        GALLERY_REQUIRE(w.marks[0]->setValueForKey(QStringLiteral("shortLabel"), QStringLiteral("I")));
        GALLERY_REQUIRE(
            w.marks[0]->setValueForKey(QStringLiteral("textNote"), QStringLiteral("Count in, then softly.")));
        GALLERY_REQUIRE(w.marks[1]->setValueForKey(QStringLiteral("label"), QStringLiteral("Chorus")));
        // Both flags together make 3, for the tempo and pitch changes named above. The cast gives
        // the value a definite 64-bit integer type.
        GALLERY_REQUIRE(w.marks[1]->setValueForKey(QStringLiteral("changeFlags"), qint64(1 | 2)));
        // The mark at 60 s gets no label, only a note long enough to need more than one line in
        // the narrow pane.
        GALLERY_REQUIRE(w.marks[3]->setValueForKey(
            QStringLiteral("textNote"),
            QStringLiteral("The bridge: keep the left hand light, breathe before the last bar, and watch the "
                           "tempo change that Segue brings in.")));
        // Presets for the label list, added to the configuration and not to the song. The "&" in
        // the last one is a character many Qt widgets take as a shortcut marker, so a label drawn
        // without care would lose it.
        for (const auto &[label, shortLabel, colour] :
             {std::tuple{"Intro", "I", "blue"}, std::tuple{"Verse", "V", "green"}, std::tuple{"Chorus", "C", "orange"},
              std::tuple{"Bridge & Solo", "B", ""}}) {
            auto preset = CVLAudioMarkLabel::createInContext(w.store.context, QString::fromUtf8(label));
            preset->setShortLabel(QString::fromUtf8(shortLabel));
            preset->setColorName(QString::fromUtf8(colour));
            GALLERY_REQUIRE(w.config->addAudioMarkLabelsObject(preset));
        }
        const auto set = w.newSet();
        GALLERY_REQUIRE(w.song->setSegueParams(set));
        // The controller works with the very set stored on the song, and has it before Segue goes
        // on.
        w.controller->setSeguePlaybackParams(set);
        w.controller->doSetSegue(true);
    }
    settle();
    return *k.world;
}

std::shared_ptr<DozUduzoAndMarksSideBarViewController> makeSideBar()
{
    using Side = DozUduzoAndMarksSideBarViewController;
    const auto playback = world().controller;
    auto side = std::make_shared<Side>(playback);
    // Set before the up-next pane is first asked for. The side bar knows the queue only through
    // what the factory returns: the controller, a function that shows the playlist summary and one
    // that hands out its table. Both functions hold the queue by shared pointer, so it lives as
    // long as either of them does.
    side->setUpNextQueueFactory([playback] {
        auto queue = std::make_shared<MacUpNextQueueViewController>(playback);
        return Side::UpNextPane{queue, [queue](bool show) { queue->setShowPlaylistSummary(show); },
                                [queue]() -> QAbstractItemView * { return queue->tableView(); }};
    });
    kept().held.push_back(side);
    return side;
}

// One layout of the two panes, each shown or hidden without animation so that the picture has the
// final widths.
QWidget *sideBar(bool upNext, bool marks, const QString &text)
{
    const auto side = makeSideBar();
    auto *frame = new QWidget;
    auto *line = new QHBoxLayout(frame);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(side->view());
    // Takes up the width the side bar leaves free and keeps it at the left edge.
    line->addStretch(1);
    side->setUpNextVisible(upNext, false);
    side->setMarksVisible(marks, false);
    // As wide as both panes together plus 2 points, whichever are shown, so that the four layouts
    // can be compared at one size.
    frame->setFixedSize(int(DozUduzoAndMarksSideBarViewController::kUpNextPaneWidth +
                            DozUduzoAndMarksSideBarViewController::kMarksPaneWidth + 2),
                        260);
    settle();
    return cell(text, frame);
}

// The marks pane on its own, with the rows in the states the caption names.
QWidget *marksList(bool noteEditing, bool secondary, const QString &text)
{
    const auto side = makeSideBar();
    // The list is taken out of a complete side bar, so it has the wiring it gets there. Only its
    // view goes into the cell; makeSideBar() has already kept the side bar itself.
    const auto table = side->marksTableViewController();
    QWidget *view = table->view();
    view->setFixedSize(int(DozUduzoAndMarksSideBarViewController::kMarksPaneWidth), 560);
    table->setShowSegueEditor(true, false);
    // Lets the list fill and the Segue pane open before rows are picked out by number.
    settle();
    const auto rows = world().controller->sortedAudioMarkProxyArray();
    // Row 0 is the Segue row, so rows[1] is "Intro" at 5 s, which already has a note.
    if (noteEditing && rows.size() > 1)
        table->setNoteEditingMarkProxy(rows[1]);
    if (secondary && rows.size() > 3) {
        CVLAudioMarkProxy::SecondarySelection selection;
        // rows[3] is the Skip at 40 s. The selection carries that row's own mark, which makes it
        // the row selected.
        selection.select = rows[3]->audioMark();
        rows[3]->setupSecondarySelection(selection);
    }
    // The ordinary selection is on row 2, the Loop "Chorus", apart from both the edited and the
    // secondarily selected row.
    table->selectRows({2});
    settle();
    return cell(text, view);
}

QWidget *labelList()
{
    // Goes through world() so that the presets are in the configuration before the editor reads
    // it.
    auto editor = std::make_shared<MacAudioMarkPresetListEditorViewController>(world().config, nullptr);
    kept().held.push_back(editor);
    QWidget *view = editor->view();
    view->setFixedSize(420, 220);
    editor->tableView()->selectRow(1);
    settle();
    return cell(QStringLiteral("the label list of the marks preferences"), view);
}

} // namespace markslistpage
} // namespace

// Builds the page row by row. The first sideBar() call also creates the shared world, and the
// entries in each braced list are made from left to right.
QWidget *marksListPage()
{
    using namespace markslistpage;
    auto *page = new QWidget;
    auto *grid = new QVBoxLayout(page);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(8);
    grid->addWidget(row({sideBar(false, false, QStringLiteral("side bar: nothing shown")),
                         sideBar(true, false, QStringLiteral("the up-next queue"))}));
    grid->addWidget(
        row({sideBar(false, true, QStringLiteral("the marks list")), sideBar(true, true, QStringLiteral("both"))}));
    // The first list shows the rows at rest, the second the same rows with both special states on
    // at once.
    grid->addWidget(
        row({marksList(false, false, QStringLiteral("Segue row, each type, notes, Segue pane open")),
             marksList(true, true, QStringLiteral("a note being edited, a secondary selection")), labelList()}));
    return page;
}

} // namespace gallery

// Editing marks: the type menu over a mark of each stored type, the waveform
// handles of a Position, Skip and Loop mark (both ends) at the overview's
// 9 points and the zoomed view's 45, the time-entry sheet of each command
// over a 200 s song looping 10 to 14 s, and the alert for a time it cannot
// read. Each stands on a playback controller and a store of its own.
#include "Gallery.h"

#include "AlertPresenter.h"
#include "MacAudioMarkLineSliderCell.h"
#include "MacMarksTypeMenu.h"
#include "PlaybackControllerFixture.h"
#include "ValueEntrySheets.h"

#include <QAction>
#include <QCoreApplication>
#include <QDialog>
#include <QGridLayout>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include <memory>
#include <vector>

namespace gallery {
namespace {
namespace markspage {

using playbacktest::StandInPlayerController;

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
    std::vector<std::shared_ptr<void>> held;
};
Kept &kept()
{
    static auto *k = new Kept;
    return *k;
}

// One song for both sides: Position "Verse" at 5 s, a Loop from 20 to 25 s
// labelled "C", a Skip mark at 40 s, a mark of type 0 and one stored as 4.
World &marksWorld()
{
    Kept &k = kept();
    if (!k.world) {
        k.world = std::make_unique<World>();
        World &w = *k.world;
        w.song =
            playbacktest::loadSong(w, 200, {{5}, {20, 1, 25}, {40, 3}, {60}, {80}}, &w.marks,
                                   [](CVLMediaItemLocalData &s) { CVLMediaItemLocalData_Loop::setLoopA(s, 10, 14); });
        GALLERY_REQUIRE(w.marks[0]->setValueForKey(QStringLiteral("shortLabel"), QStringLiteral("V")));
        GALLERY_REQUIRE(w.marks[1]->setValueForKey(QStringLiteral("shortLabel"), QStringLiteral("C")));
        GALLERY_REQUIRE(w.marks[3]->setValueForKey(QStringLiteral("audioMarkType"), qint64(0)));
        GALLERY_REQUIRE(w.marks[4]->setValueForKey(QStringLiteral("audioMarkType"), qint64(4)));
    }
    // The song's load finishes on the queue; the playhead is set after it.
    for (int round = 0; round < 8; ++round)
        QCoreApplication::processEvents();
    k.world->controller->heardAt(62.5);
    return *k.world;
}

QWidget *typeMenu(const std::shared_ptr<CVLAudioMark> &mark, const QString &text)
{
    auto *menu = new MacMarksTypeMenu;
    menu->setAudioMark(mark);
    menu->update();
    menu->setWindowFlags(Qt::Widget);
    menu->setFixedSize(menu->sizeHint());
    return cell(text, menu);
}

// A handle over its line as the waveform's overlay draws it: the anchor on
// the line, the handle at the top.
QWidget *handle(const std::shared_ptr<CVLAudioMark> &mark, bool loopMarkB, double width, const QString &text)
{
    auto cell = std::make_shared<MacAudioMarkLineSliderCell>();
    cell->setLoopMarkB(loopMarkB);
    cell->setHandleSize({width, width > 9 ? 30.0 : 12.0});
    cell->setAudioMark(mark);
    kept().held.push_back(cell);
    const double lineX = 55;
    const QPointF anchor = PractyxLineSliderDrawing::handlePositionForType(cell->handleType());
    const QRectF handleRect(lineX - anchor.x() * width, 2, width, cell->handleSize().height());
    (void)cell->setHandleRectAndLineRect(handleRect, {lineX - 0.5, 2, 1, 56}); // lays it out: nothing is drawn yet
    auto *box =
        new PaintedBox(QSize(110, 60), [cell](QPainter &painter, const QRectF &) { cell->drawSlider(painter); });
    return gallery::cell(text, box);
}

QWidget *sheet(int type)
{
    auto controller = std::make_shared<JumpToPositionWindowController>(marksWorld().controller);
    controller->setWindowControllerType(type);
    QWidget *window = controller->window();
    window->setWindowFlags(Qt::Widget);
    kept().held.push_back(controller);
    return cell(JumpToPositionWindowController::labelForType(type), window);
}

// The alert the sheet raises for "zz", caught on its way to the screen.
QWidget *invalidTimeAlert()
{
    auto presenter = std::make_shared<pf::ScriptedAlertPresenter>();
    const auto previous = pf::AlertPresenter::install(presenter);
    auto controller = std::make_shared<JumpToPositionWindowController>(marksWorld().controller);
    controller->setWindowControllerType(JumpToPositionWindowController::JumpToTime);
    controller->loadWindowIfNeeded();
    controller->field()->setText(QStringLiteral("zz"));
    controller->doneButtonPressed();
    pf::AlertPresenter::install(previous);
    if (presenter->shown().empty())
        return caption(QStringLiteral("(no alert was raised)"));
    pf::AlertRequest request = presenter->shown().back().request;
    request.window = nullptr;
    GALLERY_REQUIRE(presenter->press(1));
    QDialog *dialog = pf::MessageBoxAlertPresenter::buildAlertDialog(request, {}, nullptr);
    dialog->setWindowFlags(Qt::Widget);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    return cell(QStringLiteral("\"zz\" typed, then Done"), dialog);
}

} // namespace markspage
} // namespace

QWidget *marksPage()
{
    using markspage::handle;
    using markspage::invalidTimeAlert;
    using markspage::sheet;
    using markspage::typeMenu;
    markspage::World &w = markspage::marksWorld();
    auto *page = new QWidget;
    auto *grid = new QVBoxLayout(page);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(8);
    grid->addWidget(caption(QStringLiteral("the type menu of a mark stored as")));
    grid->addWidget(
        row({typeMenu(w.marks[3], QStringLiteral("0 (none checked)")),
             typeMenu(w.marks[1], QStringLiteral("1 Loop (none checked)")),
             typeMenu(w.marks[0], QStringLiteral("2 Position")), typeMenu(w.marks[2], QStringLiteral("3 Skip")),
             typeMenu(w.marks[4], QStringLiteral("4 (none checked)"))}));
    for (const double width : {9.0, 45.0})
        grid->addWidget(row({handle(w.marks[0], false, width, QStringLiteral("3 Position \"V\", %1 pt").arg(width)),
                             handle(w.marks[2], false, width, QStringLiteral("4 Skip, %1 pt").arg(width)),
                             handle(w.marks[1], false, width, QStringLiteral("5 Loop start \"C\", %1 pt").arg(width)),
                             handle(w.marks[1], true, width, QStringLiteral("6 Loop end \"C\", %1 pt").arg(width))}));
    grid->addWidget(row({sheet(0), sheet(1), sheet(2)}));
    grid->addWidget(row({sheet(3), sheet(4), invalidTimeAlert()}));
    return page;
}

} // namespace gallery

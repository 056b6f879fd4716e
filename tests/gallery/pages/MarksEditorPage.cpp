// The marks editor window on a Loop, a Position and a Skip mark and on the
// Segue row, and the marks row cell collapsed, editing its note, with the
// label's combo box, carrying the secondary selection and as the Segue row.
// Each stands on a playback controller and a store of its own.
#include "Gallery.h"

#include "CVLAudioMarkProxy.h"
#include "MacMarksEditorWindowController.h"
#include "MacMarksSwitcherViewController.h"
#include "MacMarksTableCellView.h"
#include "PlaybackControllerFixture.h"

#include <QCoreApplication>
#include <QVBoxLayout>

#include <memory>
#include <vector>

namespace gallery {
namespace {
namespace markseditorpage {

using playbacktest::StandInPlayerController;

// What the window and the row cells stand on. The members are initialised in the order they are
// written: the configuration is read from the store and the controller is made over the
// configuration, so a member moved above the one it uses would be built from something not yet
// there. The marks and the song start out empty and are filled by editorWorld().
struct World {
    recordtest::Store store;
    std::shared_ptr<CVLConfigData> config = playbacktest::configurationWithDefaults(store);
    std::shared_ptr<StandInPlayerController> controller = StandInPlayerController::make(config);
    // Makes a parameter set in the store's own context, the one the configuration also comes from.
    std::shared_ptr<CVLPlaybackParams> newSet() { return CVLPlaybackParams::createInContext(store.context); }
    QList<std::shared_ptr<CVLAudioMark>> marks;
    std::shared_ptr<CVLMediaItemLocalData> song;
};

// The least a row cell can have for a table: it remembers which mark's note is being edited and
// nothing more. Changes of row height are ignored, because rowCell() gives its cell a fixed
// height.
struct Table : MacMarksTableViewProtocol {
    std::shared_ptr<CVLAudioMarkProxy> noteEditing;
    std::shared_ptr<CVLAudioMarkProxy> noteEditingMarkProxy() const override { return noteEditing; }
    void setNoteEditingMarkProxy(const std::shared_ptr<CVLAudioMarkProxy> &p) override { noteEditing = p; }
    void tableViewRowHeightChangeForAudioMarkProxy(const std::shared_ptr<CVLAudioMarkProxy> &) override {}
};

struct Kept {
    std::unique_ptr<World> world;
    // Holds controllers and table delegates of unrelated types. A shared_ptr<void> still destroys
    // its object through the original type.
    std::vector<std::shared_ptr<void>> held;
};
Kept &kept()
{
    // Allocated once and never deleted, so no destructor here runs at exit, when the application
    // object may already be gone.
    static auto *k = new Kept;
    return *k;
}

void settle()
{
    // Work done in one round may queue more for the next. The fixed count lets such chains run out
    // without looping for ever on something that keeps posting.
    for (int round = 0; round < 8; ++round)
        QCoreApplication::processEvents();
}

// A Position "Verse" at 5 s with a note, a Loop "Chorus" 20–25 s, a Skip at
// 40 s, on a song with Segue on.
World &editorWorld()
{
    Kept &k = kept();
    // Built on the first call only; later calls just settle the queue and return the same world,
    // so each window and cell shows the same marks.
    if (!k.world) {
        k.world = std::make_unique<World>();
        World &w = *k.world;
        // Each entry gives a start time, then a type and an end where needed: {20, 1, 25} is a
        // Loop from 20 to 25 s, {40, 3} a Skip at 40 s. The marks come back in w.marks, indexed
        // from 0 without a Segue row.
        w.song = playbacktest::loadSong(w, 200, {{5}, {20, 1, 25}, {40, 3}}, &w.marks);
        GALLERY_REQUIRE(w.marks[0]->setValueForKey(QStringLiteral("label"), QStringLiteral("Verse")));
        GALLERY_REQUIRE(w.marks[0]->setValueForKey(QStringLiteral("shortLabel"), QStringLiteral("V")));
        GALLERY_REQUIRE(
            w.marks[0]->setValueForKey(QStringLiteral("textNote"), QStringLiteral("Softer here, then build.")));
        GALLERY_REQUIRE(w.marks[1]->setValueForKey(QStringLiteral("label"), QStringLiteral("Chorus")));
        const auto set = w.newSet();
        // The song and the controller get the same set, and both have it before Segue is switched
        // on.
        GALLERY_REQUIRE(w.song->setSegueParams(set));
        w.controller->setSeguePlaybackParams(set);
        w.controller->doSetSegue(true);
    }
    settle();
    return *k.world;
}

// Rows count the Segue row, so they run one ahead of w.marks: row 2 is w.marks[1], the Loop
// "Chorus". An index past the end gives null.
std::shared_ptr<CVLAudioMarkProxy> rowAt(int index)
{
    const auto rows = editorWorld().controller->sortedAudioMarkProxyArray();
    return index < rows.size() ? rows[index] : nullptr;
}

QWidget *editorWindow(int index, const QString &text)
{
    auto controller = std::make_shared<MacMarksEditorWindowController>(editorWorld().controller);
    controller->setSelectedAudioMarkProxy(rowAt(index));
    QWidget *window = controller->window();
    // A controller's window is a top-level one; as a plain widget it can be laid out inside the
    // page.
    window->setWindowFlags(Qt::Widget);
    window->setFixedSize(460, 520);
    settle();
    // The cell receives only the widget, so the controller is kept here to outlive this function.
    kept().held.push_back(controller);
    return cell(text, window);
}

// Collapsed has no branch in rowCell(): it is the cell as it stands once it has its row.
enum class CellState { Collapsed, NoteEditing, ComboShown, Secondary };

QWidget *rowCell(int index, CellState state, const QString &text)
{
    auto table = std::make_shared<Table>();
    kept().held.push_back(table);
    auto *view = new MacMarksTableCellView;
    view->setAudioPlaybackController(editorWorld().controller);
    view->setTableViewDelegate(table);
    // The taller size leaves room for the open note field.
    view->setFixedSize(360, state == CellState::NoteEditing ? 104 : 60);
    const auto row = rowAt(index);
    view->setObjectValue(row);
    settle();
    if (state == CellState::NoteEditing) {
        // The delegate has to name this row before the cell works out its note field; without
        // animation the final height is there at once.
        table->noteEditing = row;
        view->setupNotesFieldHeightAnimated(false);
    } else if (state == CellState::ComboShown) {
        view->setHideLabelComboBox(false);
    } else if (state == CellState::Secondary) {
        CVLAudioMarkProxy::SecondarySelection selection;
        // The selection names the row's own mark, so this row is the one it applies to.
        selection.select = row->audioMark();
        row->setupSecondarySelection(selection);
        settle();
    }
    return cell(text, view);
}

} // namespace markseditorpage
} // namespace

QWidget *marksEditorPage()
{
    using markseditorpage::CellState;
    using markseditorpage::editorWindow;
    using markseditorpage::rowCell;
    auto *page = new QWidget;
    auto *grid = new QVBoxLayout(page);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(8);
    // Row 0 is the Segue row, then the marks in time order.
    grid->addWidget(row({editorWindow(2, QStringLiteral("the window on the Loop mark \"Chorus\"")),
                         editorWindow(1, QStringLiteral("on the Position mark \"Verse\""))}));
    grid->addWidget(row({editorWindow(3, QStringLiteral("on the Skip mark (Segue changes off)")),
                         editorWindow(0, QStringLiteral("on the Segue row"))}));
    grid->addWidget(row({rowCell(1, CellState::Collapsed, QStringLiteral("row cell, collapsed")),
                         rowCell(1, CellState::NoteEditing, QStringLiteral("editing its note"))}));
    grid->addWidget(row({rowCell(2, CellState::ComboShown, QStringLiteral("the label's combo box shown")),
                         rowCell(3, CellState::Secondary, QStringLiteral("secondarily selected")),
                         rowCell(0, CellState::Collapsed, QStringLiteral("the Segue row"))}));
    return page;
}

} // namespace gallery

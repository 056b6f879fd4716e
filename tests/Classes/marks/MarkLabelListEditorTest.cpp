// The label list editor over a library of its own: adding on top, reordering
// by dragging inside the list only, refusing foreign or broken drag data, and
// giving a preset's short label to the marks that use its label.
#include "MacAudioMarkPresetListEditorViewController.h"

#include "CVLArrayController.h"
#include "CVLAudioMark.h"
#include "CVLAudioMarkLabel.h"
#include "CVLConfigData.h"
#include "CVLMediaItemLocalData.h"
#include "LibraryFixture.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTableView>
#include <QTest>

namespace {
namespace marklabellisteditortest {

using librarytest::LibraryFixture;
using Editor = MacAudioMarkPresetListEditorViewController;

// Each test gets a fresh library, four presets with known short labels (I, V, C, O) and an editor
// that is already on screen. labels() reads the stored order and shown() reads column 0 of the
// table's model, so comparing the two tells whether the list followed the store.
class LabelList : public LibraryFixture {
protected:
    void SetUp() override
    {
        open();
        config = controller->configData();
        config->cvlPerformBlockAndWait([&] {
            // Four presets of the test's own.
            QList<std::shared_ptr<pf::ManagedObject>> none;
            // Emptying the list first fixes the row numbers the tests use: Intro is row 0 and
            // Outro row 3, whatever labels the opened library held.
            ASSERT_TRUE(config->replaceObjectsForKey(CVLConfigData::Keys::audioMarkLabels, none).ok());
            for (const char *name : {"Intro", "Verse", "Chorus", "Outro"}) {
                auto preset = CVLAudioMarkLabel::createInContext(main(), QString::fromLatin1(name));
                // The first letter becomes the short label, so Verse has "V"; the update button's
                // test compares its marks with that value.
                preset->setShortLabel(QString::fromLatin1(name).left(1));
                ASSERT_TRUE(config->addAudioMarkLabelsObject(preset).ok());
            }
        });
        editor = std::make_shared<Editor>(config, controller);
        editor->view()->resize(500, 300);
        // Clicks, the inline text field and the header's width are read from live widgets, so the
        // view gets a size, is shown and has its pending events run before a test starts.
        editor->view()->show();
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        // The editor is let go while config and controller are still held, and the event pass then
        // runs what is still queued.
        editor.reset();
        QCoreApplication::processEvents();
    }
    QStringList labels()
    {
        QStringList list;
        // The block is waited for, so the list captured by reference is filled before it is
        // returned.
        config->cvlPerformBlockAndWait([&] {
            for (const auto &preset : config->audioMarkLabels())
                list << preset->label();
        });
        return list;
    }
    QStringList shown()
    {
        QStringList list;
        for (int row = 0; row < editor->model()->rowCount(); ++row)
            list << editor->model()->index(row, 0).data().toString();
        return list;
    }
    std::unique_ptr<QMimeData> rowsData(const QByteArray &json)
    {
        auto data = std::make_unique<QMimeData>();
        // The payload is written as raw bytes under the model's own type, so a refusal comes from
        // the content and not from an unknown format.
        data->setData(MacAudioMarkPresetListModel::kRowsMimeType, json);
        return data;
    }

    std::shared_ptr<CVLConfigData> config;
    std::shared_ptr<Editor> editor;
};

TEST_F(LabelList, AddPutsANewLabelOnTopReadyForTypingAndSaved)
{
    QTest::mouseClick(editor->addButton(), Qt::LeftButton);
    EXPECT_EQ(labels().value(0), QStringLiteral("New Label"));
    EXPECT_EQ(shown().value(0), QStringLiteral("New Label"));
    // Qt's item views make an inline editor a child of the viewport, so finding a line edit there
    // means the new row is open for editing.
    const auto *field = editor->tableView()->viewport()->findChild<QLineEdit *>();
    ASSERT_NE(field, nullptr) << "the label is being edited";
    // The whole text is selected, so the first key typed replaces the placeholder.
    EXPECT_EQ(field->selectedText(), QStringLiteral("New Label"));
    EXPECT_EQ(editor->tableView()->currentIndex().row(), 0);
    EXPECT_TRUE(spinUntil([&] { return !main()->hasChanges(); })) << "saved";
}

TEST_F(LabelList, DragsMoveRowsWithinTheListAndRefuseEverythingElse)
{
    // dropRow counts the rows as they stand before the move. Dropping row 0 above row 3 takes
    // Intro out and puts it before Outro, so it ends at index 2; a dropRow of 4, the row count,
    // means the end of the list.
    const struct {
        const char *what;
        QByteArray rows;
        int dropRow;
        Editor::DropOperation operation;
        bool fromThisList;
        QStringList after; // empty: refused, unchanged
    } cases[] = {
        {"the first above the fourth",
         "[0]",
         3,
         Editor::DropOperation::Above,
         true,
         {"Verse", "Chorus", "Intro", "Outro"}},
        {"onto a row lands above it", "[3]", 1, Editor::DropOperation::On, true, {"Intro", "Outro", "Verse", "Chorus"}},
        {"below the last row", "[1]", 4, Editor::DropOperation::Above, true, {"Intro", "Chorus", "Outro", "Verse"}},
        {"another source", "[0]", 3, Editor::DropOperation::Above, false, {}},
        {"not JSON", "[0,", 3, Editor::DropOperation::Above, true, {}},
        {"not a list", "{\"rows\":[0]}", 3, Editor::DropOperation::Above, true, {}},
        {"out of range", "[4]", 0, Editor::DropOperation::Above, true, {}},
        {"negative", "[-1]", 0, Editor::DropOperation::Above, true, {}},
        {"repeated", "[1,1]", 0, Editor::DropOperation::Above, true, {}},
        {"not whole", "[1.5]", 0, Editor::DropOperation::Above, true, {}},
        {"empty", "[]", 0, Editor::DropOperation::Above, true, {}},
        {"a huge list",
         QByteArray("[") + QByteArray("0,").repeated(100000) + "0]",
         0,
         Editor::DropOperation::Above,
         true,
         {}},
    };
    const QStringList start = labels();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // An accepted drop changes the stored order, so every case begins by putting the presets
        // back in the starting order. Matching by name works because the four labels differ.
        config->cvlPerformBlockAndWait([&] {
            QList<std::shared_ptr<pf::ManagedObject>> ordered;
            for (const QString &name : start)
                for (const auto &preset : config->audioMarkLabels())
                    if (preset->label() == name)
                        ordered.append(preset);
            ASSERT_TRUE(config->replaceObjectsForKey(CVLConfigData::Keys::audioMarkLabels, ordered).ok());
        });
        int row = c.dropRow;
        // The validation rewrites the operation it is given: On comes back as Above. The table's
        // entries are const, so it gets copies.
        Editor::DropOperation operation = c.operation;
        QObject stranger;
        const QObject *source = c.fromThisList ? static_cast<QObject *>(editor->tableView()) : &stranger;
        const Qt::DropAction action = editor->tableViewValidateDrop(source, row, operation);
        // The source is judged in the validation alone; accepting a drop takes just the data and a
        // row, so a foreign drag ends here.
        if (!c.fromThisList) {
            EXPECT_EQ(action, Qt::IgnoreAction);
            continue;
        }
        // Broken data passes this step too, since the validation sees no data. Its content is
        // judged when the drop is accepted.
        EXPECT_EQ(action, Qt::MoveAction);
        EXPECT_EQ(operation, Editor::DropOperation::Above);
        const auto data = rowsData(c.rows);
        // A refused drop returns false and leaves the stored order as it was, with no part of the
        // list moved.
        EXPECT_EQ(editor->tableViewAcceptDrop(data.get(), row), !c.after.isEmpty());
        EXPECT_EQ(labels(), c.after.isEmpty() ? start : c.after);
        QCoreApplication::processEvents();
        EXPECT_EQ(shown(), labels());
    }
}

TEST_F(LabelList, TheDragDataIsTheRowsAsJSON)
{
    // The rows go in as 2, 0 and are read back as 0, 2: the order in which they were selected does
    // not survive the drag.
    const std::unique_ptr<QMimeData> data(editor->tableViewWriteRowsWithIndexes({2, 0}));
    // The type is spelt out here, so a changed constant in the model fails this line.
    ASSERT_TRUE(data->hasFormat(QStringLiteral("application/x-practyx-marklabel-rows")));
    // The 4 is the number of presets in the list, which bounds the rows that can be read back.
    const auto rows = Editor::draggedRows(data.get(), 4);
    ASSERT_TRUE(rows.has_value());
    EXPECT_EQ(rows->toList(), (QList<qsizetype>{0, 2}));
}

TEST_F(LabelList, TheUpdateButtonOffersAndGivesTheShortLabelOnlyWhereItDiffers)
{
    auto song = std::dynamic_pointer_cast<CVLMediaItemLocalData>(
        main()->insertNewObjectForEntityForName(CVLMediaItemLocalData::kEntityName));
    // The marks below stand at 10, 20 and 30 s, well inside a song of 300 s.
    song->setPlaybackDuration(300.0);
    controller->addMediaItemLocalDataToMediaItems(song);
    const auto mark = [&](double time, const char *label, const char *shortLabel) {
        auto m = controller->addAudioMarkToMediaItemLocalData(song, time, QVariant(), QString());
        m->setLabel(QString::fromLatin1(label));
        m->setShortLabel(QString::fromLatin1(shortLabel));
        return m;
    };
    // The Verse preset has "V": the first mark differs from it and the second already agrees, so
    // the first alone makes the button available.
    const auto first = mark(10, "Verse", "1");
    const auto second = mark(20, "Verse", "V");
    QPushButton *button = editor->updateExistingMarksButton();
    QTableView *table = editor->tableView();

    table->clearSelection();
    EXPECT_FALSE(button->isEnabled()) << "nothing selected";
    table->selectRow(labels().indexOf(QStringLiteral("Verse")));
    EXPECT_TRUE(button->isEnabled());
    table->selectRow(labels().indexOf(QStringLiteral("Intro")));
    EXPECT_FALSE(button->isEnabled()) << "no mark uses it";

    // A preset without a short label counts nothing.
    config->cvlPerformBlockAndWait([&] {
        for (const auto &preset : config->audioMarkLabels())
            if (preset->label() == QLatin1String("Chorus")) {
                preset->setShortLabel(QString());
            }
    });
    // This mark does use the Chorus label and has a short label, so the disabled button comes from
    // the preset having none, not from a lack of marks.
    mark(30, "Chorus", "C");
    table->selectRow(labels().indexOf(QStringLiteral("Chorus")));
    EXPECT_FALSE(button->isEnabled());

    table->selectRow(labels().indexOf(QStringLiteral("Verse")));
    QTest::mouseClick(button, Qt::LeftButton);
    // The click only asks; the marks change after OK is pressed.
    ASSERT_EQ(alerts->pendingCount(), 1);
    EXPECT_EQ(alerts->shown().back().request.title, QStringLiteral("Update Existing Marks"));
    ASSERT_TRUE(alerts->press(int(alerts->shown().back().request.buttons.indexOf(QStringLiteral("OK")))));
    EXPECT_TRUE(spinUntil([&] { return first->shortLabel() == QLatin1String("V"); }));
    EXPECT_EQ(second->shortLabel(), QStringLiteral("V"));
    // The row is still selected, so the button goes off because both Verse marks now carry "V".
    EXPECT_TRUE(spinUntil([&] { return !button->isEnabled(); })) << "nothing left to update";
}

TEST_F(LabelList, OutsideTextsAreKeptAsTheyAre)
{
    // Four characters repeated 2500 times make a label of 10000 characters, with an ampersand in
    // each repeat.
    const QString longLabel = QStringLiteral("R&B ").repeated(2500);
    const QString broken = QStringLiteral("Two\nlines");
    config->cvlPerformBlockAndWait([&] {
        auto preset = CVLAudioMarkLabel::createInContext(main(), longLabel);
        ASSERT_TRUE(config->addAudioMarkLabelsObject(preset).ok());
        auto other = CVLAudioMarkLabel::createInContext(main(), broken);
        ASSERT_TRUE(config->addAudioMarkLabelsObject(other).ok());
    });
    QCoreApplication::processEvents();
    // addAudioMarkLabelsObject appends, so the two new presets follow the four of the fixture as
    // rows 4 and 5.
    EXPECT_EQ(shown().value(4), longLabel);
    EXPECT_EQ(shown().value(5), broken);
    editor->view()->repaint();
    // The header's length is the sum of its column widths; a column fitted to 10000 characters
    // would go far past 5000 pixels.
    EXPECT_LT(editor->tableView()->horizontalHeader()->length(), 5000) << "the list keeps its width";
}

} // namespace marklabellisteditortest
} // namespace

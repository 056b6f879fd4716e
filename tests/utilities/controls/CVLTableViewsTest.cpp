/*
 * Table and outline views, their delegates and a table model over an array controller are tested
 * together with real widgets. Keyboard tests follow a key press from the view to its delegate or
 * on to the parent widget, and drawing tests sample pixels of rendered rows. In the last part the
 * controller holds the order and the selection: the model shows its arranged objects, passes
 * sorting to it and writes edits to the objects, while an attached selection model is kept equal
 * to the controller's selection in both directions.
 */
#include "CVLTableViews.h"
#include "CVLArrayTableModel.h"
#include "CVLImageAndTextDelegate.h"
#include "NSColor_AppColors.h"

#include "../controls_base/BindingTestModel.h"
#include "GuiSupport.h"
#include "GuiTestSupport.h"
#include "TestSupport.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using bindingtest::Model;

namespace {

// Stands in for the object that deletes the selection. Its fixed answer decides whether the view
// uses up the key or lets it go on, and it records the calls and the view it was given.
class Deleter : public CVLMacTableViewKeyPressProtocol {
public:
    explicit Deleter(bool deletes) : m_deletes(deletes) {}
    bool cvlDeleteSelectionFromTableView(QAbstractItemView *view) override
    {
        ++calls;
        lastView = view;
        return m_deletes;
    }
    int calls = 0;
    QAbstractItemView *lastView = nullptr;

private:
    bool m_deletes;
};

// Counts key presses that the view left to its parent.
class KeyCounter : public QObject {
public:
    int presses = 0;
    // Installed on the parent widget: Qt hands a key press on to the parent only when the child
    // ignored it, so a count above 0 means that the view did not use the key.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress)
            ++presses;
        // False lets the event continue to the parent, so the counting changes nothing.
        return false;
    }
};

// Each cell shows its row number, the same in all columns. The model takes ownership of the items.
std::unique_ptr<QStandardItemModel> numberedModel(int rows, int columns = 1)
{
    auto model = std::make_unique<QStandardItemModel>(rows, columns);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            model->setItem(r, c, new QStandardItem(QStringLiteral("%1").arg(r)));
    return model;
}

TEST(CVLMacTableView, DeleteKeysGoToTheDelegateWhenItDeletes)
{
    struct Row {
        const char *name;
        // Kept apart from false: with false the view asks its delegate and gets a no, with none
        // there is nobody to ask. Both must leave the key to the parent.
        std::optional<bool> delegateDeletes; // none: no delegate
        Qt::Key key;
        int calls;
        bool leftToParent;
    };
    const Row rows[] = {
        {"delete", true, Qt::Key_Delete, 1, false},
        {"backspace", true, Qt::Key_Backspace, 1, false},
        {"other key", true, Qt::Key_F10, 0, true},
        {"delegate does not delete", false, Qt::Key_Delete, 1, true},
        {"no delegate", std::nullopt, Qt::Key_Delete, 0, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QWidget parent;
        KeyCounter counter;
        parent.installEventFilter(&counter);
        auto model = numberedModel(3);
        auto *table = new CVLMacTableView(&parent);
        table->setModel(model.get());
        // Otherwise a key press could open an editor in the table, which would use up the key.
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        // Made in every row, even where it is not set on the table, so that its count of 0 can be
        // checked there too.
        Deleter deleter(row.delegateDeletes.value_or(false));
        if (row.delegateDeletes)
            table->setKeyPressDelegate(&deleter);
        QTest::keyClick(table, row.key);
        EXPECT_EQ(deleter.calls, row.calls);
        // The view is recorded only by a call, so it is compared only where one is expected.
        if (row.calls) {
            EXPECT_EQ(deleter.lastView, table);
        }
        EXPECT_EQ(counter.presses > 0, row.leftToParent);
    }
}

TEST(CVLMacOutlineView, DeleteKeyGoesToTheDelegate)
{
    auto model = numberedModel(3);
    CVLMacOutlineView outline;
    outline.setModel(model.get());
    Deleter deleter(true);
    outline.setKeyPressDelegate(&deleter);
    QTest::keyClick(&outline, Qt::Key_Backspace);
    EXPECT_EQ(deleter.calls, 1);
    EXPECT_EQ(deleter.lastView, &outline);
}

TEST(CVLMacTableView, ScrollsARowToTheMiddle)
{
    auto model = numberedModel(100);
    CVLMacTableView table;
    table.setModel(model.get());
    // Fixed rows of 20 points make the geometry predictable, whatever the font asks for.
    table.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table.verticalHeader()->setDefaultSectionSize(20);
    // Adds the header and both frame edges to 200, so the viewport itself is 200 high and shows
    // ten of the hundred rows.
    table.resize(200, 200 + table.horizontalHeader()->sizeHint().height() + 2 * table.frameWidth());
    table.show();
    QScrollBar *bar = table.verticalScrollBar();
    // Without a scroll range the positions below would hold trivially.
    ASSERT_GT(bar->maximum(), 0);

    struct Row {
        const char *name;
        int row;
    };
    // Row 50 has enough rows on either side to sit in the middle. Row 97 has only 98 and 99 below
    // it, fewer than half a viewport, so the bar must stop at its maximum, as it does for row 99.
    // Row 0 stops it at 0.
    for (const Row &row : {Row{"first", 0}, Row{"middle", 50}, Row{"last", 99}, Row{"near the end", 97}}) {
        SCOPED_TRACE(row.name);
        // Each case starts from the top, so no result depends on the one before.
        table.scrollToTop();
        table.scrollRowToVisibleMiddle(row.row);
        const int middle = table.rowAt(table.viewport()->height() / 2);
        if (row.row == 0) {
            EXPECT_EQ(bar->value(), 0);
        } else if (row.row >= 97) {
            EXPECT_EQ(bar->value(), bar->maximum());
        } else {
            // With ten rows in the viewport the middle falls on the border between two of them, so
            // one row either way is right.
            EXPECT_NEAR(middle, row.row, 1);
        }
        // Together with the next check this holds for every case: the row lies between the first
        // and the last visible one, even if it could not be centred.
        EXPECT_GE(table.rowAt(table.viewport()->height() - 1), row.row);
        EXPECT_LE(table.rowAt(0), row.row);
    }
    // From below: the row still lands in the middle.
    table.scrollToBottom();
    table.scrollRowToVisibleMiddle(40);
    EXPECT_NEAR(table.rowAt(table.viewport()->height() / 2), 40, 1);
}

TEST(CVLTableRowDelegate, SelectedRowsInThePaletteColours)
{
    for (const qreal ratio : {1.0, 2.0}) {
        for (const bool focused : {true, false}) {
            SCOPED_TRACE(::testing::Message() << "ratio " << ratio << (focused ? " focused" : " unfocused"));
            QWidget window;
            auto *layout = new QVBoxLayout(&window);
            // Takes the focus in the unfocused case, so the table loses it while the window stays
            // active.
            auto *other = new QLineEdit;
            auto *table = new CVLMacTableView;
            layout->addWidget(other);
            layout->addWidget(table);
            auto model = numberedModel(5);
            table->setModel(model.get());
            table->verticalHeader()->setDefaultSectionSize(20);
            // The single column reaches the right edge, so x 200, used for the samples, lies
            // inside the row and away from its text.
            table->horizontalHeader()->setStretchLastSection(true);
            window.resize(240, 240);
            window.show();
            window.activateWindow();
            // A widget has the focus only in an active window, so hasFocus() would be false for
            // the table without this wait.
            ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
            table->selectRow(1);
            (focused ? static_cast<QWidget *>(table) : other)->setFocus();
            ASSERT_EQ(table->hasFocus(), focused);
            const QImage image = pftest::render(table->viewport(), ratio);
            const QRect rowRect = table->visualRect(model->index(1, 0));
            const QColor expected = CVLTableRowDelegate::selectionColor(focused);
            EXPECT_COLOR_NEAR(pftest::pixelAt(image, 200, rowRect.center().y()), expected, 1);
            EXPECT_COLOR_NEAR(pftest::pixelAt(image, 200, rowRect.top() + 0.5), expected, 1);
            const QColor base = table->palette().color(QPalette::Base);
            // QRect::bottom() is the last point row inside the rectangle, so this is still the
            // selected row. The selection colour must end above it and leave a strip of the base
            // colour between rows.
            EXPECT_COLOR_NEAR(pftest::pixelAt(image, 200, rowRect.bottom() + 0.5), base, 1);
            // 20 points below the centre is the middle of row 2, which is not selected.
            EXPECT_FALSE(pftest::colorsClose(pftest::pixelAt(image, 200, rowRect.center().y() + 20), expected, 8));
        }
    }
    // Ties the two colours to the application palette. The samples above compare only with
    // selectionColor() and would not notice if that returned something else.
    EXPECT_EQ(CVLTableRowDelegate::selectionColor(true), NSColor_AppColors::tableViewHighlightEmphasized());
    EXPECT_EQ(CVLTableRowDelegate::selectionColor(false), NSColor_AppColors::tableViewHighlightNormal());
}

TEST(CVLCellDragTableView, DragImageShowsOneColumn)
{
    auto model = numberedModel(4, 2);
    CVLCellDragTableView table;
    table.setModel(model.get());
    table.setColumnWidth(0, 80);
    table.setColumnWidth(1, 120);
    table.verticalHeader()->setDefaultSectionSize(20);
    EXPECT_EQ(table.columnToUseForDrag(), 0);
    // Changed from the default 0 to the wider column, so the image width shows which column was
    // drawn.
    table.setColumnToUseForDrag(1);
    for (const qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        const QImage image = table.dragImageForRows({2, 0}, ratio);
        // Column 1 is 120 wide and two rows of 20 make 40, so ratio 2 gives 240 by 80. Rows 2 and
        // 0 come out of order and are not neighbours, yet row 1 between them adds no height.
        EXPECT_EQ(image.size(), QSize(qRound(120 * ratio), qRound(40 * ratio)));
    }
}

TEST(CVLImageAndTextDelegate, RowsFromTheModelRoles)
{
    // Row 0 has an icon and a subtitle and is an ordinary row, while row 1 has only a title and
    // counts as a group row.
    QStandardItemModel model(2, 1);
    auto *song = new QStandardItem("Song");
    QImage icon(16, 16, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::red);
    song->setData(icon, Qt::DecorationRole);
    song->setData("Artist", CVLImageAndTextDelegate::SubtitleRole);
    model.setItem(0, 0, song);
    model.setItem(1, 0, new QStandardItem("Library"));
    CVLImageAndTextDelegate delegate;
    QStyleOptionViewItem option;
    // A fixed font keeps the text measurements behind the title rectangle and the size the same on
    // each system.
    option.font = pftest::fixedFont();
    option.rect = QRect(0, 0, 200, 36);
    EXPECT_FALSE(CVLImageAndTextDelegate::isGroupRow(model.index(0, 0)));
    EXPECT_TRUE(CVLImageAndTextDelegate::isGroupRow(model.index(1, 0)));
    const CVLImageAndTextCell cell = delegate.cellForIndex(model.index(0, 0), option);
    EXPECT_EQ(cell.subtitle(), "Artist");
    EXPECT_EQ(cell.cvlImage().size(), QSize(16, 16));

    // The editor stays inside the title rectangle.
    QLineEdit editor;
    delegate.updateEditorGeometry(&editor, option, model.index(0, 0));
    // The cell works in fractions of a point but a widget needs whole ones, so the editor gets the
    // smallest whole rectangle that contains the title.
    EXPECT_EQ(editor.geometry(), cell.titleRectForBounds(option.rect).toAlignedRect());
    EXPECT_EQ(delegate.sizeHint(option, model.index(0, 0)), cell.cellSize().toSize());
}

// ---- the table model over an array controller ----

struct TableFixture {
    std::shared_ptr<ArrayController> controller = std::make_shared<ArrayController>();
    QList<std::shared_ptr<Model>> songs;
    std::unique_ptr<CVLArrayTableModel> model;
    TableFixture()
    {
        for (const auto &[title, plays] : QList<std::pair<QString, int>>{{"b", 3}, {"c", 1}, {"a", 2}}) {
            auto song = std::make_shared<Model>(QStringList{"title", "plays"});
            song->set("title", title);
            song->set("plays", plays);
            songs.append(song);
        }
        QVariantList content;
        for (const auto &s : songs)
            content.append(pf::toVariant(s));
        // The content is set before the model is made, so the model starts with rows.
        controller->setContent(content);
        CVLArrayTableModel::Column title{"Title", "title"};
        // Only the title may be edited. The plays column keeps the default, which the flags and
        // the refused setData below rely on.
        title.editable = true;
        CVLArrayTableModel::Column plays{"Plays", "plays"};
        // Changes only what is shown: the object keeps the number 3 while the cell reads "3×".
        plays.transformer = CVLValueTransformer::withBlocks(
            [](const QVariant &v) -> QVariant { return QStringLiteral("%1×").arg(v.toInt()); });
        model = std::make_unique<CVLArrayTableModel>(controller, QList<CVLArrayTableModel::Column>{title, plays});
    }
    // Reads the cells through the model from top to bottom, so the result is the order and text
    // that a view would show.
    QStringList column(int c) const
    {
        QStringList out;
        for (int r = 0; r < model->rowCount(); ++r)
            out.append(model->index(r, c).data().toString());
        return out;
    }
};

TEST(CVLArrayTableModel, ShowsSortsAndEdits)
{
    TableFixture f;
    EXPECT_EQ(f.column(0), (QStringList{"b", "c", "a"}));
    EXPECT_EQ(f.column(1), (QStringList{"3×", "1×", "2×"}));
    EXPECT_EQ(f.model->headerData(1, Qt::Horizontal).toString(), "Plays");
    EXPECT_TRUE(f.model->flags(f.model->index(0, 0)) & Qt::ItemIsEditable);
    EXPECT_FALSE(f.model->flags(f.model->index(0, 1)) & Qt::ItemIsEditable);

    // The model does not sort its own rows but gives the controller a descending descriptor for
    // "plays". With 3, 2 and 1 plays the rows become b, a, c.
    f.model->sort(1, Qt::DescendingOrder);
    EXPECT_EQ(f.controller->sortDescriptors(), (QList<pf::SortDescriptor>{pf::SortDescriptor("plays", false)}));
    EXPECT_EQ(f.column(0), (QStringList{"b", "a", "c"}));

    // After the sort row 1 is a, the third song of the fixture, so the edit has to go through the
    // arranged order and not the content order.
    EXPECT_TRUE(f.model->setData(f.model->index(1, 0), "aa"));
    EXPECT_FALSE(f.model->setData(f.model->index(1, 1), "9"));
    // Waits, because the new title may reach the object only after setData has returned.
    ASSERT_TRUE(pftest::spinUntil([&] { return f.songs[2]->get("title") == "aa"; }));
    EXPECT_EQ(f.model->index(1, 0).data().toString(), "aa");
}

TEST(CVLArrayTableModel, SelectionInStepBothWays)
{
    TableFixture f;
    // Set before the view is attached. Ascending titles put b in row 1, while it was row 0 in the
    // content.
    f.controller->setSortDescriptors({pf::SortDescriptor("title", true)}); // a b c
    CVLMacTableView view;
    view.setModel(f.model.get());
    // Comes after setModel, because that call gives the view a new selection model, and one
    // attached earlier would no longer be the view's own.
    f.model->attachSelectionModel(view.selectionModel());
    // The controller's selection (b, kept from before the sort) shows in the view.
    EXPECT_EQ(view.selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(view.selectionModel()->selectedRows().value(0).row(), 1);

    view.selectRow(2);
    EXPECT_EQ(f.controller->selectionIndexes(), pf::IndexSet(2));
    // Row 2 is c, the second song of the fixture. This shows that the row was translated by the
    // sorted order.
    EXPECT_EQ(f.controller->selectedObjects(), QVariantList{pf::toVariant(f.songs[1])});

    ASSERT_TRUE(f.controller->setSelectionIndexes({0, 1}));
    QList<int> rows;
    for (const QModelIndex &i : view.selectionModel()->selectedRows())
        rows.append(i.row());
    // selectedRows() promises no order, so the rows are sorted before they are compared.
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (QList<int>{0, 1}));

    // Rearranging keeps the same objects selected in the view.
    f.controller->setSortDescriptors({pf::SortDescriptor("title", false)}); // c b a
    // a and b were rows 0 and 1. In the order c, b, a they are rows 2 and 1, so the view must move
    // its selection with them and not keep the old row numbers.
    rows.clear();
    for (const QModelIndex &i : view.selectionModel()->selectedRows())
        rows.append(i.row());
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (QList<int>{1, 2}));
}

} // namespace

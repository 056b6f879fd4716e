// The mark type menu over stored marks (its checks, what choosing writes) and
// the waveform handle of a mark (its shape per type, its label record, the
// observations it holds, what it draws).
#include "MacAudioMarkLineSliderCell.h"
#include "MacMarksTypeMenu.h"

#include "GuiSupport.h"
#include "NSColor_AppColors.h"
#include "PlaybackControllerFixture.h"

#include <QAction>
#include <QPainter>

#include <gtest/gtest.h>

namespace {
namespace marktypemenuandhandletest {

using pftest::canvas;
using pftest::colorsClose;
using pftest::colorText;
using pftest::pixelAt;
using playbacktest::ControllerFixture;

// Tests the mark type menu and the waveform handle against marks stored in a 60 s song. Each test
// starts from the three marks the fixture loads: type 2 at 10 s, a Loop mark (type 1) from 20 to
// 25 s and type 3 at 40 s. Tests change a mark through the store or the menu, then look at what
// the menu checks, what the store holds, or what the handle records and paints. A menu choice
// reaches the store later, so settle has to run before its result is read.
struct Marks : ::testing::Test {
    ControllerFixture f;
    QList<std::shared_ptr<CVLAudioMark>> marks;
    std::shared_ptr<CVLMediaItemLocalData> song = playbacktest::loadSong(f, 60, {{10}, {20, 1, 25}, {40, 3}}, &marks);

    // Queues a marker behind the work already waiting on the song's queue and waits until it has
    // run, so writes queued earlier are done on return. The ASSERT leaves only this helper: on a
    // timeout the calling test goes on with its next line.
    void settle()
    {
        bool done = false;
        song->cvlPerformBlock([&] { done = true; });
        ASSERT_TRUE(pftest::spinUntil([&] { return done; }));
    }
    // Reads the type inside a block of the mark and waits for it. A result of -1 means the block
    // never ran, as these tests store no negative type.
    int storedType(const std::shared_ptr<CVLAudioMark> &mark)
    {
        int type = -1;
        mark->cvlPerformBlockAndWait([&] { type = mark->type(); });
        return type;
    }
};

QList<int> checkedTags(MacMarksTypeMenu &menu)
{
    QList<int> tags;
    for (QAction *item : menu.actions())
        if (item->isChecked())
            tags << MacMarksTypeMenu::tagOf(item);
    return tags;
}

TEST_F(Marks, TheTypeMenuOffersPositionAndSkipAndChecksTheStoredType)
{
    MacMarksTypeMenu menu;
    ASSERT_EQ(menu.actions().size(), 2);
    EXPECT_EQ(MacMarksTypeMenu::tagOf(menu.actions()[0]), 2);
    EXPECT_EQ(MacMarksTypeMenu::tagOf(menu.actions()[1]), 3);
    EXPECT_EQ(menu.actions()[0]->text(), QStringLiteral("Position Mark"));
    EXPECT_EQ(menu.actions()[1]->toolTip(),
              QStringLiteral("Causes the audio playback to skip forward to the next audio mark."));
    for (QAction *item : menu.actions()) {
        const QList<QSize> sizes = item->icon().availableSizes();
        EXPECT_TRUE(sizes.contains(QSize(12, 18)) || sizes.contains(QSize(24, 36))) << item->text().toStdString();
    }
    // The stored type, 0 to 4 (4 reads as 0), and a deleted mark.
    const std::pair<int, QList<int>> cases[] = {{0, {}}, {1, {}}, {2, {2}}, {3, {3}}, {4, {}}};
    for (const auto &[type, checked] : cases) {
        ASSERT_TRUE(marks[0]->setValueForKey(QStringLiteral("audioMarkType"), qint64(type)).ok());
        menu.setAudioMark(marks[0]);
        // Emitting the signal by hand refreshes the checks without a popup on screen. The rounds
        // share one menu, so type 4 also shows that the check left by type 3 is cleared.
        emit menu.aboutToShow();
        EXPECT_EQ(checkedTags(menu), checked) << type;
    }
    ASSERT_TRUE(marks[2]->setValueForKey(QStringLiteral("audioMarkType"), qint64(3)).ok());
    menu.setAudioMark(marks[2]);
    menu.update();
    EXPECT_EQ(checkedTags(menu), QList<int>{3});
    // The menu still points at this mark after the deletion. A refresh must then check nothing,
    // and choosing Position must not turn the 3 into 2.
    song->managedObjectContext()->deleteObject(marks[2]);
    menu.update();
    EXPECT_TRUE(checkedTags(menu).isEmpty());
    menu.markTypeMenuItemSelected(menu.actions()[0]);
    settle();
    EXPECT_EQ(marks[2]->type(), 3) << "a deleted mark is left alone";
}

TEST_F(Marks, ChoosingAnItemWritesTheTypeOnTheStoreQueue)
{
    MacMarksTypeMenu menu;
    menu.setAudioMark(marks[2]);
    menu.actions()[0]->trigger();
    // Even a blocking read still sees 3 here, so it does not flush the queued write; the 2 is
    // expected only after settle.
    EXPECT_EQ(storedType(marks[2]), 3) << "written later, on the store queue";
    settle();
    EXPECT_EQ(storedType(marks[2]), 2);
    // A Loop mark made a skip loses its loop end by the store's rule.
    menu.setAudioMark(marks[1]);
    // Item 1 carries tag 3, so the Loop mark becomes a skip and its stored end of 25 must be gone:
    // an invalid QVariant, not 0.
    menu.actions()[1]->trigger();
    settle();
    EXPECT_EQ(storedType(marks[1]), 3);
    QVariant loopTime;
    marks[1]->cvlPerformBlockAndWait([&] { loopTime = marks[1]->loopTime(); });
    EXPECT_FALSE(loopTime.isValid());
}

// A redraw request counter standing in for the overlay control.
struct Owner : MacLineSliderCellProtocol {
    int redraws = 0;
    void macLineSliderCellNeedsRedraw(MacLineSliderCell *) override { ++redraws; }
};

// Checks the mapping on its own first, then through a live cell. The loop flag matters for type 1
// alone, where it picks the end handle instead of the start. Types 0 and 7 have no handle of their
// own and fall back to the position shape.
TEST_F(Marks, TheHandleTypeFollowsTheMarkType)
{
    namespace LSD = PractyxLineSliderDrawing;
    const struct {
        int markType;
        bool loopMarkB;
        int handle;
    } cases[] = {
        {1, false, LSD::LoopMarkStart}, {1, true, LSD::LoopMarkEnd},   {2, false, LSD::PositionMark},
        {2, true, LSD::PositionMark},   {3, false, LSD::SkipMark},     {3, true, LSD::SkipMark},
        {0, false, LSD::PositionMark},  {7, false, LSD::PositionMark},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MacAudioMarkLineSliderCell::handleTypeForMarkType(c.markType, c.loopMarkB), c.handle)
            << c.markType << c.loopMarkB;
    // Through a stored mark: Position → Loop turns the handle, an unchanged
    // type asks for nothing.
    Owner owner;
    // The cell gets a raw pointer to owner, so owner is declared first: locals are destroyed in
    // reverse order and the cell goes before its delegate.
    auto cell = std::make_shared<MacAudioMarkLineSliderCell>();
    cell->setDelegate(&owner);
    cell->setHandleSize({45, 30});
    cell->setAudioMark(marks[0]);
    EXPECT_EQ(cell->audioMarkType(), 2);
    EXPECT_EQ(cell->handleType(), LSD::PositionMark);
    EXPECT_EQ(cell->representedObject(), pf::ObjectRef(marks[0]));
    owner.redraws = 0;
    cell->setAudioMarkType(2);
    EXPECT_EQ(owner.redraws, 0) << "an unchanged type asks for nothing";
    // Only the stored value changes here and the cell is not called, so its new type and shape
    // must come from observing the mark.
    ASSERT_TRUE(marks[0]->setValueForKey(QStringLiteral("audioMarkType"), qint64(1)).ok());
    EXPECT_EQ(cell->audioMarkType(), 1);
    EXPECT_EQ(cell->handleType(), LSD::LoopMarkStart);
    EXPECT_GE(owner.redraws, 1);
    // A Skip mark's handle carries no text.
    cell->setAudioMark(marks[2]);
    EXPECT_EQ(cell->handleType(), LSD::SkipMark);
    EXPECT_TRUE(cell->extraDrawingData()->handleText.isEmpty());
}

TEST_F(Marks, TheLabelIsLargeOnWideHandlesAndSmallOnNarrowOnes)
{
    ASSERT_TRUE(marks[0]->setValueForKey(QStringLiteral("shortLabel"), QStringLiteral("V")).ok());
    const struct {
        double width;
        double points;
        QColor colour;
        double offset;
    } cases[] = {
        {45, 20, NSColor_AppColors::audioMarkLargeFontColor(), -4},
        {9, 9, NSColor_AppColors::audioMarkSmallFontColor(), -2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        Owner owner;
        auto cell = std::make_shared<MacAudioMarkLineSliderCell>();
        cell->setDelegate(&owner);
        cell->setHandleSize({c.width, 20});
        cell->setAudioMark(marks[0]);
        const auto record = cell->extraDrawingData();
        ASSERT_TRUE(record);
        ASSERT_TRUE(record->handleFont);
        EXPECT_EQ(record->handleText, QStringLiteral("V"));
        EXPECT_DOUBLE_EQ(record->handleFont->pointSizeF(), c.points);
        EXPECT_EQ(record->handleFontColor, c.colour);
        EXPECT_DOUBLE_EQ(record->verticalOffset, c.offset);
        EXPECT_DOUBLE_EQ(record->horizontalOffset, 0);
        EXPECT_TRUE(cell->shortLabelNeedsUpdate());
        // A new short label: a new record and a redraw request.
        cell->setShortLabelNeedsUpdate(false);
        // With the flag cleared above and the count at 0, a true flag and exactly one redraw can
        // come only from the write to shortLabel.
        owner.redraws = 0;
        ASSERT_TRUE(marks[0]->setValueForKey(QStringLiteral("shortLabel"), QStringLiteral("Verse")).ok());
        EXPECT_EQ(cell->extraDrawingData()->handleText, QStringLiteral("Verse"));
        EXPECT_TRUE(cell->shortLabelNeedsUpdate());
        EXPECT_EQ(owner.redraws, 1);
        ASSERT_TRUE(marks[0]->setValueForKey(QStringLiteral("shortLabel"), QStringLiteral("V")).ok());
    }
}

TEST_F(Marks, ANilMarkStopsBothObservations)
{
    Owner owner;
    auto cell = std::make_shared<MacAudioMarkLineSliderCell>();
    cell->setDelegate(&owner);
    cell->setHandleSize({45, 30});
    cell->setAudioMark(marks[0]);
    cell->setAudioMark(nullptr);
    EXPECT_FALSE(cell->audioMark());
    EXPECT_FALSE(cell->representedObject());
    // The cell still has a handle type and a label record after losing its mark. Whatever they are
    // now is the baseline, which later writes to the old mark must leave alone.
    const int typeBefore = cell->handleType();
    const QString labelBefore = cell->extraDrawingData()->handleText;
    owner.redraws = 0;
    ASSERT_TRUE(marks[0]->setValueForKey(QStringLiteral("audioMarkType"), qint64(3)).ok());
    ASSERT_TRUE(marks[0]->setValueForKey(QStringLiteral("shortLabel"), QStringLiteral("Q")).ok());
    QCoreApplication::processEvents();
    EXPECT_EQ(cell->handleType(), typeBefore);
    EXPECT_EQ(cell->extraDrawingData()->handleText, labelBefore);
    EXPECT_EQ(owner.redraws, 0);
}

// The handle and its label in pixels: the banner's fill below the label, the
// label's dark ink inside the handle, at both pixel ratios.
TEST_F(Marks, AHandleIsDrawnWithItsLabelAtBothRatios)
{
    ASSERT_TRUE(marks[0]->setValueForKey(QStringLiteral("shortLabel"), QStringLiteral("W")).ok());
    for (const qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        auto cell = std::make_shared<MacAudioMarkLineSliderCell>();
        cell->setHandleSize({45, 30});
        cell->setAudioMark(marks[0]);
        // Lays the handle out: the dirty area is not drawn from.
        (void)cell->setHandleRectAndLineRect({10, 0, 45, 30}, {32, 0, 1, 80});
        // The handle covers x 10 to 55 and y 0 to 30, the line x 32 to 33 down to y 80. So (14, 4)
        // lies 4 inside the handle's corner and (32.5, 60) hits the line well below it.
        QImage image = canvas({70, 80}, ratio, Qt::white);
        {
            // The painter has its own block because its destructor ends the painting, and the
            // image is read only after that.
            QPainter painter(&image);
            cell->drawSlider(painter);
        }
        // The banner's fill at its top corner, the line below the handle.
        EXPECT_TRUE(colorsClose(pixelAt(image, 14, 4), NSColor_AppColors::audioMarkFillColor(), 60))
            << qPrintable(colorText(pixelAt(image, 14, 4)));
        EXPECT_NE(pixelAt(image, 32.5, 60), QColor(Qt::white));
        // The label: dark pixels inside the handle's middle.
        int dark = 0;
        // Half steps give 50 by 36 = 1800 samples, at ratio 2 one per device pixel. Asking for
        // just over 10 dark ones leaves room for different fonts.
        for (double x = 20; x < 45; x += 0.5)
            for (double y = 4; y < 22; y += 0.5)
                if (pixelAt(image, x, y).lightness() < 60)
                    ++dark;
        EXPECT_GT(dark, 10);
        // Without a label the middle stays the banner's fill.
        ASSERT_TRUE(marks[0]->setValueForKey(QStringLiteral("audioMarkType"), qint64(3)).ok());
        QImage skip = canvas({70, 80}, ratio, Qt::white);
        {
            QPainter painter(&skip);
            cell->drawSlider(painter);
        }
        EXPECT_TRUE(colorsClose(pixelAt(skip, 14, 4), NSColor_AppColors::skipMarkFillColor(), 60));
        // Back to type 2, because the next ratio builds a new cell on the same mark and expects
        // its label and fill.
        ASSERT_TRUE(marks[0]->setValueForKey(QStringLiteral("audioMarkType"), qint64(2)).ok());
    }
}

} // namespace marktypemenuandhandletest
} // namespace

/*
 * Draws a glyph view offscreen and checks both the pixels it paints and what it reports about its
 * image, size and announcements. A label picks a drawing routine and a size from a table; colours,
 * the enabled state, the bounds and a routine handed in then change the result. Pixels come from
 * arttest::ownPixels, taken afresh after a change, while comparing image pointers tells a rebuilt
 * image from a kept one.
 */
#include "PractyxMacImageView.h"
#include "PractyxGlyphs.h"

#include "ArtworkTestSupport.h"
#include "GuiTestSupport.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace {

using arttest::grey;

// The ink of the rendering: the colour of its most opaque pixel.
QColor ink(const QImage &image)
{
    // Starts at alpha 0 and needs a strictly greater alpha to move on, so an image with nothing
    // drawn gives transparent and the first of equally opaque pixels wins. Half-covered edge
    // pixels lose to the solid inside of the glyph.
    QColor best(Qt::transparent);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() > best.alpha())
                best = image.pixelColor(x, y);
    return best;
}

TEST(GlyphImageView, ColoursByDefaultAndAsSet)
{
    for (const qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        // A new view for each ratio, since the colours set below would otherwise hide the defaults
        // in the second round.
        PractyxMacImageView view;
        view.resize(20, 16);
        view.setPractyxButtonLabelType(QStringLiteral("labelPlus"));
        EXPECT_COLOR_EQ(ink(arttest::ownPixels(&view, ratio)), grey(0.25));
        view.setEnabled(false);
        EXPECT_COLOR_EQ(ink(arttest::ownPixels(&view, ratio)), grey(0.5));
        // Set while the view is disabled, so this is the colour in use and must replace the
        // default without a change of state.
        view.setDisabledImageColor(QColor(200, 0, 0));
        EXPECT_COLOR_EQ(ink(arttest::ownPixels(&view, ratio)), QColor(200, 0, 0));
        view.setEnabled(true);
        view.setEnabledImageColor(QColor(0, 0, 200));
        EXPECT_COLOR_EQ(ink(arttest::ownPixels(&view, ratio)), QColor(0, 0, 200));
    }
}

TEST(GlyphImageView, TableSizesAndBoundsSizes)
{
    struct Row {
        const char *label;
        QSizeF tableSize;
        ImageDrawFunction routine;
    };
    // The unknown label still has a size and an image object; what it lacks is a routine.
    const Row rows[] = {
        {"playNext", {16, 16}, &drawPlayNextGlyph},
        {"upNextList", {20, 20}, &drawUpNextListGlyph},
        {"labelShuffle", {16, 12}, &drawLabelShuffleGlyph},
        {"noSuchLabel", {20, 16}, nullptr},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        PractyxMacImageView view;
        view.resize(40, 30);
        view.setPractyxButtonLabelType(QString::fromLatin1(row.label));
        EXPECT_EQ(view.imageSize(), row.tableSize);
        EXPECT_EQ(view.defaultImageDrawFunction(), row.routine);
        ASSERT_NE(view.image(), nullptr);
        EXPECT_EQ(view.image()->size(), row.tableSize);
        const QRectF painted = arttest::paintedBounds(arttest::ownPixels(&view, 2.0));
        if (!row.routine) {
            EXPECT_TRUE(painted.isEmpty()) << "an unknown label draws nothing";
            QImage scratch = pftest::canvas({20, 16});
            QPainter p(&scratch);
            // The return value tells a caller that nothing was drawn, which the empty pixels alone
            // can't do.
            EXPECT_FALSE(view.image()->draw(p, QRectF(0, 0, 20, 16)));
            continue;
        }
        EXPECT_FALSE(painted.isEmpty());
        // The glyph is contained in its rectangle, not equal to it, as a drawing may leave a
        // margin. For playNext the corner is (40 - 16) / 2 = 12 and (30 - 16) / 2 = 7.
        EXPECT_TRUE(
            QRectF(QPointF(std::floor((40 - row.tableSize.width()) / 2), std::floor((30 - row.tableSize.height()) / 2)),
                   row.tableSize)
                .contains(painted))
            << "centred at its table size";

        view.show(); // a hidden widget hears of its resizes only when shown
        view.setImageSizeUsesBounds(true);
        EXPECT_EQ(view.imageSize(), QSizeF(40, 30));
        EXPECT_EQ(view.image()->size(), QSizeF(40, 30));
        // One side grows and the other shrinks, so a view that only ever enlarged its image would
        // fail.
        view.resize(60, 24);
        EXPECT_EQ(view.imageSize(), QSizeF(60, 24)) << "the size follows the bounds";
        EXPECT_EQ(view.image()->size(), QSizeF(60, 24));
        // Turning it off keeps the last size until the label changes.
        view.setImageSizeUsesBounds(false);
        EXPECT_EQ(view.imageSize(), QSizeF(60, 24));
    }
}

TEST(GlyphImageView, AnnouncesAndRebuildsOnlyOnChange)
{
    PractyxMacImageView view;
    view.resize(20, 16);
    // Watching starts before the first label is set, so the counts below start from zero.
    auto recorder =
        pftest::AnnouncementRecorder::watch(view.object(), {"practyxButtonLabelType", "imageSizeUsesBounds"});
    view.setPractyxButtonLabelType(QStringLiteral("labelPlus"));
    EXPECT_EQ(recorder->count("practyxButtonLabelType"), 1);
    const auto first = view.image();

    // Joined at run time so that the text is equal but stored elsewhere: the view has to compare
    // contents, not addresses.
    QString equal = QStringLiteral("label");
    equal += QStringLiteral("Plus");
    view.setPractyxButtonLabelType(equal);
    EXPECT_EQ(recorder->count("practyxButtonLabelType"), 1) << "an equal text is no change";
    EXPECT_EQ(view.image(), first) << "and no rebuild";

    view.setPractyxButtonLabelType(QString());
    EXPECT_EQ(recorder->count("practyxButtonLabelType"), 2);
    EXPECT_NE(view.image(), first);
    view.setPractyxButtonLabelType(QString());
    EXPECT_EQ(recorder->count("practyxButtonLabelType"), 2);
    // The fallback of 1 equals no text, so a failed lookup fails here instead of passing for the
    // expected value.
    EXPECT_EQ(view.object()->valueForKey("practyxButtonLabelType").valueOr(QVariant(1)), QVariant(QString()));

    // Through key-value coding too, once.
    ASSERT_TRUE(view.object()->setValueForKey("practyxButtonLabelType", QStringLiteral("cloud")).ok());
    EXPECT_EQ(recorder->count("practyxButtonLabelType"), 3);
    EXPECT_EQ(view.imageSize(), QSizeF(16, 16));

    // The bounds already at the image's size: announced, not rebuilt.
    view.resize(16, 16);
    const auto before = view.image();
    view.setImageSizeUsesBounds(true);
    EXPECT_EQ(recorder->count("imageSizeUsesBounds"), 1);
    EXPECT_EQ(view.image(), before);
    view.setImageSizeUsesBounds(true);
    EXPECT_EQ(recorder->count("imageSizeUsesBounds"), 1);
    view.setImageSizeUsesBounds(false);
    EXPECT_EQ(recorder->count("imageSizeUsesBounds"), 2);
    EXPECT_EQ(view.image(), before) << "turning it off rebuilds nothing";
}

TEST(GlyphImageView, HandedRoutineShowsAtTheNextDrawing)
{
    PractyxMacImageView view;
    view.resize(20, 16);
    view.setPractyxButtonLabelType(QStringLiteral("noSuchLabel"));
    EXPECT_TRUE(arttest::paintedBounds(arttest::ownPixels(&view, 1.0)).isEmpty());
    // No label change follows, so the next drawing alone must pick up the routine.
    view.setDefaultImageDrawFunction(&drawLabelPlusGlyph);
    EXPECT_FALSE(arttest::paintedBounds(arttest::ownPixels(&view, 1.0)).isEmpty());
}

} // namespace

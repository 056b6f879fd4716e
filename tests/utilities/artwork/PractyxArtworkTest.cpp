/*
 * Renders label glyphs to images through PractyxArtwork::glyphImage and checks their size, device
 * pixel ratio and caching. One test walks the label types of the button in both appearances, the
 * other changes one argument at a time and counts cache entries. The cache lasts from call to
 * call, so the second test empties it before counting.
 */
#include "ArtworkTestSupport.h"
#include "NSColor_AppColors.h"
#include "PractyxGlyphs.h"
#include "PractyxMacButton.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(GlyphImages, EveryLabelTypeAtItsSizeRatioAndIconColour)
{
    using pf::ui::AppearanceKind;
    for (AppearanceKind kind : {AppearanceKind::Light, AppearanceKind::Dark}) {
        // Must be in place before the colour is read: primaryIconColor() answers for the
        // appearance in force.
        pf::ui::Appearance::PaintScope scope(kind);
        const QColor colour = NSColor_AppColors::primaryIconColor();
        for (const QString &name : PractyxMacButton::labelTypes()) {
            ImageDrawFunction routine = nullptr;
            const QSizeF size =
                PractyxMacButton::getDrawingFunctionForLabelType(name, &routine, nullptr, nullptr, nullptr);
            for (qreal ratio : {1.0, 2.0}) {
                SCOPED_TRACE(QStringLiteral("%1 at %2, %3").arg(name).arg(ratio).arg(int(kind)).toStdString());
                const QImage image = PractyxArtwork::glyphImage(routine, size, colour, ratio);
                // In device pixels: 20 × 16 points at ratio 2 make an image of 40 × 32.
                EXPECT_EQ(image.size(), QSize(int(size.width() * ratio), int(size.height() * ratio)));
                EXPECT_EQ(image.devicePixelRatio(), ratio);
                EXPECT_FALSE(arttest::paintedBounds(image).isEmpty()) << "nothing inside";
            }
        }
    }
}

TEST(GlyphImages, CacheKeysAndAppearanceChange)
{
    PractyxArtwork::clearGlyphImageCache();
    const QColor grey(64, 64, 64);
    const QImage first = PractyxArtwork::glyphImage(&drawLabelPlayGlyph, {20, 16}, grey, 2);
    EXPECT_EQ(PractyxArtwork::glyphImageCacheCount(), 1);
    const QImage again = PractyxArtwork::glyphImage(&drawLabelPlayGlyph, {20, 16}, grey, 2);
    EXPECT_EQ(PractyxArtwork::glyphImageCacheCount(), 1);
    // Equal keys mean shared pixel data, so this tells a stored image from a second rendering that
    // merely looks the same.
    EXPECT_EQ(again.cacheKey(), first.cacheKey()) << "not served from the cache";
    const QImage otherRatio = PractyxArtwork::glyphImage(&drawLabelPlayGlyph, {20, 16}, grey, 1);
    const QImage otherColour = PractyxArtwork::glyphImage(&drawLabelPlayGlyph, {20, 16}, Qt::blue, 2);
    const QImage otherSize = PractyxArtwork::glyphImage(&drawLabelPlayGlyph, {24, 16}, grey, 2);
    const QImage otherRoutine = PractyxArtwork::glyphImage(&drawLabelPlayOnGlyph, {20, 16}, grey, 2);
    // The first entry plus one each for the changed ratio, colour, size and routine: 1 + 4 = 5.
    EXPECT_EQ(PractyxArtwork::glyphImageCacheCount(), 5);
    EXPECT_NE(otherColour, first);
    EXPECT_EQ(otherRatio.size(), QSize(20, 16));

    pf::ui::Appearance::setOverride(pf::ui::AppearanceKind::Dark);
    EXPECT_EQ(PractyxArtwork::glyphImageCacheCount(), 0) << "an appearance change keeps stale images";
    pf::ui::Appearance::setOverride(std::nullopt);
    const QImage redrawn = PractyxArtwork::glyphImage(&drawLabelPlayGlyph, {20, 16}, grey, 2);
    EXPECT_NE(redrawn.cacheKey(), first.cacheKey());
    // QImage compares contents here: the new rendering has new data but the same pixels, as the
    // colour was passed in and does not follow the appearance.
    EXPECT_EQ(redrawn, first);
}

} // namespace

/*
 * Checks how PractyxMacButton turns label and button type names into drawing routines, insets,
 * sizes and colours. The table tests call the static lookup with prepared outputs and see which of
 * them it writes. The button tests install types on real buttons, one after another, and read the
 * slots back: a button type writes only its own bezel slots, while a label type replaces glyphs,
 * insets and colours altogether. The last tests render a button and switch the appearance, which
 * is global state and is reset at the end.
 */
#include "PractyxMacButton.h"
#include "PractyxBezels.h"
#include "PractyxGlyphs.h"

#include "ArtworkTestSupport.h"
#include "GuiTestSupport.h"
#include "NSColor_AppColors.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// Runs the lookup once on construction and keeps what it left in its outputs. The cloud routine
// and the insets of 5 serve as markers: where they are still found, the table has written nothing.
struct Lookup {
    ImageDrawFunction normal = &drawCloudGlyph; // prepared values the lookup must overwrite or keep
    ImageDrawFunction on = &drawCloudGlyph;
    ImageDrawFunction mixed = &drawCloudGlyph;
    PractyxEdgeInsets insets{5, 5, 5, 5};
    QSizeF size;

    explicit Lookup(const QString &name)
    {
        // The size comes back as the return value, so it has no prepared value to keep: names
        // outside the table get 20 × 16.
        size = PractyxMacButton::getDrawingFunctionForLabelType(name, &normal, &on, &mixed, &insets);
    }
};

TEST(LabelTypeTable, SpecialRows)
{
    struct Row {
        const char *name;
        ImageDrawFunction normal, on, mixed; // &drawCloudGlyph: left as prepared
        PractyxEdgeInsets insets;
        QSizeF size;
    };
    // Among the insets a 1 was written by the table and a 5 was left, so each side is written on
    // its own. The cloud row cannot tell written from left for its normal routine, as its glyph is
    // the marker itself. The names near the end show that the lookup minds upper and lower case.
    const Row rows[] = {
        {"labelAudioMark", &drawLabelToggleMarksGlyph, &drawCloudGlyph, &drawCloudGlyph, {5, 5, 5, 5}, {20, 16}},
        {"labelToggleMarks", &drawLabelToggleMarksGlyph, &drawCloudGlyph, &drawCloudGlyph, {5, 5, 5, 5}, {20, 16}},
        {"labelSSBypass", &drawLabelSSBypassGlyph, &drawLabelSSBypassGlyph, &drawCloudGlyph, {5, 5, 5, 5}, {20, 16}},
        {"labelDelay", &drawLabelDelayGlyph, &drawLabelDelayGlyph, &drawLabelDelayMixedGlyph, {1, 5, 5, 1}, {20, 16}},
        {"labelLoopOffOnOnce",
         &drawLabelLoopGlyph,
         &drawLabelLoopGlyph,
         &drawLabelLoopOnceGlyph,
         {1, 5, 5, 5},
         {20, 16}},
        {"labelPlay", &drawLabelPlayGlyph, &drawLabelPlayOnGlyph, &drawCloudGlyph, {1, 5, 5, 5}, {20, 16}},
        {"labelTranscribePlay",
         &drawLabelTranscribePlayGlyph,
         &drawLabelPlayOnGlyph,
         &drawCloudGlyph,
         {1, 5, 5, 5},
         {20, 16}},
        {"labelB", &drawLabelBGlyph, &drawCloudGlyph, &drawCloudGlyph, {1, 5, 5, 1}, {20, 16}},
        {"labelA", &drawLabelAGlyph, &drawCloudGlyph, &drawCloudGlyph, {1, 1, 5, 5}, {20, 16}},
        {"labelShuffle", &drawLabelShuffleGlyph, &drawCloudGlyph, &drawCloudGlyph, {5, 5, 5, 5}, {16, 12}},
        {"playNext", &drawPlayNextGlyph, &drawCloudGlyph, &drawCloudGlyph, {5, 5, 5, 5}, {16, 16}},
        {"cloud", &drawCloudGlyph, &drawCloudGlyph, &drawCloudGlyph, {5, 5, 5, 5}, {16, 16}},
        {"upNextList", &drawUpNextListGlyph, &drawCloudGlyph, &drawCloudGlyph, {5, 5, 5, 5}, {20, 20}},
        {"labelFilter", &drawLabelFilterGlyph, &drawCloudGlyph, &drawCloudGlyph, {5, 5, 5, 5}, {20, 16}},
        {"EQMode", &drawEQModeGlyph, &drawCloudGlyph, &drawCloudGlyph, {5, 5, 5, 5}, {20, 16}},
        // not in the table: nothing written
        {"LabelPlay", &drawCloudGlyph, &drawCloudGlyph, &drawCloudGlyph, {5, 5, 5, 5}, {20, 16}},
        {"labelplay", &drawCloudGlyph, &drawCloudGlyph, &drawCloudGlyph, {5, 5, 5, 5}, {20, 16}},
        {"eqMode", &drawCloudGlyph, &drawCloudGlyph, &drawCloudGlyph, {5, 5, 5, 5}, {20, 16}},
        {"noSuchLabel", &drawCloudGlyph, &drawCloudGlyph, &drawCloudGlyph, {5, 5, 5, 5}, {20, 16}},
        {"", &drawCloudGlyph, &drawCloudGlyph, &drawCloudGlyph, {5, 5, 5, 5}, {20, 16}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Lookup l{QString::fromLatin1(row.name)};
        EXPECT_EQ(l.normal, row.normal);
        EXPECT_EQ(l.on, row.on);
        EXPECT_EQ(l.mixed, row.mixed);
        // Compared side by side so that a failure names the inset.
        EXPECT_EQ(l.insets.top, row.insets.top);
        EXPECT_EQ(l.insets.left, row.insets.left);
        EXPECT_EQ(l.insets.bottom, row.insets.bottom);
        EXPECT_EQ(l.insets.right, row.insets.right);
        EXPECT_EQ(l.size, row.size);
    }
    // A null string is tried apart from the empty one in the table, as QString tells the two
    // apart; both must count as unknown.
    const Lookup nil{QString()};
    EXPECT_EQ(nil.normal, &drawCloudGlyph);
    EXPECT_EQ(nil.insets.top, 5);
    EXPECT_EQ(nil.size, QSizeF(20, 16));
}

TEST(LabelTypeTable, NullOutputsAreSkippedAndEveryNameHasAGlyph)
{
    // Callers may ask for part of the answer: null pointers for the other outputs are passed over,
    // and the size still comes back.
    ImageDrawFunction normal = nullptr;
    EXPECT_EQ(PractyxMacButton::getDrawingFunctionForLabelType(QStringLiteral("labelDelay"), &normal, nullptr, nullptr,
                                                               nullptr),
              QSizeF(20, 16));
    EXPECT_EQ(normal, &drawLabelDelayGlyph);

    const QStringList names = PractyxMacButton::labelTypes();
    // A label type added to the button has to be counted here as well.
    EXPECT_EQ(names.size(), 66);
    // A set drops duplicates, so it is smaller than the list as soon as one name occurs twice.
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), names.size()) << "names repeat";
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        // Starts as null, so that a slot the table leaves alone is skipped below and not looked
        // up.
        ImageDrawFunction routines[3] = {};
        // Only the routines are wanted, not the size.
        (void)PractyxMacButton::getDrawingFunctionForLabelType(name, &routines[0], &routines[1], &routines[2], nullptr);
        for (ImageDrawFunction r : routines) {
            if (r) {
                // Glyph tests walk the glyph list, so a routine reached from a label but absent
                // there would escape them.
                EXPECT_NE(PractyxArtwork::glyphInfo(r), nullptr) << "a routine outside the glyph list";
            }
        }
        // The on and mixed routines may be missing, the normal one may not.
        EXPECT_NE(routines[0], nullptr);
    }
}

// ---- the button ----

struct BezelSlots {
    BezelDrawFunction normal, highlighted, on, highlightedOn, mixed;
    bool circular;
    double radius;
};

// Filled by position. The five routines have the same type, so a changed order of fields would
// still compile and put them in the wrong slots.
BezelSlots slotsOf(const PractyxMacButton &b)
{
    return {b.defaultBezelDrawFunction(),       b.highlightedBezelDrawFunction(), b.onBezelDrawFunction(),
            b.highlightedOnBezelDrawFunction(), b.mixedBezelDrawFunction(),       b.useCircularFocusRing(),
            b.focusRingCornerRadius()};
}

// Goes field by field, so that the message tells which slot differs.
void expectSlots(const BezelSlots &actual, const BezelSlots &expected)
{
    EXPECT_EQ(actual.normal, expected.normal) << "default";
    EXPECT_EQ(actual.highlighted, expected.highlighted) << "highlighted";
    EXPECT_EQ(actual.on, expected.on) << "on";
    EXPECT_EQ(actual.highlightedOn, expected.highlightedOn) << "highlighted on";
    EXPECT_EQ(actual.mixed, expected.mixed) << "mixed";
    EXPECT_EQ(actual.circular, expected.circular) << "circular ring";
    EXPECT_EQ(actual.radius, expected.radius) << "ring radius";
}

// A routine that marks the slots a type must leave alone.
void untouched(QPainter &, const QRectF &) {}

TEST(GlyphButton, ButtonTypesWriteTheirSlotsOnly)
{
    // A short name for the marker: where it stands in a row, the type must not write that slot.
    const BezelDrawFunction u = &untouched;
    struct Row {
        const char *type;
        BezelSlots expected; // from a button whose every slot held `untouched`, radius 9
    };
    // The round types switch on the circular ring and leave the radius at 9; the other known types
    // set a radius and leave the ring setting alone. The stepper types write a null on bezel,
    // which is not the same as leaving it. Unknown names, including one that differs only in case,
    // change no slot.
    const Row rows[] = {
        {"roundSmall", {&drawRoundSmallBezel, &drawRoundSmallHighlightedBezel, &drawRoundSmallOnBezel, u, u, true, 9}},
        {"roundLarge",
         {&drawRoundLargeBezel, &drawRoundLargeHighlightedBezel, &drawRoundLargeOnBezel, &drawRoundLargeOnBezel, u,
          true, 9}},
        {"roundedLeft",
         {&drawRoundedLeftBezel, &drawRoundedLeftHighlightedBezel, &drawRoundedLeftOnBezel, u, &drawRoundedLeftOnBezel,
          false, 4}},
        {"roundedRight",
         {&drawRoundedRightBezel, &drawRoundedRightHighlightedBezel, &drawRoundedRightOnBezel, u,
          &drawRoundedRightMixedBezel, false, 4}},
        {"square", {&drawSquareBezel, &drawSquareHighlightedBezel, &drawSquareOnBezel, u, u, false, 0}},
        {"rounded", {&drawRoundedBezel, &drawRoundedHighlightedBezel, &drawRoundedOnBezel, u, u, false, 4}},
        {"stepperInc", {&drawStepperIncBezel, &drawStepperIncHighlightedBezel, nullptr, u, u, false, 4}},
        {"stepperDec", {&drawStepperDecBezel, &drawStepperDecHighlightedBezel, nullptr, u, u, false, 4}},
        {"roundedLeftLarge", {&drawRoundedLeftLargeBezel, &drawRoundedLeftLargeHighlightedBezel, u, u, u, false, 6}},
        {"roundedRightLarge", {&drawRoundedRightLargeBezel, &drawRoundedRightLargeHighlightedBezel, u, u, u, false, 6}},
        {"noSuchType", {u, u, u, u, u, false, 9}},
        {"Square", {u, u, u, u, u, false, 9}},
    };
    // The ten known types in the rows above and borderless, which the next test covers.
    EXPECT_EQ(PractyxMacButton::buttonTypes().size(), 11);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.type);
        PractyxMacButton button;
        // A new button starts with style 0. Setting a type changes it, even for a name that is not
        // known.
        EXPECT_EQ(button.bezelStyle(), 0);
        // Puts the marker into all five slots through pointers to the setters. This has to come
        // before the type is set, or the markers would overwrite what the type installs.
        for (auto set : {&CVLNSButton::setDefaultBezelDrawFunction, &CVLNSButton::setHighlightedBezelDrawFunction,
                         &CVLNSButton::setOnBezelDrawFunction, &CVLNSButton::setHighlightedOnBezelDrawFunction,
                         &CVLNSButton::setMixedBezelDrawFunction})
            (button.*set)(u);
        button.setFocusRingCornerRadius(9);
        button.setPractyxButtonType(QString::fromLatin1(row.type));
        // The text is kept as given, also when it names no type.
        EXPECT_EQ(button.practyxButtonType(), QString::fromLatin1(row.type));
        EXPECT_EQ(button.bezelStyle(), PractyxMacButton::kBezelStyleShadowlessSquare);
        expectSlots(slotsOf(button), row.expected);
    }
}

// One button goes through several types in turn. Slots a type does not write keep their value from
// an earlier one, so the outcome depends on the order of the calls.
TEST(GlyphButton, LaterTypesKeepEarlierSlotsAndRing)
{
    PractyxMacButton button;
    button.setPractyxButtonType(QStringLiteral("roundLarge"));
    button.setPractyxButtonType(QStringLiteral("square"));
    // The first three routines and the radius of 0 come from square. The highlighted on bezel and
    // the circular ring are left from roundLarge, and mixed is null because neither type writes
    // it.
    expectSlots(slotsOf(button), {&drawSquareBezel, &drawSquareHighlightedBezel, &drawSquareOnBezel,
                                  &drawRoundLargeOnBezel, nullptr, true, 0});
    button.setPractyxButtonType(QStringLiteral("stepperDec"));
    EXPECT_EQ(button.onBezelDrawFunction(), nullptr) << "the stepper types clear the on bezel";
    // Still from roundLarge, two types back: neither square nor the stepper type writes this slot.
    EXPECT_EQ(button.highlightedOnBezelDrawFunction(), &drawRoundLargeOnBezel);
    EXPECT_TRUE(button.useCircularFocusRing());
    EXPECT_EQ(button.focusRingCornerRadius(), 4);

    // Borderless: nothing drawn where no state bezel of its own exists; the ring stays.
    button.setPractyxButtonType(QStringLiteral("borderless"));
    // Only the default bezel is replaced; the highlighted one of the stepper stays installed.
    EXPECT_NE(button.defaultBezelDrawFunction(), &drawStepperDecBezel);
    EXPECT_EQ(button.highlightedBezelDrawFunction(), &drawStepperDecHighlightedBezel);
    EXPECT_EQ(button.focusRingCornerRadius(), 4);
    // The button needs an area before it can be rendered; without one the check below would prove
    // nothing.
    button.resize(30, 22);
    EXPECT_TRUE(arttest::paintedBounds(arttest::ownPixels(&button, 2.0)).isEmpty());

    // An equal text is the same type: nothing is installed again.
    button.setDefaultBezelDrawFunction(&untouched);
    // Put together at run time, so that the two texts are equal in content without being the same
    // literal.
    QString same = QStringLiteral("border");
    same += QStringLiteral("less");
    button.setPractyxButtonType(same);
    // The marker set just before survives only if the setter returns early for an equal text. Had
    // the type been installed again, the default bezel would have been replaced.
    EXPECT_EQ(button.defaultBezelDrawFunction(), &untouched);
}

// Each label type is set over one that filled all three glyph slots. Unlike the button types, a
// label type leaves nothing of its predecessor behind.
TEST(GlyphButton, LabelTypesInstallGlyphsInsetsSizeAndColours)
{
    using namespace NSColor_AppColors;
    struct Row {
        const char *label;
        QSizeF size;
        ImageDrawFunction normal, on, mixed;
        CVLEdgeInsets insets;
        QColor enabled;
    };
    const Row rows[] = {
        {"labelPlay",
         {20, 16},
         &drawLabelPlayGlyph,
         &drawLabelPlayOnGlyph,
         nullptr,
         {1, 0, 0, 0},
         primarySelectedIconColor()},
        {"labelDelay",
         {20, 16},
         &drawLabelDelayGlyph,
         &drawLabelDelayGlyph,
         &drawLabelDelayMixedGlyph,
         {1, 0, 0, 1},
         primarySelectedIconColor()},
        {"labelShuffle", {16, 12}, &drawLabelShuffleGlyph, nullptr, nullptr, {}, primarySelectedIconColor()},
        {"labelSegue", {20, 16}, &drawLabelSegueGlyph, nullptr, nullptr, {1, 0, 0, 0}, segueColor()},
        {"noSuchLabel", {20, 16}, nullptr, nullptr, nullptr, {}, primarySelectedIconColor()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        // Installed over a button that had every glyph, inset and colour set.
        PractyxMacButton button;
        // Writes the normal, on and mixed glyph and one inset. With the inset of 7 and the two
        // reds below, anything not reset shows up in the comparisons.
        button.setPractyxButtonLabelType(QStringLiteral("labelLoopOffOnOnce"));
        button.setBottomInset(7.0);
        button.setDefaultImageColor(Qt::red);
        button.setEnabledImageColor(Qt::red);
        button.setPractyxButtonLabelType(QString::fromLatin1(row.label));
        // An unknown label is installed too: it gets the fallback size of 20 × 16 and clears the
        // glyphs.
        EXPECT_EQ(button.imageSize(), row.size);
        EXPECT_EQ(button.defaultImageDrawFunction(), row.normal);
        EXPECT_EQ(button.onImageDrawFunction(), row.on);
        EXPECT_EQ(button.mixedImageDrawFunction(), row.mixed);
        // Inset sides the table does not write end up as 0, so the 7 set above must be gone.
        EXPECT_EQ(button.uiButtonCell()->imageEdgeInsets, row.insets);
        EXPECT_EQ(button.topInset().toDouble(), row.insets.top);
        EXPECT_EQ(button.defaultImageColor(), primaryIconColor());
        // The enabled colour depends on the label: the segue label brings its own, the other rows
        // use the selected icon colour.
        EXPECT_EQ(button.enabledImageColor(), row.enabled);
    }
    // Without a label the static lookup falls back to the selected icon colour.
    EXPECT_EQ(PractyxMacButton::enabledImageColor(QString()), NSColor_AppColors::primarySelectedIconColor());
}

// The pixels of the rendering close to `colour`.
int pixelsNear(const QImage &image, const QColor &colour)
{
    // Counts within a tolerance of 6. Antialiased edge pixels may fall outside it, so callers
    // compare with a small number and not with an exact area.
    return arttest::countPixels(image, [&](const QColor &c) { return pftest::colorsClose(c, colour, 6); });
}

TEST(GlyphButton, SegueGlyphTakesItsColourWhenPressedOrOn)
{
    for (const qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        PractyxMacButton button;
        button.resize(30, 22);
        // Keeps a normal bezel out of the picture, so that the pixels counted at rest belong to
        // the glyph.
        button.setPractyxButtonType(QStringLiteral("borderless"));
        button.setPractyxButtonLabelType(QStringLiteral("labelSegue"));
        const QColor segue = NSColor_AppColors::segueColor();
        // At rest the glyph has the ordinary icon colour. The next check makes sure that it was
        // drawn at all, as an empty image would pass this one too.
        EXPECT_EQ(pixelsNear(arttest::ownPixels(&button, ratio), segue), 0);
        EXPECT_GT(pixelsNear(arttest::ownPixels(&button, ratio), NSColor_AppColors::primaryIconColor()), 4);
        button.setDown(true);
        EXPECT_GT(pixelsNear(arttest::ownPixels(&button, ratio), segue), 4);
        // The press is taken back first, so that the colour below can only come from the on state.
        button.setDown(false);
        button.setState(NSControlStateValueOn);
        button.setEnableDrawingOfBezelOnState(true);
        EXPECT_GT(pixelsNear(arttest::ownPixels(&button, ratio), segue), 4);
    }
}

TEST(GlyphButton, AppearanceSwitchRecoloursEveryButton)
{
    using pf::ui::Appearance;
    using pf::ui::AppearanceKind;
    // Puts the appearance back in its destructor, which also runs when the ASSERT below leaves the
    // test early. Declared before the buttons, it is destroyed after them, so they no longer exist
    // when the override ends.
    struct Restore {
        ~Restore() { Appearance::setOverride(std::nullopt); }
    } restore;
    // Sets the start explicitly, so that the result does not depend on the appearance of the
    // system.
    Appearance::setOverride(AppearanceKind::Light);
    const QColor lightIcon = NSColor_AppColors::primaryIconColor();
    const QColor lightSelected = NSColor_AppColors::primarySelectedIconColor();
    PractyxMacButton play, segue;
    play.setPractyxButtonLabelType(QStringLiteral("labelPlay"));
    segue.setPractyxButtonLabelType(QStringLiteral("labelSegue"));
    PractyxMacButton plain;
    EXPECT_EQ(plain.defaultImageColor(), lightIcon) << "the colours of the appearance at creation";
    EXPECT_EQ(plain.enabledImageColor(), lightSelected);
    // A button deleted before the switch must have ended its registration, or the change would be
    // reported to an object that is gone.
    auto *gone = new PractyxMacButton;
    delete gone;

    Appearance::setOverride(AppearanceKind::Dark);
    const QColor darkIcon = NSColor_AppColors::primaryIconColor();
    // If both appearances had the same icon colour, the checks after this would pass without any
    // recolouring, so the test stops here.
    ASSERT_NE(darkIcon, lightIcon);
    for (const PractyxMacButton *b : {&play, &segue, &plain}) {
        EXPECT_EQ(b->defaultImageColor(), darkIcon);
    }
    // The enabled colours are worked out again from each button's label: segue keeps its own
    // colour in the new appearance and is not reset to the common one.
    EXPECT_EQ(play.enabledImageColor(), NSColor_AppColors::primarySelectedIconColor());
    EXPECT_EQ(segue.enabledImageColor(), NSColor_AppColors::segueColor());

    // Ending the registration ends the following.
    delete play.effectiveAppearanceObserver();
    Appearance::setOverride(AppearanceKind::Light);
    EXPECT_EQ(play.defaultImageColor(), darkIcon);
    EXPECT_EQ(segue.defaultImageColor(), lightIcon);
}

} // namespace

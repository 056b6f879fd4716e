/*
 * Turns two short names into the look of a button: one table maps label types to glyph routines,
 * insets and sizes, the other maps button types to bezel routines and focus-ring shapes. The
 * setters look a name up and hand the result to the base button, which does the painting. Both
 * store the name before the lookup, and the stored label type is read again whenever the glyph
 * colours are recomputed. That happens when the appearance observer fires, and in paintEvent when
 * the recorded appearance no longer matches the current one.
 */
#include "PractyxMacButton.h"

#include "Appearance.h"
#include "NSColor_AppColors.h"
#include "PractyxBezels.h"
#include "PractyxGlyphs.h"

#include <QHash>
#include <QStringList>

#include <optional>

namespace {

// Separate bits, so that a row can combine sides with |: kTop | kRight is 1 + 8 = 9.
enum InsetSide : unsigned { kTop = 1, kLeft = 2, kBottom = 4, kRight = 8 };

// What one label type gives. A null on or mixed glyph means that the lookup leaves the caller's
// variable alone, not that it writes null there.
struct Row {
    ImageDrawFunction defaultGlyph;
    ImageDrawFunction onGlyph;    // null: the row has none
    ImageDrawFunction mixedGlyph; // null: the row has none
    unsigned insets;              // the sides that receive 1.0
    QSizeF size;
};

// The hash answers lookups, but its iteration order is unspecified, so the list keeps the names in
// the order in which they were written.
struct Table {
    QHash<QString, Row> rows;
    QStringList order;
};

// Built once, on first use.
const Table &table()
{
    // Initialisation of a function-local static runs once, even with several threads calling. The
    // table is const afterwards, so references into it stay valid for the rest of the run.
    static const Table t = [] {
        // Rows may share routines: labelPlay and labelTranscribePlay have the same on glyph, and
        // labelAudioMark draws the glyph of labelToggleMarks. Where the on glyph equals the
        // default one, as in labelDelay, the row still names it, so the on slot is filled and not
        // cleared.
        const std::pair<const char *, Row> rows[] = {
            {"labelLoop", {&drawLabelLoopGlyph, nullptr, nullptr, kTop, QSizeF(20, 16)}},
            {"labelLoopOnce", {&drawLabelLoopOnceGlyph, nullptr, nullptr, kTop, QSizeF(20, 16)}},
            {"labelLoopOffOnOnce",
             {&drawLabelLoopGlyph, &drawLabelLoopGlyph, &drawLabelLoopOnceGlyph, kTop, QSizeF(20, 16)}},
            {"labelStepper", {&drawLabelStepperGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
            {"labelDelay",
             {&drawLabelDelayGlyph, &drawLabelDelayGlyph, &drawLabelDelayMixedGlyph, kTop | kRight, QSizeF(20, 16)}},
            {"labelA", {&drawLabelAGlyph, nullptr, nullptr, kTop | kLeft, QSizeF(20, 16)}},
            {"labelB", {&drawLabelBGlyph, nullptr, nullptr, kTop | kRight, QSizeF(20, 16)}},
            {"labelX", {&drawLabelXGlyph, nullptr, nullptr, kTop, QSizeF(20, 16)}},
            {"labelReplay", {&drawLabelReplayGlyph, nullptr, nullptr, kTop | kRight, QSizeF(20, 16)}},
            {"labelPlay", {&drawLabelPlayGlyph, &drawLabelPlayOnGlyph, nullptr, kTop, QSizeF(20, 16)}},
            {"labelTranscribePlay",
             {&drawLabelTranscribePlayGlyph, &drawLabelPlayOnGlyph, nullptr, kTop, QSizeF(20, 16)}},
            {"labelSkip", {&drawLabelSkipGlyph, nullptr, nullptr, kTop | kLeft, QSizeF(20, 16)}},
            {"labelTranscribeSkip", {&drawLabelTranscribeSkipGlyph, nullptr, nullptr, kTop | kLeft, QSizeF(20, 16)}},
            {"labelRewind", {&drawLabelRewindGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
            {"labelForward", {&drawLabelForwardGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
            {"labelShuffle", {&drawLabelShuffleGlyph, nullptr, nullptr, 0, QSizeF(16, 12)}},
            {"labelPlus", {&drawLabelPlusGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
            {"labelMinus", {&drawLabelMinusGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
            {"labelSharp", {&drawLabelSharpGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
            {"labelFlat", {&drawLabelFlatGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
            {"labelNextMark", {&drawLabelNextMarkGlyph, nullptr, nullptr, kTop | kLeft, QSizeF(20, 16)}},
            {"labelPrevMark", {&drawLabelPrevMarkGlyph, nullptr, nullptr, kTop | kRight, QSizeF(20, 16)}},
            {"labelSongs", {&drawLabelSongsGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
            {"labelArtists", {&drawLabelArtistsGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
            {"labelPlaylists", {&drawLabelPlaylistsGlyph, nullptr, nullptr, kTop, QSizeF(20, 16)}},
            {"labelAlbums", {&drawLabelAlbumsGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
            {"labelAdd", {&drawLabelAddGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
            {"labelDelete", {&drawLabelDeleteGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
            {"labelToggleAddDeleteMark",
             {&drawLabelToggleAddDeleteMarkGlyph, &drawLabelToggleAddDeleteMarkOnGlyph, nullptr, kTop | kLeft,
              QSizeF(20, 16)}},
            {"labelToggleAddDeleteLoopMark",
             {&drawLabelToggleAddDeleteLoopMarkGlyph, &drawLabelToggleAddDeleteLoopMarkOnGlyph, nullptr, kTop | kLeft,
              QSizeF(20, 16)}},
            {"labelToggleMarks", {&drawLabelToggleMarksGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
            {"labelMic", {&drawLabelMicGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
            {"labelIPod", {&drawLabelIPodGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
            {"labelPan", {&drawLabelPanGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
            {"labelGain", {&drawLabelGainGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
            {"labelAudioMark", {&drawLabelToggleMarksGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
            {"labelMarkAutoPlay", {&drawLabelMarkAutoPlayGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
            {"labelSegue", {&drawLabelSegueGlyph, nullptr, nullptr, kTop, QSizeF(20, 16)}},
            {"labelITunesMusic", {&drawLabelITunesMusicGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
            {"labelUpdate", {&drawLabelUpdateGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
            {"labelList", {&drawLabelListGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
            {"labelEQBypass", {&drawLabelEQBypassGlyph, &drawLabelEQBypassOnGlyph, nullptr, 0, QSizeF(20, 16)}},
            {"labelEQBypassInput",
             {&drawLabelEQBypassInputGlyph, &drawLabelEQBypassInputOnGlyph, nullptr, 0, QSizeF(20, 16)}},
            {"labelEQBypassMusic",
             {&drawLabelEQBypassMusicGlyph, &drawLabelEQBypassMusicOnGlyph, nullptr, 0, QSizeF(20, 16)}},
            {"labelSSBypass", {&drawLabelSSBypassGlyph, &drawLabelSSBypassGlyph, nullptr, 0, QSizeF(20, 16)}},
            {"tunesMode", {&drawTunesModeGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
            {"waveformMode", {&drawWaveformModeGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
            {"EQMode", {&drawEQModeGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
            {"stereoSeparationMode", {&drawStereoSeparationModeGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
            {"lyricsMode", {&drawLyricsModeGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
            {"marksMode", {&drawMarksModeGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
            {"bottomMode", {&drawBottomModeGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
            {"volumeMin", {&drawVolumeMinGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
            {"volumeMax", {&drawVolumeMaxGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
            {"labelPractyxs", {&drawLabelPractyxsGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
            {"labelFilter", {&drawLabelFilterGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
            {"autoLoopBetweenMarks", {&drawAutoLoopBetweenMarksGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
            {"playNext", {&drawPlayNextGlyph, nullptr, nullptr, 0, QSizeF(16, 16)}},
            {"goToOnSelection", {&drawGoToOnSelectionGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
            {"cloud", {&drawCloudGlyph, nullptr, nullptr, 0, QSizeF(16, 16)}},
            {"labelAll", {&drawLabelAllGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
            {"labelNone", {&drawLabelNoneGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
            {"labelPauseFadeout", {&drawLabelPauseFadeoutGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
            {"labelTranscribeReplay", {&drawLabelTranscribeReplayGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
            {"upNextList", {&drawUpNextListGlyph, nullptr, nullptr, 0, QSizeF(20, 20)}},
            {"markList", {&drawMarkListGlyph, nullptr, nullptr, 0, QSizeF(20, 16)}},
        };
        Table built;
        for (const auto &[name, row] : rows) {
            // Names must be unique: a repeated one would replace the earlier row in the hash and
            // yet appear twice in the order list.
            built.rows.insert(QString::fromLatin1(name), row);
            built.order << QString::fromLatin1(name);
        }
        return built;
    }();
    return t;
}

} // namespace

// A pure lookup that touches no button, so it can serve callers that only want a glyph. Since it
// writes just what the row has, a caller must set its variables to their fallback values first.
QSizeF PractyxMacButton::getDrawingFunctionForLabelType(const QString &labelType,
                                                        ImageDrawFunction *defaultImageDrawFunction,
                                                        ImageDrawFunction *onImageDrawFunction,
                                                        ImageDrawFunction *mixedImageDrawFunction,
                                                        PractyxEdgeInsets *insets)
{
    const QSizeF unknownSize(20, 16);
    if (labelType.isNull())
        return unknownSize;
    const auto found = table().rows.constFind(labelType);
    if (found == table().rows.cend())
        return unknownSize;
    const Row &row = *found;
    // Each row has a default glyph, so only the output pointer needs a test here; the on and mixed
    // glyphs below need both tests.
    if (defaultImageDrawFunction)
        *defaultImageDrawFunction = row.defaultGlyph;
    // For labelPlay this writes drawLabelPlayOnGlyph, while the mixed test below fails and the
    // caller's mixed variable keeps its value.
    if (onImageDrawFunction && row.onGlyph)
        *onImageDrawFunction = row.onGlyph;
    if (mixedImageDrawFunction && row.mixedGlyph)
        *mixedImageDrawFunction = row.mixedGlyph;
    // Sides are only ever raised to 1.0, never reset. labelDelay has kTop | kRight = 9, so top and
    // right become 1.0 while left and bottom stay as they came in.
    if (insets) {
        if (row.insets & kTop)
            insets->top = 1.0;
        if (row.insets & kLeft)
            insets->left = 1.0;
        if (row.insets & kBottom)
            insets->bottom = 1.0;
        if (row.insets & kRight)
            insets->right = 1.0;
    }
    return row.size;
}

QStringList PractyxMacButton::labelTypes()
{
    return table().order;
}

// ---- the button ----

namespace {

// A slot left out is not written; a slot holding none is cleared.
using Slot = std::optional<BezelDrawFunction>;

// The bezels and focus ring of one button type. Each slot has three cases: {} leaves the button's
// routine alone, none clears it, and a routine replaces it.
struct ButtonTypeRow {
    const char *name;
    Slot normal, highlighted, on, highlightedOn, mixed;
    bool circular;       // a circular focus ring
    double cornerRadius; // otherwise this radius (negative: the ring is left as it is)
    bool borderless;
};

// An optional that does hold a value, and that value is a null routine. It therefore passes the
// "is there something to write" test, which {} does not.
constexpr auto none = Slot(BezelDrawFunction(nullptr));
// Any negative radius fails the >= 0 test in setPractyxButtonType. Zero can't play this part,
// because it is a real radius: square uses it for sharp corners.
constexpr double kKeepRing = -1;

// The order here is the order buttonTypes() reports. In the circular rows the radius 0 is a mere
// filler, as the circular flag is tested first. The stepper rows use none for the on state, so a
// bezel left there by an earlier type is removed.
const ButtonTypeRow kButtonTypes[] = {
    {"roundSmall",
     &drawRoundSmallBezel,
     &drawRoundSmallHighlightedBezel,
     &drawRoundSmallOnBezel,
     {},
     {},
     true,
     0,
     false},
    {"roundLarge",
     &drawRoundLargeBezel,
     &drawRoundLargeHighlightedBezel,
     &drawRoundLargeOnBezel,
     &drawRoundLargeOnBezel,
     {},
     true,
     0,
     false},
    {"roundedLeft",
     &drawRoundedLeftBezel,
     &drawRoundedLeftHighlightedBezel,
     &drawRoundedLeftOnBezel,
     {},
     &drawRoundedLeftOnBezel,
     false,
     4,
     false},
    {"roundedRight",
     &drawRoundedRightBezel,
     &drawRoundedRightHighlightedBezel,
     &drawRoundedRightOnBezel,
     {},
     &drawRoundedRightMixedBezel,
     false,
     4,
     false},
    {"square", &drawSquareBezel, &drawSquareHighlightedBezel, &drawSquareOnBezel, {}, {}, false, 0, false},
    {"rounded", &drawRoundedBezel, &drawRoundedHighlightedBezel, &drawRoundedOnBezel, {}, {}, false, 4, false},
    {"stepperInc", &drawStepperIncBezel, &drawStepperIncHighlightedBezel, none, {}, {}, false, 4, false},
    {"stepperDec", &drawStepperDecBezel, &drawStepperDecHighlightedBezel, none, {}, {}, false, 4, false},
    {"roundedLeftLarge",
     &drawRoundedLeftLargeBezel,
     &drawRoundedLeftLargeHighlightedBezel,
     {},
     {},
     {},
     false,
     6,
     false},
    {"roundedRightLarge",
     &drawRoundedRightLargeBezel,
     &drawRoundedRightLargeHighlightedBezel,
     {},
     {},
     {},
     false,
     6,
     false},
    {"borderless", {}, {}, {}, {}, {}, false, kKeepRing, true},
};

// Equal texts are the same text; a null text differs from an empty one.
bool sameText(const QString &a, const QString &b)
{
    // Qt's == treats a null and an empty QString as equal, hence the second test. A new button
    // holds null names, so setting null returns early, while setting an empty text goes through
    // the whole setter.
    return a == b && a.isNull() == b.isNull();
}

} // namespace

QStringList PractyxMacButton::buttonTypes()
{
    QStringList names;
    for (const ButtonTypeRow &row : kButtonTypes)
        names << QString::fromLatin1(row.name);
    return names;
}

PractyxMacButton::PractyxMacButton(QWidget *parent) : CVLNSButton(parent)
{
    // The base ran its own part already; this is the glyph button's.
    commonInitDidWakeFromNib(false);
}

PractyxMacButton::~PractyxMacButton() = default;

// Sets up the appearance following and the first colours. It runs in the constructor, when the
// label type is still null, so the enabled colour starts as the general selected one.
void PractyxMacButton::commonInitDidWakeFromNib(bool)
{
    // The registration is a child of the button: it never keeps the button
    // alive, and goes with it.
    auto *observer = new QObject(this);
    observer->setObjectName(QStringLiteral("effectiveAppearanceObserver"));
    // Held in a QPointer, which turns null by itself if someone deletes the observer; paintEvent
    // relies on that.
    m_effectiveAppearanceObserver = observer;
    // The callback holds a guarded pointer and not a bare this, so a call that arrives once the
    // button is gone does nothing.
    const QPointer<PractyxMacButton> self(this);
    pf::ui::Appearance::observe(observer, [self] {
        if (self) {
            self->applyAppearanceColors();
            // Needed because applyAppearanceColors only stores the colours and asks for no
            // repaint.
            self->update();
        }
    });
    applyAppearanceColors();
}

// Writes straight to the cell's fields and calls no update(), which is what lets paintEvent use it
// in the middle of a paint. The dark flag must be recorded together with the colours, since
// paintEvent compares against it to decide whether they are stale.
void PractyxMacButton::applyAppearanceColors()
{
    m_coloredDark = pf::ui::Appearance::isDark();
    uiButtonCell()->defaultImageColor = NSColor_AppColors::primaryIconColor();
    // The label type decides this colour, so it is worked out again from the stored name; a
    // labelSegue button thus keeps its own colour when the appearance changes.
    uiButtonCell()->enabledImageColor = enabledImageColor(m_practyxButtonLabelType);
}

// Returns the colour for the appearance at the time of the call. Callers must not keep it across a
// change, but ask again, as applyAppearanceColors does.
QColor PractyxMacButton::enabledImageColor(const QString &labelType)
{
    if (labelType == QLatin1String("labelSegue"))
        return NSColor_AppColors::segueColor();
    return NSColor_AppColors::primarySelectedIconColor();
}

// Applies a row on top of the button's present state and does not reset it first, so the result
// can depend on the type set before. Going from roundedLeft to roundSmall replaces the normal,
// highlighted and on bezels, but the mixed slot still holds drawRoundedLeftOnBezel, because
// roundSmall has {} there.
void PractyxMacButton::setPractyxButtonType(const QString &type)
{
    if (sameText(type, m_practyxButtonType))
        return;
    m_practyxButtonType = type;
    setBezelStyle(kBezelStyleShadowlessSquare);
    for (const ButtonTypeRow &row : kButtonTypes) {
        if (type != QLatin1String(row.name))
            continue;
        // The borderless row has only empty slots and a negative radius, so after this block the
        // tests below write nothing.
        if (row.borderless) {
            uiButtonCell()->configureAsBorderless();
            update();
        }
        // These tests ask whether the optional holds a value, not whether the routine is non-null.
        // For stepperInc, row.on holds a null routine, so the setter is called with null and
        // clears the on bezel.
        if (row.normal)
            setDefaultBezelDrawFunction(*row.normal);
        if (row.highlighted)
            setHighlightedBezelDrawFunction(*row.highlighted);
        if (row.on)
            setOnBezelDrawFunction(*row.on);
        if (row.highlightedOn)
            setHighlightedOnBezelDrawFunction(*row.highlightedOn);
        if (row.mixed)
            setMixedBezelDrawFunction(*row.mixed);
        // The ring is either circular or has a radius, never both from one row. With kKeepRing
        // neither branch runs.
        if (row.circular)
            setUseCircularFocusRing(true);
        else if (row.cornerRadius >= 0)
            setFocusRingCornerRadius(row.cornerRadius);
        break;
    }
}

// Unlike the button type, a label type replaces the whole glyph setup: every slot, inset and
// colour is written, so nothing of the previous label remains.
void PractyxMacButton::setPractyxButtonLabelType(const QString &labelType)
{
    if (sameText(labelType, m_practyxButtonLabelType))
        return;
    // Stored so that applyAppearanceColors can find the label's colour again later.
    m_practyxButtonLabelType = labelType;
    setDefaultImageColor(NSColor_AppColors::primaryIconColor());
    // They start null because the lookup skips what a row lacks. Going from labelDelay to
    // labelPlay leaves mixed null, and passing that on removes the old mixed glyph. An unknown
    // name leaves all three null.
    ImageDrawFunction normal = nullptr, on = nullptr, mixed = nullptr;
    PractyxEdgeInsets insets;
    const QSizeF size = getDrawingFunctionForLabelType(labelType, &normal, &on, &mixed, &insets);
    // The size first: the default glyph's installation reads it.
    setImageSize(size);
    setDefaultImageDrawFunction(normal);
    setOnImageDrawFunction(on);
    setMixedImageDrawFunction(mixed);
    setLeftInset(insets.left);
    setRightInset(insets.right);
    setTopInset(insets.top);
    setBottomInset(insets.bottom);
    // The QString argument selects the static overload, which gives the colour for the label; the
    // result then goes to the base button's setter.
    setEnabledImageColor(enabledImageColor(labelType));
}

// The colours have to be in the cell before the base class paints, so the check comes first.
// Recolouring also updates the dark flag, so further paints in the same appearance skip it. Once
// the observer has been deleted the test fails, and the colours stay as they were last set.
void PractyxMacButton::paintEvent(QPaintEvent *event)
{
    // Where one window paints both appearances (the control gallery) the
    // appearance being painted may not be the reported one; the colours are
    // then those of the painted one, without asking for another paint.
    if (m_effectiveAppearanceObserver && pf::ui::Appearance::isDark() != m_coloredDark)
        applyAppearanceColors();
    CVLNSButton::paintEvent(event);
}

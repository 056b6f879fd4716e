/*
 * Turns each request for a colour, gradient or tape pattern into a fresh Qt value. Colours come
 * from literal components, from the palette table looked up for light or dark, or from the user's
 * accent colour. The appearance is read inside each call that depends on it, so a result is a
 * snapshot and has to be asked for again after a switch. Tape brushes differ: their tiles are
 * drawn once and kept in a map that no lock guards, so calls belong on one thread. The simple
 * colour lists are built by walking one table, which keeps their positions in step.
 */
#include "NSColor_AppColors.h"

#include "Appearance.h"
#include "CVLBundleStrings.h"
#include "PaletteValues.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTransform>

#include <cmath>
#include <map>
#include <optional>
#include <tuple>

namespace NSColor_AppColors {
namespace {

using PaletteValues::Named;

bool dark()
{
    return pf::ui::Appearance::isDark();
}

// Looks the entry up for the appearance of this moment, so even a plain palette name can give
// another colour after a switch.
QColor named(Named n)
{
    return PaletteValues::color(n, dark());
}

QColor rgb(double r, double g, double b, double a = 1.0)
{
    return cvlColorWithRed(r, g, b, a);
}

QColor white(double w, double a = 1.0)
{
    return cvlColorWithWhite(w, a);
}

QColor accent()
{
    return pf::ui::Appearance::accentColor();
}

// Replaces the alpha rather than multiplying it: a colour at 0.5 given 0.85 ends at 0.85. The
// parameter is a copy, so the caller's colour keeps its own alpha.
QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(float(alpha));
    return c;
}

// ---- the tape tile ----

struct TileSize {
    // Points, not pixels; drawTile multiplies them by the ratio to size the image.
    int width, height;
};
constexpr TileSize kTile{24, 68};
constexpr TileSize kLargeTile{44, 124};

// A strip of tape seen from above: rounded in the middle, a ridge line at the
// tile's left edge with a highlight beside it and a short tick halfway, so a
// moving tape shows its motion.
QImage drawTile(TileSize size, bool darkTile, qreal ratio)
{
    // Rounded up so a fractional ratio never cuts the tile short: 24 × 68 at 1.1 is 26.4 × 74.8,
    // which becomes 27 × 75 pixels.
    QImage image(QSize(qCeil(size.width * ratio), qCeil(size.height * ratio)), QImage::Format_ARGB32_Premultiplied);
    // Has to come before the painter is opened, since it lets all the drawing below use points
    // whatever the ratio.
    image.setDevicePixelRatio(ratio);
    // A new QImage holds undefined pixels, so anything the fills below do not reach must be
    // cleared first.
    image.fill(Qt::transparent);
    QPainter p(&image);
    // Keeps the one-point ridge and highlight hard-edged instead of blending them into their
    // neighbours.
    p.setRenderHint(QPainter::Antialiasing, false);
    const double edge = darkTile ? 0.16 : 0.78;
    const double middle = darkTile ? 0.30 : 0.97;
    // Runs top to bottom with the same grey at both ends and the lighter one halfway, which gives
    // the rounded look.
    QLinearGradient body(0, 0, 0, size.height);
    body.setColorAt(0.0, QColor::fromRgbF(edge, edge, edge));
    body.setColorAt(0.5, QColor::fromRgbF(middle, middle, middle));
    body.setColorAt(1.0, QColor::fromRgbF(edge, edge, edge));
    p.fillRect(QRectF(0, 0, size.width, size.height), body);

    const double ridge = darkTile ? 0.06 : 0.55;
    const double shine = darkTile ? 0.40 : 1.0;
    p.fillRect(QRectF(0, 0, 1, size.height), QColor::fromRgbF(ridge, ridge, ridge));
    // Partly transparent, so the body's shading still shows through: over the dark middle, 0.40 ×
    // 0.6 + 0.30 × 0.4 gives 0.36.
    p.fillRect(QRectF(1, 0, 1, size.height), QColor::fromRgbF(shine, shine, shine, 0.6));
    // The tick leaves 30% free above and below. For a height of 68 it starts at 20.4 and is 27.2
    // long, at x = 12.
    const double tickTop = size.height * 0.3;
    p.fillRect(QRectF(size.width / 2.0, tickTop, 1, size.height - 2 * tickTop),
               QColor::fromRgbF(ridge, ridge, ridge, 0.7));
    return image;
}

QBrush tileBrush(TileSize size, bool darkTile, qreal ratio)
{
    // Written as a negated comparison so that NaN fails it too. The check must precede the key and
    // the image size, neither of which can be computed from NaN or infinity.
    if (!(ratio > 0) || !std::isfinite(ratio))
        ratio = 1.0;
    // A tile per (size, appearance, ratio) in hundredths; a few at most in a run.
    static std::map<std::tuple<int, bool, int>, QImage> cache;
    // Width alone stands for the size, which works because the two tiles are 24 and 44 wide; a
    // tile sharing a width would also need its height in the key. Ratios that round alike share a
    // tile: 1.25 and 1.254 both give 125, and the first one drawn is used.
    const auto key = std::make_tuple(size.width, darkTile, int(std::lround(ratio * 100)));
    auto it = cache.find(key);
    if (it == cache.end())
        it = cache.emplace(key, drawTile(size, darkTile, ratio)).first;
    return QBrush(it->second);
}

} // namespace

// Components are narrowed to float for QColor. An alpha outside 0…1 makes Qt return an invalid
// colour.
QColor cvlColorWithRed(double red, double green, double blue, double alpha)
{
    return QColor::fromRgbF(float(red), float(green), float(blue), float(alpha));
}

QColor cvlColorWithWhite(double white, double alpha)
{
    return QColor::fromRgbF(float(white), float(white), float(white), float(alpha));
}

// ---- colours that follow the appearance ----

QColor practyxBackgroundColor()
{
    return white(dark() ? 0.13 : 0.60);
}
// Equals the background colour in dark (0.13) and parts from it only in light (0.85 against 0.60).
QColor practyxSubToolbarBackgroundColor()
{
    return white(dark() ? 0.13 : 0.85);
}
QColor practyxIconBezelColor()
{
    return white(dark() ? 0.87 : 0.22);
}
QColor practyxStandardIconColor()
{
    return white(dark() ? 0.92 : 0.14);
}
QColor practyxGridColor()
{
    return white(dark() ? 0.14 : 0.92);
}
QColor practyxSongStatusDisplayBackgroundColorOff()
{
    return white(dark() ? 0.10 : 0.90);
}
// Mixes sources: a palette entry in dark, a literal grey in light, so a change to the palette
// entry shows in dark only.
QColor practyxOutlineViewBackgroundColor()
{
    return dark() ? named(Named::ControlBackground) : white(0.90);
}
QColor primaryIconColor()
{
    return dark() ? white(0.83) : rgb(0.25, 0.25, 0.25);
}
QColor primarySelectedIconColor()
{
    return dark() ? accent() : named(Named::AlternateSelectedControl);
}
QColor practyxControlAccentColor()
{
    return accent();
}
QColor practyxSliderDeltaTextColor()
{
    return accent();
}
QColor practyxMacToolbarLineColor()
{
    return named(Named::RackDividerMacAsset);
}
// Forces full opacity even if the accent colour carries some transparency.
QColor practyxSongStatusDisplayBackgroundColor()
{
    return withAlpha(accent(), 1.0);
}
QColor backgroundColor()
{
    return named(Named::BackgroundColorAsset);
}
QColor scrollSliderNumberColor()
{
    return named(Named::SliderTextColorAsset);
}

// ---- fixed colours ----

QColor waveFormStrokeColor()
{
    return white(0.75, 0.85);
}
QColor loopStrokeColor()
{
    // Components on a 0…255 scale; the divisor must stay a floating-point number, as 185 / 255 in
    // integers would be 0 instead of about 0.725.
    return rgb(185 / 255.0, 120 / 255.0, 25 / 255.0, 0.9);
}
QColor loopFillColor()
{
    return rgb(0.7, 0.6, 0.5, 0.7);
}
QColor loopLabelColor()
{
    // Zero white is black, here at 70% opacity.
    return white(0, 0.7);
}
QColor audioMarkStrokeColor()
{
    return rgb(0.3, 0.55, 0.8);
}
QColor audioMarkLineHandleColor()
{
    return withAlpha(audioMarkStrokeColor(), 1.0);
}
QColor audioMarkFillColor()
{
    return rgb(0.33, 0.66, 1.0, 0.85);
}
QColor audioMarkFontColor()
{
    return white(0.9, 0.9);
}
QColor audioMarkLargeFontColor()
{
    return white(0);
}
QColor audioMarkSmallFontColor()
{
    return white(0);
}
QColor loopMarkStrokeColor()
{
    return rgb(0.5, 0.35, 0.07);
}
// Derived from the stroke colour, so a new stroke hue carries over to the handle; only the alpha
// is set here.
QColor loopMarkLineHandleColor()
{
    return withAlpha(loopMarkStrokeColor(), 0.85);
}
QColor loopMarkFillColor()
{
    return rgb(0.85, 0.6, 0.15, 0.85);
}
QColor skipMarkStrokeColor()
{
    return white(0.8);
}
QColor skipMarkLineHandleColor()
{
    return white(0.8);
}
QColor skipMarkFillColor()
{
    return white(0.3, 0.8);
}
QColor playheadStrokeColor()
{
    return rgb(215 / 255.0, 25 / 255.0, 25 / 255.0);
}
// Repeats the components of playheadStrokeColor at 20% opacity; the two are not linked, so a new
// hue has to be entered in both.
QColor playheadFillColor()
{
    return rgb(215 / 255.0, 25 / 255.0, 25 / 255.0, 0.2);
}
QColor startPositionStrokeColor()
{
    return rgb(200 / 255.0, 15 / 255.0, 15 / 255.0);
}
QColor startPositionFillColor()
{
    return rgb(200 / 255.0, 15 / 255.0, 15 / 255.0, 0.2);
}
QColor segueColor()
{
    return rgb(0.8, 0.384, 0.02);
}
QColor segueLightColor()
{
    return rgb(1.0, 0.823, 0.408);
}
QColor tableViewHighlightEmphasized()
{
    return rgb(0.2, 0.4, 0.67);
}
// Half of each emphasized component, with 0.335 taken as 0.33.
QColor tableViewHighlightNormal()
{
    return rgb(0.1, 0.2, 0.33);
}
// Also fills the "Very Dark Gray" row of the simple colours, so a change here shows in that list
// too.
QColor lightBlackColor()
{
    return white(0.09);
}
QColor practyxTitleBarStartColor()
{
    return white(0.26);
}
QColor practyxTitleBarEndColor()
{
    return white(0.40);
}
QColor practyxTitleBarBottomColor()
{
    return white(0.198);
}
QColor practyxInactiveTitleBarStartColor()
{
    return white(0.52);
}
QColor practyxInactiveTitleBarEndColor()
{
    return white(0.75);
}
QColor practyxInactiveTitleBarBottomColor()
{
    return white(0.498);
}

// ---- gradients ----

QList<QColor> practyxPlaybackGradientColors()
{
    return {rgb(0.05, 0.1, 0.15), rgb(0.1, 0.2, 0.35), rgb(0.125, 0.25, 0.45), rgb(0.1, 0.2, 0.35),
            rgb(0.05, 0.1, 0.15)};
}

// Not mirrored: the peak is the fourth colour, and the last one repeats the second rather than the
// first.
QList<QColor> equalizerBackgroundGradient()
{
    return {rgb(0.05, 0.1, 0.15), rgb(0.075, 0.15, 0.25), rgb(0.1, 0.2, 0.35), rgb(0.125, 0.25, 0.45),
            rgb(0.075, 0.15, 0.25)};
}

QList<QColor> segueGradient()
{
    return {rgb(0.236, 0.075, 0.007), rgb(0.591, 0.152, 0.018), rgb(0.858, 0.286, 0.066), rgb(0.997, 0.872, 0.449)};
}

// ---- patterns ----

QBrush scrollSliderContentViewBackgroundColor(qreal ratio)
{
    return tileBrush(kTile, dark(), ratio);
}

// A partial name is enough to match. Light wins when both names contain it, so dark needs a name
// found only in the dark one.
QBrush scrollSliderContentViewBackgroundColorWithAppearance(const QString &appearanceName, qreal ratio)
{
    // The first tile whose appearance name contains the one asked for, light first.
    const bool darkTile = !pf::ui::kAppearanceNameAqua.contains(appearanceName) &&
                          pf::ui::kAppearanceNameDarkAqua.contains(appearanceName);
    return tileBrush(kTile, darkTile, ratio);
}

QBrush scrollSlider44ContentViewBackgroundColor(qreal ratio)
{
    return tileBrush(kLargeTile, dark(), ratio);
}

// ---- simple colours ----

namespace {

// One row feeds all the lists: the name serves as lookup key and translation key, and the flag
// chooses white or black for text on the colour.
struct SimpleColor {
    const char *name;
    std::optional<Named> colour; // none: lightBlackColor, which has no desktop name
    bool whiteText;
};

// A row's position is the index handed to callers, so inserting or reordering rows changes what
// existing indexes mean.
const SimpleColor kSimpleColors[] = {
    {"Black", Named::Black, true},
    {"Very Dark Gray", std::nullopt, true},
    {"Dark Gray", Named::DarkGray, true},
    {"Gray", Named::Gray, false},
    {"Light Gray", Named::LightGray, false},
    {"White", Named::White, false},
    {"Brown", Named::Brown, false},
    {"Yellow", Named::Yellow, true},
    {"Orange", Named::Orange, false},
    {"Red", Named::Red, true},
    {"Purple", Named::Purple, true},
    {"Magenta", Named::Magenta, true},
    {"Blue", Named::Blue, true},
    {"Cyan", Named::Cyan, true},
    {"Green", Named::Green, true},
};

// Points at the "Dark Gray" row and has to follow it if rows before it are added or removed.
constexpr int kDefaultSimpleColorIndex = 2;

} // namespace

// Palette rows are resolved for the current appearance, so the list as a whole is a snapshot as
// well.
QList<QColor> simpleColors()
{
    QList<QColor> out;
    for (const SimpleColor &c : kSimpleColors)
        out << (c.colour ? named(*c.colour) : lightBlackColor());
    return out;
}

QList<QColor> simpleColorTextColors()
{
    QList<QColor> out;
    for (const SimpleColor &c : kSimpleColors)
        out << named(c.whiteText ? Named::White : Named::Black);
    return out;
}

QStringList simpleColorNames()
{
    QStringList out;
    for (const SimpleColor &c : kSimpleColors)
        out << QString::fromLatin1(c.name);
    return out;
}

QStringList simpleColorLocalizedNames()
{
    QStringList out;
    for (const SimpleColor &c : kSimpleColors) {
        const QString name = QString::fromLatin1(c.name);
        // A missing translation shows the English name.
        out << CVLBundleStrings::localizedString(name, name, QStringLiteral("Localizable"));
    }
    return out;
}

// Compares the untranslated names, case included: "Blue" gives 12, while "blue" falls back to 2.
int simpleColorIndexForName(const QString &name)
{
    if (name.isEmpty())
        return kDefaultSimpleColorIndex;
    const QStringList names = simpleColorNames();
    const qsizetype index = names.indexOf(name);
    return index < 0 ? kDefaultSimpleColorIndex : int(index);
}

// The index is always one of the table's rows and the localized list has one entry per row, so
// at() stays in range. An unknown name yields the translated "Dark Gray".
QString simpleColorLocalizedNameForName(const QString &name)
{
    return simpleColorLocalizedNames().at(simpleColorIndexForName(name));
}

} // namespace NSColor_AppColors

#pragma once

// The palette every custom drawing takes its colours from. Each call makes a
// new colour from the appearance in effect at that moment (pf::ui::Appearance),
// so nothing goes stale when the user switches light and dark: views observe
// the appearance and ask again. Main thread only.
//
// Values the platform would supply (its named colours, the asset colours) are
// ours and live in one table, PaletteValues.cpp, for light and dark.

#include <QBrush>
#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

namespace NSColor_AppColors {

// Device-independent constructors (sRGB; components 0…1).
QColor cvlColorWithRed(double red, double green, double blue, double alpha);
QColor cvlColorWithWhite(double white, double alpha);

// ---- colours that follow the appearance ----
QColor practyxBackgroundColor();
QColor practyxSubToolbarBackgroundColor();
QColor practyxIconBezelColor();
QColor practyxStandardIconColor();
QColor practyxGridColor();
QColor practyxSongStatusDisplayBackgroundColorOff();
QColor practyxOutlineViewBackgroundColor();
QColor primaryIconColor();
QColor primarySelectedIconColor();
QColor practyxControlAccentColor();
QColor practyxSliderDeltaTextColor();
QColor practyxMacToolbarLineColor();
QColor practyxSongStatusDisplayBackgroundColor();
QColor backgroundColor();
QColor scrollSliderNumberColor();

// ---- fixed colours ----
QColor waveFormStrokeColor();
QColor loopStrokeColor();
QColor loopFillColor();
QColor loopLabelColor();
QColor audioMarkStrokeColor();
QColor audioMarkLineHandleColor();
QColor audioMarkFillColor();
QColor audioMarkFontColor();
QColor audioMarkLargeFontColor();
QColor audioMarkSmallFontColor();
QColor loopMarkStrokeColor();
QColor loopMarkLineHandleColor();
QColor loopMarkFillColor();
QColor skipMarkStrokeColor();
QColor skipMarkLineHandleColor();
QColor skipMarkFillColor();
QColor playheadStrokeColor();
QColor playheadFillColor();
QColor startPositionStrokeColor();
QColor startPositionFillColor();
QColor segueColor();
QColor segueLightColor();
QColor tableViewHighlightEmphasized();
QColor tableViewHighlightNormal();
QColor lightBlackColor();
QColor practyxTitleBarStartColor();
QColor practyxTitleBarEndColor();
QColor practyxTitleBarBottomColor();
QColor practyxInactiveTitleBarStartColor();
QColor practyxInactiveTitleBarEndColor();
QColor practyxInactiveTitleBarBottomColor();

// ---- gradients: colours in order; the caller places the stops ----
QList<QColor> practyxPlaybackGradientColors();
QList<QColor> equalizerBackgroundGradient();
QList<QColor> segueGradient();

// ---- patterns: the scroll slider's tape ----
// Tiles are drawn in code for the given device pixel ratio (pass the painting
// device's devicePixelRatioF()) and kept per appearance and ratio. The brush
// paints one tile per 24 × 68 points (44 × 124 for the large tape).
QBrush scrollSliderContentViewBackgroundColor(qreal ratio = 1.0);
// The tile of the named appearance (pf::ui::kAppearanceName…); a name no
// tile matches gets the light tile.
QBrush scrollSliderContentViewBackgroundColorWithAppearance(const QString &appearanceName, qreal ratio = 1.0);
QBrush scrollSlider44ContentViewBackgroundColor(qreal ratio = 1.0);

// ---- simple colours of preset buttons: four parallel lists of 15 ----
QList<QColor> simpleColors();
QList<QColor> simpleColorTextColors();
QStringList simpleColorNames();
QStringList simpleColorLocalizedNames();
// Index of an exact name; none or an unknown name gives 2 ("Dark Gray").
int simpleColorIndexForName(const QString &name);
QString simpleColorLocalizedNameForName(const QString &name);

} // namespace NSColor_AppColors

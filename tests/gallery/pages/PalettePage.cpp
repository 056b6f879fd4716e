// The palette: every colour with its name, the gradients, the tape patterns
// and the preset buttons' simple colours.
#include "Gallery.h"
#include "NSColor_AppColors.h"

#include <QGridLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

namespace gallery {
namespace {

using namespace NSColor_AppColors;

// Holds the function and not a colour, so no colour is made during static initialization and
// swatch() can ask for it at each paint.
struct NamedColor {
    const char *name;
    QColor (*color)();
};

// The order here is the order on the page, left to right and then down. The name is plain text
// that nothing checks against the function, so both halves of an entry have to be changed
// together.
const NamedColor kColors[] = {
    {"practyxBackgroundColor", practyxBackgroundColor},
    {"practyxSubToolbarBackgroundColor", practyxSubToolbarBackgroundColor},
    {"practyxIconBezelColor", practyxIconBezelColor},
    {"practyxStandardIconColor", practyxStandardIconColor},
    {"practyxGridColor", practyxGridColor},
    {"practyxSongStatusDisplayBackgroundColorOff", practyxSongStatusDisplayBackgroundColorOff},
    {"practyxOutlineViewBackgroundColor", practyxOutlineViewBackgroundColor},
    {"primaryIconColor", primaryIconColor},
    {"primarySelectedIconColor", primarySelectedIconColor},
    {"practyxControlAccentColor", practyxControlAccentColor},
    {"practyxSliderDeltaTextColor", practyxSliderDeltaTextColor},
    {"practyxMacToolbarLineColor", practyxMacToolbarLineColor},
    {"practyxSongStatusDisplayBackgroundColor", practyxSongStatusDisplayBackgroundColor},
    {"backgroundColor", backgroundColor},
    {"scrollSliderNumberColor", scrollSliderNumberColor},
    {"waveFormStrokeColor", waveFormStrokeColor},
    {"loopStrokeColor", loopStrokeColor},
    {"loopFillColor", loopFillColor},
    {"loopLabelColor", loopLabelColor},
    {"audioMarkStrokeColor", audioMarkStrokeColor},
    {"audioMarkLineHandleColor", audioMarkLineHandleColor},
    {"audioMarkFillColor", audioMarkFillColor},
    {"audioMarkFontColor", audioMarkFontColor},
    {"audioMarkLargeFontColor", audioMarkLargeFontColor},
    {"audioMarkSmallFontColor", audioMarkSmallFontColor},
    {"loopMarkStrokeColor", loopMarkStrokeColor},
    {"loopMarkLineHandleColor", loopMarkLineHandleColor},
    {"loopMarkFillColor", loopMarkFillColor},
    {"skipMarkStrokeColor", skipMarkStrokeColor},
    {"skipMarkLineHandleColor", skipMarkLineHandleColor},
    {"skipMarkFillColor", skipMarkFillColor},
    {"playheadStrokeColor", playheadStrokeColor},
    {"playheadFillColor", playheadFillColor},
    {"startPositionStrokeColor", startPositionStrokeColor},
    {"startPositionFillColor", startPositionFillColor},
    {"segueColor", segueColor},
    {"segueLightColor", segueLightColor},
    {"tableViewHighlightEmphasized", tableViewHighlightEmphasized},
    {"tableViewHighlightNormal", tableViewHighlightNormal},
    {"lightBlackColor", lightBlackColor},
    {"practyxTitleBarStartColor", practyxTitleBarStartColor},
    {"practyxTitleBarEndColor", practyxTitleBarEndColor},
    {"practyxTitleBarBottomColor", practyxTitleBarBottomColor},
    {"practyxInactiveTitleBarStartColor", practyxInactiveTitleBarStartColor},
    {"practyxInactiveTitleBarEndColor", practyxInactiveTitleBarEndColor},
    {"practyxInactiveTitleBarBottomColor", practyxInactiveTitleBarBottomColor},
};

// Half-transparent colours show over a checkerboard.
void checkerboard(QPainter &p, const QRectF &r)
{
    // White first; the loops then add only the grey squares.
    p.fillRect(r, Qt::white);
    // Every other row of squares starts 5 further right: y = 0 begins at x = 0 and y = 5 at x = 5,
    // each going on in steps of 10. The intersection cuts squares at the edge, so in a box 28 wide
    // the one at x = 25 is 3 wide and nothing is painted outside r.
    for (int y = 0; y < r.height(); y += 5)
        for (int x = (y / 5) % 2 * 5; x < r.width(); x += 10)
            p.fillRect(QRectF(r.x() + x, r.y() + y, 5, 5).intersected(r), QColor(0xcc, 0xcc, 0xcc));
}

// The function pointer is captured by value and called at each paint, so a colour that changes
// shows with the next repaint.
QWidget *swatch(QColor (*color)())
{
    return new PaintedBox(QSize(28, 16), [color](QPainter &p, const QRectF &r) {
        checkerboard(p, r);
        // Painted over the board: an opaque colour hides it, a translucent one lets the squares
        // through.
        p.fillRect(r, color());
        p.setPen(QColor(0x80, 0x80, 0x80));
        // Otherwise drawRect would also fill the box with the painter's current brush.
        p.setBrush(Qt::NoBrush);
        // Moved in by half a pixel because the pen is centred on the line: from 0.5 to 27.5 in a
        // box 28 wide, the outline covers the outermost pixels and stays inside.
        p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
    });
}

// Spreads the colours evenly from left to right, with the first and last on the two ends.
QWidget *gradientBar(QList<QColor> (*colors)())
{
    return new PaintedBox(QSize(180, 16), [colors](QPainter &p, const QRectF &r) {
        const QList<QColor> list = colors();
        QLinearGradient g(r.topLeft(), r.topRight());
        // Three colours get the stops 0, 0.5 and 1. A single colour goes to 0, which avoids
        // dividing by zero, and fills the whole bar. An empty list sets no stops, which leaves
        // Qt's default of black to white.
        for (qsizetype i = 0; i < list.size(); ++i)
            g.setColorAt(list.size() > 1 ? double(i) / double(list.size() - 1) : 0.0, list[i]);
        p.fillRect(r, g);
    });
}

// The brush is made at each paint for the pixel ratio of the device painted on, so the pattern
// follows the page to a screen with another ratio.
QWidget *tape(QBrush (*brush)(qreal), QSize size)
{
    return new PaintedBox(
        size, [brush](QPainter &p, const QRectF &r) { p.fillRect(r, brush(p.device()->devicePixelRatioF())); });
}

} // namespace

// Stacks four blocks in one column. The page is returned without a parent, so the caller takes it
// over, and with it all widgets in its layouts.
QWidget *palettePage()
{
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(0, 0, 0, 0);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(2);
    // Counts pairs of swatch and caption, so the grid itself has twice as many columns.
    constexpr int kColumns = 2;
    int i = 0;
    for (const NamedColor &c : kColors) {
        // Entry 5 lands in row 2 with its swatch in column 2 and its caption in column 3.
        const int row = i / kColumns, col = (i % kColumns) * 2;
        grid->addWidget(swatch(c.color), row, col);
        grid->addWidget(caption(QString::fromLatin1(c.name)), row, col + 1);
        ++i;
    }
    // The grid was filled without a parent; adding it to the page's layout is what makes its
    // widgets children of the page.
    v->addLayout(grid);

    auto *gradients = new QGridLayout;
    gradients->addWidget(gradientBar(practyxPlaybackGradientColors), 0, 0);
    gradients->addWidget(caption(QStringLiteral("practyxPlaybackGradientColors")), 0, 1);
    gradients->addWidget(gradientBar(equalizerBackgroundGradient), 1, 0);
    gradients->addWidget(caption(QStringLiteral("equalizerBackgroundGradient")), 1, 1);
    gradients->addWidget(gradientBar(segueGradient), 2, 0);
    gradients->addWidget(caption(QStringLiteral("segueGradient")), 2, 1);
    v->addLayout(gradients);

    auto *tapes = new QGridLayout;
    tapes->addWidget(tape(scrollSliderContentViewBackgroundColor, QSize(120, 68)), 0, 0);
    tapes->addWidget(tape(scrollSlider44ContentViewBackgroundColor, QSize(176, 124)), 0, 1);
    // The captions stand under the tapes, not beside them, and differ from the names of the brush
    // functions.
    tapes->addWidget(caption(QStringLiteral("slider_image")), 1, 0);
    tapes->addWidget(caption(QStringLiteral("slider_image_large")), 1, 1);
    // Column 2 is empty and takes the spare width, so the tapes stay together on the left.
    tapes->setColumnStretch(2, 1);
    v->addLayout(tapes);

    auto *simple = new QGridLayout;
    simple->setSpacing(3);
    // Three lists read with one index: the texts and the names need at least as many entries as
    // the colours, whose count ends the loop.
    const QList<QColor> colors = simpleColors();
    const QList<QColor> texts = simpleColorTextColors();
    const QStringList names = simpleColorLocalizedNames();
    for (qsizetype k = 0; k < colors.size(); ++k) {
        // Copies, which the lambda captures by value, because the lists are gone by the time the
        // box is painted.
        const QColor fill = colors[k], text = texts[k];
        const QString name = names[k];
        simple->addWidget(new PaintedBox(QSize(96, 20),
                                         [fill, text, name](QPainter &p, const QRectF &r) {
                                             p.setPen(QColor(0x80, 0x80, 0x80));
                                             p.setBrush(fill);
                                             p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
                                             // The pen draws both the outline and the text, so it
                                             // changes colour only after the box is done.
                                             p.setPen(text);
                                             QFont f = p.font();
                                             // A fixed small size, so the names do not depend on
                                             // the application's font size in boxes only 96 wide.
                                             f.setPointSizeF(8);
                                             p.setFont(f);
                                             p.drawText(r, Qt::AlignCenter, name);
                                         }),
                          int(k / 4), int(k % 4));
    }
    v->addLayout(simple);
    return page;
}

} // namespace gallery

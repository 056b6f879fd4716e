// The generated artwork: every label type's glyphs at its table size in the
// default and selected icon colours, every bezel in every state, the knob
// with its overlays and its pointer at three values, and the logo.
#include "Gallery.h"
#include "NSColor_AppColors.h"
#include "PractyxBezels.h"
#include "PractyxKnob.h"
#include "PractyxMacButton.h"
#include "PractyxMacLogoView.h"

#include <QGridLayout>
#include <QPainter>

#include <cmath>

namespace gallery {
namespace {

using namespace NSColor_AppColors;

constexpr int kColumns = 3;
// The width holds a name of 180 and four glyph slots of 36, 324 in all.
constexpr QSize kCell(330, 24);

// One cell per label type, filled down each column before the next begins. The names and the row
// count are captured by value because the closure runs at paint time, long after this function has
// returned.
QWidget *labelTypes()
{
    const QStringList names = PractyxMacButton::labelTypes();
    // Rounds up, so a last, partly filled row still gets its height: 10 names in 3 columns give 4
    // rows.
    const int rows = int((names.size() + kColumns - 1) / kColumns);
    return new PaintedBox(
        QSize(kCell.width() * kColumns, kCell.height() * rows), [names, rows](QPainter &p, const QRectF &r) {
            QFont font = p.font();
            font.setPointSizeF(7.5);
            p.setFont(font);
            p.setRenderHint(QPainter::Antialiasing);
            for (int i = 0; i < names.size(); ++i) {
                // With 4 rows, name 5 lands in column 1, row 1, at an offset of 330,24.
                const QPointF cell = r.topLeft() + QPointF((i / rows) * kCell.width(), (i % rows) * kCell.height());
                // They start as null, and a routine still null after the lookup leaves its slot
                // empty below. The insets are only there to satisfy the call.
                ImageDrawFunction normal = nullptr, on = nullptr, mixed = nullptr;
                PractyxEdgeInsets insets;
                const QSizeF size =
                    PractyxMacButton::getDrawingFunctionForLabelType(names[i], &normal, &on, &mixed, &insets);
                // Colours are asked for inside the closure, at each paint, so they follow the
                // appearance of the side being painted.
                p.setPen(scrollSliderNumberColor());
                p.drawText(QRectF(cell, QSizeF(180, kCell.height())), Qt::AlignVCenter, names[i]);
                // default and selected colours, then the on and mixed glyphs in the selected colour
                const struct {
                    ImageDrawFunction routine;
                    QColor colour;
                } shown[] = {{normal, primaryIconColor()},
                             {normal, primarySelectedIconColor()},
                             {on, primarySelectedIconColor()},
                             {mixed, primarySelectedIconColor()}};
                for (int k = 0; k < 4; ++k) {
                    if (!shown[k].routine)
                        continue;
                    // Slot k starts at 180 + 36k, and the glyph is centred in height: one 16 high
                    // sits 4 below the cell's top.
                    const QRectF frame(cell + QPointF(180 + k * 36, (kCell.height() - size.height()) / 2), size);
                    // Keeps the outline's pen and whatever the glyph routine changes from reaching
                    // the next slot.
                    p.save();
                    // A pen of width 0 is cosmetic: one device pixel wide at any ratio.
                    p.setPen(QPen(practyxGridColor(), 0));
                    p.setBrush(Qt::NoBrush);
                    // The outline lies half a unit outside the frame, marking the size from the
                    // table so that a glyph that is off-centre or too large shows.
                    p.drawRect(frame.adjusted(-0.5, -0.5, 0.5, 0.5));
                    shown[k].routine(p, shown[k].colour, frame);
                    p.restore();
                }
            }
        });
}

// A null entry in states means the type has no bezel for that state, and its place on the sheet
// stays blank.
struct BezelRow {
    const char *type;
    QSizeF size;
    BezelDrawFunction states[4]; // default, highlighted, on, mixed
};

// One row per bezel type and one column per state. The rows are static because the closure
// captures nothing and reads them at each paint, after this function has returned.
QWidget *bezelSheet()
{
    static const BezelRow rows[] = {
        {"roundSmall", {22, 22}, {drawRoundSmallBezel, drawRoundSmallHighlightedBezel, drawRoundSmallOnBezel, nullptr}},
        {"roundLarge", {30, 30}, {drawRoundLargeBezel, drawRoundLargeHighlightedBezel, drawRoundLargeOnBezel, nullptr}},
        {"roundedLeft",
         {40, 22},
         {drawRoundedLeftBezel, drawRoundedLeftHighlightedBezel, drawRoundedLeftOnBezel, drawRoundedLeftOnBezel}},
        {"roundedRight",
         {40, 22},
         {drawRoundedRightBezel, drawRoundedRightHighlightedBezel, drawRoundedRightOnBezel,
          drawRoundedRightMixedBezel}},
        {"square", {22, 22}, {drawSquareBezel, drawSquareHighlightedBezel, drawSquareOnBezel, nullptr}},
        {"rounded", {40, 22}, {drawRoundedBezel, drawRoundedHighlightedBezel, drawRoundedOnBezel, nullptr}},
        {"stepperInc", {12, 11}, {drawStepperIncBezel, drawStepperIncHighlightedBezel, nullptr, nullptr}},
        {"stepperDec", {12, 11}, {drawStepperDecBezel, drawStepperDecHighlightedBezel, nullptr, nullptr}},
        {"roundedLeftLarge",
         {50, 28},
         {drawRoundedLeftLargeBezel, drawRoundedLeftLargeHighlightedBezel, nullptr, nullptr}},
        {"roundedRightLarge",
         {50, 28},
         {drawRoundedRightLargeBezel, drawRoundedRightLargeHighlightedBezel, nullptr, nullptr}},
    };
    constexpr int rowHeight = 34;
    // The height follows the table: 10 rows of 34 plus 16 for the headings make 356. Columns start
    // at 120 and are 70 apart, so the widest bezel, 50, ends at 380 of 400.
    return new PaintedBox(QSize(400, rowHeight * int(std::size(rows)) + 16), [](QPainter &p, const QRectF &r) {
        QFont font = p.font();
        font.setPointSizeF(7.5);
        p.setFont(font);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(scrollSliderNumberColor());
        const char *states[] = {"default", "highlighted", "on", "mixed"};
        for (int k = 0; k < 4; ++k)
            p.drawText(QRectF(r.x() + 120 + k * 70, r.y(), 70, 14), Qt::AlignLeft, QString::fromLatin1(states[k]));
        int y = 16;
        for (const BezelRow &row : rows) {
            p.drawText(QRectF(r.x(), r.y() + y, 118, rowHeight), Qt::AlignVCenter, QString::fromLatin1(row.type));
            for (int k = 0; k < 4; ++k) {
                if (!row.states[k])
                    continue;
                // Bezels keep their own size and are centred in the row: one 22 high starts 6
                // below the row's top.
                const QRectF frame(r.x() + 120 + k * 70, r.y() + y + (rowHeight - row.size.height()) / 2,
                                   row.size.width(), row.size.height());
                p.save();
                row.states[k](p, frame);
                p.restore();
            }
            y += rowHeight;
        }
    });
}

// Six knobs in a row: the bare base, the base with each of the two overlays, then the base with
// the pointer at three values.
QWidget *knobs()
{
    return new PaintedBox(QSize(6 * 60, 56), [](QPainter &p, const QRectF &r) {
        p.setRenderHint(QPainter::Antialiasing);
        // The part of the circle the pointer never enters, about 2.17 radians or 124 degrees,
        // centred on the half turn.
        const qreal gap = 3.14159265358979323846 / 2 + 0.6;
        for (int i = 0; i < 6; ++i) {
            const QRectF frame(r.x() + i * 60, r.y() + 3, 50, 50);
            p.save();
            drawKnobBase(p, frame);
            if (i == 1)
                drawKnobOverlayType1(p, frame);
            if (i == 2)
                drawKnobOverlayType2(p, frame);
            // knobs 3 to 5: the pointer at the minimum, the middle and the maximum
            if (i >= 3) {
                // Knobs 3, 4 and 5 give 0, 0.5 and 1.
                const qreal value = (i - 3) / 2.0;
                // The pointer sweeps the circle less the gap, about 236 degrees. Value 0 gives
                // about 242 degrees, 0.5 exactly 360, which leaves the pointer as drawn, and 1
                // about 478, the same as 118.
                const qreal radians = gap / 2 + 3.14159265358979323846 + (2 * 3.14159265358979323846 - gap) * value;
                // Turns the painter about the knob's centre. Without the two translations the
                // pointer would swing around the box's origin and leave its knob.
                p.translate(frame.center());
                p.rotate(radians * 180 / 3.14159265358979323846);
                p.translate(-frame.center());
                QColor rim = practyxControlAccentColor();
                rim.setAlphaF(0.8f);
                drawKnobIndicator(p, rim, practyxControlAccentColor(), frame);
            }
            // Also undoes the rotation, which would otherwise carry over to the next knob.
            p.restore();
        }
    });
}

QWidget *logo()
{
    return new PaintedBox(QSize(362, 79), [](QPainter &p, const QRectF &r) {
        p.setRenderHint(QPainter::Antialiasing);
        // The logo routine is given no rectangle, so moving the painter's origin is what places
        // it.
        p.translate(r.topLeft());
        PractyxMacLogoView::iDrawRect(p);
    });
}

} // namespace

// The label sheet spans both columns, with the bezels and the knobs side by side below it. Each
// caption describes the row above it.
QWidget *artworkPage()
{
    auto *page = new QWidget;
    auto *grid = new QGridLayout(page);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(labelTypes(), 0, 0, 1, 2);
    grid->addWidget(caption(QStringLiteral("label types: default and selected colours, on and mixed glyphs")), 1, 0, 1,
                    2);
    grid->addWidget(bezelSheet(), 2, 0);
    // Without the alignment the knobs, 56 high, would float halfway down beside the 356 of the
    // bezel sheet.
    grid->addWidget(knobs(), 2, 1, Qt::AlignTop);
    grid->addWidget(caption(QStringLiteral(
                        "bezels of every button type and state; knob, pan and gain overlays, pointer at three values")),
                    3, 0, 1, 2);
    grid->addWidget(logo(), 4, 0, 1, 2);
    // Column 2 holds nothing and takes the spare width, which keeps the sheets together at the
    // left.
    grid->setColumnStretch(2, 1);
    return page;
}

} // namespace gallery

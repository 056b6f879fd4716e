// Knobs: plain knobs with and without tick marks at several values, enabled,
// disabled and focused, and a knob bound to a model with a label bound to the
// same value.
#include "CVLControlBindings.h"
#include "Gallery.h"
#include "PractyxKnobSlider.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace gallery {
namespace {

struct KnobSetting {
    const char *text;
    double value;
    int ticks;
    bool enabled;
    bool focused;
};

// A knob drawn as its widget draws itself, focused or not, without needing
// the keyboard focus of an active window.
QWidget *knobCell(PractyxKnobSlider *knob, bool focused, QWidget *owner)
{
    knob->setParent(owner);
    knob->hide();
    return new PaintedBox(QSize(50, 50), [knob, focused](QPainter &painter, const QRectF &r) {
        painter.setRenderHint(QPainter::Antialiasing);
        knob->drawWithFrame(painter, r, focused);
    });
}

QWidget *plainKnobs()
{
    static const KnobSetting settings[] = {
        {"minimum", -1, 0, true, false},  {"−0.5", -0.5, 0, true, false}, {"default 0", 0, 0, true, false},
        {"0.7, 11 ticks", 0.7, 11, true, false}, {"maximum, 21 ticks", 1, 21, true, false},
        {"focused", 0.3, 0, true, true},  {"disabled", 0.3, 11, false, false},
    };
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    for (const KnobSetting &s : settings) {
        auto *knob = new PractyxKnobSlider;
        knob->setMinValue(-1);
        knob->setMaxValue(1);
        knob->setValueDefault(0.0);
        knob->setDoubleValue(s.value);
        knob->setNumberOfTickMarks(s.ticks);
        knob->setEnabled(s.enabled);
        layout->addWidget(cell(QString::fromUtf8(s.text), knobCell(knob, s.focused, row)));
    }
    layout->addStretch(1);
    return row;
}

} // namespace

QWidget *knobsPage()
{
    auto *page = new QWidget;
    auto *grid = new QGridLayout(page);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(plainKnobs(), 0, 0);
    grid->addWidget(caption(QStringLiteral("knobs from −1 to 1 with default 0: values, tick marks, focus, disabled")), 1, 0);
    return page;
}

} // namespace gallery

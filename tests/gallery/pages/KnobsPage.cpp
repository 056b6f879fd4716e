// Knobs: plain knobs with and without tick marks at several values, enabled,
// disabled and focused; pan and gain knobs likewise. Scroll sliders set up as tempo and pitch are, at a
// value, at the default and disabled. Line-slider handles of all eight types
// with their lines and labels, across the width thresholds.
#include "CVLMacScrollSlider.h"
#include "CVLPlaybackParamsTypes.h"
#include "Gallery.h"
#include "PanGainKnobSliders.h"
#include "PractyxKnobSlider.h"
#include "PractyxLineSliderDrawing.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include <memory>

namespace gallery {
namespace {

struct KnobSetting {
    // Read as UTF-8, because some captions use the real minus sign rather than a hyphen.
    const char *text;
    double value;
    int ticks;
    bool enabled;
    // Goes to the drawing call only; the knob itself never receives the focus.
    bool focused;
};

// A knob drawn as its widget draws itself, focused or not, without needing
// the keyboard focus of an active window.
QWidget *knobCell(PractyxKnobSlider *knob, bool focused, QWidget *owner)
{
    // The row becomes the knob's owner and deletes it along with the box that draws it. The
    // explicit hide() is needed because showing a parent also shows its children, and the real
    // knob would then appear beside its drawing.
    knob->setParent(owner);
    knob->hide();
    return new PaintedBox(QSize(50, 50), [knob, focused](QPainter &painter, const QRectF &r) {
        painter.setRenderHint(QPainter::Antialiasing);
        knob->drawWithFrame(painter, r, focused);
    });
}

QWidget *plainKnobs()
{
    // The focused and the disabled knob share the value 0.3, so they can be compared by state,
    // though the disabled one also has tick marks.
    static const KnobSetting settings[] = {
        {"minimum", -1, 0, true, false},           {"−0.5", -0.5, 0, true, false},
        {"default 0", 0, 0, true, false},          {"0.7, 11 ticks", 0.7, 11, true, false},
        {"maximum, 21 ticks", 1, 21, true, false}, {"focused", 0.3, 0, true, true},
        {"disabled", 0.3, 11, false, false},
    };
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    for (const KnobSetting &s : settings) {
        auto *knob = new PractyxKnobSlider;
        // The range goes in before the default and the value, so that neither is ever set against
        // the range a new knob starts with.
        knob->setMinValue(-1);
        knob->setMaxValue(1);
        knob->setValueDefault(0.0);
        knob->setDoubleValue(s.value);
        knob->setNumberOfTickMarks(s.ticks);
        knob->setEnabled(s.enabled);
        layout->addWidget(cell(QString::fromUtf8(s.text), knobCell(knob, s.focused, row)));
    }
    // Takes up the rest of the width and so keeps the cells together at the left.
    layout->addStretch(1);
    return row;
}

// Pan and gain knobs at several values, enabled, disabled and focused. The
// gain knobs span the decibel range of the playback parameters.
QWidget *mixKnobs()
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    const struct {
        const char *text;
        bool gain;
        double value;
        bool enabled, focused;
    } settings[] = {
        {"pan left", false, -1, true, false},
        {"pan centre", false, 0, true, false},
        {"pan 0.4, focused", false, 0.4, true, true},
        {"pan, disabled", false, -0.6, false, false},
        {"gain −96 dB", true, CVLPlaybackParamsTypes::kMutedGainDb, true, false},
        {"gain 0 dB", true, 0, true, false},
        {"gain +6 dB, focused", true, 6, true, true},
        {"gain, disabled", true, -12, false, false},
    };
    for (const auto &s : settings) {
        // Held as the common base type: the branches below differ only in class and range, and the
        // set-up after them is shared.
        PractyxKnobSlider *knob = nullptr;
        if (s.gain) {
            auto *gain = new GainKnobSlider;
            // The range is lopsided: 0 dB lies 96 dB above the minimum and 24 below the maximum,
            // whereas the pan knob's 0 is exactly halfway.
            gain->setMinValue(CVLPlaybackParamsTypes::kMutedGainDb);
            gain->setMaxValue(24);
            knob = gain;
        } else {
            auto *pan = new PanKnobSlider;
            pan->setMinValue(-1);
            pan->setMaxValue(1);
            knob = pan;
        }
        // Zero is the default for both kinds, the centre for pan and 0 dB for gain.
        knob->setValueDefault(0.0);
        knob->setDoubleValue(s.value);
        knob->setEnabled(s.enabled);
        layout->addWidget(cell(QString::fromUtf8(s.text), knobCell(knob, s.focused, row)));
    }
    layout->addStretch(1);
    return row;
}

// Keeps a controller as long as its view shows.
class ControllerHolder : public QObject {
public:
    ControllerHolder(std::shared_ptr<CVLMacScrollSliderViewController> c, QObject *parent)
        : QObject(parent), m_controller(std::move(c))
    {
    }

private:
    std::shared_ptr<CVLMacScrollSliderViewController> m_controller;
};

// Configures one controller either as tempo, in whole percent, or as pitch, in hundredths of a
// semitone. Range and rounding come before the default and the value, which are then set under the
// final rules.
QWidget *scrollSlider(bool tempo, double value, bool enabled)
{
    auto c = std::make_shared<CVLMacScrollSliderViewController>();
    if (tempo) {
        c->setValueRange({-75, 100});
        c->setIndentPrecision(1);
        c->setValueRounding(1);
        c->setIncrementValue(5);
        // Asked for with tempo only; the pitch branch leaves the setting as the controller has it.
        c->setIncrementValueButtonSnap(true);
        // Only positive values need a sign added, as negative ones bring their own: 20 becomes
        // "+20%" and -5 becomes "-5%".
        c->setNumberFormatted([](double v) {
            return v == 0 ? QStringLiteral("0%") : QStringLiteral("%1%2%").arg(v > 0 ? "+" : "").arg(v);
        });
    } else {
        c->setValueRange({-24.9, 24.9});
        c->setIndentPrecision(0.01);
        c->setValueRounding(0.01);
        c->setIncrementValue(1);
        // Two decimals match the rounding of 0.01, so -3.5 reads "-3.50 st".
        c->setNumberFormatted([](double v) { return QStringLiteral("%1 st").arg(v, 0, 'f', 2); });
    }
    c->setValueDefault(0);
    c->setValue(value);
    c->setEnabled(enabled);
    c->setToolTipForScrollView(tempo ? QStringLiteral("Tempo") : QStringLiteral("Pitch"));
    QWidget *view = c->view();
    view->setFixedSize(200, 36);
    // Not a leak: the view is its parent and deletes it, which releases this reference to the
    // controller. Without it the controller would go when this function returns.
    new ControllerHolder(c, view);
    return view;
}

QWidget *scrollSliders()
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(cell(QStringLiteral("tempo +20%"), scrollSlider(true, 20, true)));
    layout->addWidget(cell(QStringLiteral("pitch at the default"), scrollSlider(false, 0, true)));
    layout->addWidget(cell(QStringLiteral("pitch, disabled"), scrollSlider(false, -3.5, false)));
    layout->addStretch(1);
    return row;
}

// Draws the handles without a slider, by calling the drawing blocks directly in a box of 30 by 56
// for each entry.
QWidget *lineSliders()
{
    namespace LSD = PractyxLineSliderDrawing;
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    // Types listed twice differ in width, such as the position mark at 9 and 14, to show the
    // drawing on both sides of a width threshold. The label is null for handles without text.
    const struct {
        int type;
        QSizeF size;
        const char *label;
    } handles[] = {
        {LSD::Playhead, {11, 14}, nullptr},      {LSD::LoopStart, {14, 20}, nullptr},
        {LSD::LoopEnd, {14, 20}, nullptr},       {LSD::PositionMark, {9, 24}, "1"},
        {LSD::PositionMark, {14, 24}, "12"},     {LSD::SkipMark, {11, 24}, nullptr},
        {LSD::SkipMark, {14, 24}, nullptr},      {LSD::LoopMarkStart, {9, 24}, "3"},
        {LSD::LoopMarkEnd, {14, 24}, "3"},       {LSD::StartPosition, {12, 14}, nullptr},
        {LSD::StartPosition, {20, 14}, nullptr},
    };
    for (const auto &h : handles) {
        // Handles without a label get no extra data, and the drawing block then receives a null
        // pointer. The lambda below captures the result, so it lives as long as the box can
        // repaint.
        const auto data = h.label ? PractyxLineSliderExtraDrawingData::lineSliderDrawingDataWithHandleText(
                                        QString::fromLatin1(h.label), std::nullopt, QColor(Qt::white))
                                  : nullptr;
        auto *box = new PaintedBox(QSize(30, 56), [h, data](QPainter &painter, const QRectF &) {
            // The handle's anchor sits on the line at x 15, y 16.
            const QPointF anchor = LSD::handlePositionForType(h.type);
            // The anchor is a fraction of the handle's size. With an x of 0.5 and a width of 14,
            // the left edge would be 15 − 7 = 8 and the handle would reach from 8 to 22, centred
            // on the line.
            const QRectF rect(15 - anchor.x() * h.size.width(), 16 - anchor.y() * h.size.height(), h.size.width(),
                              h.size.height());
            // The line comes first so that the handle covers it. It gets the handle's x and width
            // but the full height of the box.
            LSD::lineDrawingBlockForType(h.type)(painter, nullptr, 1, QRectF(rect.x(), 0, rect.width(), 56));
            LSD::handleDrawingBlockForType(h.type)(painter, data.get(), 1, rect);
        });
        // The caption gives the type as its number and then the width, which tells apart two
        // entries of the same type.
        layout->addWidget(cell(QStringLiteral("%1 · %2").arg(h.type).arg(h.size.width()), box));
    }
    layout->addStretch(1);
    return row;
}

} // namespace

// Samples stand in the even rows of the grid and the caption for each in the odd row below it, so
// a new group needs the next two row numbers.
QWidget *knobsPage()
{
    auto *page = new QWidget;
    auto *grid = new QGridLayout(page);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(plainKnobs(), 0, 0);
    grid->addWidget(caption(QStringLiteral("knobs from −1 to 1 with default 0: values, tick marks, focus, disabled")),
                    1, 0);
    grid->addWidget(mixKnobs(), 2, 0);
    grid->addWidget(caption(QStringLiteral("pan knobs from −1 to 1 and gain knobs from −96 to +24 dB")), 3, 0);
    grid->addWidget(scrollSliders(), 4, 0);
    grid->addWidget(caption(QStringLiteral("scroll sliders set up for tempo and pitch")), 5, 0);
    grid->addWidget(lineSliders(), 6, 0);
    grid->addWidget(caption(QStringLiteral("line-slider handles of types 0 … 7 with their lines, by width")), 7, 0);
    return page;
}

} // namespace gallery

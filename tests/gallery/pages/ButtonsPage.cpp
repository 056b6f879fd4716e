// Drawn buttons: every button type in every state with a label type's glyph;
// glyph image views enabled and disabled, at their table size and sized by
// their bounds; a stepper bound to a model, with a label bound to the same value.
#include "CVLControlBindings.h"
#include "CVLMacStepper.h"
#include "Gallery.h"
#include "PractyxMacButton.h"
#include "PractyxMacImageView.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace gallery {
namespace {

// The one value shared by the label and the stepper; the setter reports changes under the key
// "value", to which both are bound.
class Level : public pf::Object {
    PF_KEY_TABLE
public:
    double value() const { return m_value; }
    void setValue(double value) { changeValue("value", m_value, value); }

private:
    // Lies on a step of 0.5, so stepping gives 3.0 or 2.0.
    double m_value = 2.5;
};

// Extends the base class's table and is built once. The key must be the one passed to changeValue
// and to both bindings.
const pf::KeyTable &Level::classKeyTable()
{
    static const pf::KeyTable table =
        pf::KeyTable::extending(pf::Object::classKeyTable()).add("value", &Level::value, &Level::setValue);
    return table;
}

// Keeps the model as long as the page shows it.
class ModelHolder : public QObject {
public:
    // Takes its own share of the model; as a child of the parent widget it gives that share up
    // when the widget is deleted.
    ModelHolder(std::shared_ptr<pf::Object> model, QObject *parent) : QObject(parent), m_model(std::move(model)) {}

private:
    std::shared_ptr<pf::Object> m_model;
};

// One line of the sheet: the type name as the button expects it, the glyph's name, and the fixed
// size, which differs from type to type.
struct TypeRow {
    const char *type;
    const char *label; // none for the stepper halves
    QSize size;
};

const TypeRow kRows[] = {
    {"roundSmall", "labelPlus", {22, 22}},
    {"roundLarge", "labelPlay", {30, 30}},
    {"roundedLeft", "labelA", {40, 22}},
    {"roundedRight", "labelB", {40, 22}},
    {"square", "labelLoopOffOnOnce", {30, 24}},
    {"rounded", "labelDelay", {40, 22}},
    {"stepperInc", nullptr, {12, 11}},
    {"stepperDec", nullptr, {12, 11}},
    {"roundedLeftLarge", "labelRewind", {50, 28}},
    {"roundedRightLarge", "labelForward", {50, 28}},
    {"borderless", "labelSegue", {30, 22}},
};

// The position in this list is the case number in buttonSheet: 1 is pressed, 6 focused, 7 hover. A
// state inserted in the middle shifts the cases, so both places have to be changed together.
const char *const kStates[] = {"default", "pressed", "on", "mixed", "disabled", "disabled as highlighted",
                               "focused", "hover"};

// The stepper halves have a null label; for them no label type is set.
PractyxMacButton *makeButton(const TypeRow &row, QWidget *parent)
{
    auto *button = new PractyxMacButton(parent);
    button->setFixedSize(row.size);
    button->setPractyxButtonType(QString::fromLatin1(row.type));
    if (row.label)
        button->setPractyxButtonLabelType(QString::fromLatin1(row.label));
    return button;
}

// The focus ring belongs to the one widget with the keyboard focus; this
// shows a button's cell as it paints while focused.
QWidget *focusedButton(const TypeRow &row)
{
    auto *holder = new QWidget;
    holder->setFixedSize(row.size);
    auto *button = makeButton(row, holder);
    // The button itself must not show; it is there to provide a configured cell, which the box
    // paints in its place.
    button->hide();
    return new PaintedBox(row.size, [button](QPainter &p, const QRectF &r) {
        button->uiButtonCell()->setEnabled(true);
        // The box's own painter and rectangle are used, and the final true asks for the focused
        // look without any widget holding the focus.
        button->uiButtonCell()->drawWithFrame(p, r, button, QString(), true);
    });
}

// Row 0 holds the state captions and column 0 the type names, so state c goes to column c + 1 and
// the types start at row 1.
QWidget *buttonSheet()
{
    auto *sheet = new QWidget;
    auto *grid = new QGridLayout(sheet);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(4);
    for (int c = 0; c < int(std::size(kStates)); ++c)
        grid->addWidget(caption(QString::fromLatin1(kStates[c])), 0, c + 1, Qt::AlignCenter);
    int r = 1;
    for (const TypeRow &row : kRows) {
        grid->addWidget(caption(QString::fromLatin1(row.type)), r, 0);
        for (int c = 0; c < int(std::size(kStates)); ++c) {
            QWidget *cell = nullptr;
            // Column 6 is the focused state, which is painted and not a live button; that is why
            // the switch has no case 6.
            if (c == 6) {
                cell = focusedButton(row);
            } else {
                PractyxMacButton *button = makeButton(row, nullptr);
                button->setCheckable(true);
                // Puts a live button into the state named by kStates[c]. Case 0, the default look,
                // falls through to the empty default branch.
                switch (c) {
                case 1:
                    button->setDown(true);
                    break;
                case 2:
                    button->setState(NSControlStateValueOn);
                    // Turned on for the on and mixed states alone, so these two columns show the
                    // bezel drawn for a state as well as the glyph.
                    button->setEnableDrawingOfBezelOnState(true);
                    break;
                case 3:
                    button->setState(NSControlStateValueMixed);
                    button->setEnableDrawingOfBezelOnState(true);
                    break;
                case 4:
                    button->setEnabled(false);
                    break;
                // Differs from case 4 by one flag, so the two columns side by side show what it
                // changes.
                case 5:
                    button->setEnabled(false);
                    button->setDrawDisabledAsHighlighted(true);
                    break;
                case 7:
                    // The flag is set first, then the enter handler is called directly, since no
                    // pointer is over the button.
                    button->setShowDropMenuOnHover(true);
                    button->mouseEntered();
                    break;
                default:
                    break;
                }
                cell = button;
            }
            grid->addWidget(cell, r, c + 1, Qt::AlignCenter);
        }
        ++r;
    }
    // With eight states the last used column is 8; the empty column 9 takes the spare width, so
    // the buttons stay close together.
    grid->setColumnStretch(int(std::size(kStates)) + 1, 1);
    return sheet;
}

// The first four views come in pairs that differ in enabled alone and draw the glyph at its table
// size. The last three size it by their bounds: 40 by 40 for the cloud pair, 48 by 36 for the
// shuffle glyph.
QWidget *imageViews()
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    const struct {
        const char *label;
        bool enabled, bounds;
        QSize size;
    } views[] = {
        {"playNext", true, false, {24, 24}},    {"playNext", false, false, {24, 24}},
        {"upNextList", true, false, {24, 24}},  {"upNextList", false, false, {24, 24}},
        {"cloud", true, true, {40, 40}},        {"cloud", false, true, {40, 40}},
        {"labelShuffle", true, true, {48, 36}},
    };
    for (const auto &v : views) {
        auto *view = new PractyxMacImageView;
        view->setFixedSize(v.size);
        view->setPractyxButtonLabelType(QString::fromLatin1(v.label));
        // False leaves the glyph at the size its table gives; true makes the view's own size
        // decide.
        view->setImageSizeUsesBounds(v.bounds);
        view->setEnabled(v.enabled);
        layout->addWidget(view, 0, Qt::AlignVCenter);
    }
    layout->addStretch(1);
    return row;
}

// Label and stepper know nothing of each other. A click changes the model, and the label follows
// through its own binding.
QWidget *boundStepper()
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto model = std::make_shared<Level>();
    // The result is not kept because the row owns the holder. Both bindings use this model, so it
    // should live as long as the row.
    new ModelHolder(model, row);
    auto *value = new QLabel;
    // A minimum width keeps the stepper from shifting when the text changes length, as from "2.5"
    // to "10".
    value->setMinimumWidth(40);
    GALLERY_REQUIRE(
        CVLControlBindings::forWidget(value)->bind(QStringLiteral("value"), model, QStringLiteral("value")));
    auto *stepper = new CVLMacStepper;
    stepper->setFixedSize(stepper->sizeHint());
    stepper->setIncrement(0.5);
    stepper->setDecrement(0.5);
    stepper->setMinValue(10);
    stepper->setMaxValue(-10);
    GALLERY_REQUIRE(stepper->bind(QStringLiteral("value"), model, QStringLiteral("value")));
    layout->addWidget(value);
    layout->addWidget(stepper);
    layout->addWidget(caption(QStringLiteral("steps of 0.5 within −10…10")));
    // The stretch at the end takes the spare width, so the three widgets stay at the left.
    layout->addStretch(1);
    return row;
}

} // namespace

// Three exhibits, each with its caption in the row below: exhibits in rows 0, 2 and 4, captions in
// 1, 3 and 5.
QWidget *buttonsPage()
{
    auto *page = new QWidget;
    auto *grid = new QGridLayout(page);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(buttonSheet(), 0, 0);
    grid->addWidget(caption(QStringLiteral("button types in every state, with label-type glyphs")), 1, 0);
    grid->addWidget(imageViews(), 2, 0);
    grid->addWidget(caption(QStringLiteral("glyph image views: enabled and disabled, table-sized and bounds-sized")), 3,
                    0);
    grid->addWidget(boundStepper(), 4, 0);
    grid->addWidget(caption(QStringLiteral("a stepper and a label bound to one value")), 5, 0);
    return page;
}

} // namespace gallery

/*
 * Tests how widget properties are tied to the keys of a model object through the bindings object
 * that belongs to each widget. A change in the model shows in the widget at once, while an edit in
 * the widget goes back as a queued write, so the tests call settle() between a user action and a
 * look at the model. Input is sent as synthetic keys and clicks, so it passes through the widgets'
 * own event handling. The tests share a line edit fixture where one field is enough and build
 * their own widgets where several have to agree.
 */
#include "CVLControlBindings.h"
#include "CVLValueTransformer.h"

#include "../controls_base/BindingTestModel.h"
#include "TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

using bindingtest::Model;

namespace {

// Accepts whole numbers only.
class IntegerFormatter : public CVLFormatter {
public:
    QString stringForObjectValue(const QVariant &value) const override
    {
        // A null variant converts to 0, so without this check a nil value would read as "0" and
        // not as an empty field.
        return pf::isNilOrNull(value) ? QString() : QString::number(value.toInt());
    }
    bool getObjectValue(QVariant &value, const QString &string, QString &errorText) const override
    {
        // toInt() returns 0 on failure, so ok is what tells a typed "0" from "twelve". An empty
        // string fails as well.
        bool ok = false;
        const int number = string.trimmed().toInt(&ok);
        if (!ok) {
            // On failure value stays untouched and the reason leaves through errorText, which the
            // refusal test finds again in the bindings' errorText() and in the tool tip.
            errorText = QStringLiteral("Not a whole number");
            return false;
        }
        value = number;
        return true;
    }
};

// Lets the queued write-backs run.
void settle()
{
    // Waits for a fixed time and not for a condition, so it also serves where the test expects no
    // write to arrive.
    pftest::spinFor(std::chrono::milliseconds(30));
}

// A visible, focused line edit with its bindings. The order of the members matters: bindings is
// initialised from the address of field, so field has to be declared before it.
struct FieldFixture {
    std::shared_ptr<Model> model = std::make_shared<Model>();
    QLineEdit field;
    CVLControlBindings *bindings = CVLControlBindings::forWidget(&field);
    FieldFixture()
    {
        field.show();
        field.setFocus();
    }
};

// Typing "abc" gives three writes in continuous mode, one per key, and Return then adds none.
// Without the option the count stays at 0 while typing and Return makes the single write.
TEST(CVLControlBindings, TypingWritesOncePerCommitOrPerKeystroke)
{
    for (const bool continuous : {false, true}) {
        SCOPED_TRACE(continuous ? "continuous" : "on commit");
        FieldFixture f;
        f.model->set("text", "");
        // Counted after the set() above and compared as a difference, so the setup cannot disturb
        // the numbers.
        const int before = f.model->writes("text");
        ASSERT_TRUE(
            f.bindings->bind("value", f.model, "text", {{NSContinuouslyUpdatesValueBindingOption, continuous}}));
        QTest::keyClicks(&f.field, "abc");
        settle();
        EXPECT_EQ(f.model->writes("text") - before, continuous ? 3 : 0);
        QTest::keyClick(&f.field, Qt::Key_Return);
        settle();
        EXPECT_EQ(f.model->writes("text") - before, continuous ? 3 : 1);
        EXPECT_EQ(f.model->get("text"), "abc");
        // The write is queued but still has to run on the thread that runs the test, not on a
        // worker.
        EXPECT_EQ(f.model->lastWriteThread("text"), QThread::currentThread());
    }
}

// An entry the formatter refuses is neither written nor thrown away: the text stays for correction
// until Escape brings back the model's 12 and clears the error. A valid entry afterwards is
// written as usual.
TEST(CVLControlBindings, RefusedEntryStaysAndEscapeRestores)
{
    FieldFixture f;
    f.bindings->setFormatter(std::make_shared<IntegerFormatter>());
    f.model->set("value", 12);
    ASSERT_TRUE(f.bindings->bind("value", f.model, "value"));
    EXPECT_EQ(f.field.text(), "12");
    const int before = f.model->writes("value");

    // Selecting all makes the typed keys replace the old text. Without this the later "40" would
    // be added to "12" and read as 1240.
    f.field.selectAll();
    QTest::keyClicks(&f.field, "twelve");
    QTest::keyClick(&f.field, Qt::Key_Return);
    settle();
    EXPECT_EQ(f.model->writes("value"), before);
    EXPECT_EQ(f.field.text(), "twelve");
    EXPECT_EQ(f.bindings->errorText(), "Not a whole number");
    EXPECT_EQ(f.field.toolTip(), "Not a whole number");

    QTest::keyClick(&f.field, Qt::Key_Escape);
    EXPECT_EQ(f.field.text(), "12");
    EXPECT_TRUE(f.bindings->errorText().isEmpty());

    f.field.selectAll();
    QTest::keyClicks(&f.field, "40");
    QTest::keyClick(&f.field, Qt::Key_Return);
    settle();
    EXPECT_EQ(f.model->get("value"), 40);
    EXPECT_EQ(f.model->writes("value"), before + 1);
}

// Nil and the no-selection marker both leave the text empty and differ in the placeholder alone. A
// real value clears the placeholder.
TEST(CVLControlBindings, PlaceholdersShowGreyedInTheEmptyField)
{
    struct Row {
        const char *name;
        QVariant modelValue;
        QString text;
        QString placeholder;
    };
    const Row rows[] = {
        {"nil", QVariant(), "", "No Value"},
        {"no selection", CVLBindingMarkers::noSelection(), "", "No Selection"},
        {"a value", "song", "song", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        FieldFixture f;
        f.model->set("text", row.modelValue);
        ASSERT_TRUE(f.bindings->bind(
            "value", f.model, "text",
            {{NSNullPlaceholderBindingOption, "No Value"}, {NSNoSelectionPlaceholderBindingOption, "No Selection"}}));
        EXPECT_EQ(f.field.text(), row.text);
        EXPECT_EQ(f.field.placeholderText(), row.placeholder);
    }
}

// One key drives two opposite properties: with "on" true the box is enabled, and the negating
// transformer turns the same true into hidden = false. No settle() is needed, since changes from
// the model arrive directly.
TEST(CVLControlBindings, StateBindingsFollowTheModel)
{
    auto model = std::make_shared<Model>(QStringList{"on", "tip", "name", "colour"});
    QCheckBox box;
    auto *bindings = CVLControlBindings::forWidget(&box);
    model->set("on", true);
    ASSERT_TRUE(bindings->bind("enabled", model, "on"));
    ASSERT_TRUE(
        bindings->bind("hidden", model, "on", {{NSValueTransformerNameBindingOption, NSNegateBooleanTransformerName}}));
    ASSERT_TRUE(bindings->bind("toolTip", model, "tip"));
    ASSERT_TRUE(bindings->bind("title", model, "name"));
    ASSERT_TRUE(bindings->bind("textColor", model, "colour"));
    // A check box has no selected index, so bind() reports false for that name.
    EXPECT_FALSE(bindings->bind("selectedIndex", model, "on"));

    model->set("tip", "Loop the selection");
    model->set("name", "Loop");
    model->set("colour", QColor(Qt::red));
    EXPECT_TRUE(box.isEnabled());
    EXPECT_FALSE(box.isHidden());
    EXPECT_EQ(box.toolTip(), "Loop the selection");
    EXPECT_EQ(box.text(), "Loop");
    EXPECT_EQ(box.palette().color(QPalette::ButtonText), QColor(Qt::red));

    model->set("on", false);
    EXPECT_FALSE(box.isEnabled());
    EXPECT_TRUE(box.isHidden());
}

// Five controls share two keys. An edit in one is written to the model, and the model's change
// then updates the others, including the one that shows the negated value.
TEST(CVLControlBindings, ControlsBoundToOneObjectShowEachOthersChanges)
{
    auto model = std::make_shared<Model>(QStringList{"level", "muted"});
    model->set("level", 30);
    model->set("muted", false);
    QSlider slider(Qt::Horizontal);
    slider.setRange(0, 100);
    QLineEdit field;
    QLabel label;
    QCheckBox check;
    QCheckBox inverse;
    ASSERT_TRUE(CVLControlBindings::forWidget(&slider)->bind("value", model, "level"));
    ASSERT_TRUE(CVLControlBindings::forWidget(&field)->bind("value", model, "level"));
    ASSERT_TRUE(CVLControlBindings::forWidget(&label)->bind("value", model, "level"));
    ASSERT_TRUE(CVLControlBindings::forWidget(&check)->bind("value", model, "muted"));
    ASSERT_TRUE(CVLControlBindings::forWidget(&inverse)->bind(
        "value", model, "muted", {{NSValueTransformerNameBindingOption, NSNegateBooleanTransformerName}}));
    EXPECT_EQ(field.text(), "30");
    EXPECT_TRUE(inverse.isChecked());

    slider.show();
    slider.setFocus();
    // End moves the slider to its maximum, 100, from the bound 30.
    QTest::keyClick(&slider, Qt::Key_End);
    settle();
    EXPECT_EQ(model->get("level"), 100);
    EXPECT_EQ(field.text(), "100");
    EXPECT_EQ(label.text(), "100");

    inverse.show();
    // muted is false, so the inverse box starts checked. The click unchecks it, and the
    // transformer negates that false on the way back, so true is written.
    QTest::mouseClick(&inverse, Qt::LeftButton);
    settle();
    EXPECT_EQ(model->get("muted"), true);
    EXPECT_TRUE(check.isChecked());
    EXPECT_FALSE(inverse.isChecked());
}

// An added manager takes over the names it handles from the widget's built-in bindings. Names it
// does not handle, such as "enabled", still reach the built-in ones.
TEST(CVLControlBindings, OwnManagersComeFirst)
{
    auto model = std::make_shared<Model>(QStringList{"value", "valueDefault"});
    QWidget window;
    auto *slider = new QSlider(&window);
    auto *bindings = CVLControlBindings::forWidget(slider);
    EXPECT_EQ(CVLControlBindings::forWidget(slider), bindings);
    QVariantList own;
    bindings->addManager(CVLBindingManager::bindingManagerForParent(
        {"valueDefault", "value"}, {}, [&](const QString &, const QVariant &v) { own.append(v); }));
    // "value" is offered by both the widget and the added manager but is listed once; the new name
    // goes to the end.
    EXPECT_EQ(bindings->exposedBindings(),
              (QStringList{"value", "enabled", "hidden", "toolTip", "textColor", "valueDefault"}));

    model->set("value", 7);
    ASSERT_TRUE(bindings->bind("value", model, "value"));
    // The 7 goes to the manager's callback, and the slider stays at 0 because its own "value"
    // binding is passed over.
    EXPECT_EQ(own, QVariantList{7});
    EXPECT_EQ(slider->value(), 0);
    const auto info = bindings->infoForBinding("value");
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->value(NSObservedKeyPathKey), "value");
    ASSERT_TRUE(bindings->bind("enabled", model, "value"));
    EXPECT_TRUE(bindings->infoForBinding("enabled").has_value());
}

// The inner scope destroys the combo box while the model lives on. The model must then have no
// observers left, or its next change would be sent to a widget that is gone.
TEST(CVLControlBindings, GoWithTheirWidget)
{
    auto model = std::make_shared<Model>();
    {
        QComboBox combo;
        combo.addItems({"a", "b", "c"});
        model->set("value", 2);
        ASSERT_TRUE(CVLControlBindings::forWidget(&combo)->bind("selectedIndex", model, "value"));
        EXPECT_EQ(combo.currentIndex(), 2);
        combo.setCurrentIndex(1);
        settle();
        EXPECT_EQ(model->get("value"), 1);
        EXPECT_TRUE(model->hasObservers());
    }
    EXPECT_FALSE(model->hasObservers());
}

} // namespace

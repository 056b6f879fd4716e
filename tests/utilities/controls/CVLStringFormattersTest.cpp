/*
 * Text formatters are tested in two ways: called directly, and placed on a line edit that is bound
 * to a model's "text" value. In a field, one rule can act while typing, by changing the text or
 * refusing a character, and another only at Return, when the model either takes the entry or keeps
 * its old value and an error text appears. Field makes that setup, and settle() must run after an
 * entry so that queued work is done before the checks. Several rows use emoji or combining marks,
 * since characters are counted as a reader sees them, not as code units.
 */
#include "CVLStringFormatters.h"

#include "CVLControlBindings.h"

#include "../controls_base/BindingTestModel.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

// A namespace of its own: the file shares a unity batch with others that
// name their helpers alike.
namespace {
namespace stringformatterstest {

using bindingtest::Model;

namespace {

// Runs the event loop for a moment, so that work put off until after the key event has taken
// place.
void settle()
{
    pftest::spinFor(std::chrono::milliseconds(20));
}

// A field bound to a model's "text" with the formatter on it.
struct Field {
    std::shared_ptr<Model> model = std::make_shared<Model>();
    QLineEdit edit;
    // Needs the line edit, so it must stay declared after it: members are initialised in the order
    // of declaration.
    CVLControlBindings *bindings = CVLControlBindings::forWidget(&edit);
    explicit Field(std::shared_ptr<CVLFormatter> formatter, const QString &text = {})
    {
        // The formatter is in place before the binding is made, so the model's first value already
        // reaches the field with it set.
        bindings->setFormatter(std::move(formatter));
        model->set("text", text);
        EXPECT_TRUE(bindings->bind("value", model, "text"));
        edit.show();
        // Focus lets the field be edited as a user would, with key clicks and Return.
        edit.setFocus();
    }
    // Types and commits; whether the model took it.
    void commit(const QString &text)
    {
        edit.selectAll();
        QTest::keyClicks(&edit, text);
        QTest::keyClick(&edit, Qt::Key_Return);
        settle();
    }
};

} // namespace

TEST(StringFormatters, TakeLastCharacterLeavesOneSelectedCharacter)
{
    Field f(std::make_shared<CVLTakeLastCharacterEnteredStringFormatter>());
    struct Step {
        const char *typed;
        QString shown;
    };
    const Step steps[] = {
        {"a", "a"},
        {"b", "b"},
        {"xyz", "z"},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.typed);
        // Typed one key at a time with a pause after each, because the field must reduce and
        // select its text before the next key. For "xyz" it holds x, then y, then z, each
        // replacing the selected one.
        for (const char c : QByteArray(step.typed)) {
            QTest::keyClicks(&f.edit, QString(QLatin1Char(c)));
            settle();
        }
        EXPECT_EQ(f.edit.text(), step.shown);
        EXPECT_EQ(f.edit.selectedText(), step.shown);
    }
    // Even with the cursor put at the end, the character typed is the one taken.
    f.edit.setText(QStringLiteral("q"));
    // Leaves the cursor behind the q with nothing selected, so typing gives "qw" and the formatter
    // itself has to reduce it to "w".
    f.edit.end(false);
    QTest::keyClicks(&f.edit, QStringLiteral("w"));
    settle();
    EXPECT_EQ(f.edit.text(), QStringLiteral("w"));
    // An emoji of several code units is one character.
    f.edit.selectAll();
    // Inserted as a single edit: the letter a, then a thumb and its skin tone, each a surrogate
    // pair. Taking only the last code unit, or the last pair, would break the emoji apart.
    f.edit.insert(QStringLiteral("a\U0001F44D\U0001F3FD"));
    settle();
    EXPECT_EQ(f.edit.text(), QStringLiteral("\U0001F44D\U0001F3FD"));
    // Clearing the field is allowed.
    f.edit.selectAll();
    QTest::keyClick(&f.edit, Qt::Key_Backspace);
    EXPECT_TRUE(f.edit.text().isEmpty());
    // The value is the text as it stands.
    QVariant value;
    QString error;
    EXPECT_TRUE(CVLTakeLastCharacterEnteredStringFormatter().getObjectValue(value, QStringLiteral("k"), error));
    EXPECT_EQ(value, QStringLiteral("k"));
}

TEST(StringFormatters, NonEmptyRule)
{
    struct Row {
        const char *name;
        QString entry;
        bool taken;
    };
    const Row rows[] = {
        {"empty", QString(), false},
        {"a space is not empty", QStringLiteral(" "), true},
        {"blank with a tab", QStringLiteral("\t"), true},
        {"a word", QStringLiteral("song"), true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The model starts with "before", so a refused entry can be told from one that was stored.
        Field f(std::make_shared<CVLNonNilStringFormatter>(), QStringLiteral("before"));
        f.edit.selectAll();
        f.edit.del();
        // For the empty row nothing is inserted, and Return is pressed on a cleared field.
        if (!row.entry.isEmpty())
            f.edit.insert(row.entry);
        QTest::keyClick(&f.edit, Qt::Key_Return);
        settle();
        EXPECT_EQ(f.model->get("text"), row.taken ? QVariant(row.entry) : QVariant(QStringLiteral("before")));
        // An accepted entry must leave no error text, and a refused one must explain itself while
        // the model keeps its value.
        EXPECT_EQ(f.bindings->errorText(), row.taken ? QString() : QStringLiteral("This value cannot be empty."));
    }
    QVariant value;
    QString error;
    // The same rule without a field: a null string counts as empty too.
    EXPECT_FALSE(CVLNonNilStringFormatter().getObjectValue(value, QString(), error));
    EXPECT_EQ(error, QStringLiteral("This value cannot be empty."));
}

TEST(StringFormatters, FileNamesRefuseControlCharacters)
{
    struct Row {
        const char *name;
        QString entry;
        bool taken;
    };
    // The slash is accepted at this stage, and only the static helpers tested below replace it.
    // The joiner U+200D passes because it is a format character, not a control character.
    const Row rows[] = {
        {"spaces", QStringLiteral("My Song 2"), true},
        {"slash", QStringLiteral("AC/DC"), true},
        {"tab", QStringLiteral("a\tb"), false},
        {"line feed", QStringLiteral("a\nb"), false},
        {"delete", QStringLiteral("a\x7f"), false},
        {"C1 control", QStringLiteral("a\u0085"), false},
        {"joiner inside an emoji stays", QStringLiteral("\U0001F468\u200D\U0001F469"), true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Field f(std::make_shared<CVLFileNameFormatter>(), QStringLiteral("before"));
        f.edit.selectAll();
        // Inserted as text and not typed, since a Tab key press would move the focus instead of
        // entering a tab.
        f.edit.insert(row.entry);
        // The refused characters must still be in the field here, which shows that this rule works
        // at the commit and not while typing.
        ASSERT_EQ(f.edit.text(), row.entry);
        QTest::keyClick(&f.edit, Qt::Key_Return);
        settle();
        EXPECT_EQ(f.model->get("text"), row.taken ? QVariant(row.entry) : QVariant(QStringLiteral("before")));
        EXPECT_EQ(f.bindings->errorText(),
                  row.taken ? QString() : QStringLiteral("A file name should not contain control characters."));
    }
}

TEST(StringFormatters, FileNameHelpers)
{
    // The typed name, the name for storage and the name shown again. Slash and colon are exchanged
    // both ways, but a control character becomes a space for good: "x/", tab, "y" is stored as "x:
    // y" and shown as "x/ y".
    struct Row {
        const char *name;
        QString typed;
        QString stored;
        QString shown;
    };
    const Row rows[] = {
        {"slash", QStringLiteral("AC/DC"), QStringLiteral("AC:DC"), QStringLiteral("AC/DC")},
        {"line feed", QStringLiteral("a\nb"), QStringLiteral("a b"), QStringLiteral("a b")},
        {"tab and slash", QStringLiteral("x/\ty"), QStringLiteral("x: y"), QStringLiteral("x/ y")},
        {"plain", QStringLiteral("Song"), QStringLiteral("Song"), QStringLiteral("Song")},
        {"emoji kept whole", QStringLiteral("\U0001F3B8/1"), QStringLiteral("\U0001F3B8:1"),
         QStringLiteral("\U0001F3B8/1")},
        {"empty", QStringLiteral(""), QStringLiteral(""), QStringLiteral("")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString stored = CVLFileNameFormatter::validFileNameFromString(row.typed);
        EXPECT_EQ(stored, row.stored);
        // An empty name must stay empty and not turn into a null string, while null input, checked
        // after the loop, stays null.
        EXPECT_FALSE(stored.isNull());
        EXPECT_EQ(CVLFileNameFormatter::displayFileNameFromFileName(stored), row.shown);
    }
    EXPECT_TRUE(CVLFileNameFormatter::validFileNameFromString(QString()).isNull());
    EXPECT_TRUE(CVLFileNameFormatter::displayFileNameFromFileName(QString()).isNull());
}

TEST(StringFormatters, MaxLengthCountsVisibleCharacters)
{
    const QString thumbs = QStringLiteral("\U0001F44D\U0001F3FD"); // four code units, one character
    const QString eAcute = QStringLiteral("e\u0301");              // letter and combining mark
    struct Row {
        const char *name;
        // An invalid variant means that the limit is never set on the formatter, which must then
        // accept any length, here 300 characters.
        QVariant limit;
        QString proposed;
        bool accepted;
    };
    const Row rows[] = {
        {"three with an emoji", 3, QStringLiteral("a") + thumbs + QStringLiteral("b"), true},
        {"three with a combining sequence", 3, eAcute + eAcute + eAcute, true},
        {"four", 3, QStringLiteral("abcd"), false},
        {"four with an emoji", 3, thumbs + thumbs + thumbs + thumbs, false},
        {"none at a limit of zero", 0, QString(), true},
        {"one at a limit of zero", 0, QStringLiteral("a"), false},
        {"unset is unlimited", QVariant(), QString(300, QLatin1Char('x')), true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        CVLMaxNumberOfCharactersStringFormatter f;
        if (row.limit.isValid()) {
            // Set through its key, so the row also checks that the limit is reachable by key-value
            // coding.
            ASSERT_TRUE(f.setValueForKey(QStringLiteral("maxStringLength"), row.limit).ok());
        }
        // A copy, because the check below compares it with the proposal: the formatter may say no
        // but must not alter the text.
        QString text = row.proposed;
        CVLFormatter::Selection selection{text.size(), 0};
        QString error;
        EXPECT_EQ(f.isPartialStringValid(text, selection, error), row.accepted);
        EXPECT_EQ(text, row.proposed);
    }

    // In a field: a fourth character is not taken.
    auto formatter = std::make_shared<CVLMaxNumberOfCharactersStringFormatter>();
    formatter->setMaxStringLength(3);
    Field f(formatter);
    // This is five code units but only two characters, so a limit of 3 still leaves room for one
    // more. Of the typed "bcd" only the b fits, and c and d are dropped.
    f.edit.insert(QStringLiteral("a") + thumbs);
    QTest::keyClicks(&f.edit, QStringLiteral("bcd"));
    EXPECT_EQ(f.edit.text(), QStringLiteral("a") + thumbs + QStringLiteral("b"));
    QTest::keyClick(&f.edit, Qt::Key_Return);
    settle();
    EXPECT_EQ(f.model->get("text"), QVariant(QStringLiteral("a") + thumbs + QStringLiteral("b")));
}

TEST(StringFormatters, DelayOption)
{
    const auto option = CVLDelayOption::optionWithName(QStringLiteral("Five seconds"), 5);
    EXPECT_EQ(option->valueForKey(QStringLiteral("name")).value(), QStringLiteral("Five seconds"));
    // The whole number 5 given above comes back as a floating point value under the key.
    EXPECT_EQ(option->valueForKey(QStringLiteral("timeout")).value(), 5.0);
}

} // namespace stringformatterstest
} // namespace

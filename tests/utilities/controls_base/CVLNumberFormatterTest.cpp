/*
 * Checks a number formatter in both directions, from typed text to a value and from a value to its
 * display or editing text. Parsing cases are rows passed to expectParses, which compares the
 * result, the value and the error text. Closures can replace the default text and value
 * conversions, and the later tests step through them in the order in which one falls back on
 * another. Range and units can also come from a model through bindings, where anything that is not
 * a range brings back the full range.
 */
#include "CVLNumberFormatter.h"

#include "BindingTestModel.h"
#include "LocaleScope.h"
#include "TestSupport.h"

#include <QLocale>
#include <gtest/gtest.h>

using bindingtest::Model;

namespace {

using controlstest::LocaleScope;

// The first message belongs to entries that yield no finite number, the second to entries where a
// number was read but text is left over after it.
const QString kNoNumber = QStringLiteral("Could not find a numeric value.");
const QString kTrailing = QStringLiteral("Unexpected trailing text in numeric value.");

struct ParseRow {
    const char *name;
    const char *entry;
    bool ok;
    double value;       // when ok
    QString error = {}; // when not
};

void expectParses(const CVLNumberFormatter &f, const ParseRow &row)
{
    SCOPED_TRACE(row.name);
    // A marker text that no parse can produce, so the failure branch can tell that a refused entry
    // left the caller's value alone.
    QVariant value = QStringLiteral("untouched");
    QString error;
    EXPECT_EQ(f.getObjectValue(value, QString::fromUtf8(row.entry), error), row.ok);
    if (row.ok) {
        EXPECT_DOUBLE_EQ(value.toDouble(), row.value);
        EXPECT_TRUE(error.isEmpty());
    } else {
        EXPECT_EQ(error, row.error);
        EXPECT_EQ(value, QStringLiteral("untouched"));
    }
}

} // namespace

TEST(NumberFormatter, ParsesUnitsKiloAndTrailingText)
{
    // Makes the point the decimal separator whatever the machine's own settings are.
    LocaleScope locale{QLocale(QLocale::C)};
    CVLNumberFormatter hz;
    hz.setUnitsString(QStringLiteral("Hz"));
    hz.setSupportsKilo(true);
    // A kilo letter multiplies by 1000 once, however many follow: "12kKk Hz" is 12000. The limit
    // applies after that step too: 1e306 is a valid double, but times 1000 it is 1e309, beyond the
    // largest double of about 1.8e308, and is refused.
    const ParseRow withUnits[] = {
        {"plain", "440", true, 440},
        {"units", "440Hz", true, 440},
        {"units after a space", "440 Hz", true, 440},
        {"units in other case", "440 hz", true, 440},
        {"kilo then units", "12k Hz", true, 12000},
        {"kilo unit", "12 kHz", true, 12000},
        {"upper-case kilo", "12K", true, 12000},
        {"a run of kilo letters counts once", "12kKk Hz", true, 12000},
        {"decimals with kilo", "1.5k", true, 1500},
        {"negative", "-3", true, -3},
        {"exponent", "1e3", true, 1000},
        {"surrounding white space", " \t12 kHz\n", true, 12000},
        {"trailing word", "12 Hz x", false, 0, kTrailing},
        {"units twice", "12 Hz Hz", false, 0, kTrailing},
        {"garbage", "abc", false, 0, kNoNumber},
        {"units alone", "Hz", false, 0, kNoNumber},
        {"a lone separator", ".", false, 0, kNoNumber},
        {"overflow", "1e400", false, 0, kNoNumber},
        {"overflow through kilo", "1e306k", false, 0, kNoNumber},
        {"inf", "inf", false, 0, kNoNumber},
        {"-infinity", "-Infinity", false, 0, kNoNumber},
        {"nan", "NaN", false, 0, kNoNumber},
    };
    for (const ParseRow &row : withUnits)
        expectParses(hz, row);

    // Kilo is switched on here without units, and further down units are set without kilo. In both
    // cases the k is left over as trailing text, so it takes both settings for "12k" to be
    // accepted.
    CVLNumberFormatter bare;
    bare.setSupportsKilo(true);
    const ParseRow withoutUnits[] = {
        {"kilo needs units", "12k", false, 0, kTrailing},
        {"plain", "12", true, 12},
    };
    for (const ParseRow &row : withoutUnits)
        expectParses(bare, row);

    CVLNumberFormatter noKilo;
    noKilo.setUnitsString(QStringLiteral("Hz"));
    expectParses(noKilo, {"kilo off", "12k", false, 0, kTrailing});
}

TEST(NumberFormatter, EmptyEntriesRangeAndLocale)
{
    LocaleScope locale{QLocale(QLocale::C)};
    CVLNumberFormatter f;
    expectParses(f, {"empty without default", "", true, 0});
    expectParses(f, {"blank without default", "  \n", true, 0});
    // The default replaces the 0 that empty and blank entries gave before.
    f.setValueDefault(7.5);
    expectParses(f, {"empty with default", "", true, 7.5});
    expectParses(f, {"blank with default", " ", true, 7.5});

    f.setRange({0, 10});
    expectParses(f, {"unchecked above", "15", true, 15});
    expectParses(f, {"unchecked below", "-1", true, -1});
    // Until this call the range had no effect on parsing. With the check on, an entry outside is
    // moved to the nearest end and not refused: 15 becomes 10 and -1 becomes 0.
    f.setRangeCheck(true);
    expectParses(f, {"checked above", "15", true, 10});
    expectParses(f, {"checked below", "-1", true, 0});
    expectParses(f, {"checked inside", "3", true, 3});

    // Takes over from the C locale for the rest of the test; being declared later, it is destroyed
    // first, so the two scopes unwind in order.
    LocaleScope comma{QLocale(QLocale::German, QLocale::Germany)};
    CVLNumberFormatter g;
    g.setUnitsString(QStringLiteral("dB"));
    expectParses(g, {"comma separator", "1,5 dB", true, 1.5});
    expectParses(g, {"a point is trailing text there", "1.5", false, 0, kTrailing});
    // The display text has six decimals with the locale's comma, and the units "dB" are not added
    // to it.
    EXPECT_EQ(g.stringForObjectValue(1.5), QStringLiteral("1,500000"));
}

TEST(NumberFormatter, DisplayEditingAndValueClosures)
{
    LocaleScope locale{QLocale(QLocale::C)};
    CVLNumberFormatter f;
    // Without closures: "%f", the editing text is the display text, the value a double.
    EXPECT_EQ(f.stringForObjectValue(2), QStringLiteral("2.000000"));
    EXPECT_EQ(f.editingStringForObjectValue(2.5), QStringLiteral("2.500000"));
    // The text "2" could be converted to a number but is not one, so it gets a null string just
    // like nil and the null object.
    for (const QVariant &notNumber : {QVariant(), QVariant(QStringLiteral("2")), pf::nullVariant()}) {
        EXPECT_TRUE(f.stringForObjectValue(notNumber).isNull());
        EXPECT_TRUE(f.editingStringForObjectValue(notNumber).isNull());
    }
    QVariant value;
    QString error;
    ASSERT_TRUE(f.getObjectValue(value, QStringLiteral("4"), error));
    EXPECT_EQ(value.typeId(), QMetaType::Double);

    // One closure now serves both texts, because the editing text follows the display text until
    // it gets a closure of its own.
    f.setStringForValueBlock([](const QVariant &n) { return QStringLiteral("<%1>").arg(n.toInt()); });
    EXPECT_EQ(f.stringForObjectValue(3), QStringLiteral("<3>"));
    EXPECT_EQ(f.editingStringForObjectValue(3), QStringLiteral("<3>"));
    f.setEditingStringForValueBlock([](const QVariant &n) { return QString::number(n.toInt()); });
    EXPECT_EQ(f.editingStringForObjectValue(3), QStringLiteral("3"));
    // The closure decides the type as well as the value: the parsed 4.0 comes back as the integer
    // 8.
    f.setValueForDoubleBlock([](double d) { return QVariant(qint64(d * 2)); });
    ASSERT_TRUE(f.getObjectValue(value, QStringLiteral("4"), error));
    EXPECT_EQ(value, QVariant(qint64(8)));
}

TEST(NumberFormatter, RangeBindingGoingToNoneRestoresTheFullRange)
{
    auto model = std::make_shared<Model>(QStringList{QStringLiteral("range"), QStringLiteral("units")});
    model->set("range", QVariant::fromValue(CVLPlaybackParamsRange{-5, 5}));
    model->set("units", QStringLiteral("dB"));
    auto f = std::make_shared<CVLNumberFormatter>();
    EXPECT_EQ(f->range(), CVLNumberFormatter::kFullRange);
    EXPECT_FALSE(f->rangeCheck());
    ASSERT_TRUE(f->bind(QStringLiteral("range"), model, QStringLiteral("range")));
    ASSERT_TRUE(f->bind(QStringLiteral("unitsString"), model, QStringLiteral("units")));
    // Not among the exposed bindings listed at the end of this test, so bind returns false.
    EXPECT_FALSE(f->bind(QStringLiteral("parameterKey"), model, QStringLiteral("units")));
    EXPECT_EQ(f->range(), (CVLPlaybackParamsRange{-5, 5}));
    EXPECT_EQ(f->unitsString(), QStringLiteral("dB"));

    struct Row {
        const char *name;
        QVariant value;
        CVLPlaybackParamsRange expected;
    };
    // The order matters: the none and null rows each follow a real range, so the return to the
    // full range is a change that can be seen.
    const Row rows[] = {
        {"a list of two numbers", QVariantList{1, 2.5}, {1, 2.5}},
        {"none", QVariant(), CVLNumberFormatter::kFullRange},
        {"a range again", QVariant::fromValue(CVLPlaybackParamsRange{0, 1}), {0, 1}},
        {"the null object", pf::nullVariant(), CVLNumberFormatter::kFullRange},
        {"a text", QStringLiteral("0..1"), CVLNumberFormatter::kFullRange},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        model->set("range", row.value);
        EXPECT_EQ(f->range(), row.expected);
    }
    // The last row left the full range in place, so a narrower one is set first; otherwise the
    // reset below would prove nothing.
    f->setRange({0, 1});
    ASSERT_TRUE(f->setNilValueForKey(QStringLiteral("range")).ok());
    EXPECT_EQ(f->range(), CVLNumberFormatter::kFullRange);
    EXPECT_EQ(f->exposedBindings(),
              (QStringList{QStringLiteral("valueDefault"), QStringLiteral("range"), QStringLiteral("unitsString")}));
}

TEST(NumberFormatter, FormattedStringOfACell)
{
    LocaleScope locale{QLocale(QLocale::C)};
    using NSCell_CVLEnhancements::formattedString;
    // Without a formatter the value is simply turned into text, "3" and not "3.000000". Nil gives
    // a null string with or without one.
    EXPECT_EQ(formattedString(3, nullptr), QStringLiteral("3"));
    EXPECT_EQ(formattedString(QStringLiteral("text"), nullptr), QStringLiteral("text"));
    EXPECT_TRUE(formattedString(QVariant(), nullptr).isNull());
    CVLNumberFormatter f;
    EXPECT_EQ(formattedString(3, &f), QStringLiteral("3.000000"));
    EXPECT_TRUE(formattedString(QVariant(), &f).isNull());
}

/*
 * These tests check how playback parameter formatters turn stored numbers into display and editing
 * text, and turn typed text back into stored doubles. Formatters get their ranges and defaults
 * from a shared CVLPlaybackParamsProvider, so a fixture object fills and installs that source
 * before a formatter is made. Small table rows then go through two helpers, one for each
 * direction. The later tests change the defaults model while formatters are alive and check what
 * they pick up. The provider and Qt's default locale are shared by the whole process, so the
 * fixture must come first in a test and undo both when it is destroyed.
 */
#include "CVLPlaybackParamNumberFormatter.h"

#include "../controls_base/BindingTestModel.h"
#include "../controls_base/PlaybackRangesStub.h"
#include "TestSupport.h"

#include <QLocale>
#include <cfloat>
#include <cmath>
#include <gtest/gtest.h>

using bindingtest::Model;

namespace {

// The playback controller's part: its ranges and its default parameters.
using FakeController = controlstest::PlaybackRangesStub;

// Declare this before the formatters in a test: locals are destroyed in reverse order, so the
// formatters then go away before the shared source is cleared.
struct Controller {
    std::shared_ptr<FakeController> ranges = std::make_shared<FakeController>();
    std::shared_ptr<Model> defaults =
        std::make_shared<Model>(QStringList{"tempo", "pitch", "fileGainDb", "lineGainDb", "filePan", "linePan"});
    // Member initialisers run before the constructor body, so this captures the previous locale
    // before the body replaces it.
    QLocale saved = QLocale();
    explicit Controller(bool install = true)
    {
        // The expected texts use a point as decimal separator, which a machine's own locale might
        // not.
        QLocale::setDefault(QLocale(QLocale::C));
        // Each default differs from zero and from the others, so a test that reads the wrong key
        // gets a visibly wrong number.
        defaults->set("tempo", 25.0);
        defaults->set("pitch", 3.0);
        defaults->set("fileGainDb", -6.0);
        defaults->set("lineGainDb", -12.0);
        defaults->set("filePan", 0.25);
        defaults->set("linePan", -0.25);
        // With false the model is still filled but not registered, which lets a test run with no
        // source or register its own.
        if (install)
            CVLPlaybackParamsProvider::setShared(ranges, defaults);
    }
    ~Controller()
    {
        // This runs even when nothing was installed here, so a source that the test registered
        // itself is cleared as well.
        CVLPlaybackParamsProvider::setShared(nullptr, nullptr);
        QLocale::setDefault(saved);
    }
};

// What an entry stores; NaN when refused.
double parse(const CVLNumberFormatter &f, const QString &entry)
{
    QVariant value;
    QString error;
    // NaN compares unequal to every number, so a refused entry also fails the comparison in
    // expectStores.
    if (!f.getObjectValue(value, entry, error))
        return std::nan("");
    EXPECT_EQ(value.typeId(), QMetaType::Double);
    return value.toDouble();
}

// One stored value with its two texts: display may carry a sign, unit or side, while editing is
// the text for the edit field.
struct TextRow {
    const char *name;
    double stored;
    const char *display;
    const char *editing;
};

void expectTexts(const CVLNumberFormatter &f, const TextRow &row)
{
    SCOPED_TRACE(row.name);
    EXPECT_EQ(f.stringForObjectValue(row.stored), QString::fromUtf8(row.display));
    EXPECT_EQ(f.editingStringForObjectValue(row.stored), QString::fromUtf8(row.editing));
}

struct ParseRow {
    const char *entry;
    double stored;
};

void expectStores(const CVLNumberFormatter &f, const ParseRow &row)
{
    SCOPED_TRACE(row.entry);
    // Comparing as float allows for rounding when an entry is scaled, as when 0.2 becomes 20.
    EXPECT_FLOAT_EQ(float(parse(f, QString::fromUtf8(row.entry))), float(row.stored));
}

} // namespace

// Tempo is stored as a percentage change but shown as a factor, 1 + stored / 100, so 25 reads
// 1.25x and -50 reads 0.50x. Parsing reverses it: 0.75 gives (0.75 - 1) * 100 = -25. Out of range
// entries are clamped after conversion: 3 would be 200 and is held at 100, and 0.1 would be -90
// and is held at -50.
TEST(PlaybackParamFormatters, TempoIsASpeedFactor)
{
    Controller c;
    auto tempo = std::make_shared<CVLTempoFormatter>();
    EXPECT_EQ(tempo->parameterKey(), QStringLiteral("tempo"));
    EXPECT_EQ(tempo->parameter(), 0);
    EXPECT_EQ(tempo->unitsString(), QStringLiteral("x"));
    for (const TextRow &row : {TextRow{"faster", 25, "1.25x", "1.25"}, TextRow{"unchanged", 0, "1.00x", "1.00"},
                               TextRow{"slower", -50, "0.50x", "0.50"}})
        expectTexts(*tempo, row);
    const ParseRow absolute[] = {
        {"1.5", 50},  {"1.5x", 50}, {"1.5 X", 50}, {"0.75", -25}, {"3", 100}, // clamped to the controller's range
        {"0.1", -50},                                                         //
        {"", 25},                                                             // the default tempo
    };
    for (const ParseRow &row : absolute)
        expectStores(*tempo, row);

    // An incremental value is the change itself, without the 1 added, so 10 reads +0.10x. The
    // limits widen too: with a range of -50 to 100 the span is 150, so an entry of 2, meaning 200,
    // stores 150.
    tempo->setIncremental(true);
    for (const TextRow &row : {TextRow{"a rise", 10, "+0.10x", "+0.10"}, TextRow{"a drop", -20, "-0.20x", "-0.20"},
                               TextRow{"no change", 0, "No Change", "+0.00"}})
        expectTexts(*tempo, row);
    // The span of a change is as wide as the range, either way.
    for (const ParseRow &row : {ParseRow{"0.2", 20}, ParseRow{"-0.3", -30}, ParseRow{"2", 150}, ParseRow{"-2", -150}})
        expectStores(*tempo, row);
}

TEST(PlaybackParamFormatters, PitchNamesAndClamping)
{
    Controller c;
    auto pitch = std::make_shared<CVLPitchFormatter>();
    EXPECT_EQ(pitch->parameter(), 1);
    EXPECT_EQ(pitch->unitsString(), QStringLiteral("semi"));
    struct Row {
        int style;
        bool incremental;
        double stored;
        const char *display;
    };
    // Style 0 leaves the name out, 1 capitalises it and 2 writes it in lower case. An absolute
    // value has no plus sign, an incremental one does, and an incremental zero becomes words.
    const Row rows[] = {
        {0, false, 2, "2.00 semi"},        {1, false, 2, "Pitch: 2.00 semi"},
        {2, false, 2, "pitch: 2.00 semi"}, {1, false, -1.5, "Pitch: -1.50 semi"},
        {0, true, 0, "No Change"},         {0, true, 1, "+1.00 semi"},
        {0, true, -1, "-1.00 semi"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << "style " << row.style << (row.incremental ? " incremental " : " ")
                                        << row.stored);
        pitch->setControlNameStyle(row.style);
        pitch->setIncremental(row.incremental);
        EXPECT_EQ(pitch->stringForObjectValue(row.stored), QString::fromUtf8(row.display));
    }
    // Style 1 would put the name in the display text; the editing text must still be the bare
    // number.
    pitch->setControlNameStyle(1);
    pitch->setIncremental(false);
    EXPECT_EQ(pitch->editingStringForObjectValue(2), QStringLiteral("2.00"));
    for (const ParseRow &row : {ParseRow{"2.5", 2.5}, ParseRow{"2.5 semi", 2.5}, ParseRow{"30", 24},
                                ParseRow{"-30", -24}, ParseRow{"", 3}, ParseRow{"1e300", 24}})
        expectStores(*pitch, row);
    // Text that is not a number is refused, unlike an empty entry, which stores the default.
    EXPECT_TRUE(std::isnan(parse(*pitch, QStringLiteral("two"))));
}

TEST(PlaybackParamFormatters, GainMutedAndFileSwitch)
{
    Controller c;
    auto gain = std::make_shared<CVLGainFormatter>();
    EXPECT_FALSE(gain->file());
    EXPECT_EQ(gain->parameterKey(), QStringLiteral("lineGainDb"));
    EXPECT_EQ(gain->valueDefault().toDouble(), -12);
    // Switching to the file side changes the key, and the default moves with it from -12 to -6.
    gain->setFile(true);
    EXPECT_EQ(gain->parameterKey(), QStringLiteral("fileGainDb"));
    EXPECT_EQ(gain->parameter(), 8);
    EXPECT_EQ(gain->unitsString(), QStringLiteral("dB"));
    EXPECT_EQ(gain->valueDefault().toDouble(), -6);
    // Gain shows a plus sign even when not incremental, except at zero. The bottom of the range,
    // -96, and values below it read as Muted in both texts.
    for (const TextRow &row : {TextRow{"louder", 6, "+6.0dB", "+6.0"}, TextRow{"quieter", -3, "-3.0dB", "-3.0"},
                               TextRow{"muted", -96, "Muted", "Muted"}, TextRow{"below muted", -120, "Muted", "Muted"},
                               TextRow{"unity", 0, "0.0dB", "0.0"}})
        expectTexts(*gain, row);
    for (const ParseRow &row : {ParseRow{"3 dB", 3}, ParseRow{"20", 12}, ParseRow{"-200", -96}, ParseRow{"", -6}})
        expectStores(*gain, row);
    // Back to the input: its key and its default.
    gain->setFile(false);
    EXPECT_EQ(gain->parameter(), 9);
    expectStores(*gain, {"", -12});
}

TEST(PlaybackParamFormatters, PanSidesAndCentre)
{
    Controller c;
    auto pan = std::make_shared<CVLPanFormatter>();
    pan->setFile(true);
    EXPECT_EQ(pan->parameterKey(), QStringLiteral("filePan"));
    EXPECT_EQ(pan->parameter(), 3);
    // The side word carries the sign, so -0.5 and 0.5 share the editing text 0.50.
    for (const TextRow &row : {TextRow{"left", -0.5, "0.50 Left", "0.50"}, TextRow{"right", 0.5, "0.50 Right", "0.50"},
                               TextRow{"centre", 0, "Center", "0.00"}})
        expectTexts(*pan, row);
    for (const ParseRow &row : {ParseRow{"0.5", 0.5}, ParseRow{"-2", -1}, ParseRow{"", 0.25}})
        expectStores(*pan, row);
    pan->setIncremental(true);
    expectTexts(*pan, {"no change", 0, "No Change", "0.00"});
    // The pan range runs from -1 to 1, so a change may be at most 2 and an entry of 3 is held
    // there.
    expectStores(*pan, {"3", 2});
    pan->setFile(false);
    EXPECT_EQ(pan->parameterKey(), QStringLiteral("linePan"));
    EXPECT_EQ(pan->parameter(), 5);
}

TEST(PlaybackParamFormatters, DefaultFollowsTheDefaultsUntilManual)
{
    Controller c;
    auto pitch = std::make_shared<CVLPitchFormatter>();
    EXPECT_EQ(pitch->valueDefault().toDouble(), 3);
    c.defaults->set("pitch", 4.0);
    EXPECT_EQ(pitch->valueDefault().toDouble(), 4);
    // Manual mode keeps the last followed value, so 4 survives the model's move to 5. It also
    // drops the binding, and leaving the mode restores it and picks up the current 5 at once.
    pitch->setManualValueDefault(true);
    c.defaults->set("pitch", 5.0);
    EXPECT_EQ(pitch->valueDefault().toDouble(), 4);
    EXPECT_FALSE(pitch->infoForBinding(QStringLiteral("valueDefault")).has_value());
    pitch->setManualValueDefault(false);
    EXPECT_EQ(pitch->valueDefault().toDouble(), 5);
    ASSERT_TRUE(pitch->infoForBinding(QStringLiteral("valueDefault")).has_value());

    // nil for the flags gives their resting values.
    ASSERT_TRUE(pitch->setValueForKey(QStringLiteral("controlNameStyle"), QVariant()).ok());
    // The resting name style is 1, not zero, so a null cannot simply be converted to an integer.
    EXPECT_EQ(pitch->controlNameStyle(), 1);
    ASSERT_TRUE(pitch->setValueForKey(QStringLiteral("incremental"), QVariant()).ok());
    EXPECT_FALSE(pitch->incremental());
    ASSERT_TRUE(pitch->setValueForKey(QStringLiteral("option"), QVariant()).ok());
    EXPECT_EQ(pitch->option(), 0);
}

TEST(PlaybackParamFormatters, TempoObservesTheDefaultItself)
{
    Controller c;
    auto tempo = std::make_shared<CVLTempoFormatter>();
    // Tempo exposes its default as a float factor rather than the stored percentage: 25 becomes
    // 1.25.
    EXPECT_EQ(tempo->valueDefault().typeId(), QMetaType::Float);
    EXPECT_FLOAT_EQ(tempo->valueDefault().toFloat(), 1.25f);
    // Not a binding, and manualValueDefault does not stop it.
    EXPECT_FALSE(tempo->infoForBinding(QStringLiteral("valueDefault")).has_value());
    tempo->setManualValueDefault(true);
    c.defaults->set("tempo", 50.0);
    EXPECT_FLOAT_EQ(tempo->valueDefault().toFloat(), 1.5f);
    // Incremental defaults are the change itself.
    tempo->setIncremental(true);
    c.defaults->set("tempo", 10.0);
    EXPECT_FLOAT_EQ(tempo->valueDefault().toFloat(), 0.1f);
    // A default that is removed leaves an invalid value, not a factor of 1.
    c.defaults->set("tempo", QVariant());
    EXPECT_FALSE(tempo->valueDefault().isValid());
}

TEST(PlaybackParamFormatters, ParameterKeyIsAnnouncedOnlyOnARealChange)
{
    Controller c;
    auto f = std::make_shared<CVLPlaybackParamNumberFormatter>();
    EXPECT_EQ(f->parameter(), 0);
    EXPECT_TRUE(f->unitsString().isEmpty());
    auto watcher = std::make_shared<Model>(QStringList{"key"});
    int announcements = 0;
    auto kvo = CVLKeyValueObserver::addKvoWithObject(
        f, watcher.get(), QStringLiteral("parameterKey"), pf::KeyValueObservingOptionNew, CVLKVOBlockMethodInPlace,
        nullptr,
        [&](const pf::ObjectRef &, const QString &, const pf::ObjectRef &, const QVariantMap &) { ++announcements; });
    f->setParameterKey(QStringLiteral("pitch"));
    // Setting the same key again must stay silent, so the count remains 1.
    f->setParameterKey(QStringLiteral("pitch"));
    EXPECT_EQ(announcements, 1);
    EXPECT_EQ(f->parameter(), 1);
    f->setParameterKey(QStringLiteral("nonsense"));
    // An unknown key maps to 13, distinct from the 0 of a formatter whose key was never set.
    EXPECT_EQ(f->parameter(), 13);
    EXPECT_TRUE(f->unitsString().isEmpty());
    kvo->removeObservation();

    // The units follow the option in force when the parameter is set.
    f->setOption(1);
    f->setParameterKey(QStringLiteral("filePan"));
    EXPECT_EQ(f->unitsString(), QStringLiteral("Right"));
    f->setOption(0);
    // Changing the option alone does not recompute the units; they stay as they were when the key
    // was set.
    EXPECT_EQ(f->unitsString(), QStringLiteral("Right"));
}

TEST(PlaybackParamFormatters, WithoutAControllerNothingIsClampedOrBound)
{
    Controller c(false);
    auto pitch = std::make_shared<CVLPitchFormatter>();
    EXPECT_FALSE(pitch->valueDefault().isValid());
    // The same entry stores 24 when a controller supplies the pitch range. With no default either,
    // an empty entry stores 0.
    expectStores(*pitch, {"30", 30});
    expectStores(*pitch, {"", 0});
    auto tempo = std::make_shared<CVLTempoFormatter>();
    // Unclamped, the factor 3 gives (3 - 1) * 100 = 200.
    expectStores(*tempo, {"3", 200});
    // A number beyond single precision is held at its largest value.
    EXPECT_FLOAT_EQ(float(parse(*pitch, QStringLiteral("1e300"))), FLT_MAX);
}

TEST(PlaybackParamFormatters, DefaultsReadThroughTheSourcesKeyPathFollowAReplacedSet)
{
    Controller c(false);
    auto holder = std::make_shared<Model>(QStringList{"defaultPlaybackParams"});
    holder->set("defaultPlaybackParams", pf::toVariant(c.defaults));
    // The source here is the holder, and the key path leads through it to the set of defaults.
    CVLPlaybackParamsProvider::setShared(c.ranges, holder, QStringLiteral("defaultPlaybackParams"));
    auto pitch = std::make_shared<CVLPitchFormatter>();
    auto tempo = std::make_shared<CVLTempoFormatter>();
    EXPECT_EQ(pitch->valueDefault().toDouble(), 3);
    EXPECT_FLOAT_EQ(tempo->valueDefault().toFloat(), 1.25f);
    auto other = std::make_shared<Model>(QStringList{"tempo", "pitch"});
    other->set("tempo", -50.0);
    other->set("pitch", 7.0);
    holder->set("defaultPlaybackParams", pf::toVariant(other));
    EXPECT_EQ(pitch->valueDefault().toDouble(), 7);
    EXPECT_FLOAT_EQ(tempo->valueDefault().toFloat(), 0.5f);
}

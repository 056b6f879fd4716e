// Effect parameters: conversions, clamps and texts per type, the value flow
// between effect, parameter and stored parameter, and the enabling link.
#include "CVLFXParameter.h"
#include "CVLKVOManager.h"
#include "CVLModelEffect.h"
#include "CVLModelEffectParameter.h"
#include "StoreRecordFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// An effect with one property per parameter kind; every write is counted and announced.
class ProbeFX : public pf::Object {
    // Supplies the declaration of classKeyTable(), which is defined below the class and maps key
    // strings to the accessors that parameters reach by name.
    PF_KEY_TABLE

public:
    double mix() const { return m_mix; }
    void setMix(double v)
    {
        // Counts calls, not changes: the counter rises even when the value is equal. A test can
        // thereby see that a parameter did not call the setter at all, which announcements alone
        // would not show.
        ++writes;
        changeValue("mix", m_mix, v);
    }
    float level() const { return m_level; }
    void setLevel(float v)
    {
        ++writes;
        changeValue("level", m_level, v);
    }
    double bpm() const { return m_bpm; }
    void setBpm(double v)
    {
        ++writes;
        changeValue("bpm", m_bpm, v);
    }
    bool useSongBPM() const { return m_useSongBPM; }
    // This setter is left out of the write counter, so switching the tempo source does not disturb
    // counts of value writes.
    void setUseSongBPM(bool v) { changeValue("useSongBPM", m_useSongBPM, v); }
    QString label() const { return m_label; }
    void setLabel(const QString &v)
    {
        ++writes;
        changeValue("label", m_label, v);
    }

    int writes = 0;
    // Parameters of one effect get the same registry, and the effect owns it.
    std::shared_ptr<CVLKVOManager> registry = std::make_shared<CVLKVOManager>();

private:
    // Read through the mix parameter this is 25, the starting value and default that several tests
    // rely on.
    double m_mix = 0.25;
    float m_level = 1.0f;
    double m_bpm = 120;
    bool m_useSongBPM = true;
    QString m_label = QStringLiteral("Probe");
};

const pf::KeyTable &ProbeFX::classKeyTable()
{
    // Built once, on first use, and extending the base class's table keeps the inherited keys
    // reachable.
    static const pf::KeyTable table =
        pf::KeyTable::extending(pf::Object::classKeyTable())
            .add(QStringLiteral("mix"), &ProbeFX::mix, &ProbeFX::setMix)
            .add(QStringLiteral("level"), &ProbeFX::level, &ProbeFX::setLevel)
            .add(QStringLiteral("bpm"), &ProbeFX::bpm, &ProbeFX::setBpm)
            .add(QStringLiteral("useSongBPM"), &ProbeFX::useSongBPM, &ProbeFX::setUseSongBPM)
            .add(QStringLiteral("label"), &ProbeFX::label, &ProbeFX::setLabel);
    return table;
}

using Factory = std::function<CVLFXParameterRef(const std::shared_ptr<ProbeFX> &)>;

CVLFXParameterRef mixParameter(const std::shared_ptr<ProbeFX> &fx)
{
    return CVLFXParameter::wetDryMixForFX(fx, fx->registry, QStringLiteral("mix"));
}
CVLFXParameterRef depthParameter(const std::shared_ptr<ProbeFX> &fx)
{
    // The interface value is effect * 7.7 + 0.3, so the effect's 0 to 1 covers 0.3 to 8. The way
    // back subtracts the offset first: 4 gives 3.7 / 7.7, about 0.48.
    return CVLFXParameter::floatForFX(fx, fx->registry, QStringLiteral("Depth"), QString(), QStringLiteral("mix"),
                                      QStringLiteral("ms"), {{8, 0.3}, 7.7, 0.3, 1, 1});
}
CVLFXParameterRef dbParameter(const std::shared_ptr<ProbeFX> &fx)
{
    // The limits are 0 dB at the top and -20 dB at the bottom. The lower one also serves silence,
    // whose logarithm has no finite value.
    return CVLFXParameter::dbForFX(fx, fx->registry, QStringLiteral("Level"), QString(), QStringLiteral("level"), 0,
                                   -20);
}
CVLFXParameterRef bpmParameter(const std::shared_ptr<ProbeFX> &fx)
{
    return CVLFXParameter::effectBPMForFX(fx, fx->registry, QStringLiteral("bpm"));
}
CVLFXParameterRef boolParameter(const std::shared_ptr<ProbeFX> &fx)
{
    return CVLFXParameter::boolForFX(fx, fx->registry, QStringLiteral("On"), QString(), QStringLiteral("mix"));
}
CVLFXParameterRef freqParameter(const std::shared_ptr<ProbeFX> &fx)
{
    // The limits 20 and 200 are handed over, yet neither conversions nor clamping apply them: 5000
    // passes unchanged in the table below.
    return CVLFXParameter::freqForFx(fx, fx->registry, QStringLiteral("Freq"), QString(), QStringLiteral("mix"), 20,
                                     200);
}
CVLFXParameterRef enumParameter(const std::shared_ptr<ProbeFX> &fx)
{
    return CVLFXParameter::enumForFx(fx, fx->registry, QStringLiteral("Mode"), QString(), QStringLiteral("mix"),
                                     {QStringLiteral("A"), QStringLiteral("B")});
}

TEST(FXParameter, ConversionsAndClampsFollowTheType)
{
    // A mix of 150 is clamped to 100 and reaches the effect as 1.0. For dB, 0.5 gives about -6.02,
    // silence gives the floor of -20, and -30 is raised to -20 before it becomes 0.1. The tempo is
    // limited to 60 to 240 towards the effect, but 300 coming from the effect is passed on as it
    // is.
    struct Row {
        const char *name;
        Factory make;
        double effectIn, uiOut;   // effect → interface
        double uiIn, effectOut;   // interface → effect
        double clampIn, clampOut; // what doSetParamValue keeps
    } rows[] = {
        {"mix", mixParameter, 0.25, 25, 150, 1.0, -5, 0},
        {"mix inside", mixParameter, 0.4, 40, 40, 0.4, 40, 40},
        {"depth with offset", depthParameter, 0, 0.3, 4, (4 - 0.3) / 7.7, 9, 8},
        {"depth top", depthParameter, 1, 8.0, 0, 0, 0.1, 0.3},
        {"dB unity", dbParameter, 1.0, 0, 3, 1.0, 3, 0},
        {"dB half", dbParameter, 0.5, 20 * std::log10(0.5f), -6.0206, std::pow(10.0f, -6.0206f / 20), -40, -20},
        {"dB of silence", dbParameter, 0, -20, -30, std::pow(10.0f, -1.0f), -10, -10},
        {"BPM clamps towards the effect only", bpmParameter, 300, 300, 300, 240, 300, 240},
        {"BPM below", bpmParameter, 30, 30, 10, 60, 10, 60},
        {"bool", boolParameter, 0.7, 0.7, 0.7, 1, 5, 1},
        {"frequency never clamped", freqParameter, 5000, 5000, 5000, 5000, 5000, 5000},
        {"enumeration never clamped", enumParameter, 7, 7, 7, 7, 7, 7},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto fx = std::make_shared<ProbeFX>();
        auto parameter = row.make(fx);
        // The conversion tolerances leave room for float arithmetic in the dB rows and for the
        // rounded -6.0206; clamping does no such arithmetic, so it is held to a much tighter one.
        EXPECT_NEAR(parameter->convertValueFromEffectToUI(row.effectIn).toDouble(), row.uiOut, 1e-4);
        EXPECT_NEAR(parameter->convertValueFromUItoEffect(row.uiIn).toDouble(), row.effectOut, 1e-5);
        EXPECT_NEAR(parameter->rangeClampUIValue(row.clampIn).toDouble(), row.clampOut, 1e-9);
    }
    auto fx = std::make_shared<ProbeFX>();
    // The type inside the variant matters as well as the number: dB yields a float, mix a double
    // and an on/off parameter a bool, even when it is bound to a double property.
    EXPECT_EQ(dbParameter(fx)->rangeClampUIValue(-3).typeId(), QMetaType::Float);
    EXPECT_EQ(mixParameter(fx)->rangeClampUIValue(3).typeId(), QMetaType::Double);
    EXPECT_EQ(boolParameter(fx)->convertValueFromUItoEffect(0.2).typeId(), QMetaType::Bool);
}

TEST(FXParameter, FormattedTextsPerType)
{
    auto fx = std::make_shared<ProbeFX>();
    // With this format the number of decimals follows the value: 0.05 is written with three, 0.5
    // with two, 5 with one and 50 with none. The sign counts too, so -3 gets three decimals where
    // 5 gets one.
    auto automatic = CVLFXParameter::floatForFX(fx, fx->registry, QStringLiteral("A"), QString(), QStringLiteral("mix"),
                                                QString(), {{0, 100}, 1, 0, 1, -1});
    struct Row {
        const char *name;
        CVLFXParameterRef parameter;
        double value;
        QString text;
    } rows[] = {
        {"mix", mixParameter(fx), 50, QStringLiteral("50%")},
        {"dB", dbParameter(fx), -6.02, QStringLiteral("-6.0dB")},
        {"BPM", bpmParameter(fx), 120, QStringLiteral("120")},
        {"auto 0.05", automatic, 0.05, QStringLiteral("0.050")},
        {"auto 0.5", automatic, 0.5, QStringLiteral("0.50")},
        {"auto 5", automatic, 5, QStringLiteral("5.0")},
        {"auto 50", automatic, 50, QStringLiteral("50")},
        {"auto negative", automatic, -3, QStringLiteral("-3.000")},
        {"Hz one decimal", freqParameter(fx), 99.5, QStringLiteral("99.5Hz")},
        {"Hz whole", freqParameter(fx), 100, QStringLiteral("100Hz")},
        {"Hz top", freqParameter(fx), 999, QStringLiteral("999Hz")},
        {"kHz", freqParameter(fx), 1000, QStringLiteral("1.000kHz")},
        {"kHz 1500", freqParameter(fx), 1500, QStringLiteral("1.500kHz")},
        {"bool", boolParameter(fx), 1, QString()},
        {"enum", enumParameter(fx), 1, QString()},
        {"string",
         CVLFXParameter::stringForFX(fx, fx->registry, QStringLiteral("Name"), QString(), QStringLiteral("label")), 1,
         QString()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // On/off, enumeration and string parameters have no number to show and must return an
        // empty text. Frequencies have one decimal below 100, none up to 999, and switch to kHz
        // with three decimals at 1000.
        EXPECT_EQ(row.parameter->formattedStringForValue(row.value), row.text);
    }
}

TEST(FXParameter, FollowsTheEffectAndPushesOnlyRealChanges)
{
    auto fx = std::make_shared<ProbeFX>();
    auto parameter = mixParameter(fx);
    // The parameter reads the effect when it is made: 0.25 becomes 25, which serves as both
    // current value and default.
    EXPECT_DOUBLE_EQ(parameter->defaultValue().toDouble(), 25);
    EXPECT_DOUBLE_EQ(parameter->paramAsNumber(), 25);

    auto watch = recordtest::Announcements::watch(parameter, {QStringLiteral("paramValue")});
    const int writes = fx->writes;
    // An equal value must stop inside the parameter: nothing is announced, and the effect's setter
    // is not even called.
    parameter->doSetParamValue(25);
    EXPECT_EQ(watch->count(QStringLiteral("paramValue")), 0);
    EXPECT_EQ(fx->writes, writes);

    // 150 is clamped to 100 and written to the effect as 1.0. The effect then announces its own
    // change back to the parameter, which must not lead to a second "paramValue" announcement.
    parameter->setParamAsNumber(150);
    EXPECT_DOUBLE_EQ(fx->mix(), 1.0);
    EXPECT_DOUBLE_EQ(parameter->paramAsNumber(), 100);
    EXPECT_EQ(watch->count(QStringLiteral("paramValue")), 1);

    fx->setMix(0.1);
    EXPECT_DOUBLE_EQ(parameter->paramAsNumber(), 10);
    EXPECT_DOUBLE_EQ(parameter->defaultValue().toDouble(), 25) << "the first value stays the default";
}

TEST(FXParameter, StoredValuesWinAndEffectChangesReachTheStore)
{
    recordtest::Store store;
    auto fx = std::make_shared<ProbeFX>();
    auto parameter = mixParameter(fx);
    auto stored = CVLModelEffectParameter::createInContext(store.context);
    stored->setParamKey(QStringLiteral("mix"));
    // The number is set before binding, so the parameter finds a stored value to take over instead
    // of writing its own 25 into the store.
    EXPECT_OK(stored->setValueForKey(QStringLiteral("paramNumber"), 70.0));

    parameter->setModelParameter(stored);
    EXPECT_TRUE(parameter->modelInitialValue());
    EXPECT_DOUBLE_EQ(parameter->paramAsNumber(), 70);
    EXPECT_DOUBLE_EQ(fx->mix(), 0.7);

    fx->setMix(0.3);
    // The store keeps interface units, not effect units: 0.3 in the effect is stored as 30.
    EXPECT_DOUBLE_EQ(stored->paramNumber().toDouble(), 30);
    EXPECT_DOUBLE_EQ(parameter->paramAsNumber(), 30);

    // A change in the store travels the other way, through the parameter into the effect, as 55 /
    // 100.
    EXPECT_OK(stored->setValueForKey(QStringLiteral("paramNumber"), 55.0));
    EXPECT_DOUBLE_EQ(fx->mix(), 0.55);

    // An equal stored value does not write the effect again.
    auto again = std::make_shared<ProbeFX>();
    auto second = mixParameter(again);
    auto equal = CVLModelEffectParameter::createInContext(store.context);
    EXPECT_OK(equal->setValueForKey(QStringLiteral("paramNumber"), 25.0));
    const int writes = again->writes;
    // The new effect stands at 0.25 and the stored value is 25, so both sides already agree and
    // binding has nothing to write.
    second->setModelParameter(equal);
    EXPECT_EQ(again->writes, writes);

    // Unbinding ends the stored observation.
    parameter->setModelParameter(nullptr);
    EXPECT_OK(stored->setValueForKey(QStringLiteral("paramNumber"), 5.0));
    // If the observation were still in place, the stored 5 would have turned the mix into 0.05.
    EXPECT_DOUBLE_EQ(fx->mix(), 0.55);
}

TEST(FXParameter, BpmIsActiveOnlyWhileTheEffectKeepsItsOwnTempo)
{
    auto fx = std::make_shared<ProbeFX>();
    // The parameter's enabled state is tied to useSongBPM through a negation. The probe starts
    // with the song's tempo in use, so the BPM starts disabled.
    auto parameter = CVLFXParameter::bpmForFX(fx, fx->registry, QStringLiteral("bpm"), QStringLiteral("useSongBPM"),
                                              CVLFXNegateBooleanTransformer::shared());
    EXPECT_TRUE(parameter->notInModel());
    EXPECT_FALSE(parameter->enabled());
    fx->setUseSongBPM(false);
    EXPECT_TRUE(parameter->enabled());
    // The link also works backwards: false is negated on its way to the effect and sets useSongBPM
    // to true.
    parameter->setEnabled(false);
    EXPECT_TRUE(fx->useSongBPM()) << "disabling the BPM switches the effect to the song's tempo";
    EXPECT_FALSE(parameter->enabled());

    // Without an enabling link the parameter keeps its own state, which starts as true. Setting
    // true again is therefore silent, and the first real change is announced once.
    auto plain = mixParameter(fx);
    auto watch = recordtest::Announcements::watch(plain, {QStringLiteral("enabled")});
    plain->setEnabled(true);
    EXPECT_EQ(watch->count(QStringLiteral("enabled")), 0);
    plain->setEnabled(false);
    EXPECT_EQ(watch->count(QStringLiteral("enabled")), 1);
}

TEST(FXParameter, StringParameterTravelsAsText)
{
    recordtest::Store store;
    auto fx = std::make_shared<ProbeFX>();
    auto parameter =
        CVLFXParameter::stringForFX(fx, fx->registry, QStringLiteral("Name"), QString(), QStringLiteral("label"));
    EXPECT_EQ(parameter->paramAsString(), QStringLiteral("Probe"));
    auto stored = CVLModelEffectParameter::createInContext(store.context);
    // The text is stored before binding, so "Room" replaces the effect's "Probe". It travels
    // through paramString, without the numeric conversions and clamps of the other types.
    stored->setParamString(QStringLiteral("Room"));
    parameter->setModelParameter(stored);
    EXPECT_EQ(fx->label(), QStringLiteral("Room"));
    fx->setLabel(QStringLiteral("Hall"));
    EXPECT_EQ(stored->paramString(), QStringLiteral("Hall"));
}

} // namespace

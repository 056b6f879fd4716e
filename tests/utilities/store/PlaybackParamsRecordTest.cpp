// The value rules of a parameter set: rounding with unrounded twins, decibel
// twins, the pan-mode coupling, defaults, loading, dictionaries, copies,
// stereo separation, the texts of a set and the observation key `uiKVOs`.
#include "CVLConfigData.h"
#include "CVLDataModel.h"
#include "CVLPlaybackParams.h"
#include "ManagedObjectContext.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <limits>
#include <mutex>

using namespace pf;

namespace {

using Params = CVLPlaybackParams;
using ParamsRef = std::shared_ptr<CVLPlaybackParams>;

// Each test works on its own store file in a temporary directory. The locale and the two static
// hooks of the parameter class are process-wide, so they are put back after the test.
class PlaybackParamsRecord : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A default-constructed QLocale is a copy of the current default, which makes it the value
        // to restore. US English fixes the decimal point in the texts compared below.
        savedLocale = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        context = openContext();
    }
    void TearDown() override
    {
        // The hooks are static, and a test's lambda may own a configuration. An empty function
        // drops it, so neither the hook nor the record reaches the next test.
        Params::setConfigurationSource({});
        Params::setStereoSeparationAvailability({});
        QLocale::setDefault(savedLocale);
    }

    // Each call makes a new coordinator on the same file. A second context therefore sees what the
    // first one saved, not its objects in memory, which is what the loading test needs.
    std::shared_ptr<ManagedObjectContext> openContext()
    {
        auto coordinator = PersistentStoreCoordinator::create(CVLDataModel::model());
        Status opened = coordinator->addStore(dir.filePath(QStringLiteral("Store.sqlite")));
        EXPECT_TRUE(opened.ok());
        return ManagedObjectContext::create(ManagedObjectContext::ConcurrencyType::MainQueue, coordinator);
    }

    // A set as the store hands it out before anyone wrote to it.
    ParamsRef bare()
    {
        return std::dynamic_pointer_cast<Params>(context->insertNewObjectForEntityForName(Params::kEntityName));
    }

    // Members are destroyed in reverse order, so the context goes before the directory that holds
    // its store file.
    QTemporaryDir dir;
    std::shared_ptr<ManagedObjectContext> context;
    QLocale savedLocale;
};

// A failed read and an absent value both come back as an invalid variant, so a test cannot tell
// them apart here.
QVariant value(const ParamsRef &p, const char *key)
{
    return p->valueForKey(QString::fromLatin1(key)).valueOr(QVariant());
}

// An absent value reads 0 through this helper. Where absent and 0 must differ, tests check
// isValid() on the variant instead.
float floatValue(const ParamsRef &p, const char *key)
{
    return value(p, key).toFloat();
}

// Records every announcement in order: "will key" before, "did key" after.
class Recorder : public Object {
public:
    static std::shared_ptr<Recorder> watch(const ParamsRef &object, const QStringList &keys)
    {
        // With the prior option each change calls the observer twice, before and after. That is
        // what lets the tests see how the changes of linked keys are nested.
        auto r = std::make_shared<Recorder>();
        for (const QString &k : keys)
            EXPECT_OK(object->addObserver(r.get(), k, KeyValueObservingOptionPrior));
        r->m_object = object;
        r->m_keys = keys;
        return r;
    }
    // The set knows this observer by raw pointer, so it has to sign off before it dies. The set is
    // held weakly: if it is already gone, nothing is left to sign off from.
    ~Recorder() override
    {
        if (auto o = m_object.lock())
            for (const QString &k : m_keys)
                o->removeObserver(this, k);
    }
    void observeValueForKeyPath(const QString &keyPath, Object *, const QVariantMap &change, void *) override
    {
        // An announcement may arrive on a thread other than the one that calls take(), so both go
        // through the lock.
        std::lock_guard lock(m_lock);
        m_events << (change.value(kKeyValueChangeNotificationIsPriorKey).toBool() ? QStringLiteral("will ")
                                                                                  : QStringLiteral("did ")) +
                        keyPath;
    }
    // Handing out the events also clears them, so each check sees only what happened since the one
    // before.
    QStringList take()
    {
        std::lock_guard lock(m_lock);
        return std::exchange(m_events, {});
    }

private:
    std::mutex m_lock;
    std::weak_ptr<ManagedObject> m_object;
    QStringList m_keys;
    QStringList m_events;
};

} // namespace

TEST_F(PlaybackParamsRecord, TempoAndPitchAreRoundedAndKeepTheirUnroundedTwins)
{
    enum Write { Rounded, NoRounding, ByKey, ByType, ByTypeNoRounding };
    // A rounding write puts the rounded value into the twin as well, while a write without
    // rounding keeps the given one: 12.4 is stored as 12 with the twin 12.4. Tempo rounds to whole
    // numbers and pitch to hundredths, halves away from zero, so -12.5 gives -13. An invalid twin
    // means that the key has no value.
    struct Case {
        const char *key;
        Write write;
        QVariant given;
        float stored;
        QVariant twin;
    } cases[] = {
        {"tempo", Rounded, 12.5, 13.0f, 13.0f},
        {"tempo", Rounded, -12.5, -13.0f, -13.0f},
        {"tempo", NoRounding, 12.4, 12.0f, 12.4f},
        {"tempo", ByKey, 49.5f, 50.0f, 50.0f},
        {"tempo", ByType, 7.7, 8.0f, 8.0f},
        {"tempo", ByTypeNoRounding, 7.7, 8.0f, 7.7f},
        {"tempo", NoRounding, QVariant(), 0.0f, QVariant()},
        {"pitch", Rounded, 1.005, 1.01f, 1.01f},
        {"pitch", Rounded, -0.004, 0.0f, 0.0f},
        {"pitch", Rounded, -1.005, -1.01f, -1.01f},
        {"pitch", NoRounding, 2.3456, 2.35f, 2.3456f},
        {"pitch", ByKey, 0.125, 0.13f, 0.13f},
        {"pitch", ByTypeNoRounding, -0.333, -0.33f, -0.333f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.given.toString().toStdString() + " way " + std::to_string(c.write));
        auto p = bare();
        const bool tempo = QByteArray(c.key) == "tempo";
        const QString twinKey = QString::fromLatin1(c.key) + QStringLiteral("NoRounding");
        const int type = tempo ? CVLPlaybackParamTypeTempo : CVLPlaybackParamTypePitch;
        // The same rule has to hold whichever way the value comes in: typed setter, key or
        // parameter type.
        switch (c.write) {
        case Rounded:
            tempo ? p->setTempo(c.given) : p->setPitch(c.given);
            break;
        case NoRounding:
            tempo ? p->setTempoNoRounding(c.given) : p->setPitchNoRounding(c.given);
            break;
        case ByKey:
            EXPECT_OK(p->setValueForKey(QString::fromLatin1(c.key), c.given));
            break;
        case ByType:
            EXPECT_OK(p->setValueForParamType(c.given, type));
            break;
        case ByTypeNoRounding:
            EXPECT_OK(p->setValueNoRoundingForParamType(c.given, type));
            break;
        }
        // Rounding multiplies by 0.01 in single precision: within a few units of the last place.
        EXPECT_FLOAT_EQ(floatValue(p, c.key), c.stored);
        EXPECT_FLOAT_EQ(p->valueForParamType(type).toFloat(), c.stored);
        const QVariant twin = p->valueForKey(twinKey).valueOr(QVariant());
        // Validity is compared first, because an absent twin also converts to 0 and would look
        // like a stored 0.
        EXPECT_EQ(twin.isValid(), c.twin.isValid());
        if (c.twin.isValid()) {
            EXPECT_FLOAT_EQ(twin.toFloat(), c.twin.toFloat());
        }
    }
    auto p = bare();
    p->setPitchAsFloat(1.005f);
    EXPECT_EQ(p->pitchAsFloat(), 1.01f) << "1.005 / 0.01 in single precision is 100.5, which rounds up";
    EXPECT_FALSE(bare()->setValueForKey(Params::Keys::tempo, QStringLiteral("fast")).ok()) << "a text is no tempo";
}

TEST_F(PlaybackParamsRecord, RoundedWritesAnnounceEveryTimeGainsOnlyOnChange)
{
    auto p = bare();
    auto rec = Recorder::watch(p, {"tempo", "tempoNoRounding", "fileGain", "fileGainDb"});
    // Both keys are announced before either is reported as done, and the twin's change encloses
    // that of the tempo.
    const QStringList tempoOrder{"will tempoNoRounding", "will tempo", "did tempo", "did tempoNoRounding"};
    p->setTempoAsFloat(10);
    EXPECT_EQ(rec->take(), tempoOrder);
    p->setTempoAsFloat(10);
    EXPECT_EQ(rec->take(), tempoOrder) << "the same tempo again is announced again";

    // Here the linear gain encloses its decibel twin, and the last write shows the same order when
    // the decibel side is the one written.
    const QStringList gainOrder{"will fileGain", "will fileGainDb", "did fileGainDb", "did fileGain"};
    p->setFileGainAsFloat(0.5f);
    EXPECT_EQ(rec->take(), gainOrder);
    p->setFileGainAsFloat(0.5f);
    EXPECT_EQ(rec->take(), QStringList()) << "the same gain again changes nothing";
    // Writing back the decibels just read must not disturb the gain. 0.5 is about -6.02 dB, and
    // rounding on the way back must not show up as a change.
    p->setFileGainDbAsFloat(p->fileGainDbAsFloat());
    EXPECT_EQ(rec->take(), QStringList());
    p->setFileGainDbAsFloat(-12);
    EXPECT_EQ(rec->take(), gainOrder);
}

TEST_F(PlaybackParamsRecord, GainsKeepTheirDecibelTwins)
{
    // The twins follow dB = 20 * log10(gain): a gain of 2 gives 6.0206 dB, and -6 dB gives
    // 10^(-6/20) = 0.501187. A gain of 0 has no finite logarithm and gives minus infinity.
    struct Case {
        const char *key;
        QVariant given;
        const char *twinKey;
        double twin;
    } cases[] = {
        {"fileGainDb", -6.0, "fileGain", 0.501187},
        {"fileGain", 2.0, "fileGainDb", 6.020600},
        {"fileGain", 1.0, "fileGainDb", 0.0},
        {"lineGainDb", 24.0, "lineGain", 15.848932},
        {"lineGain", 1.5849e-5, "lineGainDb", -96.0},
        {"fileGain", 0.0, "fileGainDb", -std::numeric_limits<double>::infinity()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.given.toString().toStdString());
        auto p = bare();
        EXPECT_OK(p->setValueForKey(QString::fromLatin1(c.key), c.given));
        EXPECT_EQ(floatValue(p, c.key), c.given.toFloat());
        // Infinity needs an exact comparison, since the difference of two infinities is not a
        // number. For finite twins the tolerance has a relative and a fixed part, so that a twin
        // of 0 still has some room.
        if (std::isinf(c.twin))
            EXPECT_EQ(floatValue(p, c.twinKey), -std::numeric_limits<float>::infinity());
        else
            EXPECT_NEAR(floatValue(p, c.twinKey), c.twin, std::fabs(c.twin) * 1e-5 + 1e-5);
    }
    auto p = bare();
    // Writing the decibels first gives both keys a value, so the test shows that clearing the gain
    // clears its twin too.
    p->setLineGainDbAsFloat(-20);
    p->setLineGain(QVariant());
    EXPECT_FALSE(value(p, "lineGain").isValid());
    EXPECT_FALSE(value(p, "lineGainDb").isValid()) << "no gain, no decibels";
    // The two gains differ when absent: the music gain reads 1 and the input gain reads 0.
    EXPECT_FLOAT_EQ(p->fileGainAsFloat(), 1.0f) << "an absent music gain reads unity";
    EXPECT_FLOAT_EQ(p->lineGainAsFloat(), 0.0f);
}

TEST_F(PlaybackParamsRecord, PanModeAndItsComponentsFollowEachOther)
{
    // Writing the combined mode sets the Pan switch and the mono flag.
    struct Combined {
        qint64 combined;
        qint64 mode;
        bool mono;
    } combinedCases[] = {{0, 0, false}, {1, 0, true}, {2, 1, false}};
    // Combined 0 stands for mode 0 without mono, 1 for mode 0 with mono, and 2 for mode 1 without
    // mono. File and line have to follow the same table.
    for (const char *side : {"file", "line"}) {
        const QString prefix = QString::fromLatin1(side);
        for (const Combined &c : combinedCases) {
            // Each target is reached from all three modes, itself included. Going from 1 to 2, for
            // example, has to clear a mono flag that was set before.
            for (qint64 start : {0, 1, 2}) {
                SCOPED_TRACE(prefix.toStdString() + " from " + std::to_string(start) + " to " +
                             std::to_string(c.combined));
                auto p = bare();
                EXPECT_OK(p->setValueForKey(prefix + "PanModeCombined", start));
                EXPECT_OK(p->setValueForKey(prefix + "PanModeCombined", c.combined));
                EXPECT_EQ(p->valueForKey(prefix + "PanModeCombined")->toLongLong(), c.combined);
                EXPECT_EQ(p->valueForKey(prefix + "PanMode")->toLongLong(), c.mode);
                EXPECT_EQ(p->valueForKey(prefix + "Mono")->toBool(), c.mono);
            }
        }
    }

    // Writing a component recomputes the combined mode.
    struct Component {
        qint64 mode;
        bool mono;
        uint combined;
    } componentCases[] = {{0, false, CVLPanModeBalance},
                          {0, true, CVLPanModeBalanceMono},
                          {1, false, CVLPanModePan},
                          {1, true, CVLPanModePan}};
    // Mono counts only in mode 0. In mode 1 the combined value is Pan whether the flag is set or
    // not.
    for (const Component &c : componentCases) {
        SCOPED_TRACE(std::to_string(c.mode) + (c.mono ? " mono" : ""));
        auto p = bare();
        p->setFilePanMode(c.mode);
        p->setFileMono(c.mono);
        EXPECT_EQ(p->filePanModeAsEnum(), c.combined);
        EXPECT_EQ(p->fileMono().toBool(), c.mono) << "the flag stays as written";
        // The file side writes mode and then mono, the line side mono and then mode. Both orders
        // have to end at the same combined value.
        p->setLineMono(c.mono);
        p->setLinePanMode(c.mode);
        EXPECT_EQ(p->linePanModeAsEnum(), c.combined);
    }

    auto p = bare();
    // Starting from mono balance makes the switch to Pan change both components: the flag goes
    // from true to false and the mode from 0 to 1.
    p->setFilePanModeAsEnum(CVLPanModeBalanceMono);
    auto rec = Recorder::watch(p, {"filePanModeCombined", "fileMono", "filePanMode"});
    p->setFilePanModeAsEnum(CVLPanModePan);
    const QStringList events = rec->take();
    EXPECT_EQ(events.first(), "will filePanModeCombined");
    EXPECT_EQ(events.last(), "did filePanModeCombined") << "the components change inside the combined change";
    EXPECT_TRUE(events.contains("did fileMono") && events.contains("did filePanMode"));
}

TEST_F(PlaybackParamsRecord, NewSetsTakeTheDefaults)
{
    struct Case {
        const char *key;
        double expected;
    } builtIn[] = {
        {"tempo", 0},          {"tempoNoRounding", 0},
        {"pitch", 0},          {"fileGain", 1},
        {"fileGainDb", 0},     {"lineGain", 1},
        {"lineGainDb", 0},     {"filePan", 0},
        {"linePan", 0},        {"filePanModeCombined", 2},
        {"filePanMode", 1},    {"linePanModeCombined", 0},
        {"fileCCCState", 0},   {"fileCCCFreq", 3000},
        {"fileCCCOctaves", 2},
    };
    // Unlike bare(), this writes the defaults into the new set. The file side starts in Pan
    // (combined 2, mode 1) and the line side in Balance (0).
    auto p = Params::createInContext(context);
    ASSERT_TRUE(p);
    for (const Case &c : builtIn) {
        SCOPED_TRACE(c.key);
        // Many defaults are 0, which an absent value would also read as, so the value has to be
        // there before it is compared.
        EXPECT_TRUE(value(p, c.key).isValid());
        EXPECT_DOUBLE_EQ(value(p, c.key).toDouble(), c.expected);
    }
    // Components that already agree with the combined mode are not written.
    EXPECT_FALSE(p->fileMono().toBool());
    EXPECT_FALSE(p->lineMono().toBool());
    EXPECT_EQ(p->linePanMode().toLongLong(), 0);
    EXPECT_FALSE(value(p, "stereoSeparationBypass").isValid()) << "stereo separation has no defaults";
    // Without a context there is nowhere to put a set, and the result is null.
    EXPECT_FALSE(Params::createInContext(nullptr));

    // A relative change starts at no change; unknown types have no default.
    EXPECT_EQ(Params::defaultValueForType(CVLPlaybackParamTypeFileGain, true).toFloat(), 0.0f);
    EXPECT_EQ(Params::defaultValueForType(CVLPlaybackParamTypeFileCCCFreq, true).toFloat(), 0.0f);
    EXPECT_FALSE(Params::defaultValueForType(CVLPlaybackParamTypeNone, false).isValid());
    EXPECT_FALSE(Params::defaultValueForType(-1, false).isValid());

    // With a configuration: its default set comes first, missing values included.
    auto config =
        std::dynamic_pointer_cast<CVLConfigData>(context->insertNewObjectForEntityForName(CVLConfigData::kEntityName));
    // The source is a function that is asked when a default is needed, so the default set attached
    // to the configuration further down takes effect without installing the source again.
    Params::setConfigurationSource([config] { return config; });
    EXPECT_EQ(Params::defaultValueForType(CVLPlaybackParamTypeFileCCCFreq, false).toFloat(), 3000.0f)
        << "a configuration without a default set gives the built-in defaults";
    // A bare set holds nothing but the values written below. That matters for the last check on
    // the frequency: once a default set exists, a value missing from it stays missing and does not
    // fall back to 3000.
    auto defaults = bare();
    ASSERT_TRUE(config->setDefaultPlaybackParams(defaults).ok());
    defaults->setTempoAsFloat(-25);
    defaults->setFileGainDbAsFloat(-6);
    defaults->setFilePanModeAsEnum(CVLPanModeBalanceMono);
    // Decibels and combined mode written into the default set have to arrive with their partners:
    // -6 dB also as a gain of 0.501187, and mono balance also as the mono flag.
    auto q = Params::createInContext(context);
    EXPECT_FLOAT_EQ(q->tempoAsFloat(), -25);
    EXPECT_NEAR(q->fileGainAsFloat(), 0.501187f, 1e-5f);
    EXPECT_EQ(q->filePanModeAsEnum(), uint(CVLPanModeBalanceMono));
    EXPECT_TRUE(q->fileMono().toBool());
    EXPECT_FALSE(Params::defaultValueForType(CVLPlaybackParamTypeFileCCCFreq, false).isValid());

    // A new default reaches the configuration's set on its queue.
    Params::setDefaultValue(12.0f, CVLPlaybackParamTypePitch);
    // The write waits on the main queue, so the test has to run the event loop for it. The loop
    // ends as soon as the pitch is there, and the bound of 1000 turns lets a lost write fail the
    // test instead of hanging it.
    for (int i = 0; i < 1000 && !defaults->pitch().isValid(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FLOAT_EQ(defaults->pitchAsFloat(), 12.0f);
}

TEST_F(PlaybackParamsRecord, SwappingTheWorkingValueRoundsToHundredths)
{
    auto p = bare();
    p->setTempoAsFloatNoRounding(12.4f);
    p->setTempoTemporary(3.456f);
    auto rec = Recorder::watch(p, {"tempo", "tempoNoRounding", "tempoTemporary"});
    // The swap exchanges the unrounded tempo and the working value and then derives the tempo from
    // the new unrounded one, to hundredths: 3.456 gives 3.46. Swapping back gives 12.4, not the 12
    // that the first write had stored.
    p->swapTempoTemporary();
    // All the "will" events come before the first "did", so the three keys change as one step for
    // an observer.
    EXPECT_EQ(rec->take(), (QStringList{"will tempoNoRounding", "will tempoTemporary", "will tempo",
                                        "did tempoNoRounding", "did tempoTemporary", "did tempo"}));
    EXPECT_FLOAT_EQ(floatValue(p, "tempoNoRounding"), 3.456f);
    EXPECT_FLOAT_EQ(floatValue(p, "tempoTemporary"), 12.4f);
    EXPECT_FLOAT_EQ(p->tempoAsFloat(), 3.46f) << "not a whole percent";
    p->swapTempoTemporary();
    EXPECT_FLOAT_EQ(p->tempoAsFloat(), 12.4f);

    auto q = bare();
    q->setPitchAsFloatNoRounding(-1.234f);
    // With no working value, the unrounded pitch takes over the absence and the rounded one
    // becomes 0. The old -1.234 is not lost; it moves to the working value.
    q->swapPitchTemporary();
    EXPECT_FLOAT_EQ(q->pitchAsFloat(), 0.0f) << "no working value gives 0";
    EXPECT_FALSE(value(q, "pitchNoRounding").isValid());
    EXPECT_FLOAT_EQ(floatValue(q, "pitchTemporary"), -1.234f);
}

TEST_F(PlaybackParamsRecord, LoadingRebuildsTheTwinsWithoutChangingTheSet)
{
    {
        // The inner block lets go of the saved sets, so that what follows works only with sets
        // fetched from the file.
        auto p = Params::createInContext(context);
        p->setTempoAsFloat(-30);
        p->setPitchAsFloatNoRounding(2.3456f);
        p->setFileGainAsFloat(2.0f);
        p->setLineMono(true);
        // A set that overrides nothing, as the configuration's global one.
        auto unset = context->insertNewObjectForEntityForName(Params::kEntityName);
        ASSERT_TRUE(unset->setValueForKey(QStringLiteral("fileGain"), 0.5).ok());
        ASSERT_TRUE(context->save().ok());
    }
    // A second context on the same file has to load its sets from what was saved, which puts the
    // rebuilding of the twins to work.
    auto other = openContext();
    FetchRequest request;
    request.entityName = Params::kEntityName;
    auto fetched = other->executeFetchRequest(request);
    ASSERT_TRUE(fetched.ok());
    ASSERT_EQ(fetched->size(), 2);
    std::shared_ptr<Params> p, unset;
    // The fetch asks for no order, so the two sets are told apart by whether a tempo is stored.
    // The primitive read shows the raw value; the typed one would give 0 for both absent and zero.
    for (const auto &object : *fetched) {
        auto params = std::dynamic_pointer_cast<Params>(object);
        ASSERT_TRUE(params);
        (params->primitiveValueForKey(QStringLiteral("tempo")).isValid() ? p : unset) = params;
    }
    ASSERT_TRUE(p && unset) << "the unset set's tempo stays unset";
    EXPECT_FALSE(unset->primitiveValueForKey(QStringLiteral("pitch")).isValid());
    EXPECT_FLOAT_EQ(unset->tempoAsFloat(), 0);
    EXPECT_FLOAT_EQ(p->tempoAsFloat(), -30);
    EXPECT_FLOAT_EQ(floatValue(p, "tempoNoRounding"), -30);
    EXPECT_FLOAT_EQ(p->pitchAsFloat(), 2.35f);
    EXPECT_FLOAT_EQ(floatValue(p, "pitchNoRounding"), 2.35f) << "only the rounded value is stored";
    EXPECT_NEAR(p->fileGainDbAsFloat(), 6.0206f, 1e-4f);
    EXPECT_NEAR(p->lineGainDbAsFloat(), 0.0f, 1e-6f);
    // The combined modes are rebuilt from the stored components. The file side has mode 1 from its
    // defaults, which gives Pan; the line side has mode 0 plus the mono flag, which gives mono
    // balance.
    EXPECT_EQ(p->filePanModeAsEnum(), uint(CVLPanModePan));
    EXPECT_EQ(p->linePanModeAsEnum(), uint(CVLPanModeBalanceMono));
    // Rebuilding has to bypass change tracking, or merely opening a store would leave unsaved
    // changes behind.
    EXPECT_FALSE(other->hasChanges()) << "loading is not a change";
}

TEST_F(PlaybackParamsRecord, DictionaryCarriesStoredValuesAndResetsAbsentOnes)
{
    auto p = Params::createInContext(context);
    p->setTempoAsFloatNoRounding(12.4f);
    p->setLineGainDbAsFloat(-6);
    p->setStereoSeparationAttenuationAsFloat(0.5f);
    const QVariantMap d = p->asDictionary();
    // The keys in this list can be worked out from the stored ones, so a dictionary does not carry
    // them. One that did could contradict itself.
    for (const char *derived : {"tempoNoRounding", "pitchNoRounding", "fileGainDb", "lineGainDb", "filePanModeCombined",
                                "linePanModeCombined", "uiKVOs"})
        EXPECT_FALSE(d.contains(QString::fromLatin1(derived))) << derived;
    EXPECT_FLOAT_EQ(d.value("tempo").toFloat(), 12.0f);
    EXPECT_NEAR(d.value("lineGain").toFloat(), 0.501187f, 1e-5f);
    EXPECT_EQ(d.value("filePanMode").toLongLong(), 1);

    auto q = Params::createInContext(context);
    q->updateFromDictionary(d);
    // The list leaves out tempoNoRounding on purpose: the original keeps 12.4 there, but the
    // dictionary carries only the rounded 12. The tolerance allows for gains and decibels that are
    // computed again.
    for (const char *key : {"tempo", "pitch", "fileGain", "fileGainDb", "lineGain", "lineGainDb", "filePanModeCombined",
                            "linePanModeCombined", "fileCCCFreq", "stereoSeparationAttenuation"})
        EXPECT_NEAR(value(q, key).toDouble(), value(p, key).toDouble(), 1e-5) << key;

    // Values in a dictionary go through the rules; absent keys reset.
    q->updateFromDictionary({{"tempo", 12.6}, {"fileGain", 2.0}, {"linePanMode", 1}});
    // 12.6 is rounded to 13, a gain of 2 brings its 6.0206 dB, and mode 1 makes the combined line
    // mode Pan, just as direct writes would.
    EXPECT_FLOAT_EQ(q->tempoAsFloat(), 13.0f);
    EXPECT_NEAR(q->fileGainDbAsFloat(), 6.0206f, 1e-4f);
    EXPECT_EQ(q->linePanModeAsEnum(), uint(CVLPanModePan));
    // Reset means absent, not back to the default of 3000. Without its mode the file side also
    // reads as Balance, although the new set had started in Pan.
    EXPECT_FALSE(value(q, "fileCCCFreq").isValid());
    EXPECT_FALSE(value(q, "filePanMode").isValid());
    EXPECT_EQ(q->filePanModeAsEnum(), uint(CVLPanModeBalance));
}

TEST_F(PlaybackParamsRecord, CopiesMatchTheOriginal)
{
    auto p = Params::createInContext(context);
    // Rounded and unrounded tempo differ here, 12 and 12.4, so a copy that went through a rounding
    // write would be noticed.
    p->setTempoAsFloatNoRounding(12.4f);
    p->setPitchTemporary(1.5f);
    p->setFileGainDbAsFloat(-3);
    p->setLinePanAsFloat(0.25f);
    // The combined mode alone cannot carry this flag, since writing Pan clears it. The copy has to
    // bring the flag over in a way that leaves it set.
    p->setFileMono(true); // mono under Pan
    p->setFileCCCStateAsEnum(1);
    p->setStereoSeparationLowFreqAsFloat(-1); // below the absent high edge
    p->setStereoSeparationHighFreqAsFloat(8000);
    // The high edge is now 8000, so 200 fits below it and is stored as given. A low edge above the
    // high one would be cut down to it.
    p->setStereoSeparationLowFreqAsFloat(200);
    auto q = Params::createInContext(context);
    q->copyAttributesFromPlaybackParams(*p);
    // The loop takes its keys from the entity, so an attribute added to the model is compared
    // without a change to this test.
    for (const pf::AttributeDescription &a : p->entity().attributes())
        EXPECT_EQ(value(q, a.name.toLatin1().constData()), value(p, a.name.toLatin1().constData()))
            << a.name.toStdString();
    EXPECT_EQ(q->filePanModeAsEnum(), uint(CVLPanModePan));
    EXPECT_TRUE(q->fileMono().toBool());
}

TEST_F(PlaybackParamsRecord, UiKVOsAnnouncesTheShownValues)
{
    struct Case {
        const char *what;
        std::function<void(Params &)> write;
        bool announced;
    } cases[] = {
        {"tempo", [](Params &p) { p.setTempoAsFloat(5); }, true},
        {"pitch by type", [](Params &p) { EXPECT_OK(p.setValueForParamType(1.0, CVLPlaybackParamTypePitch)); }, true},
        {"music gain in dB", [](Params &p) { p.setFileGainDbAsFloat(-6); }, true},
        {"input gain", [](Params &p) { p.setLineGainAsFloat(0.5f); }, true},
        {"music pan", [](Params &p) { p.setFilePanAsFloat(-0.5f); }, true},
        {"input pan by key", [](Params &p) { EXPECT_OK(p.setValueForKey("linePan", 0.5)); }, true},
        {"attenuation", [](Params &p) { p.setStereoSeparationAttenuationAsFloat(0.3f); }, true},
        {"centre", [](Params &p) { p.setStereoSeparationPanCenterAsFloat(0.1f); }, true},
        {"width", [](Params &p) { p.setStereoSeparationPanWidthAsFloat(0.2f); }, true},
        {"high edge", [](Params &p) { p.setStereoSeparationHighFreqAsFloat(5000); }, true},
        {"mute", [](Params &p) { p.setStereoSeparationMuteAsBool(true); }, true},
        {"reset", [](Params &p) { p.resetStereoSeparationParams(); }, true},
        {"pan mode", [](Params &p) { p.setFilePanModeAsEnum(CVLPanModeBalance); }, false},
        {"mono", [](Params &p) { p.setLineMono(true); }, false},
        {"cancellation", [](Params &p) { p.setFileCCCFreqAsFloat(440); }, false},
        {"working value", [](Params &p) { p.setTempoTemporary(3.0f); }, false},
        {"same gain", [](Params &p) { p.setFileGainAsFloat(1.0f); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new set with defaults is made before the watching starts, so its own setup is not
        // recorded. "Same gain" depends on this: the default gain is already 1, and writing 1
        // again changes nothing.
        auto p = Params::createInContext(context);
        auto rec = Recorder::watch(p, {"uiKVOs"});
        c.write(*p);
        // Only the presence of an announcement is checked, so a write may announce the key more
        // than once.
        EXPECT_EQ(rec->take().contains("did uiKVOs"), c.announced);
    }
}

TEST_F(PlaybackParamsRecord, StereoSeparationRules)
{
    auto p = Params::createInContext(context);
    p->setStereoSeparationHighFreqAsFloat(4000);
    // The edge being written gives way to the other one: a low edge of 5000 stops at the high edge
    // of 4000. The other way round, a high edge of 100 stops at the low edge of 300, which stays
    // where it is.
    p->setStereoSeparationLowFreqAsFloat(5000);
    EXPECT_FLOAT_EQ(p->stereoSeparationLowFreqAsFloat(), 4000);
    p->setStereoSeparationLowFreqAsFloat(300);
    p->setStereoSeparationHighFreqAsFloat(100);
    EXPECT_FLOAT_EQ(p->stereoSeparationHighFreqAsFloat(), 300);
    EXPECT_FLOAT_EQ(p->stereoSeparationLowFreqAsFloat(), 300);

    p->resetStereoSeparationParams();
    EXPECT_TRUE(p->stereoSeparationBypassAsBool());
    EXPECT_FLOAT_EQ(p->stereoSeparationHighFreqAsFloat(), 300) << "a reset only bypasses";
    // The reset has just switched bypass on, so this write has something to undo.
    p->setStereoSeparationMuteAsBool(true);
    EXPECT_TRUE(p->stereoSeparationMuteAsBool());
    EXPECT_FALSE(p->stereoSeparationBypassAsBool()) << "muting takes the effect out of bypass";

    // The hook changes only what the typed read answers. The stored flag is still false from the
    // muting above, so the setting comes back when the effect is available again.
    Params::setStereoSeparationAvailability([] { return false; });
    EXPECT_TRUE(p->stereoSeparationBypassAsBool()) << "always bypassed where the effect is missing";
    EXPECT_FALSE(p->stereoSeparationBypass().toBool()) << "the stored flag stays";

    // From another thread the accessors hop to the set's queue and wait.
    Params::setStereoSeparationAvailability({});
    auto worker = std::async(std::launch::async, [p] { return p->stereoSeparationMuteAsBool(); });
    // The worker waits for the set's queue, which is served by this thread's event loop. Blocking
    // in get() straight away would leave both threads waiting for each other.
    while (worker.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // The flag is still set from the muting above, so true shows that the worker read the real
    // value and not the false of an absent one.
    EXPECT_TRUE(worker.get());
}

TEST_F(PlaybackParamsRecord, TypedReadsOfAbsentAndOddValues)
{
    auto p = bare();
    EXPECT_FLOAT_EQ(p->tempoAsFloat(), 0);
    EXPECT_FLOAT_EQ(p->fileGainAsFloat(), 1);
    EXPECT_EQ(p->filePanModeAsEnum(), 0u);
    EXPECT_FALSE(p->stereoSeparationMuteAsBool());
    // Only a stored 1 reads as 1. The other numbers, 2 and 5 included, read as 0, while the setter
    // takes them without complaint.
    for (qint64 stored : {0, 1, 2, 5}) {
        SCOPED_TRACE(stored);
        p->setFileCCCState(stored);
        EXPECT_EQ(p->fileCCCStateAsEnum(), stored == 1 ? 1u : 0u);
    }
    // Every parameter holds a single-precision value, however it is written.
    for (const char *key : {"filePan", "fileCCCFreq", "stereoSeparationAttenuation", "tempoTemporary"}) {
        SCOPED_TRACE(key);
        // 0.1 has no exact binary form, so its float and double versions differ. Comparing with
        // double(0.1f) exactly shows that the value was narrowed on the way in.
        const pf::Status set = p->setValueForKey(QString::fromLatin1(key), 0.1);
        EXPECT_OK(set);
        if (set.ok()) {
            EXPECT_EQ(value(p, key).toDouble(), double(0.1f));
        }
    }
    EXPECT_FALSE(p->setValueForKey(QStringLiteral("filePan"), QStringLiteral("left")).ok());
    // The type None belongs to no parameter: reading gives nothing and writing fails.
    EXPECT_FALSE(p->valueForParamType(CVLPlaybackParamTypeNone).isValid());
    EXPECT_FALSE(p->setValueForParamType(1.0, CVLPlaybackParamTypeNone).ok());
}

TEST_F(PlaybackParamsRecord, SettingsSummaryAndMarkChangeList)
{
    auto p = Params::createInContext(context);
    // False asks for the music side and true for the input side. The wording follows the pan mode,
    // so the defaults give Pan for music and Balance for input.
    EXPECT_EQ(p->settingsDetailsForInput(false), "Gain: 0.0dB, Pan: Center");
    EXPECT_EQ(p->settingsDetailsForInput(true), "Gain: 0.0dB, Balance: Center");
    p->setFileGainDbAsFloat(3);
    p->setFilePanAsFloat(0.5f);
    p->setLinePanModeAsEnum(CVLPanModeBalanceMono);
    p->setLinePanAsFloat(-0.25f);
    // A gain of 0 would be minus infinity in decibels; the text says "Muted" instead. The sign of
    // a pan turns into its side, so -0.25 reads "0.25 Left".
    p->setLineGainAsFloat(0);
    EXPECT_EQ(p->settingsDetailsForInput(false), "Gain: +3.0dB, Pan: 0.50 Right");
    EXPECT_EQ(p->settingsDetailsForInput(true), "Gain: Muted, Balance (Mono): 0.25 Left");

    p->setTempoAsFloat(10);
    p->setPitchAsFloat(2);
    struct Case {
        // Flags pick the parameters: 1 is tempo, 2 is pitch, and 4 alone gives the music pan,
        // which leaves 8 for the music gain although the gain is printed first. The incremental
        // mask uses the same bits for tempo and pitch and turns them into signed changes: a tempo
        // of 10 reads "+0.10x" instead of "1.10x".
        quint64 flags, incremental;
        // These modes decide the wording, not the ones stored in the set. The set's music side is
        // in Pan, yet mode 0 prints "Music Balance"; its input side is in mono balance, yet mode 2
        // prints "Input Pan".
        int fileMode, inputMode;
        const char *text; // nullptr: nil
    } cases[] = {
        {1 | 2, 1, 2, 0, "Tempo: +0.10x; Pitch: 2.00 semi"},
        {1 | 2, 0, 2, 0, "Tempo: 1.10x; Pitch: 2.00 semi"},
        {2, 2, 2, 0, "Pitch: +2.00 semi"},
        {4 | 8, 0, 2, 0, "Music Gain: +3.0dB; Music Pan: 0.50 Right"},
        {4, 0, 0, 0, "Music Balance: 0.50 Right"},
        {16 | 32, 0, 2, 1, "Input Gain: Muted; Input Balance (Mono): 0.25 Left"},
        {63, 3, 1, 2,
         "Tempo: +0.10x; Pitch: +2.00 semi; Music Gain: +3.0dB; Music Balance (Mono): 0.50 Right; "
         "Input Gain: Muted; Input Pan: 0.25 Left"},
        {0, 0, 2, 0, nullptr},
        {64 | 128, 0, 2, 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flags);
        const QString text = p->paramsAsStringWithParams(c.flags, c.incremental, c.fileMode, c.inputMode);
        // With no known flag set, as for 0 or 64 | 128, the result has to be a null string and not
        // merely an empty one.
        if (!c.text)
            EXPECT_TRUE(text.isNull()) << text.toStdString();
        else
            EXPECT_EQ(text.toStdString(), c.text);
    }
}

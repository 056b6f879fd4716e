/*
 * Holds what the effects have in common: creation by type, tempo, binding to a stored model and
 * identity. A factory call picks the class, and initWithType sets the common state, lets the
 * subclass run setup and then collects its parameters, which setModelEffect ties to the stored
 * ones. The audible tempo follows either the song's or the effect's own value, and the setters
 * funnel changes into doSetBpm. Audio takes a separate route through fxBaseProcess to the effect's
 * KitProcessor.
 */
#include "CVLFXBase.h"

#include "Assert.h"
#include "CVLFXEffects.h"
#include "CVLKVOManager.h"
#include "CVLModelEffect.h"
#include "CVLModelEffectParameter.h"
#include "CVLUUID.h"

#include <QSet>

// Entries with a getter alone, such as uuid, cannot be set by key. The setters are member
// pointers, so a virtual one like setEnabled still reaches a subclass's override. Subclass tables
// extend this one.
const pf::KeyTable &CVLFXBase::classKeyTable()
{
    static const pf::KeyTable table =
        pf::KeyTable::extending(pf::Object::classKeyTable())
            .add(QStringLiteral("baseType"), &CVLFXBase::baseType)
            .add(QStringLiteral("type"), &CVLFXBase::type)
            .add(QStringLiteral("uuid"), &CVLFXBase::uuidString)
            .add(QStringLiteral("defaultName"), &CVLFXBase::defaultName)
            .add(QStringLiteral("name"), &CVLFXBase::name, &CVLFXBase::setName)
            .add(QStringLiteral("enabled"), &CVLFXBase::enabled, &CVLFXBase::setEnabled)
            .add(QStringLiteral("sampleRate"), &CVLFXBase::sampleRate, &CVLFXBase::setSampleRate)
            .add(QStringLiteral("bpm"), &CVLFXBase::bpm, &CVLFXBase::setBpm)
            .add(QStringLiteral("effectBPM"), &CVLFXBase::effectBPM, &CVLFXBase::setEffectBPM)
            .add(QStringLiteral("songBPM"), &CVLFXBase::songBPM, &CVLFXBase::setSongBPM)
            .add(QStringLiteral("useSongBPM"), &CVLFXBase::useSongBPM, &CVLFXBase::setUseSongBPM)
            .add(QStringLiteral("modelEffect"), &CVLFXBase::modelEffect, &CVLFXBase::setModelEffect);
    return table;
}

// The tempo setters send willChange and didChange by hand, because a set may be ignored, folded
// into range or passed on to bpm. Automatic notifications on top would tell observers twice or
// about changes that did not happen.
bool CVLFXBase::automaticallyNotifiesObserversForKey(const QString &key) const
{
    if (key == QLatin1String("bpm") || key == QLatin1String("effectBPM") || key == QLatin1String("songBPM") ||
        key == QLatin1String("useSongBPM"))
        return false;
    return pf::Object::automaticallyNotifiesObserversForKey(key);
}

CVLFXBase::~CVLFXBase()
{
    stopObservations();
}

QString CVLFXBase::stringForEffectType(quint32 type)
{
    switch (type) {
    case CVLFXTypeReverb:
        return QStringLiteral("Reverb");
    case CVLFXTypeFlanger:
        return QStringLiteral("Flanger");
    case CVLFXTypeEcho:
        return QStringLiteral("Echo");
    case CVLFXTypeWhoosh:
        return QStringLiteral("Whoosh");
    case CVLFXTypeGate:
        return QStringLiteral("Gate");
    case CVLFXTypeDistortion:
        return QStringLiteral("Distortion");
    case CVLFXTypeAutoTune:
        return QStringLiteral("Auto Tune");
    default:
        return QStringLiteral("Unknown");
    }
}

std::shared_ptr<CVLFXBase> CVLFXBase::createEffectOfType(quint32 type, float sampleRate)
{
    return createEffectOfType(type, sampleRate, nullptr);
}

std::shared_ptr<CVLFXBase> CVLFXBase::createEffectOfType(quint32 type, float sampleRate,
                                                         const std::shared_ptr<CVLModelEffect> &model)
{
    std::shared_ptr<CVLUUID> uuid;
    // The identifier is read inside the model's own block, as the model is elsewhere in this
    // class. With no model it stays null and initWithType makes a new one.
    if (model)
        model->cvlPerformBlockAndWait([&] { uuid = model->uuidAsUUID(); });
    std::shared_ptr<CVLFXBase> fx;
    switch (type) {
    case CVLFXTypeReverb:
        fx = make<CVLFXReverb>(sampleRate, uuid);
        break;
    case CVLFXTypeFlanger:
        fx = make<CVLFXFlanger>(sampleRate, uuid);
        break;
    case CVLFXTypeEcho:
        fx = make<CVLFXEcho>(sampleRate, uuid);
        break;
    case CVLFXTypeWhoosh:
        fx = make<CVLFXWhoosh>(sampleRate, uuid);
        break;
    case CVLFXTypeGate:
        fx = make<CVLFXGate>(sampleRate, uuid);
        break;
    case CVLFXTypeDistortion:
        fx = make<CVLFXDistortion>(sampleRate, uuid);
        break;
    case CVLFXTypeAutoTune:
        fx = make<CVLFXAutoTune>(sampleRate, uuid);
        break;
    default:
        return nullptr;
    }
    // Binding has to wait until initialisation has built the parameter lists, since those are what
    // setModelEffect walks through.
    if (fx)
        fx->setModelEffect(model);
    return fx;
}

namespace {
// Only type and uuid: what equality looks at.
class SearchKey final : public CVLFXBase {};
} // namespace

// Builds a key for comparing by isEqual without running initWithType. The object therefore has no
// KVO manager and no parameters, and is not meant to process audio.
std::shared_ptr<CVLFXBase> CVLFXBase::dummySearchEffectOfType(quint32 type, const std::shared_ptr<CVLUUID> &uuid)
{
    auto key = std::make_shared<SearchKey>();
    key->m_type = type;
    key->m_uuid = uuid;
    return key;
}

// The order matters: type, rate and identifier come before setup, which may depend on them, and
// the parameters after it, when the subclass's values exist. False from setup leaves the effect
// without parameters.
bool CVLFXBase::initWithType(quint32 type, float sampleRate, const std::shared_ptr<CVLUUID> &uuid)
{
    m_bpmRange = bpmRangeDefault();
    m_kvoManager = std::make_shared<CVLKVOManager>();
    m_sampleRate = sampleRate;
    m_defaultName = stringForEffectType(type);
    m_name = m_defaultName;
    m_type = type;
    m_uuid = uuid ? uuid : CVLUUID::uuid();
    if (!setup())
        return false;
    // Taken after setup, so a tempo the subclass chose there becomes the effect's own. It is
    // assigned directly, with no notification.
    m_effectBPM = bpm();

    const auto me = self();
    QList<CVLFXParameterRef> parameters;
    parameters.reserve(7);
    parameters << CVLFXParameter::stringForFX(me, m_kvoManager, QStringLiteral("Name"),
                                              QStringLiteral("The user-defined name for this effect."),
                                              QStringLiteral("name"))
               << CVLFXParameter::boolForFX(me, m_kvoManager, QStringLiteral("Enabled"),
                                            QStringLiteral("The effect is applied when it is enabled."),
                                            QStringLiteral("enabled"));
    // The subclass's parameters follow Name and Enabled, so those two stay at the front of the
    // list.
    const QList<CVLFXParameterRef> own = createUIParameters();
    if (!own.isEmpty())
        parameters << own;
    m_uiParameters = parameters;
    m_hiddenParameters = createHiddenParameters();
    return true;
}

// Empty when there is no identifier or it has no string form.
QString CVLFXBase::uuidString() const
{
    return m_uuid ? m_uuid->asString().value_or(QString()) : QString();
}

// ---- tempo ----

void CVLFXBase::setSongBPM(float bpm)
{
    // A song tempo outside the range is halved or doubled into it, which keeps the beat aligned.
    // With a range of 60 to 180, 200 becomes 100, and 25 becomes 50 and then 100. A negative
    // minimum, or one not below the maximum, switches the folding off.
    float x = bpm;
    const CVLFXRange range = m_bpmRange;
    if (range.min >= 0 && range.min < range.max && (x < range.min || x > range.max)) {
        // Doubling zero or a negative number never reaches the minimum, so the loop below would
        // not end.
        if (x <= 0) {
            x = float(range.min);
        } else {
            while (x > range.max)
                x = x / 2.0f;
            while (x < range.min)
                x = x * 2.0f;
            // A range narrower than an octave can be jumped over. With 100 to 150, 160 is halved
            // to 80, doubled back to 160 and finally capped at 150.
            if (x > range.max)
                x = float(range.max);
        }
    }
    // Compared after folding, so with the range of 60 to 180 a change from 100 to 200 is no change
    // at all.
    if (x == m_songBPM)
        return;
    willChangeValueForKey("songBPM");
    m_songBPM = x;
    didChangeValueForKey("songBPM");
    if (m_useSongBPM)
        doSetBpm(x);
}

// Stores the effect's own tempo without folding it into the range. While the song tempo leads, the
// value is remembered and takes effect when setUseSongBPM switches back.
void CVLFXBase::setEffectBPM(float bpm)
{
    if (bpm == m_effectBPM)
        return;
    willChangeValueForKey("effectBPM");
    m_effectBPM = bpm;
    didChangeValueForKey("effectBPM");
    if (!m_useSongBPM)
        doSetBpm(bpm);
}

// Ignored while the song tempo leads; otherwise it goes through setEffectBPM, so the stored value
// and the audible one stay together.
void CVLFXBase::setBpm(float bpm)
{
    if (!m_useSongBPM)
        setEffectBPM(bpm);
}

// The flag must change before setupBPM, which uses it to choose the tempo that now applies.
void CVLFXBase::setUseSongBPM(bool use)
{
    if (use == m_useSongBPM)
        return;
    willChangeValueForKey("useSongBPM");
    m_useSongBPM = use;
    didChangeValueForKey("useSongBPM");
    setupBPM();
}

void CVLFXBase::setupBPM()
{
    doSetBpm(m_useSongBPM ? m_songBPM : m_effectBPM);
}

// The tempo setters above all reach the subclass through here, so bpm is announced once and just
// when it differs. The parameter hides the method of the same name, hence this->bpm().
void CVLFXBase::doSetBpm(float bpm)
{
    if (bpm == this->bpm())
        return;
    willChangeValueForKey("bpm");
    subclassSetBpm(bpm);
    didChangeValueForKey("bpm");
}

// ---- binding ----

void CVLFXBase::setModelEffect(const std::shared_ptr<CVLModelEffect> &model)
{
    m_modelEffect = model;
    // Hidden parameters are bound and unbound together with the visible ones.
    QList<CVLFXParameterRef> all = m_uiParameters;
    all << m_hiddenParameters;
    if (!model) {
        for (const auto &parameter : all)
            parameter->setModelParameter(nullptr);
        return;
    }
    model->cvlPerformBlockAndWait([&] {
        // Collects the stored parameters this effect has claimed. It must be complete before the
        // removal loop, which drops whatever is not in it.
        QSet<CVLModelEffectParameter *> kept;
        for (const auto &parameter : all) {
            if (parameter->notInModel())
                continue;
            const auto stored = model->parameterForKey(parameter->key(), true, parameter->paramValue());
            parameter->setModelParameter(stored);
            if (stored)
                kept.insert(stored.get());
        }
        for (const auto &stored : model->params())
            if (!kept.contains(stored.get()))
                (void)model->removeParamsObject(stored); // one of its own
        // The model's identifier wins over the effect's, so an effect made with a fresh one takes
        // on the stored identity. A model without one receives the effect's, and a stored text
        // that cannot be parsed changes neither side.
        if (const QString storedUuid = model->uuid(); !storedUuid.isEmpty()) {
            if (const auto parsed = CVLUUID::uuidFromString(storedUuid);
                parsed && parsed->asString() != (m_uuid ? m_uuid->asString() : std::nullopt))
                m_uuid = parsed;
        } else {
            model->setUuid(uuidString());
        }
        // Written only when missing or different, so binding to a model that already matches does
        // not modify its type.
        if (!model->type().isValid() || model->typeAsEnum() != m_type)
            model->setType(qint64(m_type));
    });
}

void CVLFXBase::stopObservations()
{
    for (const auto &parameter : m_uiParameters)
        parameter->stopObserving();
    for (const auto &parameter : m_hiddenParameters)
        parameter->stopObserving();
    // Null for the search keys from dummySearchEffectOfType, whose destructor also comes through
    // here.
    if (m_kvoManager)
        m_kvoManager->removeAllKvos();
}

// ---- identity ----

bool CVLFXBase::isEqual(const CVLFXBase &other) const
{
    // Name, parameters and class do not count, which is what lets a search key equal a real
    // effect.
    return m_type == other.m_type && uuidString() == other.uuidString();
}

// Equal effects share the identifier text and so the hash. Binding to a model can change the
// identifier and with it the hash, which matters to a hash container already holding the effect.
size_t CVLFXBase::hash() const
{
    return qHash(uuidString());
}

// The three-argument form of arg fills the places in one pass, so a user's name containing %1 is
// left as typed.
QString CVLFXBase::description() const
{
    return QStringLiteral("%1 %2 : %3")
        .arg(className(), QString::asprintf("%p", static_cast<const void *>(this)), m_name);
}

// Does not look at the enabled state; the processor decides that, as fxAutoTuneProcess does. For
// other base types, or without a processor, the audio stays as it is.
void fxBaseProcess(CVLFXBase *effect, float *interleaved, uint32_t frames)
{
    if (!effect)
        return;
    switch (effect->baseType()) {
    case CVLFXBaseTypeKit:
    case CVLFXBaseTypePitchCorrection:
        if (KitProcessor *kit = effect->kitProcessor())
            kit->process(interleaved, frames);
        break;
    default:
        break;
    }
}

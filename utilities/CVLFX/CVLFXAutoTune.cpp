/*
 * Runs a mono pitch corrector over interleaved stereo audio, shared between control threads and a
 * render pass that takes no lock. Control calls build a complete Instance, corrector plus buffers,
 * and install swaps it into m_live; the replaced one waits in m_retired until reclaim finds no
 * pass in flight. A changed value or key needs no rebuild and goes straight to the live corrector.
 * The render function counts itself in, loads m_live, works through the block in chunks and counts
 * itself out, and reclaim relies on that order.
 */
#include "CVLFXAutoTune.h"

#include "Interleave.h"
#include "PitchCorrector.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Adapter that owns a pf::PitchCorrector and forwards to it unchanged. The methods use m_corrector
// without a null test, so the pointer handed in must not be empty; makePitchCorrector checks that
// first.
class PitchCorrectorKit final : public CVLFXPitchCorrectionKit {
public:
    explicit PitchCorrectorKit(std::unique_ptr<pf::PitchCorrector> corrector) : m_corrector(std::move(corrector)) {}
    long latencyFrames() const override { return m_corrector->latencyFrames(); }
    void setKeyList(const float *cents, int count, int keysFromLowestOctave) override
    {
        m_corrector->setKeyList(cents, count, keysFromLowestOctave);
    }
    void setKeyStatus(int keyIndex, bool enabled) override { m_corrector->setKeyStatus(keyIndex, enabled); }
    void setProperties(float amount, float capture, float bypass, float ambience) override
    {
        m_corrector->setProperties(amount, capture, bypass, ambience);
    }
    void process(const float *in, float *out, long frames) override { m_corrector->process(in, out, frames); }

private:
    std::unique_ptr<pf::PitchCorrector> m_corrector;
};

std::unique_ptr<CVLFXPitchCorrectionKit> makePitchCorrector(double sampleRate, double reference)
{
    auto corrector = pf::PitchCorrector::create(sampleRate, reference);
    if (!corrector)
        return nullptr;
    return std::make_unique<PitchCorrectorKit>(std::move(corrector));
}

std::mutex &factoryLock()
{
    static std::mutex lock;
    return lock;
}

// Starts out empty, which buildAndInstall takes to mean makePitchCorrector. Hold factoryLock while
// using the returned reference.
CVLFXAutoTune::KitFactory &installedFactory()
{
    static CVLFXAutoTune::KitFactory factory;
    return factory;
}

// The position is the key index, so index 3 is enableEflat. The key table, the change
// notifications and the UI parameters share these strings, and their order must stay in step with
// the display names in createUIParameters.
const char *const kKeyNames[CVLFXAutoTune::kKeys] = {"enableC",      "enableCsharp", "enableD",      "enableEflat",
                                                     "enableE",      "enableF",      "enableFsharp", "enableG",
                                                     "enableGsharp", "enableA",      "enableBflat",  "enableB"};

} // namespace

// What a render pass works with, swapped as a whole so that the buffers fit the corrector they
// were sized for. Both buffers hold bufferFrames floats.
struct CVLFXAutoTune::Instance {
    std::unique_ptr<CVLFXPitchCorrectionKit> kit;
    std::unique_ptr<float, FreeFloats> bufferIn;
    std::unique_ptr<float, FreeFloats> bufferOut;
    uint32_t bufferFrames = 0;
};

// Memory from std::aligned_alloc has to go back through std::free; the default delete of
// unique_ptr would be undefined behaviour here.
void CVLFXAutoTune::FreeFloats::operator()(float *p) const
{
    std::free(p);
}

// Affects later builds; an instance that is already live keeps the corrector it has.
CVLFXAutoTune::KitFactory CVLFXAutoTune::setKitFactory(KitFactory factory)
{
    std::lock_guard lock(factoryLock());
    return std::exchange(installedFactory(), std::move(factory));
}

const pf::KeyTable &CVLFXAutoTune::classKeyTable()
{
    // Built once, on first use. The lambdas for the note keys capture k by value because they
    // outlive the loop.
    static const pf::KeyTable table = [] {
        pf::KeyTable t = pf::KeyTable::extending(CVLFXBase::classKeyTable());
        t.add(QStringLiteral("correctionAmountPercent"), &CVLFXAutoTune::correctionAmountPercent,
              &CVLFXAutoTune::setCorrectionAmountPercent)
            .add(QStringLiteral("correctionCaptureCent"), &CVLFXAutoTune::correctionCaptureCent,
                 &CVLFXAutoTune::setCorrectionCaptureCent)
            .add(QStringLiteral("correctionAutoBypassThreshold"), &CVLFXAutoTune::correctionAutoBypassThreshold,
                 &CVLFXAutoTune::setCorrectionAutoBypassThreshold)
            .add(QStringLiteral("correctionAmbienceThreshold"), &CVLFXAutoTune::correctionAmbienceThreshold,
                 &CVLFXAutoTune::setCorrectionAmbienceThreshold);
        for (int k = 0; k < kKeys; ++k)
            t.add<CVLFXAutoTune>(
                QString::fromLatin1(kKeyNames[k]), [k](const CVLFXAutoTune &fx) { return fx.enableKey(k); },
                [k](CVLFXAutoTune &fx, const QVariant &value) { fx.setEnableKey(k, value.toBool()); });
        return t;
    }();
    return table;
}

const char *CVLFXAutoTune::keyName(int keyIndex)
{
    return keyIndex >= 0 && keyIndex < kKeys ? kKeyNames[keyIndex] : "";
}

// Defined here rather than in the header because m_retired holds unique_ptrs to Instance, which is
// complete only in this source file.
CVLFXAutoTune::CVLFXAutoTune() = default;

CVLFXAutoTune::~CVLFXAutoTune()
{
    // The chain lets an effect go only when no render pass can reach it.
    std::lock_guard lock(m_controlLock);
    // m_live owns its instance through a raw pointer, so nothing else would free it. Deleting null
    // is harmless.
    delete m_live.exchange(nullptr);
    m_retired.clear();
}

// Called by initWithType, which has stored the sample rate by then. The values and keys are
// written directly, without notifications, and must be in place before the last line, because the
// build copies them into the corrector. A failed build fails the whole effect's creation.
bool CVLFXAutoTune::setup()
{
    if (!CVLFXBase::setup())
        return false;
    setBaseType(CVLFXBaseTypePitchCorrection);
    m_amount = 100;
    m_capture = 10;
    m_bypass = 100;
    m_ambience = 0.3f;
    m_keys.fill(true);
    return createZtxVudaveInstance();
}

// Locking entry to buildAndInstall. The two are separate because reset already holds
// m_controlLock, and a std::mutex must not be locked twice by one thread.
bool CVLFXAutoTune::createZtxVudaveInstance()
{
    std::lock_guard lock(m_controlLock);
    return buildAndInstall();
}

// Prepares the new instance out of the render pass's sight and installs it last, fully configured.
// On failure it installs null instead, so an instance made for an earlier sample rate does not
// play on.
bool CVLFXAutoTune::buildAndInstall()
{
    // The factory is copied under its lock and called after the lock is released, so a factory
    // that itself calls setKitFactory does not deadlock.
    KitFactory factory;
    {
        std::lock_guard lock(factoryLock());
        factory = installedFactory();
    }
    auto kit = factory ? factory(sampleRate(), kReferenceTuning) : makePitchCorrector(sampleRate(), kReferenceTuning);
    if (!kit) {
        install(nullptr);
        return false;
    }
    // Equal temperament from C; three keys of the lowest octave, so the table
    // runs like a piano keyboard from A upwards.
    float cents[kKeys];
    for (int k = 0; k < kKeys; ++k)
        cents[k] = 100.0f * float(k);
    kit->setKeyList(cents, kKeys, 3);
    for (int k = 0; k < kKeys; ++k)
        kit->setKeyStatus(k, m_keys[size_t(k)]);
    kit->setProperties(m_amount, m_capture, m_bypass, m_ambience);

    auto next = std::make_unique<Instance>();
    // A negative latency counts as zero; cast to uint32_t it would wrap, and -1 plus the margin
    // would come out as 2047 frames.
    const long latency = std::max(0L, kit->latencyFrames());
    next->bufferFrames = uint32_t(latency) + kChunkMargin;
    // std::aligned_alloc wants a size that is a multiple of the alignment, so the byte count is
    // rounded up to 16. With a latency of 1001 there are 3049 frames or 12196 bytes, which become
    // 12208.
    const size_t bytes = (size_t(next->bufferFrames) * sizeof(float) + 15) / 16 * 16;
    next->bufferIn.reset(static_cast<float *>(std::aligned_alloc(16, bytes)));
    next->bufferOut.reset(static_cast<float *>(std::aligned_alloc(16, bytes)));
    if (!next->bufferIn || !next->bufferOut) {
        install(nullptr);
        return false;
    }
    std::memset(next->bufferIn.get(), 0, bytes);
    std::memset(next->bufferOut.get(), 0, bytes);
    next->kit = std::move(kit);
    install(std::move(next));
    return true;
}

void CVLFXAutoTune::install(std::unique_ptr<Instance> next)
{
    // Cleared before the swap: cleared afterwards, it could wipe out the mark of a pass that had
    // already used the new instance, and reset would then skip a flush that is due. A pass still
    // on the old instance may set it again, which costs no more than one needless rebuild.
    m_used.store(false, std::memory_order_relaxed);
    Instance *previous = m_live.exchange(next.release(), std::memory_order_seq_cst);
    if (previous)
        m_retired.emplace_back(previous);
    reclaim();
}

// Never waits. While a pass is in flight the retired instances simply stay until the next install,
// applyProperties or reset tries again.
void CVLFXAutoTune::reclaim()
{
    // A pass that starts after the swap reads the new instance; with none in
    // flight now, nobody can still hold a retired one.
    if (m_passesInFlight.load(std::memory_order_seq_cst) == 0)
        m_retired.clear();
}

bool CVLFXAutoTune::hasInstance() const
{
    return m_live.load(std::memory_order_acquire) != nullptr;
}

uint32_t CVLFXAutoTune::bufferFrames() const
{
    const Instance *live = m_live.load(std::memory_order_acquire);
    return live ? live->bufferFrames : 0;
}

// Sends the four values together to the live corrector and leaves its instance in place. Without
// an instance nothing is sent, and the next build picks the stored values up.
void CVLFXAutoTune::applyProperties()
{
    std::lock_guard lock(m_controlLock);
    reclaim();
    if (Instance *live = m_live.load(std::memory_order_acquire))
        live->kit->setProperties(m_amount, m_capture, m_bypass, m_ambience);
}

void CVLFXAutoTune::setCorrection(const char *key, float &field, float value)
{
    // A value that is not a finite number is refused: not-a-number never
    // equals the stored one, so taking it would echo between the effect and
    // its parameter without end (and the corrector ignores it anyway).
    if (!std::isfinite(value) || value == field)
        return;
    // The field is changed and announced before m_controlLock is taken, so an observer that sets
    // another value in response does not block on a lock its own thread holds.
    changeValueForKey(key, [&] { field = value; });
    applyProperties();
}

// An index outside 0 to 11 or an unchanged state is ignored without a notification. The array is
// updated even when no instance exists, so a later build starts with the right keys.
void CVLFXAutoTune::setEnableKey(int keyIndex, bool enabled)
{
    if (keyIndex < 0 || keyIndex >= kKeys || m_keys[size_t(keyIndex)] == enabled)
        return;
    changeValueForKey(kKeyNames[keyIndex], [&] { m_keys[size_t(keyIndex)] = enabled; });
    std::lock_guard lock(m_controlLock);
    if (Instance *live = m_live.load(std::memory_order_acquire))
        live->kit->setKeyStatus(keyIndex, enabled);
}

// The render pass reads the atomic copy, which spares it from touching the base class's own state
// across threads.
void CVLFXAutoTune::setEnabled(bool enabled)
{
    CVLFXBase::setEnabled(enabled);
    m_renderEnabled.store(enabled, std::memory_order_relaxed);
}

// The base call comes first because the build reads sampleRate(). Setting the same rate again
// still rebuilds.
void CVLFXAutoTune::setSampleRate(float sampleRate)
{
    CVLFXBase::setSampleRate(sampleRate);
    (void)createZtxVudaveInstance(); // without an instance the effect leaves audio alone
}

void CVLFXAutoTune::reset()
{
    CVLFXBase::reset();
    // Held through the rebuild below, which is why that calls buildAndInstall and not
    // createZtxVudaveInstance.
    std::lock_guard lock(m_controlLock);
    reclaim();
    // A fresh instance is a flushed one; the render pass keeps the old one
    // until it is done with it.
    if (m_live.load(std::memory_order_acquire) && m_used.load(std::memory_order_relaxed))
        (void)buildAndInstall(); // without a corrector the sound passes through
}

void CVLFXAutoTune::process(float *interleaved, uint32_t frames)
{
    fxAutoTuneProcess(this, interleaved, frames);
}

void fxAutoTuneProcess(CVLFXAutoTune *effect, float *interleaved, uint32_t frames)
{
    if (!effect || !interleaved || !effect->m_renderEnabled.load(std::memory_order_relaxed))
        return;
    // The count must rise before m_live is read. In the single order of these seq_cst operations,
    // either reclaim sees this pass and keeps the retired instances, or the pass came late enough
    // to load the new pointer.
    effect->m_passesInFlight.fetch_add(1, std::memory_order_seq_cst);
    CVLFXAutoTune::Instance *live = effect->m_live.load(std::memory_order_seq_cst);
    if (live && live->kit && live->bufferIn && live->bufferOut && live->bufferFrames > 0) {
        float *in = live->bufferIn.get();
        float *out = live->bufferOut.get();
        // Splits blocks larger than the buffers. With bufferFrames at 3048, a block of 5000 frames
        // runs as 3048 and then 1952.
        for (uint32_t done = 0; done < frames;) {
            const uint32_t n = std::min(frames - done, live->bufferFrames);
            float *chunk = interleaved + 2 * size_t(done);
            // The right channel lands in out merely as scratch; the corrector overwrites it on the
            // next line.
            pf::dsp::deinterleave(chunk, in, out, n);
            live->kit->process(in, out, long(n));
            // Puts the corrected signal in both buffers, so interleaving writes it to left and
            // right alike.
            std::memcpy(in, out, size_t(n) * sizeof(float));
            pf::dsp::interleave(in, out, chunk, n);
            done += n;
        }
        // Testing first avoids a write to shared memory on every pass once the mark is set.
        if (!effect->m_used.load(std::memory_order_relaxed))
            effect->m_used.store(true, std::memory_order_relaxed);
    }
    // Must come after the last use of live, since reclaim may free the instance from here on. A
    // return added between the two counts would leave the number above zero, and retired instances
    // would pile up until the effect is destroyed.
    effect->m_passesInFlight.fetch_sub(1, std::memory_order_seq_cst);
}

QList<CVLFXParameterRef> CVLFXAutoTune::createUIParameters()
{
    using P = CVLFXParameter;
    const auto me = self();
    const auto &r = kvoManager();
    QList<CVLFXParameterRef> parameters{
        P::floatForFX(me, r, QStringLiteral("Amount"),
                      QStringLiteral("Percentage amount that the AutoTune corrects the incoming voice."),
                      QStringLiteral("correctionAmountPercent"), QStringLiteral("%"), {{0, 100}, 1, 0, 5, 0}),
        P::floatForFX(me, r, QStringLiteral("Threshold"), QStringLiteral("Semi-tones before correction takes place."),
                      QStringLiteral("correctionCaptureCent"), QStringLiteral(" semi"), {{0, 0.99}, 0.01, 0, 0.1, 2}),
        P::floatForFX(me, r, QStringLiteral("Bypass Threshold"),
                      QStringLiteral("Semi-tones where correction is bypassed automatically. This bypass switch is "
                                     "required to make sure that sibilancies in vocal recordings don’t sound too "
                                     "processed."),
                      QStringLiteral("correctionAutoBypassThreshold"), QStringLiteral(" semi"),
                      {{0, 5}, 0.01, 0, 0.2, 2}),
        P::floatForFX(me, r, QStringLiteral("Ambience Threshold"),
                      QStringLiteral("Sets the automatic bypass when the signal contains too much noise or background "
                                     "ambience (reverb)."),
                      QStringLiteral("correctionAmbienceThreshold"), QStringLiteral(""), {{-10, 10}, 1, 0, 0.1, 1}),
    };
    // Indexed like kKeyNames, so a note's label and the key it switches share one position.
    static const char16_t *const names[kKeys] = {
        u"Enable C / Do",         u"Enable C♯ / Do sharp", u"Enable D / Ré",        u"Enable E♭ / Mi flat",
        u"Enable E / Mi",         u"Enable F / Fa",        u"Enable F♯ / Fa sharp", u"Enable G / Sol",
        u"Enable G♯ / Sol sharp", u"Enable A / La",        u"Enable B♭ / Si flat",  u"Enable B / Si"};
    for (int k = 0; k < kKeys; ++k)
        parameters << P::boolForFX(me, r, QString::fromUtf16(names[k]), QStringLiteral(""),
                                   QString::fromLatin1(kKeyNames[k]));
    return parameters;
}

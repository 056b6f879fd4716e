// The live effect chain: mirroring a stored list, staged edits and commit, the
// render step, and what the player sees of it.
#include "AllocationCounter.h"
#include "CVLFXList.h"
#include "CVLModelEffect.h"
#include "CVLModelEffectList.h"
#include "CVLModelEffectParameter.h"
#include "CVLUUID.h"
#include "StoreRecordFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

namespace {

using recordtest::Store;

// out = in × gain + add on every sample.
template <int Gain, int Add> class Affine final : public pf::dsp::Effect {
public:
    explicit Affine(uint32_t sampleRate) : Effect(sampleRate, kDefaultMaximumRate) {}

protected:
    void render(const float *in, float *out, uint32_t frames, double) override
    {
        // The samples are interleaved stereo, so a pass over n frames touches 2 * n floats.
        for (uint32_t i = 0; i < 2 * frames; ++i)
            out[i] = in[i] * float(Gain) + float(Add);
    }
};
using AddOne = CVLFXKitEffect<Affine<1, 1>, CVLFXTypeReverb>;

// Holds its first render pass until the test lets it go.
struct Handshake {
    // The render thread counts `entered` down and then waits on `go`; the test does the reverse. A
    // latch cannot be rearmed, so each test run needs its own Handshake.
    std::latch entered{1};
    std::latch go{1};
    // exchange(false) returns true to a single caller, so just the first pass is held and later
    // passes run straight through.
    std::atomic<bool> first{true};
};
// The effect is built from a sample rate alone, so the handshake has to reach it through a global.
// Null means that passes are not held. It is atomic because the test thread stores it and the
// render thread loads it.
std::atomic<Handshake *> gHandshake{nullptr};

class Holding final : public pf::dsp::Effect {
public:
    explicit Holding(uint32_t sampleRate) : Effect(sampleRate, kDefaultMaximumRate) {}

protected:
    void render(const float *in, float *out, uint32_t frames, double) override
    {
        // The pointer is loaded once, so the null check and the later uses see the same object.
        // The short-circuit keeps `first` from being touched when no handshake is installed.
        if (Handshake *h = gHandshake.load(); h && h->first.exchange(false)) {
            // `entered` must be counted down before waiting on `go`; in the other order the test
            // and the render thread would wait for each other forever.
            h->entered.count_down();
            h->go.wait();
        }
        std::copy(in, in + 2 * frames, out);
    }
};
using HoldingFX = CVLFXKitEffect<Holding, CVLFXTypeReverb>;
using Double = CVLFXKitEffect<Affine<2, 0>, CVLFXTypeReverb>;

// Two channels of `frames` floats and an interleaved work buffer.
struct Audio {
    // The buffer lists keep raw pointers into the three vectors, so these must not be resized
    // afterwards, and a copied Audio would still point at the original's samples.
    explicit Audio(uint32_t frames) : frames(frames), left(frames), right(frames), work(2 * frames)
    {
        for (uint32_t k = 0; k < frames; ++k) {
            // The channels differ in sign and slope, so swapped or mixed channels would show up in
            // the comparisons.
            left[k] = 0.001f * float(k);
            right[k] = -0.002f * float(k);
        }
        // The audio is two buffers of one channel each, while the work area is one buffer of two
        // interleaved channels. With 64 frames that makes 256 bytes per channel and 512 bytes of
        // work space.
        list.count = 2;
        list.buffers[0] = {1, uint32_t(frames * sizeof(float)), left.data()};
        list.buffers[1] = {1, uint32_t(frames * sizeof(float)), right.data()};
        workList.count = 1;
        workList.buffers[0] = {2, uint32_t(work.size() * sizeof(float)), work.data()};
    }
    // The result lands in left and right themselves, so a second run on the same object processes
    // audio that was already processed.
    void run(CVLFXList &chain) { fxListProcessEffects(&chain, &workList, &list, frames); }
    uint32_t frames;
    std::vector<float> left, right, work;
    pf::AudioBufferList list, workList;
};

// The player's side: every change of "effects" with its kind, except the
// removal half of a move.
class PlayerProbe : public pf::Object {
public:
    void observeValueForKeyPath(const QString &, pf::Object *object, const QVariantMap &change, void *) override
    {
        const int kind = change.value(pf::kKeyValueChangeKindKey).toInt();
        // The cast is unchecked, so this observer may only be registered on a CVLFXList.
        auto *chain = static_cast<CVLFXList *>(object);
        // A move reaches observers as a removal followed by an insertion. The chain lists the
        // moved effects while that happens, which is how this removal is told from a real one.
        if (kind == pf::KeyValueChangeRemoval && !chain->effectsBeingMoved().isEmpty())
            return;
        kinds << kind;
    }
    QList<int> kinds;
};

// The member order matters: list is initialised from store, so store must be declared first.
// Destruction runs the other way and lets the chain go before the list and the store.
struct Fixture {
    Store store;
    std::shared_ptr<CVLModelEffectList> list = store.insert<CVLModelEffectList>();
    std::shared_ptr<CVLFXList> chain = CVLFXList::initWithSampleRate(44100);

    // Creates the effect in the store's context but does not put it into the list; the caller
    // decides where it goes.
    std::shared_ptr<CVLModelEffect> stored(quint32 type, const QString &name, bool enabled)
    {
        auto effect = CVLModelEffect::createInContext(store.context);
        effect->setType(qint64(type));
        effect->setUuid(CVLUUID::uuid()->asString().value_or(QString()));
        // Name and enabled are created up front so that, on binding, these values win over the
        // live effect's own defaults. That is how a type 0 effect can appear in the chain as "A"
        // and not as "Reverb".
        EXPECT_NE(effect->parameterForKey(QStringLiteral("name"), true, name), nullptr);
        EXPECT_NE(effect->parameterForKey(QStringLiteral("enabled"), true, enabled ? 1.0 : 0.0), nullptr);
        return effect;
    }
    // The chain's effects by name, in order.
    QStringList chainNames() const
    {
        QStringList names;
        for (const auto &e : chain->effectList())
            names << e->name();
        return names;
    }
    QStringList storedNames() const
    {
        QStringList names;
        for (const auto &e : list->effects())
            names << e->name();
        return names;
    }
    // Searches the list alone and returns null when nothing matches, so an effect that is about to
    // be removed must be fetched beforehand.
    std::shared_ptr<CVLModelEffect> byName(const QString &name) const
    {
        for (const auto &e : list->effects())
            if (e->name() == name)
                return e;
        return nullptr;
    }
};

TEST(FXList, MirrorsTheStoredList)
{
    // Each row makes one edit on a bound chain of A, B and C, all enabled, and lists what must
    // hold afterwards. The two enabled lists are sorted by name and say nothing about order;
    // `chain` does.
    struct Row {
        const char *name;
        std::function<void(Fixture &)> edit;
        QStringList chain;
        QStringList enabledLive;   // live effects enabled afterwards
        QStringList enabledStored; // stored effects enabled afterwards (in the list or not)
    } rows[] = {
        {"insert",
         [](Fixture &f) { EXPECT_OK(f.list->insertObjectInEffectsAtIndex(f.stored(2, "D", true), 1)); },
         {"A", "D", "B", "C"},
         {"A", "B", "C", "D"},
         {"A", "B", "C", "D"}},
        {"remove disables the leaving effect",
         [](Fixture &f) { EXPECT_OK(f.list->removeEffectsObject(f.byName("B"))); },
         {"A", "C"},
         {"A", "C"},
         {"A", "C"}},
        {"move through the chain keeps states",
         [](Fixture &f) { f.chain->moveEffectsAtIndexes(pf::IndexSet(0), 2); },
         {"B", "C", "A"},
         {"A", "B", "C"},
         {"A", "B", "C"}},
        {"move through the list keeps states",
         [](Fixture &f) { EXPECT_OK(f.list->moveEffectsAtIndexes(pf::IndexSet(2), 0)); },
         {"C", "A", "B"},
         {"A", "B", "C"},
         {"A", "B", "C"}},
        // A settings file that reorders the effects keeps every imported state.
        {"whole replacement from a dictionary",
         [](Fixture &f) {
             // The dictionary and its effect list are copies, so the changed list has to be put
             // back under "effects" before the list is updated from it.
             QVariantMap d = f.list->asDictionary();
             QVariantList effects = d.value("effects").toList();
             std::reverse(effects.begin(), effects.end());
             d.insert("effects", effects);
             f.list->updateFromDictionary(d);
         },
         {"C", "B", "A"},
         {"A", "B", "C"},
         {"A", "B", "C"}},
        {"whole replacement that drops one",
         [](Fixture &f) {
             QVariantMap d = f.list->asDictionary();
             QVariantList effects = d.value("effects").toList();
             // Index 1 is B, which therefore has to end up disabled on both sides just as after a
             // plain removal.
             effects.removeAt(1);
             d.insert("effects", effects);
             f.list->updateFromDictionary(d);
         },
         {"A", "C"},
         {"A", "C"},
         {"A", "C"}},
        // Stored effects without a live one take no place in the chain.
        {"unknown types between",
         [](Fixture &f) {
             // The stored list grows to X A Y B C, then E is appended and F goes in at 3, giving X
             // A Y F B C E. X and Y have no live effect, so F's stored index 3 has to become index
             // 1 in the chain.
             EXPECT_OK(f.list->insertObjectInEffectsAtIndex(f.stored(42, "X", true), 0));
             EXPECT_OK(f.list->insertObjectInEffectsAtIndex(f.stored(42, "Y", true), 2));
             EXPECT_OK(f.list->addEffectsObject(f.stored(4, "E", true)));
             EXPECT_OK(f.list->insertObjectInEffectsAtIndex(f.stored(4, "F", true), 3));
         },
         {"A", "F", "B", "C", "E"},
         {"A", "B", "C", "E", "F"},
         {"A", "B", "C", "E", "F", "X", "Y"}},
        {"adding through the chain",
         [](Fixture &f) { f.chain->addEffect(CVLFXBase::createEffectOfType(1, 44100)); },
         {"A", "B", "C", "Flanger"},
         {"A", "B", "C"},
         {"A", "B", "C"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        for (const char *name : {"A", "B", "C"})
            EXPECT_OK(f.list->addEffectsObject(f.stored(0, QString::fromLatin1(name), true)));
        f.chain->setModelList(f.list);
        // Binding stages the effects, and this commit clears the flag so that a pending commit
        // after the edit can be put down to the edit.
        f.chain->commit();
        // Holding the live effects here keeps those that leave alive, so that their enabled state
        // can be read after the edit, and lets the end of the loop compare objects by identity.
        auto before = f.chain->effectList();
        EXPECT_FALSE(f.chain->needsCommit());

        row.edit(f);
        EXPECT_EQ(f.chainNames(), row.chain);
        EXPECT_TRUE(f.chain->needsCommit());
        QStringList live;
        for (const auto &e : f.chain->effectList())
            if (e->enabled())
                live << e->name();
        // Effects that left the chain are added if they are still enabled. After removing B, its
        // absence from this list therefore proves that it was disabled, not merely that it is
        // gone.
        for (const auto &e : before)
            if (e->enabled() && !live.contains(e->name()))
                live << e->name();
        live.sort();
        EXPECT_EQ(live, row.enabledLive);
        QStringList stored;
        // The whole context is searched, so a stored effect that left the list would still be
        // found enabled. The cast skips the other kinds of object in the context, such as the list
        // itself.
        for (const auto &object : f.store.context->insertedObjects())
            if (auto e = std::dynamic_pointer_cast<CVLModelEffect>(object); e && e->enabled())
                stored << e->name();
        stored.sort();
        EXPECT_EQ(stored, row.enabledStored);
        // The chain stays a mirror: same names in the same order for every stored effect that has a live one.
        QStringList known;
        for (const auto &e : f.list->effects())
            if (e->typeAsEnum() <= 5)
                known << e->name();
        EXPECT_EQ(f.chainNames(), known);
        // Moved effects are the same objects, never remade.
        for (const auto &e : before) {
            // A name still in the chain must belong to the same live object as before; a remade
            // effect of that name would give a negative index.
            if (f.chainNames().contains(e->name())) {
                EXPECT_GE(f.chain->indexOfEffect(e), 0) << e->name().toStdString();
            }
        }
    }
}

TEST(FXList, AnEffectPutBackBeforeCommitKeepsFollowingItsStoredEffect)
{
    Fixture f;
    for (const char *name : {"A", "B"})
        EXPECT_OK(f.list->addEffectsObject(f.stored(0, QString::fromLatin1(name), true)));
    f.chain->setModelList(f.list);
    f.chain->commit();
    const auto a = f.chain->effectAtIndex(0);
    // A move takes the effect out and puts it back before the next commit. That commit ends the
    // links of effects that left, so it has to recognise that A is present again.
    f.chain->moveEffectsAtIndexes(pf::IndexSet(0), 1);
    f.chain->commit();
    ASSERT_EQ(f.chain->effectAtIndex(1), a);
    f.byName("A")->setEnabled(false);
    EXPECT_FALSE(a->enabled()) << "the stored effect still reaches the live one";
    a->setEnabled(true);
    EXPECT_TRUE(f.byName("A")->enabled());

    // An effect that really left stops following at commit.
    const auto b = f.chain->effectAtIndex(0);
    auto bStored = f.byName("B");
    EXPECT_OK(f.list->removeEffectsObject(bStored));
    // The removal has already disabled B. The commit ends its link, so enabling the stored effect
    // afterwards must not switch the live one back on.
    f.chain->commit();
    bStored->setEnabled(true);
    EXPECT_FALSE(b->enabled());
}

TEST(FXList, BindingAndTempo)
{
    Fixture f;
    EXPECT_OK(f.list->addEffectsObject(f.stored(42, "X", true)));
    EXPECT_OK(f.list->addEffectsObject(f.stored(2, "E", true)));
    auto probe = std::make_shared<PlayerProbe>();
    // The observer is registered before binding so that the binding itself is recorded. The chain
    // receives a bare pointer, so the probe is removed again at the end of the test.
    ASSERT_TRUE(f.chain->addObserver(probe.get(), QStringLiteral("effects")));
    f.chain->setModelList(f.list);
    EXPECT_EQ(f.chainNames(), QStringList{"E"}) << "a stored effect of an unknown type gets no live one";
    // Binding announces the whole list as one setting and not as an insertion per effect.
    EXPECT_EQ(probe->kinds, QList<int>{pf::KeyValueChangeSetting});
    f.chain->setModelList(f.list);
    EXPECT_EQ(probe->kinds.size(), 1) << "binding the bound list again changes nothing";

    f.chain->setSongBPM(0);
    EXPECT_EQ(f.chain->effectAtIndex(0)->songBPM(), 60);
    f.chain->setSongBPM(300);
    EXPECT_EQ(f.chain->effectAtIndex(0)->songBPM(), 150);
    EXPECT_OK(f.list->addEffectsObject(f.stored(4, "G", true)));
    // G is third in the stored list but second in the chain, since X takes no place. The chain
    // remembers the song tempo, already folded from 300 to 150 by the effect, and hands it to
    // newcomers.
    EXPECT_EQ(f.chain->effectAtIndex(1)->songBPM(), 150) << "an entering effect receives the song's tempo";

    // Adding G was recorded too, so the list is cleared before the move is judged alone.
    probe->kinds.clear();
    f.chain->moveEffectsAtIndexes(pf::IndexSet(0), 1);
    EXPECT_EQ(probe->kinds, QList<int>{pf::KeyValueChangeInsertion}) << "the removal half of a move is not seen";
    EXPECT_OK(f.list->removeEffectsObject(f.byName("G")));
    EXPECT_EQ(probe->kinds.last(), pf::KeyValueChangeRemoval);

    f.chain->setModelList(nullptr);
    EXPECT_TRUE(f.chain->effectList().isEmpty());
    EXPECT_EQ(probe->kinds.last(), pf::KeyValueChangeSetting);
    f.chain->removeObserver(probe.get(), QStringLiteral("effects"));
}

TEST(FXList, RenderStepRunsTheCommittedEffectsInOrderInPlace)
{
    const uint32_t frames = 64;
    auto chain = CVLFXList::initWithSampleRate(44100);
    Audio reference(frames), audio(frames);

    audio.run(*chain);
    EXPECT_EQ(audio.left, reference.left) << "an empty chain leaves the audio bit-identical";
    EXPECT_EQ(audio.right, reference.right);

    // With an audio-unit effect as its sole member, the chain must still leave the samples
    // untouched.
    chain->addEffect(CVLFXBase::createEffectOfType(CVLFXTypeDistortion, 44100));
    chain->commit();
    audio.run(*chain);
    EXPECT_EQ(audio.left, reference.left) << "audio-unit effects are not run here";

    // The two effects are chosen because their order shows in the result: adding first gives (x +
    // 1) * 2, doubling first gives x * 2 + 1.
    auto add = CVLFXBase::make<AddOne>(44100, nullptr);
    auto twice = CVLFXBase::make<Double>(44100, nullptr);
    add->setEnabled(true);
    twice->setEnabled(true);
    chain->addEffect(add);
    chain->addEffect(twice);
    audio.run(*chain);
    EXPECT_EQ(audio.left, reference.left) << "before commit the previous effects run";
    EXPECT_TRUE(chain->needsCommit());
    // reset() also takes over staged edits: the flag is cleared without a commit() and the next
    // pass runs both new effects.
    chain->reset();
    EXPECT_FALSE(chain->needsCommit());

    // The counter is cleared and switched on just around the pass, so allocations made while
    // building the chain do not count. The render step itself must not allocate.
    pftest::resetWatchedAllocations();
    pftest::watchAllocationsOnThisThread(true);
    audio.run(*chain);
    pftest::watchAllocationsOnThisThread(false);
    EXPECT_EQ(pftest::watchedAllocations(), 0);
    for (uint32_t k = 0; k < frames; ++k) {
        EXPECT_EQ(audio.left[k], (reference.left[k] + 1) * 2);
        EXPECT_EQ(audio.right[k], (reference.right[k] + 1) * 2);
    }

    // The order was distortion, add, double. Moving index 2 to 1 puts the doubling before the
    // addition.
    chain->moveEffectsAtIndexes(pf::IndexSet(2), 1);
    chain->commit();
    // A new buffer is needed because `audio` was changed in place. For sample 5, 0.005 now becomes
    // 1.01, where the former order gave 2.01.
    Audio again(frames);
    again.run(*chain);
    EXPECT_EQ(again.left[5], reference.left[5] * 2 + 1);
}

TEST(FXList, ACommitDuringARenderPassKeepsTheLeavingEffectsUntilThePassIsOver)
{
    auto chain = CVLFXList::initWithSampleRate(44100);
    auto fx = CVLFXBase::make<HoldingFX>(44100, nullptr);
    ASSERT_TRUE(fx);
    fx->setEnabled(true);
    chain->addEffect(fx);
    chain->commit();
    std::weak_ptr<CVLFXBase> weak = fx;
    // Dropping the test's own reference leaves the chain as owner, so the weak pointer tells when
    // the chain lets go.
    fx.reset();

    Handshake handshake;
    // The handshake must be in place before the render thread starts, or the first pass could run
    // through without being held.
    gHandshake.store(&handshake);
    Audio audio(16);
    std::thread render([&] { audio.run(*chain); });
    // Waiting here guarantees that the pass is inside the effect before the effect is removed.
    handshake.entered.wait();
    chain->removeEffectsAtIndexes(pf::IndexSet(0));
    // The render thread stays blocked until `go` is counted down below, so this commit must return
    // without waiting for the pass to end; otherwise the test would hang.
    chain->commit();
    EXPECT_FALSE(weak.expired()) << "the pass in flight still runs it";
    handshake.go.count_down();
    render.join();
    // The handshake is a local object, so the global pointer is cleared before it goes out of
    // scope, and only after the join, when the render thread can no longer use it.
    gHandshake.store(nullptr);
    // With no pass running, reset() drops the effects that the earlier commit had to keep.
    chain->reset();
    EXPECT_TRUE(weak.expired()) << "released once no pass can reach it";
}

} // namespace

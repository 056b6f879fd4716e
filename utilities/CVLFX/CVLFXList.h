#pragma once
// A live effect chain: the ordered effects that process one audio path, kept
// in step with a stored effect list. (The stereo-separation effect, which the
// player holds beside its chains, comes with this header.)
//
// Edits are staged under the chain's lock and announced on "effects" (with
// their kind); the render thread keeps running the committed render sequence
// until a commit publishes a new one with one atomic pointer swap. Effects
// that leave are released once no render pass can still be using them.
#include "AudioTypes.h"
#include "CVLFXBase.h"
#include "CVLFXEffects.h"
#include "IndexSet.h"
#include "Object.h"
#include "PXStereoSeparation.h"

#include <QList>
#include <QVariantList>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class CVLModelEffect;
class CVLModelEffectList;

class CVLFXList : public pf::Object {
    PF_KEY_TABLE

public:
    explicit CVLFXList(float sampleRate = 44100.0f);
    ~CVLFXList() override;
    static std::shared_ptr<CVLFXList> initWithSampleRate(float sampleRate);

    // ---- reading (each under the lock) ----
    // The chain's effects in order; observable as "effects".
    QVariantList effects() const;
    QList<CVLFXBaseRef> effectList() const;
    qsizetype count() const;
    qsizetype indexOfEffect(const CVLFXBaseRef &effect) const; // -1 when absent
    CVLFXBaseRef effectAtIndex(qsizetype index) const;         // none past the end
    // The effects of a move in progress; empty otherwise.
    QVariantList effectsBeingMoved() const;
    // The live effect of that type and uuid in the chain, else one waiting to
    // be inserted, else none; `outIndex` gets the chain index (-1 when not in the chain).
    CVLFXBaseRef existingEffectWithType(quint32 type, const QString &uuid, qsizetype *outIndex = nullptr) const;
    float sampleRate() const { return m_sampleRate; }
    float songBPM() const { return m_songBPM.load(std::memory_order_relaxed); }

    // ---- binding ----
    // Rebuilds the chain from a stored list and follows its changes; none empties it.
    void setModelList(const std::shared_ptr<CVLModelEffectList> &modelList);
    std::shared_ptr<CVLModelEffectList> modelList() const;
    // Tempo-synchronised effects follow `keyPath` of `object`.
    void setSongBPMObject(const std::shared_ptr<pf::Object> &object, const QString &keyPath);
    void setSongBPM(float bpm);

    // ---- editing (through the stored list when one is bound) ----
    void addEffect(const CVLFXBaseRef &effect);
    void insertEffects(const QList<CVLFXBaseRef> &effects, const pf::IndexSet &indexes);
    void removeEffect(const CVLFXBaseRef &effect);
    void removeEffectsAtIndexes(const pf::IndexSet &indexes);
    void moveEffectsAtIndexes(const pf::IndexSet &indexes, qsizetype toIndex);

    // ---- committing ----
    // Publishes the render sequence of the current effects.
    void commit();
    // Commits pending edits, then resets every effect.
    void reset();
    bool needsCommit() const;

    // ---- staged edits ----
    void doSetEffects(const QList<CVLFXBaseRef> &effects);
    void doSetEffectsFromModelList(const std::shared_ptr<CVLModelEffectList> &list);
    void doInsertEffects(const QList<CVLFXBaseRef> &effects, const pf::IndexSet &indexes);
    void doRemoveEffectsAtIndexes(const pf::IndexSet &indexes);
    void doRemoveEffect(const CVLFXBaseRef &effect);
    void doMoveEffectsAtIndexes(const pf::IndexSet &indexes, qsizetype toIndex);
    void modelListUpdated(const QVariantMap &change);
    void updateSongBPMonEffects(const QList<CVLFXBaseRef> &effects);

    bool automaticallyNotifiesObserversForKey(const QString &key) const override;
    void observeValueForKeyPath(const QString &keyPath, pf::Object *object, const QVariantMap &change,
                                void *context) override;

    // The render thread's view: the committed effects (audio-unit effects left out).
    struct RenderSequence {
        std::vector<CVLFXBaseRef> owned;
        std::vector<CVLFXBase *> effects;
    };

private:
    friend void fxListProcessEffects(CVLFXList *, pf::AudioBufferList *, pf::AudioBufferList *, uint32_t);

    void doCommit();                                                         // the caller holds the lock
    void reclaim();                                                          // the caller holds the lock
    void publishCopy();                                                      // the caller holds the lock
    QList<CVLFXBaseRef> effectsAtIndexes(const pf::IndexSet &indexes) const; // the caller holds the lock
    void mirrorInsertion(const QVariantList &stored, const pf::IndexSet &indexes);
    void mirrorRemoval(const QVariantList &stored);
    qsizetype chainIndexForListIndex(const QList<std::shared_ptr<CVLModelEffect>> &list, qsizetype listIndex,
                                     const CVLFXBaseRef &except) const;
    CVLFXBaseRef liveEffectFor(const std::shared_ptr<CVLModelEffect> &stored, qsizetype *outIndex) const;
    static bool contains(const QList<CVLFXBaseRef> &effects, const CVLFXBase *effect);
    void stopObservingList();
    void stopObservingSongBPM();

    mutable std::mutex m_lock;
    const float m_sampleRate;
    std::atomic<float> m_songBPM{0.0f};
    QList<CVLFXBaseRef> m_effectsMutable;
    QList<CVLFXBaseRef> m_effects;
    QList<CVLFXBaseRef> m_effectsToDelete;
    QList<CVLFXBaseRef> m_effectsToInsert;
    QList<CVLFXBaseRef> m_effectsBeingMoved;
    QList<CVLFXBaseRef> m_replacementPending; // left in the removal half of a rearrangement
    bool m_needsCommit = false;

    std::atomic<RenderSequence *> m_render{nullptr};
    std::atomic<int> m_rendersInFlight{0};
    std::vector<std::unique_ptr<RenderSequence>> m_retired;

    std::shared_ptr<CVLModelEffectList> m_modelList;
    pf::Object *m_observedList = nullptr;
    pf::WeakObjectRef m_songBPMObject;
    pf::Object *m_songBPMObjectRaw = nullptr;
    QString m_songBPMKeyPath;
    char m_listContext = 0;
    char m_songBPMContext = 0;
};

// Runs the chain's committed in-process effects over the first two
// non-interleaved float channels of `bufferList` through `work` (an
// interleaved stereo buffer large enough for `frames`). No lock, no allocation;
// with nothing committed the audio passes untouched.
void fxListProcessEffects(CVLFXList *list, pf::AudioBufferList *work, pf::AudioBufferList *bufferList, uint32_t frames);

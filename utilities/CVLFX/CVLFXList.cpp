/*
 * Keeps a chain of live effects, mirrors it from a stored model list, and hands it to the render
 * code. Edits with a bound list go to that list first; its change notifications come back through
 * observeValueForKeyPath and become staged edits of m_effectsMutable, while without a list they
 * are staged directly. Staged edits reach rendering only at commit, which builds a new
 * RenderSequence and swaps it in atomically. The edit lists are guarded by m_lock, whereas the
 * render function relies on the atomic pointer and a count of passes in flight. Replaced sequences
 * are kept until that count is seen at zero.
 */
#include "CVLFXList.h"

#include "CVLModelEffect.h"
#include "CVLModelEffectList.h"
#include "Interleave.h"
#include "Log.h"
#include "NSManagedObject_CVLAudioPlayerHelpers.h"

#include <algorithm>

namespace {

const QString kEffects = QStringLiteral("effects");

QVariantList asVariants(const QList<CVLFXBaseRef> &effects)
{
    QVariantList list;
    list.reserve(effects.size());
    for (const auto &effect : effects)
        list.append(pf::toVariant(effect));
    return list;
}

pf::IndexSet indexSetOf(const std::vector<qsizetype> &indexes)
{
    pf::IndexSet set;
    for (qsizetype i : indexes)
        set.add(i);
    return set;
}

} // namespace

const pf::KeyTable &CVLFXList::classKeyTable()
{
    static const pf::KeyTable table =
        pf::KeyTable::extending(pf::Object::classKeyTable())
            .add(QStringLiteral("effects"), &CVLFXList::effects)
            .add(QStringLiteral("effectsBeingMoved"), &CVLFXList::effectsBeingMoved)
            .add(QStringLiteral("modelList"), &CVLFXList::modelList, &CVLFXList::setModelList)
            .add(QStringLiteral("songBPM"), &CVLFXList::songBPM, &CVLFXList::setSongBPM)
            .add(QStringLiteral("sampleRate"), &CVLFXList::sampleRate)
            .add(QStringLiteral("needsCommit"), &CVLFXList::needsCommit);
    return table;
}

bool CVLFXList::automaticallyNotifiesObserversForKey(const QString &key) const
{
    // Both keys are announced by hand with willChange and didChange around the edit, so automatic
    // notification is off for them; otherwise observers would hear of a change made through a
    // setter twice.
    if (key == kEffects || key == QLatin1String("modelList"))
        return false;
    return pf::Object::automaticallyNotifiesObserversForKey(key);
}

CVLFXList::CVLFXList(float sampleRate) : m_sampleRate(sampleRate)
{
    // An empty sequence is in place from the start, so a render pass before the first commit finds
    // a valid object with nothing to run.
    auto *empty = new RenderSequence;
    empty->owned.reserve(6);
    empty->effects.reserve(6);
    m_render.store(empty);
}

CVLFXList::~CVLFXList()
{
    // Both observations carry this object's address, so they must end before the members they use
    // are destroyed.
    stopObservingList();
    stopObservingSongBPM();
    delete m_render.exchange(nullptr);
}

std::shared_ptr<CVLFXList> CVLFXList::initWithSampleRate(float sampleRate)
{
    return std::make_shared<CVLFXList>(sampleRate);
}

// ---- reading ----

QVariantList CVLFXList::effects() const
{
    std::lock_guard lock(m_lock);
    return asVariants(m_effects);
}

QList<CVLFXBaseRef> CVLFXList::effectList() const
{
    std::lock_guard lock(m_lock);
    return m_effects;
}

qsizetype CVLFXList::count() const
{
    std::lock_guard lock(m_lock);
    return m_effects.size();
}

qsizetype CVLFXList::indexOfEffect(const CVLFXBaseRef &effect) const
{
    std::lock_guard lock(m_lock);
    return m_effects.indexOf(effect);
}

CVLFXBaseRef CVLFXList::effectAtIndex(qsizetype index) const
{
    std::lock_guard lock(m_lock);
    return index >= 0 && index < m_effects.size() ? m_effects[index] : nullptr;
}

QVariantList CVLFXList::effectsBeingMoved() const
{
    std::lock_guard lock(m_lock);
    return asVariants(m_effectsBeingMoved);
}

bool CVLFXList::needsCommit() const
{
    std::lock_guard lock(m_lock);
    return m_needsCommit;
}

// Looks in the staged chain first, then among the effects waiting to be inserted. A result with
// *outIndex at -1 is therefore an effect that exists but has no place in the chain yet; callers
// use this to tell a move from an insertion.
CVLFXBaseRef CVLFXList::existingEffectWithType(quint32 type, const QString &uuid, qsizetype *outIndex) const
{
    std::lock_guard lock(m_lock);
    const auto matches = [&](const CVLFXBaseRef &e) { return e->type() == type && e->uuidString() == uuid; };
    for (qsizetype i = 0; i < m_effectsMutable.size(); ++i)
        if (matches(m_effectsMutable[i])) {
            if (outIndex)
                *outIndex = i;
            return m_effectsMutable[i];
        }
    if (outIndex)
        *outIndex = -1;
    for (const auto &e : m_effectsToInsert)
        if (matches(e))
            return e;
    return nullptr;
}

// Compares by address, so two effects with equal settings still count as different.
bool CVLFXList::contains(const QList<CVLFXBaseRef> &effects, const CVLFXBase *effect)
{
    return std::any_of(effects.begin(), effects.end(), [effect](const CVLFXBaseRef &e) { return e.get() == effect; });
}

// Takes no lock itself: the caller must hold m_lock while m_effectsMutable is read. Indexes
// outside the chain are skipped, so the result can be shorter than the index set.
QList<CVLFXBaseRef> CVLFXList::effectsAtIndexes(const pf::IndexSet &indexes) const
{
    QList<CVLFXBaseRef> found;
    indexes.forEach([&](qsizetype i) {
        if (i >= 0 && i < m_effectsMutable.size())
            found.append(m_effectsMutable[i]);
    });
    return found;
}

// Call with m_lock held after each staged edit. Readers such as effects() and count() see this
// copy, and the flag makes the next reset() commit it.
void CVLFXList::publishCopy()
{
    m_effects = m_effectsMutable;
    m_needsCommit = true;
}

// ---- staged edits ----

void CVLFXList::doSetEffects(const QList<CVLFXBaseRef> &effects)
{
    // Sent before the lock is taken, and its counterpart after the lock is released, because an
    // observer that reads effects() takes the same lock.
    willChangeValueForKey("effects");
    {
        std::lock_guard lock(m_lock);
        // Each current effect is listed for deletion, even one that the new chain contains again;
        // doCommit stops only those that are absent from the chain by then.
        for (const auto &e : m_effectsMutable)
            if (!contains(m_effectsToDelete, e.get()))
                m_effectsToDelete.append(e);
        m_effectsMutable.clear();
        // Null entries and repeats are dropped, so an effect appears once, at its first position.
        for (const auto &e : effects)
            if (e && !contains(m_effectsMutable, e.get()))
                m_effectsMutable.append(e);
        // An effect that now has a place in the chain is no longer waiting for one.
        for (const auto &e : m_effectsMutable)
            m_effectsToInsert.removeAll(e);
        publishCopy();
    }
    updateSongBPMonEffects(effects);
    didChangeValueForKey("effects");
}

void CVLFXList::doInsertEffects(const QList<CVLFXBaseRef> &effects, const pf::IndexSet &indexes)
{
    if (effects.isEmpty())
        return;
    willChange(pf::KeyValueChangeInsertion, indexes, "effects");
    {
        std::lock_guard lock(m_lock);
        qsizetype next = 0;
        // Pairs the k-th index visited with the k-th effect; surplus indexes or effects are
        // ignored. An index past the end is clamped, so 9 on a chain of two inserts at 2.
        indexes.forEach([&](qsizetype index) {
            if (next >= effects.size())
                return;
            const auto &e = effects[next++];
            m_effectsMutable.insert(std::clamp<qsizetype>(index, 0, m_effectsMutable.size()), e);
            m_effectsToInsert.removeAll(e);
        });
        publishCopy();
    }
    updateSongBPMonEffects(effects);
    didChange(pf::KeyValueChangeInsertion, indexes, "effects");
}

void CVLFXList::doRemoveEffectsAtIndexes(const pf::IndexSet &indexes)
{
    if (indexes.isEmpty())
        return;
    willChange(pf::KeyValueChangeRemoval, indexes, "effects");
    {
        std::lock_guard lock(m_lock);
        // Runs from the highest index down so that a removal does not shift those still to come.
        // For indexes 1 and 3 of A B C D, D goes first and then B; going upward, D would already
        // have slid to 2 and be missed. Each range is a start and a length, so (2, 3) visits 4, 3,
        // 2.
        for (auto it = indexes.ranges().rbegin(); it != indexes.ranges().rend(); ++it)
            for (qsizetype i = it->first + it->second - 1; i >= it->first; --i) {
                if (i < 0 || i >= m_effectsMutable.size())
                    continue;
                const auto e = m_effectsMutable.takeAt(i);
                if (!contains(m_effectsToDelete, e.get()))
                    m_effectsToDelete.append(e);
            }
        publishCopy();
    }
    didChange(pf::KeyValueChangeRemoval, indexes, "effects");
}

void CVLFXList::doRemoveEffect(const CVLFXBaseRef &effect)
{
    qsizetype index;
    {
        // The lock covers only the lookup, since doRemoveEffectsAtIndexes takes it again.
        std::lock_guard lock(m_lock);
        index = m_effectsMutable.indexOf(effect);
    }
    if (index >= 0)
        doRemoveEffectsAtIndexes(pf::IndexSet(index));
}

// toIndex is a position in the chain after the moved effects have been taken out. Moving index 0
// of A B C D to 2 leaves B C D and inserts before D, giving B C A D. Observers get a removal and
// an insertion, and can read effectsBeingMoved while these are delivered.
void CVLFXList::doMoveEffectsAtIndexes(const pf::IndexSet &indexes, qsizetype toIndex)
{
    QList<CVLFXBaseRef> moved;
    {
        std::lock_guard lock(m_lock);
        moved = effectsAtIndexes(indexes);
        m_effectsBeingMoved = moved;
    }
    if (moved.isEmpty())
        return;
    const pf::IndexSet target = pf::IndexSet::range(toIndex, moved.size());
    willChange(pf::KeyValueChangeRemoval, indexes, "effects");
    willChange(pf::KeyValueChangeInsertion, target, "effects");
    {
        std::lock_guard lock(m_lock);
        for (const auto &e : moved)
            m_effectsMutable.removeAll(e);
        // Clamped against the shortened chain, so a target beyond its end appends the moved
        // effects in their order.
        const qsizetype at = std::clamp<qsizetype>(toIndex, 0, m_effectsMutable.size());
        for (qsizetype k = 0; k < moved.size(); ++k)
            m_effectsMutable.insert(at + k, moved[k]);
        publishCopy();
    }
    didChange(pf::KeyValueChangeRemoval, indexes, "effects");
    didChange(pf::KeyValueChangeInsertion, target, "effects");
    std::lock_guard lock(m_lock);
    m_effectsBeingMoved.clear();
}

void CVLFXList::updateSongBPMonEffects(const QList<CVLFXBaseRef> &effects)
{
    const float bpm = songBPM();
    for (const auto &e : effects)
        if (e)
            e->setSongBPM(bpm);
}

// ---- binding ----

std::shared_ptr<CVLModelEffectList> CVLFXList::modelList() const
{
    std::lock_guard lock(m_lock);
    return m_modelList;
}

void CVLFXList::stopObservingList()
{
    // m_observedList is a bare pointer, kept valid by the reference in m_modelList. That is why
    // setModelList calls this before it replaces m_modelList.
    if (m_observedList) {
        m_observedList->removeObserver(this, kEffects, &m_listContext);
        m_observedList = nullptr;
    }
}

void CVLFXList::setModelList(const std::shared_ptr<CVLModelEffectList> &list)
{
    if (list == modelList())
        return;
    willChangeValueForKey("modelList");
    stopObservingList();
    {
        std::lock_guard lock(m_lock);
        m_modelList = list;
    }
    if (list) {
        // The chain is filled inside the list's own block and before the observer is added, so the
        // initial contents come from this call and not from a notification.
        list->cvlPerformBlockAndWait([&] { doSetEffectsFromModelList(list); });
        // The prior option is required: modelListUpdated mirrors removals only on the notification
        // sent before the change. The pointer is remembered only if the observer was added, so
        // stopObservingList has nothing to undo after a failure.
        if (list->addObserver(this, kEffects,
                              pf::KeyValueObservingOptionNew | pf::KeyValueObservingOptionOld |
                                  pf::KeyValueObservingOptionPrior,
                              &m_listContext))
            m_observedList = list.get();
    } else {
        doSetEffects({});
    }
    didChangeValueForKey("modelList");
}

void CVLFXList::doSetEffectsFromModelList(const std::shared_ptr<CVLModelEffectList> &list)
{
    QList<CVLFXBaseRef> live;
    for (const auto &stored : list->effects()) {
        // A stored effect already mirrored keeps its live effect.
        CVLFXBaseRef effect = liveEffectFor(stored, nullptr);
        if (!effect)
            effect = CVLFXBase::createEffectOfType(stored->typeAsEnum(), m_sampleRate, stored);
        // A stored effect for which no live one can be made is skipped, so the chain may be
        // shorter than the list and their indexes may differ.
        if (effect)
            live.append(effect);
    }
    doSetEffects(live);
}

void CVLFXList::setSongBPMObject(const std::shared_ptr<pf::Object> &object, const QString &keyPath)
{
    stopObservingSongBPM();
    // A null object or an empty key path just ends the previous observation; the last tempo stays
    // in force.
    if (!object || keyPath.isEmpty())
        return;
    m_songBPMObject = object;
    m_songBPMKeyPath = keyPath;
    // The initial option delivers the object's present tempo at once, so the effects need not wait
    // for its next change.
    if (object->addObserver(this, keyPath, pf::KeyValueObservingOptionNew | pf::KeyValueObservingOptionInitial,
                            &m_songBPMContext))
        m_songBPMObjectRaw = object.get();
}

void CVLFXList::stopObservingSongBPM()
{
    // The object is held only weakly, so the bare pointer is used only while the weak reference
    // shows that it still lives.
    if (m_songBPMObjectRaw && !m_songBPMObject.expired())
        m_songBPMObjectRaw->removeObserver(this, m_songBPMKeyPath, &m_songBPMContext);
    m_songBPMObjectRaw = nullptr;
    m_songBPMObject.reset();
}

void CVLFXList::setSongBPM(float bpm)
{
    m_songBPM.store(bpm, std::memory_order_relaxed);
    // Works on a snapshot from effectList(), so the effects' setters run without m_lock held.
    updateSongBPMonEffects(effectList());
}

void CVLFXList::observeValueForKeyPath(const QString &keyPath, pf::Object *object, const QVariantMap &change,
                                       void *context)
{
    // The addresses of the two context members tell the observations apart; anything else goes to
    // the base class. A missing or null tempo counts as 0.
    if (context == &m_songBPMContext) {
        const QVariant value = change.value(pf::kKeyValueChangeNewKey);
        setSongBPM(pf::isNilOrNull(value) ? 0.0f : value.toFloat());
        return;
    }
    if (context == &m_listContext) {
        modelListUpdated(change);
        return;
    }
    pf::Object::observeValueForKeyPath(keyPath, object, change, context);
}

// ---- mirroring ----

CVLFXBaseRef CVLFXList::liveEffectFor(const std::shared_ptr<CVLModelEffect> &stored, qsizetype *outIndex) const
{
    // A stored effect and its live one are matched by type and uuid together, not by pointer.
    if (!stored)
        return nullptr;
    return existingEffectWithType(stored->typeAsEnum(), stored->uuid(), outIndex);
}

void CVLFXList::modelListUpdated(const QVariantMap &change)
{
    const int kind = change.value(pf::kKeyValueChangeKindKey).toInt();
    const bool prior = change.value(pf::kKeyValueChangeNotificationIsPriorKey).toBool();
    const auto list = modelList();
    if (!list)
        return;
    // Settings and insertions are mirrored after the change, when the list already has its new
    // order. Removals are mirrored on the prior notification, before the stored effects leave.
    // Other kinds are only logged and leave the chain as it is.
    switch (kind) {
    case pf::KeyValueChangeSetting:
        if (!prior)
            doSetEffectsFromModelList(list);
        break;
    case pf::KeyValueChangeInsertion:
        if (!prior)
            mirrorInsertion(change.value(pf::kKeyValueChangeNewKey).toList(),
                            change.value(pf::kKeyValueChangeIndexesKey).value<pf::IndexSet>());
        break;
    case pf::KeyValueChangeRemoval:
        if (prior)
            mirrorRemoval(change.value(pf::kKeyValueChangeOldKey).toList());
        break;
    default:
        if (!prior)
            PF_LOG(QStringLiteral("Unexpected change kind: %1 on objects: new: %2, old: %3")
                       .arg(kind)
                       .arg(change.value(pf::kKeyValueChangeNewKey).toList().size())
                       .arg(change.value(pf::kKeyValueChangeOldKey).toList().size()));
        break;
    }
}

// Counts the live effects in the chain that precede listIndex. With a stored list A X B C where X
// has no live effect, list index 3 gives chain index 2. Effects that only wait do not count, and
// `except` is left out because a move takes that effect out before placing it.
qsizetype CVLFXList::chainIndexForListIndex(const QList<std::shared_ptr<CVLModelEffect>> &list, qsizetype listIndex,
                                            const CVLFXBaseRef &except) const
{
    // Stored effects without a live one take no place in the chain.
    qsizetype chainIndex = 0;
    for (qsizetype j = 0; j < listIndex && j < list.size(); ++j) {
        qsizetype at = -1;
        const auto live = liveEffectFor(list[j], &at);
        if (live && at >= 0 && live != except)
            ++chainIndex;
    }
    return chainIndex;
}

void CVLFXList::mirrorInsertion(const QVariantList &stored, const pf::IndexSet &indexes)
{
    const auto list = modelList();
    const QList<std::shared_ptr<CVLModelEffect>> current = list->effects();
    std::vector<qsizetype> listIndexes;
    indexes.forEach([&](qsizetype i) { listIndexes.push_back(i); });
    for (size_t k = 0; k < listIndexes.size() && k < size_t(stored.size()); ++k) {
        const auto model = pf::objectFromVariant<CVLModelEffect>(stored[qsizetype(k)]);
        qsizetype at = -1;
        CVLFXBaseRef live = liveEffectFor(model, &at);
        // Already in the chain, so this is at most a move. If the list now reads B C A while the
        // chain is still A B C, A is at 0, its target is 2 with itself left out, and it is moved
        // there.
        if (live && at >= 0) {
            const qsizetype target = chainIndexForListIndex(current, listIndexes[k], live);
            if (target != at)
                doMoveEffectsAtIndexes(pf::IndexSet(at), target);
            continue;
        }
        // A waiting effect is reused as the same object, whether insertEffects announced it or
        // mirrorRemoval parked it; only when there is none is a new one created.
        if (!live)
            live = CVLFXBase::createEffectOfType(model ? model->typeAsEnum() : quint32(-1), m_sampleRate, model);
        if (!live)
            continue;
        // Placed one at a time so that each later index counts the earlier ones.
        doInsertEffects({live}, pf::IndexSet(chainIndexForListIndex(current, listIndexes[k], live)));
    }
    // The insertion half ends a rearrangement: the effects that waited through
    // it and did not come back left for good.
    QList<CVLFXBaseRef> left;
    {
        std::lock_guard lock(m_lock);
        // Only effects parked by mirrorRemoval are examined here; those announced by insertEffects
        // or moveEffectsAtIndexes are not in this list and keep waiting.
        for (const auto &e : m_replacementPending)
            if (!contains(m_effectsMutable, e.get())) {
                left.append(e);
                m_effectsToInsert.removeAll(e);
            }
        m_replacementPending.clear();
    }
    // Disabled after the lock is released, on the local copy of the list.
    for (const auto &e : left)
        e->setEnabled(false);
}

void CVLFXList::mirrorRemoval(const QVariantList &stored)
{
    const auto list = modelList();
    const bool rearranging = list && list->isRearrangingEffects();
    std::vector<qsizetype> chainIndexes;
    QList<CVLFXBaseRef> toDisable;
    for (const QVariant &value : stored) {
        qsizetype at = -1;
        const auto live = liveEffectFor(pf::objectFromVariant<CVLModelEffect>(value), &at);
        if (!live || at < 0)
            continue;
        {
            std::lock_guard lock(m_lock);
            // An effect already waiting, as during moveEffectsAtIndexes, is neither parked again
            // nor disabled. Outside a rearrangement, one that is not waiting is leaving for good
            // and gets switched off.
            if (rearranging) {
                // The effect may come back in the insertion half: it waits, untouched.
                if (!contains(m_effectsToInsert, live.get())) {
                    m_effectsToInsert.append(live);
                    m_replacementPending.append(live);
                }
            } else if (!contains(m_effectsToInsert, live.get())) {
                toDisable.append(live);
            }
        }
        chainIndexes.push_back(at);
    }
    for (const auto &e : toDisable)
        e->setEnabled(false);
    // The indexes were all gathered from the unchanged chain, so they must be removed in one call
    // and not inside the loop.
    doRemoveEffectsAtIndexes(indexSetOf(chainIndexes));
}

// ---- editing ----

void CVLFXList::insertEffects(const QList<CVLFXBaseRef> &effects, const pf::IndexSet &indexes)
{
    // Without a list the chain is edited directly. With one, only the list is edited here, and the
    // chain follows through mirrorInsertion.
    const auto list = modelList();
    if (!list) {
        doInsertEffects(effects, indexes);
        return;
    }
    QList<std::shared_ptr<CVLModelEffect>> stored;
    pf::IndexSet listIndexes;
    list->cvlPerformBlockAndWait([&] {
        qsizetype next = 0;
        QList<CVLFXBaseRef> waiting;
        indexes.forEach([&](qsizetype index) {
            if (next >= effects.size())
                return;
            // The effect is consumed before the checks, so skipping one does not shift the pairing
            // of later effects and indexes.
            const auto &live = effects[next++];
            auto model = CVLModelEffect::createInContext(list->managedObjectContext());
            if (!live || !model)
                return;
            live->setModelEffect(model);
            waiting.append(live);
            stored.append(model);
            listIndexes.add(index);
        });
        {
            // The effects must be waiting before the list changes: mirrorInsertion then finds them
            // by type and uuid and inserts these same objects instead of creating second ones. The
            // lock is released first because that path takes it too.
            std::lock_guard lock(m_lock);
            for (const auto &e : waiting)
                if (!contains(m_effectsToInsert, e.get()))
                    m_effectsToInsert.append(e);
        }
        (void)list->insertEffects(stored, listIndexes); // effects of its own context
    });
}

void CVLFXList::addEffect(const CVLFXBaseRef &effect)
{
    const auto list = modelList();
    qsizetype end = 0;
    // The end is measured on the stored list, which can be longer than the chain. With five stored
    // effects of which four are live, the new one goes to list index 5, not 4.
    if (list)
        list->cvlPerformBlockAndWait([&] { end = list->effects().size(); });
    else
        end = count();
    insertEffects({effect}, pf::IndexSet(end));
}

void CVLFXList::removeEffect(const CVLFXBaseRef &effect)
{
    const auto list = modelList();
    const auto model = effect ? effect->modelEffect() : nullptr;
    // With a stored counterpart the removal goes through the list and reaches the chain by
    // mirrorRemoval, which also disables the effect; otherwise it is staged directly.
    if (list && model) {
        list->cvlPerformBlockAndWait([&] { (void)list->removeEffectsObject(model); }); // one of its own
        return;
    }
    doRemoveEffect(effect);
}

void CVLFXList::removeEffectsAtIndexes(const pf::IndexSet &indexes)
{
    const auto list = modelList();
    if (!list) {
        doRemoveEffectsAtIndexes(indexes);
        return;
    }
    // The chain's indexes name live effects; their stored effects leave the list.
    QList<std::shared_ptr<CVLModelEffect>> models;
    // Stored effects are collected before any is removed, because each removal changes the chain
    // and with it the meaning of the remaining indexes.
    indexes.forEach([&](qsizetype i) {
        if (const auto e = effectAtIndex(i); e && e->modelEffect())
            models.append(e->modelEffect());
    });
    list->cvlPerformBlockAndWait([&] {
        for (const auto &m : models)
            (void)list->removeEffectsObject(m); // one of its own
    });
}

void CVLFXList::moveEffectsAtIndexes(const pf::IndexSet &indexes, qsizetype toIndex)
{
    const auto list = modelList();
    if (!list) {
        doMoveEffectsAtIndexes(indexes, toIndex);
        return;
    }
    QList<CVLFXBaseRef> moved;
    {
        std::lock_guard lock(m_lock);
        moved = effectsAtIndexes(indexes);
        m_effectsBeingMoved = moved;
        // Marking the effects as waiting keeps mirrorRemoval from disabling them during the
        // removal half of the move.
        for (const auto &e : moved)
            if (!contains(m_effectsToInsert, e.get()))
                m_effectsToInsert.append(e);
    }
    list->cvlPerformBlockAndWait([&] {
        // Chain indexes to list indexes: the moved effects' stored ones, and
        // the list position of the chain's effect now at the destination.
        const auto stored = list->effects();
        pf::IndexSet listIndexes;
        for (const auto &e : moved)
            if (const qsizetype i = stored.indexOf(e->modelEffect()); i >= 0)
                listIndexes.add(i);
        qsizetype listTarget = toIndex;
        const QList<CVLFXBaseRef> chain = effectList();
        QList<CVLFXBaseRef> rest;
        for (const auto &e : chain)
            if (!contains(moved, e.get()))
                rest.append(e);
        // With stored A X B C, X having no live effect, moving C from chain index 2 to 1 leaves A
        // B in the chain, so B marks the destination. Among the stored effects that stay, A X B,
        // it is at 2, and the list becomes A X C B.
        if (toIndex < rest.size()) {
            QList<std::shared_ptr<CVLModelEffect>> restStored;
            for (const auto &m : stored)
                if (!std::any_of(moved.begin(), moved.end(),
                                 [&](const CVLFXBaseRef &e) { return e->modelEffect() == m; }))
                    restStored.append(m);
            listTarget = std::max<qsizetype>(0, restStored.indexOf(rest[toIndex]->modelEffect()));
        } else {
            // Past the last remaining live effect the target is the end of the shortened list:
            // four stored effects with one moving give 3.
            listTarget = stored.size() - listIndexes.count();
        }
        (void)list->moveEffectsAtIndexes(listIndexes, listTarget); // members moved within
    });
    std::lock_guard lock(m_lock);
    m_effectsBeingMoved.clear();
}

// ---- committing ----

void CVLFXList::commit()
{
    std::lock_guard lock(m_lock);
    doCommit();
}

// The caller holds m_lock, as commit() and reset() do. The new sequence is built completely before
// the swap, so a render pass sees either the old chain or the new one, never a mixture.
void CVLFXList::doCommit()
{
    m_needsCommit = false;
    auto next = std::make_unique<RenderSequence>();
    next->owned.reserve(size_t(std::max<qsizetype>(6, m_effectsMutable.size())));
    next->effects.reserve(next->owned.capacity());
    for (const auto &e : m_effectsMutable) {
        if (e->sampleRate() != m_sampleRate)
            e->setSampleRate(m_sampleRate);
        // Audio-unit effects run as units of the player's graph, so they stay out of this
        // sequence. `owned` keeps the others alive for as long as the sequence exists, which makes
        // the bare pointers in `effects` valid for the render loop.
        if (e->baseType() != CVLFXBaseTypeAudioUnit) {
            next->owned.push_back(e);
            next->effects.push_back(e.get());
        }
    }
    // An effect taken out and put back before this commit keeps following its stored effect.
    for (const auto &e : m_effectsToDelete)
        if (!contains(m_effectsMutable, e.get()))
            e->stopObservations();
    m_effectsToDelete.clear();

    // A render pass may still be walking the previous sequence, so it is retired here and not
    // deleted at once.
    RenderSequence *previous = m_render.exchange(next.release(), std::memory_order_seq_cst);
    m_retired.emplace_back(previous);
    reclaim();
    if (m_modelList)
        NSManagedObject_CVLAudioPlayer::cvlSaveContextAsync(*m_modelList);
}

// Call with m_lock held. If a pass is in flight nothing is freed, and the retired sequences wait
// for a later commit or reset.
void CVLFXList::reclaim()
{
    // A render pass that starts after the swap reads the new sequence; with
    // none in flight now, nobody can still hold a retired one.
    if (m_rendersInFlight.load(std::memory_order_seq_cst) == 0)
        m_retired.clear();
}

void CVLFXList::reset()
{
    QList<CVLFXBaseRef> current;
    {
        std::lock_guard lock(m_lock);
        // A commit reclaims by itself; the other branch gives sequences left over from an earlier
        // commit another chance to be freed.
        if (m_needsCommit)
            doCommit();
        else
            reclaim();
        current = m_effects;
    }
    // Runs on a copy after the lock is released, so an effect's reset() may call back into the
    // list.
    for (const auto &e : current)
        e->reset();
}

// ---- render ----

void fxListProcessEffects(CVLFXList *list, pf::AudioBufferList *work, pf::AudioBufferList *bufferList, uint32_t frames)
{
    if (!list || !bufferList || frames == 0)
        return;
    // The count must rise before the pointer is loaded. In the other order, reclaim() could see
    // zero between the two steps and free the sequence this pass is about to use.
    list->m_rendersInFlight.fetch_add(1, std::memory_order_seq_cst);
    const CVLFXList::RenderSequence *sequence = list->m_render.load(std::memory_order_seq_cst);
    float *left = bufferList->channel(0);
    float *right = bufferList->channel(1);
    float *interleaved = work && work->count > 0 ? static_cast<float *>(work->buffers[0].data) : nullptr;
    // The work buffer must hold two floats per frame: 512 frames need 512 * 2 * 4 = 4096 bytes. If
    // it is too small, or a channel is missing, the audio passes through unchanged.
    const bool fits = interleaved && work->buffers[0].byteSize >= frames * 2 * sizeof(float);
    if (sequence && !sequence->effects.empty() && left && right && fits) {
        // The effects work in place on one interleaved buffer, each taking the output of the one
        // before, so chain order determines the sound.
        pf::dsp::interleave(left, right, interleaved, frames);
        for (CVLFXBase *effect : sequence->effects)
            fxBaseProcess(effect, interleaved, frames);
        pf::dsp::deinterleave(interleaved, left, right, frames);
    }
    // Lowered only after the last use of the sequence, and reached on the path that skips
    // processing too; a missed decrement would keep retired sequences from ever being freed.
    list->m_rendersInFlight.fetch_sub(1, std::memory_order_seq_cst);
}

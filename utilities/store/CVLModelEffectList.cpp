/*
 * Manages an ordered chain of effects: it queries them by uuid or enabled state, edits the chain
 * by index, and converts it to and from a dictionary. Replacements and moves raise a shared flag
 * around the change, so observers called meanwhile can recognise the removal half.
 * updateFromDictionary matches entries to effects by uuid, lets each effect update itself, and
 * hands the resulting order to setEffects.
 */
#include "CVLModelEffectList.h"

#include "CVLMediaItemLocalData.h"
#include "CVLModelEffect.h"
#include "CVLStoredValues.h"
#include "NSManagedObject_CVLAudioPlayerHelpers.h"

QStringList CVLModelEffectList::uuids() const
{
    QStringList list;
    for (const auto &effect : effects())
        if (const QString uuid = effect->uuid(); !uuid.isEmpty())
            list.append(uuid);
    return list;
}

QList<std::shared_ptr<CVLModelEffect>> CVLModelEffectList::effectsForUUIDs(const QStringList &wanted) const
{
    QList<std::shared_ptr<CVLModelEffect>> found;
    // Walking the chain rather than `wanted` fixes the order: chain A, B, C with wanted C, A gives
    // A, C. Repeats in `wanted` add nothing.
    for (const auto &effect : effects())
        if (const QString uuid = effect->uuid(); !uuid.isEmpty() && wanted.contains(uuid))
            found.append(effect);
    return found;
}

QString CVLModelEffectList::settingsDetails() const
{
    QString details;
    QString separator;
    for (const auto &effect : effects()) {
        if (!effect->enabled())
            continue;
        details += separator + effect->name();
        // Set only after an enabled effect, so disabled ones leave no stray comma: Echo on, Delay
        // off, Reverb on gives "Echo, Reverb".
        separator = QStringLiteral(", ");
    }
    return details.isEmpty() && separator.isEmpty() ? QString() : details;
}

pf::Status CVLModelEffectList::setEffects(const QList<std::shared_ptr<CVLModelEffect>> &wanted)
{
    QList<pf::ManagedObjectRef> objects;
    for (const auto &effect : wanted)
        objects.append(effect);
    m_rearrangingEffects = !objects.isEmpty();
    const pf::Status s = replaceObjectsForKey(Keys::effects, objects);
    // Lowered whatever the status, or a later plain removal would pass for a rearrangement. An
    // early return must not come between raising and lowering it.
    m_rearrangingEffects = false;
    return s;
}

pf::Status CVLModelEffectList::removeEffectsAtIndexes(const pf::IndexSet &indexes)
{
    // The indexes refer to this snapshot, so removals do not shift them. Ranges are (start,
    // length) pairs walked from the end: (1, 2) removes index 2, then 1. Indexes outside the list
    // are skipped, and a failure does not stop the rest; the last one is returned.
    const auto current = effects();
    pf::Status result;
    for (auto it = indexes.ranges().rbegin(); it != indexes.ranges().rend(); ++it)
        for (qsizetype i = it->first + it->second - 1; i >= it->first; --i)
            if (i >= 0 && i < current.size())
                if (pf::Status s = removeEffectsObject(current[i]); !s)
                    result = s;
    return result;
}

pf::Status CVLModelEffectList::moveEffectsAtIndexes(const pf::IndexSet &indexes, qsizetype toIndex)
{
    m_rearrangingEffects = !indexes.isEmpty();
    const pf::Status s = moveObjectsForKey(Keys::effects, indexes, toIndex);
    m_rearrangingEffects = false;
    return s;
}

pf::Status CVLModelEffectList::insertEffects(const QList<std::shared_ptr<CVLModelEffect>> &added,
                                             const pf::IndexSet &indexes)
{
    pf::Status result;
    qsizetype next = 0;
    indexes.forEach([&](qsizetype index) {
        // Each index consumes one effect, even if its insertion fails, so later pairs stay
        // matched. Surplus indexes or effects are ignored.
        if (next < added.size())
            if (pf::Status s = insertObjectInEffectsAtIndex(added[next++], index); !s)
                result = s;
    });
    return result;
}

QVariantMap CVLModelEffectList::asDictionary() const
{
    QVariantMap dictionary = NSManagedObject_CVLAudioPlayer::attributesAsMutableDictionary(*this);
    QVariantList entries;
    for (const auto &effect : effects())
        if (const QVariantMap entry = effect->asDictionary(); !entry.isEmpty())
            entries.append(entry);
    if (!entries.isEmpty())
        dictionary.insert(Keys::effects, entries);
    return dictionary;
}

void CVLModelEffectList::updateFromDictionary(const QVariant &dictionary)
{
    if (dictionary.typeId() != QMetaType::QVariantMap)
        return;
    // Whether anything changed does not matter here.
    (void)NSManagedObject_CVLAudioPlayer::updateAttributesFromDictionary(
        *this, dictionary, NSManagedObject_CVLAudioPlayer::kUpdateOptionApplyAbsentKeys);
    const auto current = effects();
    QList<std::shared_ptr<CVLModelEffect>> order;
    for (const QVariant &entry : dictionary.toMap().value(Keys::effects).toList()) {
        const QString uuid = entry.toMap().value(CVLModelEffect::Keys::uuid).toString();
        if (uuid.isEmpty())
            continue;
        std::shared_ptr<CVLModelEffect> effect;
        // `order` is searched too because an effect made for an earlier entry is not in the chain
        // yet; without it a repeated new uuid would create a second effect.
        for (const auto &candidate : current + order)
            if (candidate->uuid() == uuid) {
                effect = candidate;
                break;
            }
        if (!effect && !(effect = CVLModelEffect::createInContext(managedObjectContext())))
            continue;
        // This also stores the uuid, by which a later entry finds a newly made effect.
        effect->updateFromDictionary(entry);
        if (!order.contains(effect))
            order.append(effect);
    }
    // Chain A, B with entries B, C, B becomes B, C: A drops out and C is made once. A map without
    // "effects" leaves `order` empty and so empties the chain.
    if (order != current)
        (void)setEffects(order); // its own effects, reordered
}

#define CVL_STORED_CLASS CVLModelEffectList
CVL_DEFINE_STORED_KEYS(CVLModelEffectList_ATTRIBUTES, CVLModelEffectList_RELATIONSHIPS)
#undef CVL_STORED_CLASS

#pragma once
// The stored effect chain of a song (music or input path).
// Plain accessors of the stored values: numbers are boxed (an invalid
// QVariant is nil), a null text, date or data is nil.
#include "CVLManagedObject.h"
#include "CVLModelEffectList_Keys.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <memory>

class CVLMediaItemLocalData;
class CVLModelEffect;

class CVLModelEffectList : public CVLManagedObject {
public:
    static inline const QString kEntityName = QStringLiteral("CVLModelEffectList");

    CVL_STORED_KEYS(CVLModelEffectList_ATTRIBUTES, CVLModelEffectList_RELATIONSHIPS)

    // The identifiers of the effects in chain order (effects without one left out).
    [[nodiscard]] QStringList uuids() const;
    // The effects whose identifier is in `uuids`, in list order.
    [[nodiscard]] QList<std::shared_ptr<CVLModelEffect>> effectsForUUIDs(const QStringList &uuids) const;
    // The names of the enabled effects joined by ", "; none when none is enabled.
    [[nodiscard]] QString settingsDetails() const;

    // Makes the list hold exactly `effects`, announced as the removal of every
    // effect, then the insertion of every new one. Effects that leave are
    // detached, never deleted.
    pf::Status setEffects(const QList<std::shared_ptr<CVLModelEffect>> &effects);
    // True while a replacement or a move runs (both are announced as a removal,
    // then an insertion), so that an observer can tell their removal half from
    // a real removal. A replacement by nothing is a plain removal.
    [[nodiscard]] bool isRearrangingEffects() const { return m_rearrangingEffects; }
    pf::Status removeEffectsAtIndexes(const pf::IndexSet &indexes);
    pf::Status moveEffectsAtIndexes(const pf::IndexSet &indexes, qsizetype toIndex);
    pf::Status insertEffects(const QList<std::shared_ptr<CVLModelEffect>> &effects, const pf::IndexSet &indexes);

    // The effect-list dictionary: "effects" when the list holds any.
    [[nodiscard]] QVariantMap asDictionary() const;
    // Merges by "uuid" (entries without one are skipped, a repeated one keeps
    // its first place and takes the last values) and replaces the order only
    // when it changed. Anything but a map is ignored.
    void updateFromDictionary(const QVariant &dictionary);

private:
    bool m_rearrangingEffects = false;
};

using CVLModelEffectListRef = std::shared_ptr<CVLModelEffectList>;

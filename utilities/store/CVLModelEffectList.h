#pragma once
// The stored effect chain of a song (music or input path).
// Plain accessors of the stored values: numbers are boxed (an invalid
// QVariant is nil), a null text, date or data is nil.
#include "CVLManagedObject.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

class CVLMediaItemLocalData;
class CVLModelEffect;

class CVLModelEffectList : public CVLManagedObject {
public:
    static inline const QString kEntityName = QStringLiteral("CVLModelEffectList");

    std::shared_ptr<CVLMediaItemLocalData> mildMedia() const;
    pf::Status setMildMedia(const std::shared_ptr<CVLMediaItemLocalData> &value);
    std::shared_ptr<CVLMediaItemLocalData> mildInput() const;
    pf::Status setMildInput(const std::shared_ptr<CVLMediaItemLocalData> &value);
    QList<std::shared_ptr<CVLModelEffect>> effects() const; // in order
    pf::Status addEffectsObject(const std::shared_ptr<CVLModelEffect> &value);
    pf::Status removeEffectsObject(const std::shared_ptr<CVLModelEffect> &value);
    pf::Status insertObjectInEffectsAtIndex(const std::shared_ptr<CVLModelEffect> &value, qsizetype index);
    // The identifiers of the effects in chain order (effects without one left out).
    QStringList uuids() const;
};

using CVLModelEffectListRef = std::shared_ptr<CVLModelEffectList>;

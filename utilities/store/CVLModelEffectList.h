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

#include <memory>

class CVLMediaItemLocalData;
class CVLModelEffect;

class CVLModelEffectList : public CVLManagedObject {
public:
    static inline const QString kEntityName = QStringLiteral("CVLModelEffectList");

    CVL_STORED_KEYS(CVLModelEffectList_ATTRIBUTES, CVLModelEffectList_RELATIONSHIPS)

    // The identifiers of the effects in chain order (effects without one left out).
    QStringList uuids() const;
};

using CVLModelEffectListRef = std::shared_ptr<CVLModelEffectList>;

#pragma once
// One mark-label preset of the configuration.
// Plain accessors of the stored values: numbers are boxed (an invalid
// QVariant is nil), a null text, date or data is nil.
#include "CVLAudioMarkLabel_Keys.h"
#include "CVLManagedObject.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

#include <memory>

class CVLConfigData;

class CVLAudioMarkLabel : public CVLManagedObject {
public:
    static inline const QString kEntityName = QStringLiteral("CVLAudioMarkLabel");

    // A new label preset with that label.
    static std::shared_ptr<CVLAudioMarkLabel> createInContext(const std::shared_ptr<pf::ManagedObjectContext> &context,
                                                              const QString &label);

    CVL_STORED_KEYS(CVLAudioMarkLabel_ATTRIBUTES, CVLAudioMarkLabel_RELATIONSHIPS)
};

using CVLAudioMarkLabelRef = std::shared_ptr<CVLAudioMarkLabel>;

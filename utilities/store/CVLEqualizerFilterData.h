#pragma once
// One equalizer band.
// Plain accessors of the stored values: numbers are boxed (an invalid
// QVariant is nil), a null text, date or data is nil.
#include "CVLEqualizerFilterData_Keys.h"
#include "CVLManagedObject.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

#include <memory>

class CVLEqualizerData;
class CVLEqualizerPreset;

class CVLEqualizerFilterData : public CVLManagedObject {
public:
    static inline const QString kEntityName = QStringLiteral("CVLEqualizerFilterData");
    static constexpr quint64 kLastFilterType = 11;

    // A new band in the context; none without one.
    static std::shared_ptr<CVLEqualizerFilterData> createInContext(const std::shared_ptr<pf::ManagedObjectContext> &context);
    // Gives each band its position in the list as `indexAsNumber`, touching only
    // the bands whose stored position differs.
    static void renumber(const QList<std::shared_ptr<CVLEqualizerFilterData>> &bands);

    // The filter type, 0 to 11; a larger stored value reads as the last type.
    quint64 typeAsEnum() const;
    // The unit the width is shown in, 0 to 2; any other stored value reads as 0.
    quint64 bandwidthUnitsAsEnum() const;

    CVL_STORED_KEYS(CVLEqualizerFilterData_ATTRIBUTES, CVLEqualizerFilterData_RELATIONSHIPS)
};

using CVLEqualizerFilterDataRef = std::shared_ptr<CVLEqualizerFilterData>;

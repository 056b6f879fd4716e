#pragma once
// One equalizer's stored settings.
// Plain accessors of the stored values: numbers are boxed (an invalid
// QVariant is nil), a null text, date or data is nil.
#include "CVLEqualizerData_Keys.h"
#include "CVLManagedObject.h"
#include "IndexSet.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

#include <memory>

class CVLConfigData;
class CVLEqualizerFilterData;
class CVLMediaItemLocalData;
class CVLModelPractyxPreset;

class CVLEqualizerData : public CVLManagedObject {
public:
    static inline const QString kEntityName = QStringLiteral("CVLEqualizerData");

    // A new equalizer in the context, bypassed; none without a context.
    static std::shared_ptr<CVLEqualizerData> createInContext(const std::shared_ptr<pf::ManagedObjectContext> &context);

    CVL_STORED_KEYS(CVLEqualizerData_ATTRIBUTES, CVLEqualizerData_RELATIONSHIPS)

    pf::Status addEqualizerFiltersObject(const std::shared_ptr<CVLEqualizerFilterData> &value);
    pf::Status removeEqualizerFiltersObject(const std::shared_ptr<CVLEqualizerFilterData> &value);
    pf::Status insertObjectInEqualizerFiltersAtIndex(const std::shared_ptr<CVLEqualizerFilterData> &value,
                                                     qsizetype index);
    // Moves the bands at `indexes` so that they start at `toIndex` of the list without them.
    pf::Status moveEqualizerFitlersObjectsAtIndexes(const pf::IndexSet &indexes, qsizetype toIndex);

    void awakeFromFetch() override;
};

using CVLEqualizerDataRef = std::shared_ptr<CVLEqualizerData>;

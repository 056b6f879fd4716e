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
#include <QVariantMap>

#include <memory>

class CVLConfigData;
class CVLEqualizerFilterData;
class CVLMediaItemLocalData;
class CVLModelPractyxPreset;
class CVLEqualizerPreset;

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

    // Whether the preset's bands equal these bands.
    [[nodiscard]] bool matchesEqualizerPreset(const CVLEqualizerPreset &preset) const;

    // The band dictionaries in band order.
    [[nodiscard]] QVariantList equalizerFiltersAsPList() const;
    // Replaces the bands from such an array (at most nine); anything else is ignored.
    void equalizerFiltersLoadFromPList(const QVariant &array);

    // The equalizer dictionary: "bypass", "presetBasis", "presetMatches" when
    // set, "equalizerFilters" always.
    [[nodiscard]] QVariantMap asMutableDictionary() const;
    [[nodiscard]] QVariantMap asDictionary() const { return asMutableDictionary(); }
    // Fills the equalizer from one (absent values back to their defaults, no
    // bands without a list); anything but a map is ignored.
    void updateFromDictionary(const QVariant &dictionary);

    // One line for the settings summaries: "Bypassed", else the basis preset's
    // name (with "*" when the bands left it) and the number of bands.
    [[nodiscard]] QString settingsDetailsWithConfigData(const CVLConfigData *configData) const;
};

using CVLEqualizerDataRef = std::shared_ptr<CVLEqualizerData>;

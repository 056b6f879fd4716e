#pragma once
// One equalizer's stored settings.
// Plain accessors of the stored values: numbers are boxed (an invalid
// QVariant is nil), a null text, date or data is nil.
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

    QVariant bypass() const;
    pf::Status setBypass(const QVariant &value);
    QString presetBasis() const;
    pf::Status setPresetBasis(const QString &value);
    QVariant presetMatches() const;
    pf::Status setPresetMatches(const QVariant &value);

    std::shared_ptr<CVLConfigData> cdForGlobalPlaybackEQ() const;
    pf::Status setCdForGlobalPlaybackEQ(const std::shared_ptr<CVLConfigData> &value);
    std::shared_ptr<CVLConfigData> cdForGlobalLineEQ() const;
    pf::Status setCdForGlobalLineEQ(const std::shared_ptr<CVLConfigData> &value);
    std::shared_ptr<CVLMediaItemLocalData> mildForPlaybackEQ() const;
    pf::Status setMildForPlaybackEQ(const std::shared_ptr<CVLMediaItemLocalData> &value);
    std::shared_ptr<CVLMediaItemLocalData> mildForLineEQ() const;
    pf::Status setMildForLineEQ(const std::shared_ptr<CVLMediaItemLocalData> &value);
    QList<std::shared_ptr<CVLEqualizerFilterData>> equalizerFilters() const; // in order
    pf::Status addEqualizerFiltersObject(const std::shared_ptr<CVLEqualizerFilterData> &value);
    pf::Status removeEqualizerFiltersObject(const std::shared_ptr<CVLEqualizerFilterData> &value);
    pf::Status insertObjectInEqualizerFiltersAtIndex(const std::shared_ptr<CVLEqualizerFilterData> &value,
                                                     qsizetype index);
    // Moves the bands at `indexes` so that they start at `toIndex` of the list without them.
    pf::Status moveEqualizerFitlersObjectsAtIndexes(const pf::IndexSet &indexes, qsizetype toIndex);
    std::shared_ptr<CVLModelPractyxPreset> presetMedia() const;
    pf::Status setPresetMedia(const std::shared_ptr<CVLModelPractyxPreset> &value);
    std::shared_ptr<CVLModelPractyxPreset> presetInput() const;
    pf::Status setPresetInput(const std::shared_ptr<CVLModelPractyxPreset> &value);

    void awakeFromFetch() override;
};

using CVLEqualizerDataRef = std::shared_ptr<CVLEqualizerData>;

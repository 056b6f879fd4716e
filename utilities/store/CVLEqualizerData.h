#pragma once
// One equalizer's stored settings.
// Plain accessors of the stored values: numbers are boxed (an invalid
// QVariant is nil), a null text, date or data is nil.
#include "CVLManagedObject.h"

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
    std::shared_ptr<CVLModelPractyxPreset> presetMedia() const;
    pf::Status setPresetMedia(const std::shared_ptr<CVLModelPractyxPreset> &value);
    std::shared_ptr<CVLModelPractyxPreset> presetInput() const;
    pf::Status setPresetInput(const std::shared_ptr<CVLModelPractyxPreset> &value);
};

using CVLEqualizerDataRef = std::shared_ptr<CVLEqualizerData>;

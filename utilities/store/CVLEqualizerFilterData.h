#pragma once
// One equalizer band.
// Plain accessors of the stored values: numbers are boxed (an invalid
// QVariant is nil), a null text, date or data is nil.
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

    QVariant type() const;
    pf::Status setType(const QVariant &value);
    QVariant bypass() const;
    pf::Status setBypass(const QVariant &value);
    QVariant frequency() const;
    pf::Status setFrequency(const QVariant &value);
    QVariant gain() const;
    pf::Status setGain(const QVariant &value);
    QVariant resonance() const;
    pf::Status setResonance(const QVariant &value);
    QVariant bandwidthOctaves() const;
    pf::Status setBandwidthOctaves(const QVariant &value);
    QVariant bandwidthUnits() const;
    pf::Status setBandwidthUnits(const QVariant &value);
    QVariant frequencyLocked() const;
    pf::Status setFrequencyLocked(const QVariant &value);
    QVariant gainLocked() const;
    pf::Status setGainLocked(const QVariant &value);
    QVariant resonanceLocked() const;
    pf::Status setResonanceLocked(const QVariant &value);
    QVariant bandwidthLocked() const;
    pf::Status setBandwidthLocked(const QVariant &value);
    QVariant indexAsNumber() const;
    pf::Status setIndexAsNumber(const QVariant &value);

    std::shared_ptr<CVLEqualizerData> equalizer() const;
    pf::Status setEqualizer(const std::shared_ptr<CVLEqualizerData> &value);
    std::shared_ptr<CVLEqualizerPreset> preset() const;
    pf::Status setPreset(const std::shared_ptr<CVLEqualizerPreset> &value);
};

using CVLEqualizerFilterDataRef = std::shared_ptr<CVLEqualizerFilterData>;

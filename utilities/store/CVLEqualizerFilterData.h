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
#include <QVariantMap>

#include <memory>

namespace pf {
class Object;
}

class CVLEqualizerData;
class CVLEqualizerPreset;

class CVLEqualizerFilterData : public CVLManagedObject {
public:
    static inline const QString kEntityName = QStringLiteral("CVLEqualizerFilterData");
    static constexpr quint64 kLastFilterType = 11;

    // A new band in the context; none without one.
    static std::shared_ptr<CVLEqualizerFilterData>
    createInContext(const std::shared_ptr<pf::ManagedObjectContext> &context);
    // Gives each band its position in the list as `indexAsNumber`, touching only
    // the bands whose stored position differs.
    static void renumber(const QList<std::shared_ptr<CVLEqualizerFilterData>> &bands);

    // Posted synchronously by notifyOfChanges with the band as sender and
    // {"changes": the change bits, "notifier": the object that made them}.
    static inline const QString kChangeNotification = QStringLiteral("CVLEqualizerFilterDataChangeNotification");
    static constexpr quint32 kAllChanges = 0xFFFFFFFF;
    // Two band numbers match when they differ by at most this much.
    static constexpr double kMatchTolerance = 0.005;

    // Clears the band's owners, deletes it and saves its context later.
    static void deleteFilterData(const std::shared_ptr<CVLEqualizerFilterData> &band);

    // The filter type, 0 to 11; any stored value outside 0 to 10 reads as 11.
    [[nodiscard]] quint64 typeAsEnum() const;
    void setTypeAsEnum(quint64 type);
    // The unit the width is shown in, 0 to 2; any other stored value reads as 0.
    [[nodiscard]] quint64 bandwidthUnitsAsEnum() const;
    void setBandwidthUnitsAsEnum(quint64 units);

    // Typed readers: an absent value reads as 0 or false.
    [[nodiscard]] bool bypassAsBool() const;
    [[nodiscard]] double frequencyAsDouble() const;
    [[nodiscard]] bool frequencyLockedAsBool() const;
    [[nodiscard]] double bandwidthOctavesAsDouble() const;
    [[nodiscard]] bool bandwidthLockedAsBool() const;
    [[nodiscard]] double gainAsDouble() const;
    [[nodiscard]] bool gainLockedAsBool() const;
    [[nodiscard]] double resonanceAsDouble() const;
    [[nodiscard]] bool resonanceLockedAsBool() const;
    void setBypassAsBool(bool value);
    void setFrequencyAsDouble(double value);
    void setFrequencyLockedAsBool(bool value);
    void setBandwidthOctavesAsDouble(double value);
    void setBandwidthLockedAsBool(bool value);
    void setGainAsDouble(double value);
    void setGainLockedAsBool(bool value);
    void setResonanceAsDouble(double value);
    void setResonanceLockedAsBool(bool value);

    // The band's position in its owner's list (0 when it has none yet).
    [[nodiscard]] quint64 index() const;
    // Where the frequency sits in the span the band affects: 0 centre, 1 left, 2 right.
    static int justificationForType(qint64 type);
    [[nodiscard]] int justification() const { return justificationForType(qint64(typeAsEnum())); }

    // Tells the observers of the band what changed and who changed it (nil: nobody in particular).
    void notifyOfChanges(quint32 changes, const std::shared_ptr<pf::Object> &notifier) const;

    // The names of the band dictionary, one per stored band value.
    static const QStringList &dictionaryKeys();
    // The band dictionary: the values the band has, under their names.
    [[nodiscard]] QVariantMap asDictionary() const;
    // Every band value from a band dictionary, absent (or non-finite) ones back
    // to their defaults; announces everything when any value changed.
    void updateWithDictionary(const QVariant &dictionary);

    // Values this band has are compared: texts exactly, numbers within the tolerance.
    [[nodiscard]] bool isEqualToFilterData(const CVLEqualizerFilterData &other) const;
    [[nodiscard]] bool isEqualToPList(const QVariant &dictionary) const;
    // Within the tolerance; a missing number counts as 0.
    static bool numberMatchesNumber(const QVariant &a, const QVariant &b);

    CVL_STORED_KEYS(CVLEqualizerFilterData_ATTRIBUTES, CVLEqualizerFilterData_RELATIONSHIPS)
};

using CVLEqualizerFilterDataRef = std::shared_ptr<CVLEqualizerFilterData>;

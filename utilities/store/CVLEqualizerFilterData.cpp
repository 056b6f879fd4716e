#include "CVLEqualizerFilterData.h"

#include "CVLEqualizerData.h"
#include "CVLEqualizerPreset.h"
#include "CVLStoredValues.h"
#include "ManagedObjectContext.h"

#include <algorithm>

std::shared_ptr<CVLEqualizerFilterData>
CVLEqualizerFilterData::createInContext(const std::shared_ptr<pf::ManagedObjectContext> &context)
{
    if (!context)
        return nullptr;
    return std::dynamic_pointer_cast<CVLEqualizerFilterData>(context->insertNewObjectForEntityForName(kEntityName));
}

void CVLEqualizerFilterData::renumber(const QList<std::shared_ptr<CVLEqualizerFilterData>> &bands)
{
    for (qsizetype i = 0; i < bands.size(); ++i) {
        const QVariant stored = bands[i]->indexAsNumber();
        // Only a band whose position changed is written, so that fetching an
        // equalizer in order leaves it unchanged.
        if (!stored.isValid() || stored.toLongLong() != i)
            (void)bands[i]->setIndexAsNumber(qint64(i));
    }
}

quint64 CVLEqualizerFilterData::typeAsEnum() const
{
    return std::min(type().toULongLong(), kLastFilterType);
}

quint64 CVLEqualizerFilterData::bandwidthUnitsAsEnum() const
{
    const quint64 units = bandwidthUnits().toULongLong();
    return units <= 2 ? units : 0;
}

QVariant CVLEqualizerFilterData::type() const
{
    return CVLStoredValues::number(*this, QStringLiteral("type"));
}

pf::Status CVLEqualizerFilterData::setType(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("type"), CVLStoredValues::boxed(value));
}

QVariant CVLEqualizerFilterData::bypass() const
{
    return CVLStoredValues::number(*this, QStringLiteral("bypass"));
}

pf::Status CVLEqualizerFilterData::setBypass(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("bypass"), CVLStoredValues::boxed(value));
}

QVariant CVLEqualizerFilterData::frequency() const
{
    return CVLStoredValues::number(*this, QStringLiteral("frequency"));
}

pf::Status CVLEqualizerFilterData::setFrequency(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("frequency"), CVLStoredValues::boxed(value));
}

QVariant CVLEqualizerFilterData::gain() const
{
    return CVLStoredValues::number(*this, QStringLiteral("gain"));
}

pf::Status CVLEqualizerFilterData::setGain(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("gain"), CVLStoredValues::boxed(value));
}

QVariant CVLEqualizerFilterData::resonance() const
{
    return CVLStoredValues::number(*this, QStringLiteral("resonance"));
}

pf::Status CVLEqualizerFilterData::setResonance(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("resonance"), CVLStoredValues::boxed(value));
}

QVariant CVLEqualizerFilterData::bandwidthOctaves() const
{
    return CVLStoredValues::number(*this, QStringLiteral("bandwidthOctaves"));
}

pf::Status CVLEqualizerFilterData::setBandwidthOctaves(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("bandwidthOctaves"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLEqualizerFilterData::bandwidthUnits() const
{
    return CVLStoredValues::number(*this, QStringLiteral("bandwidthUnits"));
}

pf::Status CVLEqualizerFilterData::setBandwidthUnits(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("bandwidthUnits"), CVLStoredValues::boxed(value));
}

QVariant CVLEqualizerFilterData::frequencyLocked() const
{
    return CVLStoredValues::number(*this, QStringLiteral("frequencyLocked"));
}

pf::Status CVLEqualizerFilterData::setFrequencyLocked(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("frequencyLocked"), CVLStoredValues::boxed(value));
}

QVariant CVLEqualizerFilterData::gainLocked() const
{
    return CVLStoredValues::number(*this, QStringLiteral("gainLocked"));
}

pf::Status CVLEqualizerFilterData::setGainLocked(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("gainLocked"), CVLStoredValues::boxed(value));
}

QVariant CVLEqualizerFilterData::resonanceLocked() const
{
    return CVLStoredValues::number(*this, QStringLiteral("resonanceLocked"));
}

pf::Status CVLEqualizerFilterData::setResonanceLocked(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("resonanceLocked"), CVLStoredValues::boxed(value));
}

QVariant CVLEqualizerFilterData::bandwidthLocked() const
{
    return CVLStoredValues::number(*this, QStringLiteral("bandwidthLocked"));
}

pf::Status CVLEqualizerFilterData::setBandwidthLocked(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("bandwidthLocked"), CVLStoredValues::boxed(value));
}

QVariant CVLEqualizerFilterData::indexAsNumber() const
{
    return CVLStoredValues::number(*this, QStringLiteral("indexAsNumber"));
}

pf::Status CVLEqualizerFilterData::setIndexAsNumber(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("indexAsNumber"), CVLStoredValues::boxed(value));
}

std::shared_ptr<CVLEqualizerData> CVLEqualizerFilterData::equalizer() const
{
    return CVLStoredValues::related<CVLEqualizerData>(*this, QStringLiteral("equalizer"));
}

pf::Status CVLEqualizerFilterData::setEqualizer(const std::shared_ptr<CVLEqualizerData> &value)
{
    return setObjectForKey(QStringLiteral("equalizer"), value);
}

std::shared_ptr<CVLEqualizerPreset> CVLEqualizerFilterData::preset() const
{
    return CVLStoredValues::related<CVLEqualizerPreset>(*this, QStringLiteral("preset"));
}

pf::Status CVLEqualizerFilterData::setPreset(const std::shared_ptr<CVLEqualizerPreset> &value)
{
    return setObjectForKey(QStringLiteral("preset"), value);
}

#include "CVLEqualizerPreset.h"

#include "CVLConfigData.h"
#include "CVLEqualizerFilterData.h"
#include "CVLStoredValues.h"

QString CVLEqualizerPreset::name() const
{
    return CVLStoredValues::string(*this, QStringLiteral("name"));
}

pf::Status CVLEqualizerPreset::setName(const QString &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("name"), CVLStoredValues::boxed(value));
}

QString CVLEqualizerPreset::nameLocalized() const
{
    return CVLStoredValues::string(*this, QStringLiteral("nameLocalized"));
}

pf::Status CVLEqualizerPreset::setNameLocalized(const QString &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("nameLocalized"), CVLStoredValues::boxed(value));
}

QString CVLEqualizerPreset::details() const
{
    return CVLStoredValues::string(*this, QStringLiteral("details"));
}

pf::Status CVLEqualizerPreset::setDetails(const QString &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("details"), CVLStoredValues::boxed(value));
}

QString CVLEqualizerPreset::detailsLocalized() const
{
    return CVLStoredValues::string(*this, QStringLiteral("detailsLocalized"));
}

pf::Status CVLEqualizerPreset::setDetailsLocalized(const QString &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("detailsLocalized"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLEqualizerPreset::modifiable() const
{
    return CVLStoredValues::number(*this, QStringLiteral("modifiable"));
}

pf::Status CVLEqualizerPreset::setModifiable(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("modifiable"), CVLStoredValues::boxed(value));
}

QVariant CVLEqualizerPreset::advanced() const
{
    return CVLStoredValues::number(*this, QStringLiteral("advanced"));
}

pf::Status CVLEqualizerPreset::setAdvanced(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("advanced"), CVLStoredValues::boxed(value));
}

QByteArray CVLEqualizerPreset::image() const
{
    return CVLStoredValues::data(*this, QStringLiteral("image"));
}

pf::Status CVLEqualizerPreset::setImage(const QByteArray &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("image"), CVLStoredValues::boxed(value));
}

std::shared_ptr<CVLConfigData> CVLEqualizerPreset::configData() const
{
    return CVLStoredValues::related<CVLConfigData>(*this, QStringLiteral("configData"));
}

pf::Status CVLEqualizerPreset::setConfigData(const std::shared_ptr<CVLConfigData> &value)
{
    return setObjectForKey(QStringLiteral("configData"), value);
}

QList<std::shared_ptr<CVLEqualizerFilterData>> CVLEqualizerPreset::equalizerFilters() const
{
    return CVLStoredValues::relatedList<CVLEqualizerFilterData>(*this, QStringLiteral("equalizerFilters"));
}

pf::Status CVLEqualizerPreset::addEqualizerFiltersObject(const std::shared_ptr<CVLEqualizerFilterData> &value)
{
    return addObjectForKey(QStringLiteral("equalizerFilters"), value);
}

pf::Status
CVLEqualizerPreset::removeEqualizerFiltersObject(const std::shared_ptr<CVLEqualizerFilterData> &value)
{
    return removeObjectForKey(QStringLiteral("equalizerFilters"), value);
}

pf::Status CVLEqualizerPreset::insertObjectInEqualizerFiltersAtIndex(
    const std::shared_ptr<CVLEqualizerFilterData> &value, qsizetype index)
{
    return insertObjectForKey(QStringLiteral("equalizerFilters"), value, index);
}

#include "CVLModelEffect.h"

#include "CVLModelEffectList.h"
#include "CVLModelEffectParameter.h"
#include "CVLModelPractyxPreset.h"
#include "CVLStoredValues.h"

QVariant CVLModelEffect::type() const
{
    return CVLStoredValues::number(*this, QStringLiteral("type"));
}

pf::Status CVLModelEffect::setType(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("type"), CVLStoredValues::boxed(value));
}

QString CVLModelEffect::uuid() const
{
    return CVLStoredValues::string(*this, QStringLiteral("uuid"));
}

pf::Status CVLModelEffect::setUuid(const QString &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("uuid"), CVLStoredValues::boxed(value));
}

std::shared_ptr<CVLModelPractyxPreset> CVLModelEffect::presetMedia() const
{
    return CVLStoredValues::related<CVLModelPractyxPreset>(*this, QStringLiteral("presetMedia"));
}

pf::Status CVLModelEffect::setPresetMedia(const std::shared_ptr<CVLModelPractyxPreset> &value)
{
    return setObjectForKey(QStringLiteral("presetMedia"), value);
}

std::shared_ptr<CVLModelPractyxPreset> CVLModelEffect::presetInput() const
{
    return CVLStoredValues::related<CVLModelPractyxPreset>(*this, QStringLiteral("presetInput"));
}

pf::Status CVLModelEffect::setPresetInput(const std::shared_ptr<CVLModelPractyxPreset> &value)
{
    return setObjectForKey(QStringLiteral("presetInput"), value);
}

std::shared_ptr<CVLModelEffectList> CVLModelEffect::list() const
{
    return CVLStoredValues::related<CVLModelEffectList>(*this, QStringLiteral("list"));
}

pf::Status CVLModelEffect::setList(const std::shared_ptr<CVLModelEffectList> &value)
{
    return setObjectForKey(QStringLiteral("list"), value);
}

QList<std::shared_ptr<CVLModelEffectParameter>> CVLModelEffect::params() const
{
    return CVLStoredValues::relatedList<CVLModelEffectParameter>(*this, QStringLiteral("params"));
}

pf::Status CVLModelEffect::addParamsObject(const std::shared_ptr<CVLModelEffectParameter> &value)
{
    return addObjectForKey(QStringLiteral("params"), value);
}

pf::Status CVLModelEffect::removeParamsObject(const std::shared_ptr<CVLModelEffectParameter> &value)
{
    return removeObjectForKey(QStringLiteral("params"), value);
}

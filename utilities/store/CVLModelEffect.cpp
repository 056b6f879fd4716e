#include "CVLModelEffect.h"

#include "CVLModelEffectList.h"
#include "CVLModelEffectParameter.h"
#include "CVLModelPractyxPreset.h"
#include "CVLStoredValues.h"
#include "ManagedObjectContext.h"

std::shared_ptr<CVLModelEffect> CVLModelEffect::createInContext(const std::shared_ptr<pf::ManagedObjectContext> &context)
{
    if (!context)
        return nullptr;
    return std::dynamic_pointer_cast<CVLModelEffect>(context->insertNewObjectForEntityForName(kEntityName));
}

std::shared_ptr<CVLModelEffectParameter> CVLModelEffect::parameterForKey(const QString &key) const
{
    for (const auto &parameter : params())
        if (parameter->paramKey() == key)
            return parameter;
    return nullptr;
}

QString CVLModelEffect::name() const
{
    const auto parameter = parameterForKey(QStringLiteral("name"));
    return parameter ? parameter->paramString() : QString();
}

bool CVLModelEffect::enabled() const
{
    const auto parameter = parameterForKey(QStringLiteral("enabled"));
    return parameter && parameter->paramNumber().toBool();
}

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

#include "CVLModelEffectParameter.h"

#include "CVLModelEffect.h"
#include "CVLStoredValues.h"

QString CVLModelEffectParameter::paramKey() const
{
    return CVLStoredValues::string(*this, QStringLiteral("paramKey"));
}

pf::Status CVLModelEffectParameter::setParamKey(const QString &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("paramKey"), CVLStoredValues::boxed(value));
}

QVariant CVLModelEffectParameter::paramNumber() const
{
    return CVLStoredValues::number(*this, QStringLiteral("paramNumber"));
}

pf::Status CVLModelEffectParameter::setParamNumber(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("paramNumber"), CVLStoredValues::boxed(value));
}

QString CVLModelEffectParameter::paramString() const
{
    return CVLStoredValues::string(*this, QStringLiteral("paramString"));
}

pf::Status CVLModelEffectParameter::setParamString(const QString &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("paramString"), CVLStoredValues::boxed(value));
}

std::shared_ptr<CVLModelEffect> CVLModelEffectParameter::effect() const
{
    return CVLStoredValues::related<CVLModelEffect>(*this, QStringLiteral("effect"));
}

pf::Status CVLModelEffectParameter::setEffect(const std::shared_ptr<CVLModelEffect> &value)
{
    return setObjectForKey(QStringLiteral("effect"), value);
}

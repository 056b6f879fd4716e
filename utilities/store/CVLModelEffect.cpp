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

#define CVL_STORED_CLASS CVLModelEffect
CVL_DEFINE_STORED_KEYS(CVLModelEffect_ATTRIBUTES, CVLModelEffect_RELATIONSHIPS)
#undef CVL_STORED_CLASS


#include "CVLAudioMarkLabel.h"

#include "CVLConfigData.h"
#include "CVLStoredValues.h"
#include "ManagedObjectContext.h"

QString CVLAudioMarkLabel::label() const
{
    return CVLStoredValues::string(*this, QStringLiteral("label"));
}

pf::Status CVLAudioMarkLabel::setLabel(const QString &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("label"), CVLStoredValues::boxed(value));
}

QString CVLAudioMarkLabel::shortLabel() const
{
    return CVLStoredValues::string(*this, QStringLiteral("shortLabel"));
}

pf::Status CVLAudioMarkLabel::setShortLabel(const QString &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("shortLabel"), CVLStoredValues::boxed(value));
}

QString CVLAudioMarkLabel::colorName() const
{
    return CVLStoredValues::string(*this, QStringLiteral("colorName"));
}

pf::Status CVLAudioMarkLabel::setColorName(const QString &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("colorName"), CVLStoredValues::boxed(value));
}

std::shared_ptr<CVLConfigData> CVLAudioMarkLabel::configData() const
{
    return CVLStoredValues::related<CVLConfigData>(*this, QStringLiteral("configData"));
}

pf::Status CVLAudioMarkLabel::setConfigData(const std::shared_ptr<CVLConfigData> &value)
{
    return setObjectForKey(QStringLiteral("configData"), value);
}

std::shared_ptr<CVLAudioMarkLabel> CVLAudioMarkLabel::createInContext(
    const std::shared_ptr<pf::ManagedObjectContext> &context, const QString &label)
{
    if (!context)
        return nullptr;
    auto preset = std::dynamic_pointer_cast<CVLAudioMarkLabel>(context->insertNewObjectForEntityForName(kEntityName));
    if (preset)
        (void)preset->setLabel(label);
    return preset;
}

/*
 * Creates a mark-label preset in a context and gives it its label; the result is null without a
 * context or when the inserted object is not of this class.
 */
#include "CVLAudioMarkLabel.h"

#include "CVLConfigData.h"
#include "CVLStoredValues.h"
#include "ManagedObjectContext.h"

#define CVL_STORED_CLASS CVLAudioMarkLabel
CVL_DEFINE_STORED_KEYS(CVLAudioMarkLabel_ATTRIBUTES, CVLAudioMarkLabel_RELATIONSHIPS)
#undef CVL_STORED_CLASS

std::shared_ptr<CVLAudioMarkLabel>
CVLAudioMarkLabel::createInContext(const std::shared_ptr<pf::ManagedObjectContext> &context, const QString &label)
{
    if (!context)
        return nullptr;
    auto preset = std::dynamic_pointer_cast<CVLAudioMarkLabel>(context->insertNewObjectForEntityForName(kEntityName));
    if (preset)
        preset->setLabel(label);
    return preset;
}

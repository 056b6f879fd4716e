/*
 * Converts numbers from song data into an editable flag or a tool tip, and registers both
 * converters by name. Registration has to come before a lookup by name; repeated calls, even from
 * several threads, do it once.
 */
#include "CVLBrowserValueTransformers.h"

#include "CVLValueTransformers.h"

#include <mutex>

bool CVLMildTypeIsEditable::isEditableType(quint64 type)
{
    // Types 1 and 3 to 7 pass; 0, 2 and everything from 8 up do not.
    return type >= 1 && type <= 7 && type != 2;
}

QVariant CVLMildTypeIsEditable::transformedValue(const QVariant &value) const
{
    bool ok = false;
    const quint64 type = value.toULongLong(&ok);
    return ok && isEditableType(type);
}

QVariant CVLMediaItemStatusTooltipTransformer::transformedValue(const QVariant &value) const
{
    bool ok = false;
    const qint32 code = qint32(value.toLongLong(&ok));
    // Code 5, for example, is looked up as status 4; a value that is no number gives an invalid
    // variant.
    if (!ok || code < 2 || code > 9)
        return {};
    return CVLMILDStatusTooltipTransformer().transformedValue(qint64(code - 1));
}

void CVLBrowserValueTransformers::registerNamedTransformers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        CVLValueTransformer::setValueTransformer(std::make_shared<CVLMildTypeIsEditable>(),
                                                 QStringLiteral("CVLMildTypeIsEditable"));
        CVLValueTransformer::setValueTransformer(std::make_shared<CVLMediaItemStatusTooltipTransformer>(),
                                                 QStringLiteral("CVLMediaItemStatusTooltipTransformer"));
    });
}

/*
 * Holds one keyed value of an effect, a number or a text, and announces writes to the number when
 * the key is "enabled". The announcement hangs on the setter in the key table, so it follows
 * writes that go through that table. Dictionary updates filter out numbers that are not finite
 * before the attributes are applied.
 */
#include "CVLModelEffectParameter.h"

#include "CVLEntityKeyTable.h"
#include "CVLModelEffect.h"
#include "CVLModelEffectList.h"
#include "CVLStoredValues.h"
#include "ManagedObjectContext.h"
#include "NSManagedObject_CVLAudioPlayerHelpers.h"
#include "NotificationCenter.h"

#include <cmath>

std::shared_ptr<CVLModelEffectParameter>
CVLModelEffectParameter::createInContext(const std::shared_ptr<pf::ManagedObjectContext> &context)
{
    if (!context)
        return nullptr;
    return std::dynamic_pointer_cast<CVLModelEffectParameter>(context->insertNewObjectForEntityForName(kEntityName));
}

void CVLModelEffectParameter::postEnableChange(const QVariant &number)
{
    // Either link may be missing, for instance while the parameter is not attached to an effect.
    // The null marker then stands in, so the three userInfo keys are present in each notification.
    const auto owner = effect();
    const auto chain = owner ? owner->list() : nullptr;
    pf::Notification notification;
    notification.name = kEnableChangeNotification;
    notification.sender = this;
    notification.object = shared_from_this();
    notification.userInfo = {
        {QStringLiteral("effect"), owner ? pf::toVariant(owner) : pf::nullVariant()},
        {QStringLiteral("list"), chain ? pf::toVariant(chain) : pf::nullVariant()},
        {pf::kKeyValueChangeNewKey, pf::isNilOrNull(number) ? pf::nullVariant() : number},
    };
    pf::NotificationCenter::defaultCenter().post(notification);
}

QVariantMap CVLModelEffectParameter::asDictionary() const
{
    return NSManagedObject_CVLAudioPlayer::attributesAsMutableDictionary(*this);
}

void CVLModelEffectParameter::updateFromDictionary(const QVariant &dictionary)
{
    if (dictionary.typeId() != QMetaType::QVariantMap)
        return;
    QStringList names{Keys::paramKey, Keys::paramString};
    const QVariant number = dictionary.toMap().value(Keys::paramNumber);
    // Settings files carry any number; one the effects cannot use never reaches them.
    const bool refused = !pf::isNilOrNull(number) && number.canConvert<double>() &&
                         number.typeId() != QMetaType::QString && !std::isfinite(number.toDouble());
    // Absent names in the list are reset to defaults, so a refused number has to leave the list
    // itself; dropping it from the dictionary would reset the stored number instead of keeping it.
    // NaN is refused, 0.5 passes, and a missing number is not refused and resets.
    if (!refused)
        names.append(Keys::paramNumber);
    // Whether anything changed does not matter here.
    (void)NSManagedObject_CVLAudioPlayer::updateAttributes(
        *this, names, dictionary, NSManagedObject_CVLAudioPlayer::kUpdateOptionApplyAbsentKeys);
}

const pf::KeyTable &CVLModelEffectParameter::keyTable() const
{
    return CVLEntityKeyTable::ruledKeyTable<CVLModelEffectParameter>(
        *this, ManagedObject::keyTable(), [](pf::KeyTable &t) {
            const QString key = Keys::paramNumber;
            const pf::KeyTable::Entry *plain = t.find(key);
            // Without an entry or a setter there is no write to wrap, and the table stays as it
            // was.
            if (!plain || !plain->set)
                return;
            // Switching an effect on or off is announced to whoever runs it.
            t.addEntry(key, plain->get,
                       [set = plain->set](pf::Object &o, const QString &k, const QVariant &v) -> pf::Status {
                           // The original setter runs first, captured by copy because `plain`
                           // points to the entry being replaced. A failed write announces nothing.
                           const pf::Status s = set(o, k, v);
                           auto &parameter = static_cast<CVLModelEffectParameter &>(o);
                           // The number is read back, so receivers get the stored value rather
                           // than the raw argument. Nothing is compared with the old number:
                           // writing the same one again posts again.
                           if (s.ok() && parameter.paramKey() == QStringLiteral("enabled"))
                               parameter.postEnableChange(parameter.paramNumber());
                           return s;
                       });
        });
}

#define CVL_STORED_CLASS CVLModelEffectParameter
CVL_DEFINE_STORED_KEYS(CVLModelEffectParameter_ATTRIBUTES, CVLModelEffectParameter_RELATIONSHIPS)
#undef CVL_STORED_CLASS

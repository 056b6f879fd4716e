#include "CVLEqualizerPreset.h"

#include "CVLBundleStrings.h"
#include "CVLConfigData.h"
#include "CVLEntityKeyTable.h"
#include "CVLEqualizerFilterData.h"
#include "CVLStoredValues.h"
#include "NSManagedObject_CVLAudioPlayerHelpers.h"
#include "ManagedObjectContext.h"
#include "NSManagedObjectContext_Enhancements.h"

#include <cmath>

namespace {

const QString kLocalizedTable = QStringLiteral("EqualizerPresetsLocalized");

} // namespace

void CVLEqualizerPreset::updateLocalizedTexts()
{
    const bool userMade = modifiable().toBool();
    auto shown = [userMade](const QString &text) {
        return userMade || text.isEmpty() ? text : CVLBundleStrings::localizedString(text, text, kLocalizedTable);
    };
    const QString shownName = shown(name());
    if (shownName != nameLocalized())
        (void)setNameLocalized(shownName);
    const QString shownDetails = shown(details());
    if (shownDetails != detailsLocalized())
        (void)setDetailsLocalized(shownDetails);
}

const pf::KeyTable &CVLEqualizerPreset::keyTable() const
{
    return CVLEntityKeyTable::ruledKeyTable<CVLEqualizerPreset>(*this, ManagedObject::keyTable(), [](pf::KeyTable &t) {
        // The displayed texts follow every write of the stored ones (and of
        // `modifiable`, which a dictionary may set after the name).
        CVLEntityKeyTable::followWrites(t, {Keys::name, Keys::details, Keys::modifiable},
                                        &CVLEqualizerPreset::updateLocalizedTexts);
    });
}

void CVLEqualizerPreset::awakeFromFetch()
{
    CVLManagedObject::awakeFromFetch();
    updateLocalizedTexts();
    CVLEqualizerFilterData::renumber(equalizerFilters());
}

pf::Status CVLEqualizerPreset::moveEqualizerFitlersObjectsAtIndexes(const pf::IndexSet &indexes, qsizetype toIndex)
{
    const pf::Status moved = moveObjectsForKey(Keys::equalizerFilters, indexes, toIndex);
    CVLEqualizerFilterData::renumber(equalizerFilters());
    return moved;
}

#define CVL_STORED_CLASS CVLEqualizerPreset
CVL_DEFINE_STORED_KEYS(CVLEqualizerPreset_ATTRIBUTES, CVLEqualizerPreset_RELATIONSHIPS)
#undef CVL_STORED_CLASS

QString CVLEqualizerPreset::nameLocalized() const
{
    return CVLStoredValues::string(*this, Keys::nameLocalized);
}

QString CVLEqualizerPreset::detailsLocalized() const
{
    return CVLStoredValues::string(*this, Keys::detailsLocalized);
}

pf::Status CVLEqualizerPreset::addEqualizerFiltersObject(const std::shared_ptr<CVLEqualizerFilterData> &value)
{
    const pf::Status changed = addObjectForKey(Keys::equalizerFilters, value);
    CVLEqualizerFilterData::renumber(equalizerFilters());
    return changed;
}

pf::Status
CVLEqualizerPreset::removeEqualizerFiltersObject(const std::shared_ptr<CVLEqualizerFilterData> &value)
{
    const pf::Status changed = removeObjectForKey(Keys::equalizerFilters, value);
    CVLEqualizerFilterData::renumber(equalizerFilters());
    return changed;
}

pf::Status CVLEqualizerPreset::insertObjectInEqualizerFiltersAtIndex(
    const std::shared_ptr<CVLEqualizerFilterData> &value, qsizetype index)
{
    const pf::Status changed = insertObjectForKey(Keys::equalizerFilters, value, index);
    CVLEqualizerFilterData::renumber(equalizerFilters());
    return changed;
}

QVariantMap CVLEqualizerPreset::asMutableDictionaryIncludeImages(bool includeImages) const
{
    QStringList names{Keys::name, Keys::details, Keys::modifiable, Keys::advanced};
    if (includeImages)
        names.append(Keys::image);
    QVariantMap dictionary = NSManagedObject_CVLAudioPlayer::mutableDictionaryFromAttributes(*this, names);
    QVariantList bands;
    for (const auto &band : equalizerFilters())
        bands.append(NSManagedObject_CVLAudioPlayer::attributesAsMutableDictionary(*band));
    dictionary.insert(Keys::equalizerFilters, bands);
    return dictionary;
}

namespace {

constexpr int kMaximumBands = 9;
constexpr double kBandTolerance = 0.005;

bool isText(const QVariant &v)
{
    return v.typeId() == QMetaType::QString;
}

// Two missing texts are equal, one missing text is not.
bool sameText(const QVariant &a, const QVariant &b)
{
    const bool aMissing = pf::isNilOrNull(a), bMissing = pf::isNilOrNull(b);
    if (aMissing || bMissing)
        return aMissing && bMissing;
    return a.toString() == b.toString();
}

// A band of the preset against one band dictionary: values this band has are compared.
bool bandMatches(const pf::ManagedObject &band, const QVariantMap &entry)
{
    const QVariantMap mine = NSManagedObject_CVLAudioPlayer::attributesAsMutableDictionary(band);
    for (auto it = mine.cbegin(); it != mine.cend(); ++it) {
        const QVariant other = entry.value(it.key());
        if (isText(it.value())) {
            if (!sameText(it.value(), other))
                return false;
        } else {
            const double b = pf::isNilOrNull(other) ? 0.0 : other.toDouble();
            if (std::fabs(it.value().toDouble() - b) > kBandTolerance)
                return false;
        }
    }
    return true;
}

} // namespace

void CVLEqualizerPreset::updateFromDictionary(const QVariant &dictionary)
{
    if (dictionary.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap map = dictionary.toMap();
    NSManagedObject_CVLAudioPlayer::updateAttributes(
        *this, {Keys::name, Keys::details, Keys::modifiable, Keys::advanced}, map,
        NSManagedObject_CVLAudioPlayer::kUpdateOptionApplyAbsentKeys);
    const QVariant image = map.value(Keys::image);
    (void)setImage(isText(image) ? QByteArray::fromHex(image.toString().toLatin1()) : QByteArray());

    const auto context = managedObjectContext();
    for (const auto &band : equalizerFilters()) {
        (void)removeEqualizerFiltersObject(band);
        if (context)
            context->deleteObject(band);
    }
    if (!context)
        return;
    for (const QVariant &entry : map.value(Keys::equalizerFilters).toList()) {
        auto band = std::dynamic_pointer_cast<CVLEqualizerFilterData>(
            context->insertNewObjectForEntityForName(CVLEqualizerFilterData::kEntityName));
        NSManagedObject_CVLAudioPlayer::updateAttributesFromDictionary(
            *band, entry, NSManagedObject_CVLAudioPlayer::kUpdateOptionApplyAbsentKeys);
        (void)addEqualizerFiltersObject(band);
        if (equalizerFilters().size() >= kMaximumBands)
            break;
    }
}

bool CVLEqualizerPreset::isEqualToPList(const QVariant &dictionary) const
{
    if (dictionary.typeId() != QMetaType::QVariantMap)
        return false;
    const QVariantMap map = dictionary.toMap();
    const QVariantMap mine = asDictionaryNoImages();
    for (const QString &key : {Keys::name, Keys::details, Keys::modifiable, Keys::advanced}) {
        if (!mine.contains(key))
            continue;
        const QVariant other = map.value(key);
        if (isText(mine.value(key)) ? !sameText(mine.value(key), other)
                                    : (pf::isNilOrNull(other) || mine.value(key).toDouble() != other.toDouble()))
            return false;
    }
    const QVariant entries = map.value(Keys::equalizerFilters);
    if (entries.typeId() != QMetaType::QVariantList)
        return false;
    const QVariantList list = entries.toList();
    const auto bands = equalizerFilters();
    if (list.size() != bands.size())
        return false;
    for (qsizetype i = 0; i < bands.size(); ++i)
        if (list[i].typeId() != QMetaType::QVariantMap || !bandMatches(*bands[i], list[i].toMap()))
            return false;
    return true;
}

std::shared_ptr<CVLEqualizerPreset>
CVLEqualizerPreset::createWithName(const QString &name, bool modifiable,
                                   const std::shared_ptr<pf::ManagedObjectContext> &context)
{
    if (!context)
        return nullptr;
    auto preset = std::dynamic_pointer_cast<CVLEqualizerPreset>(context->insertNewObjectForEntityForName(kEntityName));
    (void)preset->setModifiable(modifiable);
    (void)preset->setName(name);
    NSManagedObject_CVLAudioPlayer::cvlSaveContextAsync(*preset);
    return preset;
}

void CVLEqualizerPreset::deletePreset(const std::shared_ptr<CVLEqualizerPreset> &preset)
{
    if (!preset)
        return;
    (void)preset->setConfigData(nullptr);
    if (const auto context = preset->managedObjectContext()) {
        context->deleteObject(preset);
        NSManagedObjectContext_Enhancements::cvlSaveContextAsync(context);
    }
}

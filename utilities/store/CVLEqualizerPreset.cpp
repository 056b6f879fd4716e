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
        CVLEntityKeyTable::followWrites(
            t, {QStringLiteral("name"), QStringLiteral("details"), QStringLiteral("modifiable")},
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
    const pf::Status moved = moveObjectsForKey(QStringLiteral("equalizerFilters"), indexes, toIndex);
    CVLEqualizerFilterData::renumber(equalizerFilters());
    return moved;
}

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
    const pf::Status changed = addObjectForKey(QStringLiteral("equalizerFilters"), value);
    CVLEqualizerFilterData::renumber(equalizerFilters());
    return changed;
}

pf::Status
CVLEqualizerPreset::removeEqualizerFiltersObject(const std::shared_ptr<CVLEqualizerFilterData> &value)
{
    const pf::Status changed = removeObjectForKey(QStringLiteral("equalizerFilters"), value);
    CVLEqualizerFilterData::renumber(equalizerFilters());
    return changed;
}

pf::Status CVLEqualizerPreset::insertObjectInEqualizerFiltersAtIndex(
    const std::shared_ptr<CVLEqualizerFilterData> &value, qsizetype index)
{
    const pf::Status changed = insertObjectForKey(QStringLiteral("equalizerFilters"), value, index);
    CVLEqualizerFilterData::renumber(equalizerFilters());
    return changed;
}

QVariantMap CVLEqualizerPreset::asMutableDictionaryIncludeImages(bool includeImages) const
{
    QStringList names{QStringLiteral("name"), QStringLiteral("details"), QStringLiteral("modifiable"),
                      QStringLiteral("advanced")};
    if (includeImages)
        names.append(QStringLiteral("image"));
    QVariantMap dictionary = NSManagedObject_CVLAudioPlayer::mutableDictionaryFromAttributes(*this, names);
    QVariantList bands;
    for (const auto &band : equalizerFilters())
        bands.append(NSManagedObject_CVLAudioPlayer::attributesAsMutableDictionary(*band));
    dictionary.insert(QStringLiteral("equalizerFilters"), bands);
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
        *this, {QStringLiteral("name"), QStringLiteral("details"), QStringLiteral("modifiable"), QStringLiteral("advanced")},
        map, NSManagedObject_CVLAudioPlayer::kUpdateOptionApplyAbsentKeys);
    const QVariant image = map.value(QStringLiteral("image"));
    (void)setImage(isText(image) ? QByteArray::fromHex(image.toString().toLatin1()) : QByteArray());

    const auto context = managedObjectContext();
    for (const auto &band : equalizerFilters()) {
        (void)removeEqualizerFiltersObject(band);
        if (context)
            context->deleteObject(band);
    }
    if (!context)
        return;
    for (const QVariant &entry : map.value(QStringLiteral("equalizerFilters")).toList()) {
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
    for (const QString &key : {QStringLiteral("name"), QStringLiteral("details"), QStringLiteral("modifiable"),
                               QStringLiteral("advanced")}) {
        if (!mine.contains(key))
            continue;
        const QVariant other = map.value(key);
        if (isText(mine.value(key)) ? !sameText(mine.value(key), other)
                                    : (pf::isNilOrNull(other) || mine.value(key).toDouble() != other.toDouble()))
            return false;
    }
    const QVariant entries = map.value(QStringLiteral("equalizerFilters"));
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

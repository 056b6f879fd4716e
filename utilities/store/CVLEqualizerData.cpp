/*
 * Keeps an equalizer's settings and its ordered bands, converts them to and from dictionaries, and
 * sums them up in one line of text. The band methods here pass the resulting list to
 * CVLEqualizerFilterData::renumber, and so does a fetch; a change made to the relationship by
 * another route gets no renumbering from this code. Loading a dictionary sets the attributes
 * first, then rebuilds the bands through the same add and remove methods.
 */
#include "CVLEqualizerData.h"

#include "CVLBundleStrings.h"
#include "CVLConfigData.h"
#include "CVLEqualizerBandList.h"
#include "CVLEqualizerFilterData.h"
#include "CVLEqualizerPreset.h"
#include "CVLMediaItemLocalData.h"
#include "CVLModelPractyxPreset.h"
#include "CVLStoredValues.h"
#include "Format.h"
#include "ManagedObjectContext.h"
#include "NSManagedObject_CVLAudioPlayerHelpers.h"

std::shared_ptr<CVLEqualizerData>
CVLEqualizerData::createInContext(const std::shared_ptr<pf::ManagedObjectContext> &context)
{
    if (!context)
        return nullptr;
    auto equalizer = std::dynamic_pointer_cast<CVLEqualizerData>(context->insertNewObjectForEntityForName(kEntityName));
    if (equalizer)
        equalizer->setBypass(true);
    return equalizer;
}

void CVLEqualizerData::awakeFromFetch()
{
    CVLManagedObject::awakeFromFetch();
    CVLEqualizerFilterData::renumber(equalizerFilters());
}

pf::Status CVLEqualizerData::moveEqualizerFitlersObjectsAtIndexes(const pf::IndexSet &indexes, qsizetype toIndex)
{
    const pf::Status moved = moveObjectsForKey(Keys::equalizerFilters, indexes, toIndex);
    // Renumbering runs whatever the status says, here and in the add, remove and insert methods;
    // the caller still gets the status of the change itself.
    CVLEqualizerFilterData::renumber(equalizerFilters());
    return moved;
}

#define CVL_STORED_CLASS CVLEqualizerData
// The key table marks equalizerFilters as Reader where the other relationships are Plain; the
// methods that change its list are written out below because they also renumber.
CVL_DEFINE_STORED_KEYS(CVLEqualizerData_ATTRIBUTES, CVLEqualizerData_RELATIONSHIPS)
#undef CVL_STORED_CLASS

pf::Status CVLEqualizerData::addEqualizerFiltersObject(const std::shared_ptr<CVLEqualizerFilterData> &value)
{
    const pf::Status changed = addObjectForKey(Keys::equalizerFilters, value);
    CVLEqualizerFilterData::renumber(equalizerFilters());
    return changed;
}

pf::Status CVLEqualizerData::removeEqualizerFiltersObject(const std::shared_ptr<CVLEqualizerFilterData> &value)
{
    const pf::Status changed = removeObjectForKey(Keys::equalizerFilters, value);
    CVLEqualizerFilterData::renumber(equalizerFilters());
    return changed;
}

pf::Status CVLEqualizerData::insertObjectInEqualizerFiltersAtIndex(const std::shared_ptr<CVLEqualizerFilterData> &value,
                                                                   qsizetype index)
{
    const pf::Status changed = insertObjectForKey(Keys::equalizerFilters, value, index);
    CVLEqualizerFilterData::renumber(equalizerFilters());
    return changed;
}

bool CVLEqualizerData::matchesEqualizerPreset(const CVLEqualizerPreset &preset) const
{
    // Compares the bands as they are now; the stored presetMatches value is neither read nor
    // updated.
    return preset.equalizerFiltersEqualToEqualizerFilters(equalizerFilters());
}

QVariantList CVLEqualizerData::equalizerFiltersAsPList() const
{
    return CVLEqualizerBandList::asPList(equalizerFilters());
}

void CVLEqualizerData::equalizerFiltersLoadFromPList(const QVariant &array)
{
    // The old bands are removed and deleted before new ones are made, so without a context the
    // equalizer ends up with none. Of twelve entries the first nine are loaded and the last three
    // dropped.
    CVLEqualizerBandList::loadFromPList(*this, array);
}

namespace {

const QStringList &equalizerKeys()
{
    // Reading and writing the dictionary share this list, so a key added here takes part in both.
    // The bands are left out because they need their own conversion.
    static const QStringList keys{CVLEqualizerData::Keys::bypass, CVLEqualizerData::Keys::presetBasis,
                                  CVLEqualizerData::Keys::presetMatches};
    return keys;
}

QString localized(const QString &key)
{
    return CVLBundleStrings::localizedString(key, QString(), QStringLiteral("Localizable"));
}

} // namespace

QVariantMap CVLEqualizerData::asMutableDictionary() const
{
    QVariantMap dictionary = NSManagedObject_CVLAudioPlayer::mutableDictionaryFromAttributes(*this, equalizerKeys());
    dictionary.insert(Keys::equalizerFilters, equalizerFiltersAsPList());
    return dictionary;
}

void CVLEqualizerData::updateFromDictionary(const QVariant &dictionary)
{
    // An empty map passes this check and so resets the attributes and removes the bands, whereas a
    // value of another type leaves everything as it was.
    if (dictionary.typeId() != QMetaType::QVariantMap)
        return;
    // Whether anything changed does not matter here.
    (void)NSManagedObject_CVLAudioPlayer::updateAttributes(
        *this, equalizerKeys(), dictionary, NSManagedObject_CVLAudioPlayer::kUpdateOptionApplyAbsentKeys);
    // equalizerFiltersLoadFromPList ignores anything but a list, so passing a missing value
    // straight on would keep the old bands; an empty list clears them.
    const QVariant bands = dictionary.toMap().value(Keys::equalizerFilters);
    // A missing or wrong list leaves the equalizer without bands.
    equalizerFiltersLoadFromPList(bands.typeId() == QMetaType::QVariantList ? bands : QVariant(QVariantList()));
}

QString CVLEqualizerData::settingsDetailsWithConfigData(const CVLConfigData *configData) const
{
    // An unset bypass converts to false, so such an equalizer is described as active.
    if (bypass().toBool())
        return localized(QStringLiteral("Bypassed"));
    QString text;
    const QString basis = presetBasis();
    // A basis that names no stored preset says nothing: the next refresh of the basis clears it.
    if (!basis.isEmpty() && configData)
        if (const auto preset = configData->equalizerFindPresetNamed(basis))
            text += pf::format("%@%@, ", preset->nameLocalized(),
                               presetMatches().toBool() ? QString() : QStringLiteral("*"));
    // With untranslated strings, three bands that have left a basis shown as "Rock" give "Rock*, 3
    // filters". Without configuration data the basis cannot be looked up, and the same equalizer
    // gives "3 filters".
    const qsizetype count = equalizerFilters().size();
    if (count == 1)
        text += localized(QStringLiteral("One filter"));
    else if (count > 1)
        text += pf::format(localized(QStringLiteral("%lu filters")), quint64(count));
    else if (text.isEmpty())
        text = localized(QStringLiteral("None"));
    return text;
}

/*
 * Ties one song's record to the rules kept in its category namespaces. Key-value access goes
 * through keyTable, which layers the categories' rules over the base table; the notification
 * methods then decide which keys announce themselves and which follow from others. The fetch and
 * deletion hooks run the base class first and the category after it. Loading this code also
 * installs the provider through which configurations write their songs as dictionaries.
 */
#include "CVLMediaItemLocalData.h"

#include "CVLAudioMark.h"
#include "CVLConfigData.h"
#include "CVLEntityKeyTable.h"
#include "CVLEqualizerData.h"
#include "CVLMediaItemLocalData_Dictionary.h"
#include "CVLMediaItemLocalData_Enhancements.h"
#include "CVLMediaItemLocalData_Files.h"
#include "CVLMediaItemLocalData_Import.h"
#include "CVLMediaItemLocalData_Loop.h"
#include "CVLMediaPlaylist.h"
#include "CVLModelEffectList.h"
#include "CVLModelPractyxPreset.h"
#include "CVLPlaybackParams.h"

using Keys = CVLMediaItemLocalData::Keys;
#include "CVLStoredValues.h"

namespace {
// The configuration export carries the songs' settings from the start.
const bool g_songDictionaryProviderInstalled =
    (CVLMediaItemLocalData_Dictionary::installSongDictionaryProvider(), true);
} // namespace

const pf::KeyTable &CVLMediaItemLocalData::keyTable() const
{
    // The four categories add their rules to the table in this order, on top of ManagedObject's
    // own table, which is passed in as the base.
    return CVLEntityKeyTable::ruledKeyTable<CVLMediaItemLocalData>(
        *this, ManagedObject::keyTable(), [](pf::KeyTable &t) {
            CVLMediaItemLocalData_Loop::addKeyRules(t);
            CVLMediaItemLocalData_Import::addKeyRules(t);
            CVLMediaItemLocalData_Files::addKeyRules(t);
            CVLMediaItemLocalData_Enhancements::addKeyRules(t);
        });
}

bool CVLMediaItemLocalData::automaticallyNotifiesObserversForKey(const QString &key) const
{
    // Keys with loop, import or enhancement rules get no automatic notice, so the code behind
    // those rules has to announce the change. The list is built once, on the first call, and
    // shared by all songs.
    static const QStringList manual = CVLMediaItemLocalData_Loop::keysWithRules() +
                                      CVLMediaItemLocalData_Import::keysWithRules() +
                                      CVLMediaItemLocalData_Enhancements::keysWithRules();
    if (manual.contains(key))
        return false;
    return CVLManagedObject::automaticallyNotifiesObserversForKey(key);
}

QStringList CVLMediaItemLocalData::keyPathsForValuesAffectingValueForKey(const QString &key) const
{
    // One observer on uiKVOs hears of a change to any of these eight values, so a new value shown
    // for a song has to be added here.
    if (key == QLatin1String("uiKVOs"))
        return {Keys::playbackDuration,
                QStringLiteral("audioMarkCount"),
                Keys::persistentID,
                Keys::title,
                Keys::artist,
                Keys::albumTitle,
                Keys::notes,
                Keys::importStatusNumber};
    return CVLManagedObject::keyPathsForValuesAffectingValueForKey(key);
}

void CVLMediaItemLocalData::awakeFromFetch()
{
    CVLManagedObject::awakeFromFetch();
    CVLMediaItemLocalData_Enhancements::awakeFromFetch(*this);
}

void CVLMediaItemLocalData::prepareForDeletion()
{
    CVLManagedObject::prepareForDeletion();
    CVLMediaItemLocalData_Enhancements::prepareForDeletion(*this);
}

QVariant CVLMediaItemLocalData::importStatus() const
{
    return QVariant(CVLMediaItemLocalData_Import::importStatus(*this));
}

QVariant CVLMediaItemLocalData::audioMarkCount() const
{
    // Goes by name through CVLStoredValues, while the primitive accessors of the class touch
    // m_audioMarkCount directly.
    return CVLStoredValues::number(*this, QStringLiteral("audioMarkCount"));
}

void CVLMediaItemLocalData::setAudioMarkCount(const QVariant &value)
{
    CVLStoredValues::setValue(*this, QStringLiteral("audioMarkCount"), value);
}

#define CVL_STORED_CLASS CVLMediaItemLocalData
CVL_DEFINE_STORED_KEYS(CVLMediaItemLocalData_ATTRIBUTES, CVLMediaItemLocalData_RELATIONSHIPS)
#undef CVL_STORED_CLASS

pf::Status CVLMediaItemLocalData::setConfigData(const std::shared_ptr<CVLConfigData> &value)
{
    // Through key-value coding: joining or leaving a configuration moves the
    // import state and the marks list along.
    return setValueForKey(Keys::configData, value ? QVariant::fromValue<pf::ObjectRef>(value) : QVariant());
}

pf::Status CVLMediaItemLocalData::addAudioMarkObject(const std::shared_ptr<CVLAudioMark> &value)
{
    return CVLMediaItemLocalData_Enhancements::addAudioMarkObject(*this, value);
}

pf::Status CVLMediaItemLocalData::removeAudioMarkObject(const std::shared_ptr<CVLAudioMark> &value)
{
    return CVLMediaItemLocalData_Enhancements::removeAudioMarkObject(*this, value);
}

/*
 * Turns the configuration's stored values into typed settings, texts and lists and back, filling
 * in a default where nothing is stored. Settings kept in tenths of a second pass through a
 * key-table rule that rounds them before they are stored. Equalizer presets travel as XML property
 * lists: a file is parsed into variants, merged by name into the stored presets, and the presets
 * can be written out in the same form. The export gathers songs, presets and playlists into one
 * dictionary, taking each song's part from a provider that must be installed beforehand. That
 * provider and the path of the predefined presets are shared by the whole process, each behind its
 * own lock.
 */
#include "CVLConfigData.h"

#include "CVLAudioMarkLabel.h"
#include "CVLEntityKeyTable.h"
#include "CVLEqualizerData.h"
#include "CVLEqualizerPreset.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaPlaylist.h"
#include "CVLPlaybackParams.h"
#include "CVLStoredValues.h"

#include "CVLBundleStrings.h"
#include "CVLPersistentIDManager.h"
#include "DispatchQueue.h"
#include "NSManagedObject_CVLAudioPlayerHelpers.h"
#include "UserDefaults.h"

#include <QFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

using Keys = CVLConfigData::Keys;

#define CVL_STORED_CLASS CVLConfigData
CVL_DEFINE_STORED_KEYS(CVLConfigData_ATTRIBUTES, CVLConfigData_RELATIONSHIPS)
#undef CVL_STORED_CLASS

// ---- rules ----

namespace {

const QString kPersistentID = QStringLiteral("persistentID");
const QString kSongDomain = QStringLiteral("CVLMediaItemLocalData");

// The settings kept to a tenth of a second.
const QStringList &roundedSecondsKeys()
{
    // Both the key table and the notification rule read this one list, so a key added here gets
    // the rounding and loses the automatic notification together.
    static const QStringList keys{Keys::delayedPlaybackTime,         Keys::jumpBackwardSeconds,
                                  Keys::jumpForwardSeconds,          Keys::loopDelaySeconds,
                                  Keys::displayAudioMarkDisplayTime, Keys::displayAudioMarkLeadInTime};
    return keys;
}

// Indexed by the stored sort order: order 3 is "Beats Per Minute". The eleven names cover 0 to 10,
// so kMaximumTunesSortOrder must not go past 10, and reordering the names would change what stored
// numbers mean.
constexpr const char *kSortOrderNames[] = {
    "Manual", "Title", "Date Added", "Beats Per Minute", "Date Played", "Number of Audiomarks",
    "Artist", "Album", "Note Text",  "Duration",         "Status",
};

// The English text is also the look-up key, so rewording it at a call also changes which
// translation is looked up.
QString text(const QString &english)
{
    return CVLBundleStrings::localizedString(english, english, QStringLiteral("Localizable"));
}

// Keeps "nothing stored" apart from a stored false: only nil or null gives the absent value.
bool boolOr(const QVariant &value, bool absent)
{
    return pf::isNilOrNull(value) ? absent : value.toBool();
}

// Only nil or null gives the absent value; a stored value that does not convert to a number reads
// as 0, as QVariant does.
qint64 integerOr(const QVariant &value, qint64 absent)
{
    return pf::isNilOrNull(value) ? absent : value.toLongLong();
}

// Guards the provider below, which can be replaced on one thread while another exports.
std::mutex g_songDictionaryLock;
// A function-local static is built on first use, so the provider can be set during start-up
// without depending on the order in which globals are constructed.
CVLConfigData::SongDictionaryProvider &songDictionaryProvider()
{
    static CVLConfigData::SongDictionaryProvider provider;
    return provider;
}

// Gives an invalid QVariant while no provider is installed; the export then leaves the song out.
QVariant songDictionary(const CVLMediaItemLocalData &song)
{
    CVLConfigData::SongDictionaryProvider provider;
    {
        // Only the copy is made under the lock. Calling the provider while holding it would block
        // other threads for the whole call, and would deadlock if the provider itself installed
        // another one, as std::mutex is not recursive.
        std::lock_guard lock(g_songDictionaryLock);
        provider = songDictionaryProvider();
    }
    return provider ? provider(song) : QVariant();
}

} // namespace

void CVLConfigData::setSongDictionaryProvider(SongDictionaryProvider provider)
{
    std::lock_guard lock(g_songDictionaryLock);
    songDictionaryProvider() = std::move(provider);
}

// Takes the plain key table and replaces the setters of the rounded settings, so that setting one
// of them by key also runs the rounding.
const pf::KeyTable &CVLConfigData::keyTable() const
{
    return CVLEntityKeyTable::ruledKeyTable<CVLConfigData>(*this, ManagedObject::keyTable(), [](pf::KeyTable &t) {
        for (const QString &key : roundedSecondsKeys()) {
            const pf::KeyTable::Entry *plain = t.find(key);
            // The plain getter is kept and only the setter changes; a key the plain table lacks
            // gets an empty getter. The lambda copies the key because the table still holds the
            // setter after the loop variable is gone.
            t.addEntry(key, plain ? plain->get : pf::KeyTable::Getter(),
                       [key](pf::Object &o, const QString &, const QVariant &v) -> pf::Status {
                           static_cast<CVLConfigData &>(o).setRoundedTimeValue(v, key, 0.1);
                           return {};
                       });
        }
    });
}

// The rounded settings are stored through storeAnnounced, which does the announcing; leaving
// automatic notification on as well would tell observers twice of one change.
bool CVLConfigData::automaticallyNotifiesObserversForKey(const QString &key) const
{
    if (roundedSecondsKeys().contains(key))
        return false;
    return CVLManagedObject::automaticallyNotifiesObserversForKey(key);
}

void CVLConfigData::setRoundedTimeValue(const QVariant &value, const QString &key, double step)
{
    // Nil is stored as 0, not as nil, so a setting cleared this way no longer falls back to the
    // default its typed getter gives for a missing value.
    const double v = pf::isNilOrNull(value) ? 0.0 : value.toDouble();
    CVLStoredValues::storeAnnounced(*this, key, std::round(v / step) * step);
}

// ---- typed accessors ----

#define CVL_CONFIG_BOOL(getter, setter, key, absent)                                                                   \
    bool CVLConfigData::getter() const                                                                                 \
    {                                                                                                                  \
        return boolOr(primitiveValueForKey(QStringLiteral(key)), absent);                                              \
    }                                                                                                                  \
    void CVLConfigData::setter(bool value)                                                                             \
    {                                                                                                                  \
        CVLStoredValues::setValue(*this, QStringLiteral(key), value);                                                  \
    }

// The last argument is what the getter returns while nothing is stored; only
// saveLastPlayedPosition starts out true. The key is spelled out because it does not follow from
// the accessor's name: globalLineGainPanAsBool reads "globalGainPan", and repeatPlaybackStartPoint
// reads "repeatPlaybackStartPointAsNumber". Changing one of these strings cuts the setting off
// from its stored value.
CVL_CONFIG_BOOL(displayAudioMarksDuringPlaybackAsBool, setDisplayAudioMarksDuringPlaybackAsBool,
                "displayAudioMarksDuringPlayback", false)
CVL_CONFIG_BOOL(stopAtEndOfSongAsBool, setStopAtEndOfSongAsBool, "stopAtEndOfSong", false)
CVL_CONFIG_BOOL(restartPlaylistWhenReachEndAsBool, setRestartPlaylistWhenReachEndAsBool, "restartPlaylistWhenReachEnd",
                false)
CVL_CONFIG_BOOL(saveLastPlayedPositionAsBool, setSaveLastPlayedPositionAsBool, "saveLastPlayedPosition", true)
CVL_CONFIG_BOOL(delayedPlaybackEnabledAsBool, setDelayedPlaybackEnabledAsBool, "delayedPlaybackEnabled", false)
CVL_CONFIG_BOOL(globalLineGainPanAsBool, setGlobalLineGainPanAsBool, "globalGainPan", false)
CVL_CONFIG_BOOL(globalLinePanModeAsBool, setGlobalLinePanModeAsBool, "globalLinePanMode", false)
CVL_CONFIG_BOOL(globalPlaybackGainPanAsBool, setGlobalPlaybackGainPanAsBool, "globalPlaybackGainPan", false)
CVL_CONFIG_BOOL(globalPlaybackPanModeAsBool, setGlobalPlaybackPanModeAsBool, "globalPlaybackPanMode", false)
CVL_CONFIG_BOOL(globalTempoPitchAsBool, setGlobalTempoPitchAsBool, "globalTempoPitch", false)
CVL_CONFIG_BOOL(globalPlaybackEQAsBool, setGlobalPlaybackEQAsBool, "globalPlaybackEQ", false)
CVL_CONFIG_BOOL(globalLineEQAsBool, setGlobalLineEQAsBool, "globalLineEQ", false)
CVL_CONFIG_BOOL(repeatPlaybackStartPoint, setRepeatPlaybackStartPoint, "repeatPlaybackStartPointAsNumber", false)
CVL_CONFIG_BOOL(tunesSortOrderAscendingAsBool, setTunesSortOrderAscendingAsBool, "tunesSortOrderAscending", false)

#undef CVL_CONFIG_BOOL

quint64 CVLConfigData::markSelectionModeAsEnum() const
{
    // The mode is a set of bits, of which the text below tests one; nothing stored reads as no
    // bits set.
    return quint64(integerOr(markSelectionMode(), 0));
}

void CVLConfigData::setMarkSelectionModeAsEnum(quint64 value)
{
    setMarkSelectionMode(value);
}

double CVLConfigData::delayedPlaybackTimeAsInterval() const
{
    const QVariant value = delayedPlaybackTime();
    // Five seconds apply only while nothing is stored; a stored 0 stays 0.
    return pf::isNilOrNull(value) ? 5.0 : value.toDouble();
}

void CVLConfigData::setDelayedPlaybackTimeAsInterval(double value)
{
    setDelayedPlaybackTime(value);
}

int CVLConfigData::playbackSelectedModalViewAsEnum() const
{
    // Keeps the low byte only, so the result lies between 0 and 255: a stored 258 reads as 2, and
    // -1 as 255.
    return int(integerOr(playbackSelectedModalView(), 0) & 0xFF);
}

void CVLConfigData::setPlaybackSelectedModalViewAsEnum(int value)
{
    setPlaybackSelectedModalView(value);
}

int CVLConfigData::tunesSortOrderAsEnum() const
{
    // The order is unsigned: a negative one is as far out of range as a large one.
    const qint64 order = integerOr(tunesSortOrder(), 0);
    // An order out of range reads as 1, "Title", while nothing stored reads as 0, "Manual". The
    // result can therefore always index the names.
    return order < 0 || order > kMaximumTunesSortOrder ? 1 : int(order);
}

void CVLConfigData::setTunesSortOrderAsEnum(int value)
{
    // An order out of range is dropped and the stored one stays, unlike in the getter, which
    // replaces it with 1.
    if (value < 0 || value > kMaximumTunesSortOrder)
        return;
    setTunesSortOrder(value);
}

int CVLConfigData::audioQualityAsEnum() const
{
    // Quality is stored as a text key rather than a number, so the enum's numbers can change
    // without touching stored data as long as the keys stay.
    return audioPlayerQualityForKey(audioQuality());
}

void CVLConfigData::setAudioQualityAsEnum(int value)
{
    setAudioQuality(keyForAudioPlayerQuality(value));
}

float CVLConfigData::mixerOutputGainAsFloat() const
{
    const QVariant value = mixerOutputGain();
    // Without a stored gain the factor is 1, which leaves the level as it is.
    return pf::isNilOrNull(value) ? 1.0f : value.toFloat();
}

void CVLConfigData::setMixerOutputGainAsFloat(float value)
{
    setMixerOutputGain(value);
}

quint64 CVLConfigData::allowSleepAsEnum() const
{
    return quint64(integerOr(allowSleepDuringPlayback(), 0));
}

void CVLConfigData::setAllowSleepAsEnum(quint64 value)
{
    setAllowSleepDuringPlayback(value);
}

// The mode is not stored itself but derived from two flags. Stop is tested first, so it wins if
// both flags are set.
int CVLConfigData::playbackMode() const
{
    if (stopAtEndOfSongAsBool())
        return CVLPlaybackModeStopAtEndOfSong;
    if (restartPlaylistWhenReachEndAsBool())
        return CVLPlaybackModeRestartPlaylist;
    return CVLPlaybackModeContinue;
}

// Writes both flags each time, so that a mode set here never leaves the other one's flag behind.
// Any mode other than stop or restart clears both, which reads back as continue. The two writes
// are separate, so an observer of the first still sees the old value of the second.
void CVLConfigData::setPlaybackMode(int mode)
{
    setStopAtEndOfSongAsBool(mode == CVLPlaybackModeStopAtEndOfSong);
    setRestartPlaylistWhenReachEndAsBool(mode == CVLPlaybackModeRestartPlaylist);
}

// ---- texts and images ----

QString CVLConfigData::localizedStringForMarkSelectionMode(quint64 mode)
{
    // Only this bit decides the text; other bits in the mode are ignored. The look-up key differs
    // from the shown text, which lets translators tell this "Play Next" from other uses of the
    // same words.
    if (mode & kMarkSelectionModePlayNextBit)
        return CVLBundleStrings::localizedString(QStringLiteral("Mark selection: Play Next"),
                                                 QStringLiteral("Play Next"), QStringLiteral("Localizable"));
    return CVLBundleStrings::localizedString(QStringLiteral("Mark selection: Go To"), QStringLiteral("Go To"),
                                             QStringLiteral("Localizable"));
}

QString CVLConfigData::localizedStringFromMediaFetchSort(int sortOrder)
{
    // This check guards the array access below; the fallback text is not translated.
    if (sortOrder < 0 || sortOrder > kMaximumTunesSortOrder)
        return QStringLiteral("Unknown Sort Order");
    return text(QString::fromLatin1(kSortOrderNames[sortOrder]));
}

// The position in the list equals the sort order, so a row picked from it can be used directly as
// the order.
QStringList CVLConfigData::localizedMediaFetchSortStrings()
{
    QStringList names;
    for (int order = 0; order <= kMaximumTunesSortOrder; ++order)
        names.append(localizedStringFromMediaFetchSort(order));
    return names;
}

// Types 1 and 2 share one name, and an unlisted type gives a null text. The names are returned in
// English, without a look-up.
QString CVLConfigData::tabBarNameForMediaItemViewType(int viewType)
{
    switch (viewType) {
    case 1:
    case 2:
        return QStringLiteral("Tunes");
    case 3:
        return QStringLiteral("Marks");
    case 4:
        return QStringLiteral("Songs");
    case 5:
        return QStringLiteral("Playlists");
    case 6:
        return QStringLiteral("Artists");
    case 7:
        return QStringLiteral("Albums");
    case 8:
        return QStringLiteral("Videos");
    default:
        return QString();
    }
}

// These are the stored keys, not texts to show: Pro is kept as "Better" and HQ as "Best". They
// must stay in step with audioPlayerQualityForKey, which reads them back.
QString CVLConfigData::keyForAudioPlayerQuality(int quality)
{
    switch (quality) {
    case CVLAudioPlayerQualityPro:
        return QStringLiteral("Better");
    case CVLAudioPlayerQualityHQ:
        return QStringLiteral("Best");
    default:
        return QStringLiteral("Unknown");
    }
}

QString CVLConfigData::localizedStringForAudioPlayerQuality(int quality)
{
    switch (quality) {
    case CVLAudioPlayerQualityPro:
        return text(QStringLiteral("Pro"));
    case CVLAudioPlayerQualityHQ:
        return text(QStringLiteral("HQ"));
    default:
        return QStringLiteral("Unknown");
    }
}

// Everything but an exact "Best" means Pro, including a null text and the "Unknown" that
// keyForAudioPlayerQuality gives for other numbers. Setting an unlisted quality therefore reads
// back as Pro.
int CVLConfigData::audioPlayerQualityForKey(const QString &key)
{
    return key == QLatin1String("Best") ? CVLAudioPlayerQualityHQ : CVLAudioPlayerQualityPro;
}

// The order matters, as imageForAudioQuality uses the quality as the position in this list.
QList<QImage> CVLConfigData::audioQualityStatusImages()
{
    return {QImage(QStringLiteral(":/images/label_status_pro.png")),
            QImage(QStringLiteral(":/images/label_status_hq.png"))};
}

// An empty list stands for the built-in images, so callers can load them once and pass them in
// again. A quality outside the list gets the first image.
QImage CVLConfigData::imageForAudioQuality(int quality, const QList<QImage> &images)
{
    const QList<QImage> list = images.isEmpty() ? audioQualityStatusImages() : images;
    if (list.isEmpty())
        return QImage();
    return quality >= 0 && quality < list.size() ? list[quality] : list.first();
}

// ---- lists ----

QStringList CVLConfigData::sortedAudioMarkLabelStringsArray() const
{
    // The presets keep the order of the relationship; nothing is sorted here, and labels that
    // occur twice are listed twice.
    QStringList labels;
    // A preset without a label has nothing to offer as a label.
    for (const auto &preset : audioMarkLabels())
        if (!preset->label().isEmpty())
            labels.append(preset->label());
    return labels;
}

// Looks at the direct children of the group only and returns the first match; null when the group
// itself is missing or has no such list.
std::shared_ptr<CVLMediaPlaylist> CVLConfigData::mediaPlaylistAllTunesOfType(int type) const
{
    if (const auto group = tunes())
        for (const auto &child : group->children())
            if (child->playlistTypeAsEnum() == type)
                return child;
    return nullptr;
}

std::shared_ptr<CVLMediaPlaylist> CVLConfigData::mediaPlaylistITunesOfType(int type) const
{
    if (const auto group = iTunesLists())
        for (const auto &child : group->children())
            if (child->playlistTypeAsEnum() == type)
                return child;
    return nullptr;
}

// The list edits here all go through the shared relationship helpers and hand back their status,
// so a caller can see whether the edit was refused.
pf::Status CVLConfigData::moveMediaItemsObjectsAtIndexes(const pf::IndexSet &indexes, qsizetype index)
{
    return CVLStoredValues::moveRelated(*this, Keys::mediaItems, indexes, index);
}

pf::Status CVLConfigData::addMediaItems(const QList<std::shared_ptr<CVLMediaItemLocalData>> &songs)
{
    return CVLStoredValues::addRelated(*this, Keys::mediaItems, songs);
}

pf::Status CVLConfigData::insertMediaItems(const QList<std::shared_ptr<CVLMediaItemLocalData>> &songs,
                                           const pf::IndexSet &indexes)
{
    return CVLStoredValues::insertRelated(*this, Keys::mediaItems, songs, indexes);
}

pf::Status CVLConfigData::removeMediaItems(const QList<std::shared_ptr<CVLMediaItemLocalData>> &songs)
{
    return CVLStoredValues::removeRelated(*this, Keys::mediaItems, songs);
}

pf::Status CVLConfigData::moveAudioMarkLabelsObjectsAtIndexes(const pf::IndexSet &indexes, qsizetype index)
{
    return CVLStoredValues::moveRelated(*this, Keys::audioMarkLabels, indexes, index);
}

// Rebuilds the registry of song IDs from the stored songs. The domain is emptied first, so IDs of
// songs that are gone do not stay taken. Songs of mildType 2 are registered before the others, and
// so claim their IDs first.
void CVLConfigData::createPidCacheForMediaItemLocalData()
{
    auto registry = CVLPersistentIDManager::sharedPersistentIDManager();
    registry->removeAllPersistentIDsInDomain(kSongDomain);
    QList<pf::ObjectRef> musicLibrary, others;
    for (const auto &song : mediaItems())
        (integerOr(song->primitiveValueForKey(CVLMediaItemLocalData::Keys::mildType), 0) == 2 ? musicLibrary : others)
            .append(song);
    // Passed to the registry to give a song another ID: it asks for a unique one in the domain and
    // stores it in the song. Objects that are not managed objects are skipped.
    const auto renumber = [registry](const pf::ObjectRef &object) {
        if (const auto song = std::dynamic_pointer_cast<pf::ManagedObject>(object))
            CVLStoredValues::setValue(
                *song, kPersistentID,
                registry->getUniquePersitentIDInDomain(kSongDomain, CVLPersistentIDManager::ownerOfObject(song.get())));
    };
    registry->addPersistentIDsFromObjects(musicLibrary, kPersistentID, kSongDomain, renumber);
    registry->addPersistentIDsFromObjects(others, kPersistentID, kSongDomain, renumber);
}

// ---- dictionary forms ----

QVariantMap CVLConfigData::asDictionary() const
{
    return {{Keys::equalizerPresets, equalizerUserDefinedPresetsAsPList()}};
}

// Loads the list as user presets, so predefined ones are not replaced. Anything but a map holding
// a list under the presets key is ignored without a message.
void CVLConfigData::updateEqualizerPresetsFromDictionary(const QVariant &dictionary)
{
    if (dictionary.typeId() != QMetaType::QVariantMap)
        return;
    const QVariant presets = dictionary.toMap().value(Keys::equalizerPresets);
    if (presets.typeId() == QMetaType::QVariantList)
        equalizerLoadPresetsFromPList(presets, true);
}

// Adds to the given dictionary and leaves its other keys alone. The sort keys and "trackData"
// appear only when there is something to say, while "configData" and the playlists are always
// written, the latter even as an empty list.
void CVLConfigData::addConfigExportToDictionary(QVariantMap &dictionary) const
{
    QVariantList trackData;
    QList<std::shared_ptr<CVLMediaItemLocalData>> songs;
    // With an all-tunes list, its own songs and their order are exported along with its sort
    // settings; without one, the configuration's songs are taken.
    if (const auto allTunes = mediaPlaylistAllTunesOfType(CVLMediaPlaylistTypeAllTunes)) {
        if (const QVariant order = allTunes->mediaSortOrder(); !pf::isNilOrNull(order))
            dictionary.insert(QStringLiteral("allTunesMediaSortOrder"), order);
        if (const QVariant ascending = allTunes->mediaSortAscending(); !pf::isNilOrNull(ascending))
            dictionary.insert(QStringLiteral("allTunesMediaSortAscending"), ascending);
        songs = allTunes->mediaItems();
    } else {
        songs = mediaItems();
    }
    for (const auto &song : songs) {
        // The provider may have nothing for a song; such songs are left out, so positions in
        // "trackData" need not match positions in the song list.
        const QVariant settings = songDictionary(*song);
        if (!pf::isNilOrNull(settings))
            trackData.append(settings);
    }
    if (!trackData.isEmpty())
        dictionary.insert(QStringLiteral("trackData"), trackData);
    dictionary.insert(QStringLiteral("configData"), asDictionary());
    QVariantList playlistDictionaries;
    if (const auto group = playlists())
        for (const auto &child : group->children())
            playlistDictionaries.append(child->asDictionaryRecursive(true));
    dictionary.insert(Keys::playlists, playlistDictionaries);
}

// ---- equalizer presets ----

QVariantList CVLConfigData::equalizerUserDefinedPresetsAsPList() const
{
    QVariantList list;
    for (const auto &preset : equalizerPresets())
        if (boolOr(preset->modifiable(), false))
            list.append(preset->asDictionaryNoImages());
    return list;
}

namespace {

std::mutex g_presetsPathLock;
QString &presetsPath()
{
    static QString path = QStringLiteral(":/EqualizerPresets.plist");
    return path;
}

// An XML property list: dict, array, string, integer, real, true, false, data, date.
QVariant readPlistValue(QXmlStreamReader &xml)
{
    // On entry the reader stands on a start element, and each branch must leave it on the matching
    // end element. The loops of dict and array rely on this to find the next sibling.
    const QString tag = xml.name().toString();
    if (tag == QLatin1String("dict")) {
        QVariantMap map;
        QString key;
        // Keys and values alternate as siblings, so the last key read belongs to the next element
        // that is not a key. When a key occurs twice, the later value wins.
        while (xml.readNextStartElement()) {
            if (xml.name() == QLatin1String("key"))
                key = xml.readElementText();
            else
                map.insert(key, readPlistValue(xml));
        }
        return map;
    }
    if (tag == QLatin1String("array")) {
        QVariantList list;
        while (xml.readNextStartElement())
            list.append(readPlistValue(xml));
        return list;
    }
    if (tag == QLatin1String("true") || tag == QLatin1String("false")) {
        // Moves past the end tag of an element without content; otherwise the enclosing loop would
        // take that end tag for its own and stop early.
        xml.skipCurrentElement();
        return tag == QLatin1String("true");
    }
    const QString text = xml.readElementText();
    if (tag == QLatin1String("integer"))
        return text.toLongLong();
    if (tag == QLatin1String("real"))
        return text.toDouble();
    // Base64 in a property list is broken over indented lines. simplified() turns each run of
    // white space into one space, and the spaces are then removed before decoding.
    if (tag == QLatin1String("data"))
        return QByteArray::fromBase64(text.simplified().remove(QLatin1Char(' ')).toLatin1());
    if (tag == QLatin1String("date"))
        return QDateTime::fromString(text, Qt::ISODate);
    // A string, and any tag not handled above, gives its text.
    return text;
}

// The type held by the QVariant picks the tag, so a number kept as text is written as a string. It
// calls itself for the members of maps and lists.
void writePlistValue(QXmlStreamWriter &xml, const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        xml.writeStartElement(QStringLiteral("dict"));
        const QVariantMap map = value.toMap();
        // A QVariantMap iterates in key order, so equal data gives equal text.
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            xml.writeTextElement(QStringLiteral("key"), it.key());
            writePlistValue(xml, it.value());
        }
        xml.writeEndElement();
        break;
    }
    case QMetaType::QVariantList:
        xml.writeStartElement(QStringLiteral("array"));
        for (const QVariant &element : value.toList())
            writePlistValue(xml, element);
        xml.writeEndElement();
        break;
    case QMetaType::Bool:
        xml.writeEmptyElement(value.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        // Seventeen significant digits are enough to read the same double back.
        xml.writeTextElement(QStringLiteral("real"), QString::number(value.toDouble(), 'g', 17));
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        xml.writeTextElement(QStringLiteral("integer"), value.toString());
        break;
    case QMetaType::QByteArray:
        xml.writeTextElement(QStringLiteral("data"), QString::fromLatin1(value.toByteArray().toBase64()));
        break;
    default:
        xml.writeTextElement(QStringLiteral("string"), value.toString());
        break;
    }
}

QVariant readPlist(QIODevice &device)
{
    QXmlStreamReader xml(&device);
    // The first start element is normally "plist", which lets the loop go round once more and step
    // into its first child. Any other name is taken as the value itself, so a document without the
    // outer tag works too. Only that first value is read.
    while (xml.readNextStartElement())
        if (xml.name() != QLatin1String("plist"))
            return xml.hasError() ? QVariant() : readPlistValue(xml);
    return {};
}

// A file that cannot be opened gives an invalid QVariant, just as a document without a value does.
QVariant readPlistFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return readPlist(file);
}

} // namespace

QVariant CVLConfigData::propertyListFromFile(const QString &path)
{
    return readPlistFile(path);
}

QString CVLConfigData::equalizerAllPresetsAsPropertyList() const
{
    QVariantList presets;
    for (const auto &preset : equalizerPresets()) {
        QVariantMap entry = preset->asMutableDictionaryIncludeImages(false);
        // Marks every entry as predefined, the user's own presets included, so the text can serve
        // as a list of predefined presets.
        entry.insert(CVLEqualizerPreset::Keys::modifiable, false);
        presets.append(entry);
    }
    QString text;
    QXmlStreamWriter xml(&text);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeDTD(QStringLiteral("<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">"));
    xml.writeStartElement(QStringLiteral("plist"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    // The presets sit under the same key that equalizerLoadPredefinedPresets looks up.
    writePlistValue(xml, QVariantMap{{Keys::equalizerPresets, presets}});
    xml.writeEndElement();
    xml.writeEndDocument();
    return text;
}

void CVLConfigData::equalizerDumpAllPresets() const
{
    // Built in memory: nothing is written to disk.
    const QByteArray text = equalizerAllPresetsAsPropertyList().toUtf8();
    // The length is passed along because fwrite does not look for a terminator; the flush lets the
    // text appear at once even when the output is buffered.
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fflush(stdout);
}

QString CVLConfigData::equalizerPredefinedPresetsPath()
{
    // Returns a copy made under the lock, so a later change of the path cannot touch what the
    // caller holds.
    std::lock_guard lock(g_presetsPathLock);
    return presetsPath();
}

void CVLConfigData::setEqualizerPredefinedPresetsPath(const QString &path)
{
    std::lock_guard lock(g_presetsPathLock);
    presetsPath() = path;
}

// The name must match exactly, case included, and the first preset with it wins. A missing, empty
// or non-text name finds nothing, so unnamed presets cannot be found this way.
std::shared_ptr<CVLEqualizerPreset> CVLConfigData::equalizerFindPresetNamed(const QVariant &name) const
{
    if (name.typeId() != QMetaType::QString || name.toString().isEmpty())
        return nullptr;
    for (const auto &preset : equalizerPresets())
        if (preset->name() == name.toString())
            return preset;
    return nullptr;
}

// Makes a preset from one property-list entry, puts it into the list and starts a save of the
// context. Null when the entry is not a map or the preset cannot be made.
std::shared_ptr<CVLEqualizerPreset> CVLConfigData::equalizerCreatePresetFromPList(const QVariant &dictionary,
                                                                                  qsizetype index, bool modifiable)
{
    if (dictionary.typeId() != QMetaType::QVariantMap)
        return nullptr;
    const QVariantMap map = dictionary.toMap();
    auto preset = CVLEqualizerPreset::createWithName(map.value(QStringLiteral("name")).toString(), modifiable,
                                                     managedObjectContext());
    if (!preset)
        return nullptr;
    preset->updateFromDictionary(map);
    // The entry's own flag goes before the argument: the argument is set again after the update
    // only when the entry does not carry the key.
    if (!map.contains(QStringLiteral("modifiable")))
        preset->setModifiable(modifiable);
    // A preset just made in this context: the list takes it.
    (void)insertObjectInEqualizerPresetsAtIndex(preset, std::clamp<qsizetype>(index, 0, equalizerPresets().size()));
    NSManagedObject_CVLAudioPlayer::cvlSaveContextAsync(*this);
    return preset;
}

// Merges a list of presets into the stored ones by name. Returns true when changes are left for
// the caller to save. Example for a predefined list A, B, C against stored predefined B, A, D,
// with A and B unchanged and the merged flag set: A moves to the front, B then already stands at
// 1, C is created at 2, and D is removed as no longer listed.
bool CVLConfigData::equalizerLoadPresetsFromPList(const QVariant &presets, bool userDefined)
{
    const auto defaults = pf::UserDefaults::standardUserDefaults();
    // Read once at the start, so one value holds for the whole call. Until a first merge has set
    // the flag, even a preset equal to its entry is replaced.
    const bool merged = defaults->boolForKey(kEqualizerPresetsMergedDefaultsKey);
    if (presets.typeId() != QMetaType::QVariantList)
        return false;
    const QVariantList list = presets.toList();
    bool result = false;
    // The position the next accepted entry should take. Skipped entries do not advance it, so they
    // leave no gap.
    qsizetype j = 0;
    for (const QVariant &entry : list) {
        if (entry.typeId() != QMetaType::QVariantMap)
            continue;
        auto existing = equalizerFindPresetNamed(entry.toMap().value(QStringLiteral("name")));
        // A user list never replaces a predefined preset.
        if (existing && userDefined && !boolOr(existing->modifiable(), false))
            continue;
        // An unchanged preset keeps its object, and with it whatever refers to it; only its place
        // may need correcting.
        if (existing && merged && existing->isEqualToPList(entry)) {
            if (!userDefined && equalizerPresets().indexOf(existing) != j) {
                // A member of the list, moved within it: nothing to refuse.
                (void)moveEqualizerPresetsObjectsAtIndexes(pf::IndexSet(equalizerPresets().indexOf(existing)), j);
                result = true;
                if (boolOr(existing->modifiable(), false))
                    existing->setModifiable(false);
            }
            ++j;
            continue;
        }
        // A changed preset is not updated in place: the old object leaves the list and is deleted
        // before the new one is made, so there are not two with the same name.
        if (existing) {
            (void)removeEqualizerPresetsObject(existing); // one of its own
            CVLEqualizerPreset::deletePreset(existing);
        }
        // User presets go to the end of the list, predefined ones to the place they have in the
        // file.
        equalizerCreatePresetFromPList(entry, userDefined ? equalizerPresets().size() : j, !userDefined ? false : true);
        result = false; // the creation saves
        ++j;
    }
    // Only a predefined list says which presets should exist, so a user list removes none. The
    // check for an empty list keeps it from deleting all predefined presets.
    if (!userDefined && !list.isEmpty()) {
        // Collected first and removed afterwards, so the list is not changed while it is being
        // walked.
        QList<std::shared_ptr<CVLEqualizerPreset>> stale;
        for (const auto &preset : equalizerPresets()) {
            // The user's own presets are not in the predefined list and must survive its loading.
            if (boolOr(preset->modifiable(), false))
                continue;
            bool listed = false;
            for (const QVariant &entry : list) {
                const QVariant name = entry.toMap().value(QStringLiteral("name"));
                // An entry that is not a map or has no text as its name matches every preset, so a
                // list containing one removes nothing.
                if (entry.typeId() != QMetaType::QVariantMap || name.typeId() != QMetaType::QString ||
                    name.toString() == preset->name()) {
                    listed = true;
                    break;
                }
            }
            if (!listed)
                stale.append(preset);
        }
        for (const auto &preset : stale) {
            (void)removeEqualizerPresetsObject(preset); // one of its own
            CVLEqualizerPreset::deletePreset(preset);
        }
        if (!stale.isEmpty())
            result = true;
    }
    // The flag is set on the main queue later, so this call and others that start before it runs
    // still see the old value.
    pf::DispatchQueue::main()->async([defaults] { defaults->setBool(true, kEqualizerPresetsMergedDefaultsKey); });
    return result;
}

// A file that is missing or holds no map ends up as an empty map here, so the presets are nil and
// the stored ones stay as they are.
bool CVLConfigData::equalizerLoadPredefinedPresets()
{
    const QVariant resource = readPlistFile(equalizerPredefinedPresetsPath());
    const QVariant presets = resource.toMap().value(QStringLiteral("equalizerPresets"));
    if (pf::isNilOrNull(presets))
        return false;
    return equalizerLoadPresetsFromPList(presets, false);
}

pf::Status CVLConfigData::moveEqualizerPresetsObjectsAtIndexes(const pf::IndexSet &indexes, qsizetype index)
{
    return CVLStoredValues::moveRelated(*this, Keys::equalizerPresets, indexes, index);
}

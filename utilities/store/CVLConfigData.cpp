#include "CVLConfigData.h"

#include "CVLAudioMarkLabel.h"
#include "CVLEqualizerData.h"
#include "CVLEqualizerPreset.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaPlaylist.h"
#include "CVLPlaybackParams.h"
#include "CVLStoredValues.h"
#include "CVLEntityKeyTable.h"

#include "CVLBundleStrings.h"
#include "CVLPersistentIDManager.h"
#include "DispatchQueue.h"
#include "NSManagedObject_CVLAudioPlayerHelpers.h"
#include "UserDefaults.h"

#include <QFile>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <mutex>

QString CVLConfigData::audioQuality() const
{
    return CVLStoredValues::string(*this, QStringLiteral("audioQuality"));
}

pf::Status CVLConfigData::setAudioQuality(const QString &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("audioQuality"), CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::delayedPlaybackEnabled() const
{
    return CVLStoredValues::number(*this, QStringLiteral("delayedPlaybackEnabled"));
}

pf::Status CVLConfigData::setDelayedPlaybackEnabled(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("delayedPlaybackEnabled"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::delayedPlaybackTime() const
{
    return CVLStoredValues::number(*this, QStringLiteral("delayedPlaybackTime"));
}

pf::Status CVLConfigData::setDelayedPlaybackTime(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("delayedPlaybackTime"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::displayAudioMarksDuringPlayback() const
{
    return CVLStoredValues::number(*this, QStringLiteral("displayAudioMarksDuringPlayback"));
}

pf::Status CVLConfigData::setDisplayAudioMarksDuringPlayback(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("displayAudioMarksDuringPlayback"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::displayAudioMarkDisplayTime() const
{
    return CVLStoredValues::number(*this, QStringLiteral("displayAudioMarkDisplayTime"));
}

pf::Status CVLConfigData::setDisplayAudioMarkDisplayTime(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("displayAudioMarkDisplayTime"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::displayAudioMarkLeadInTime() const
{
    return CVLStoredValues::number(*this, QStringLiteral("displayAudioMarkLeadInTime"));
}

pf::Status CVLConfigData::setDisplayAudioMarkLeadInTime(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("displayAudioMarkLeadInTime"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::fadeInEnabled() const
{
    return CVLStoredValues::number(*this, QStringLiteral("fadeInEnabled"));
}

pf::Status CVLConfigData::setFadeInEnabled(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("fadeInEnabled"), CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::fadeInTime() const
{
    return CVLStoredValues::number(*this, QStringLiteral("fadeInTime"));
}

pf::Status CVLConfigData::setFadeInTime(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("fadeInTime"), CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::fadeOutEnabled() const
{
    return CVLStoredValues::number(*this, QStringLiteral("fadeOutEnabled"));
}

pf::Status CVLConfigData::setFadeOutEnabled(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("fadeOutEnabled"), CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::fadeOutTime() const
{
    return CVLStoredValues::number(*this, QStringLiteral("fadeOutTime"));
}

pf::Status CVLConfigData::setFadeOutTime(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("fadeOutTime"), CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::globalTempoPitch() const
{
    return CVLStoredValues::number(*this, QStringLiteral("globalTempoPitch"));
}

pf::Status CVLConfigData::setGlobalTempoPitch(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("globalTempoPitch"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::globalPlaybackGainPan() const
{
    return CVLStoredValues::number(*this, QStringLiteral("globalPlaybackGainPan"));
}

pf::Status CVLConfigData::setGlobalPlaybackGainPan(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("globalPlaybackGainPan"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::globalPlaybackPanMode() const
{
    return CVLStoredValues::number(*this, QStringLiteral("globalPlaybackPanMode"));
}

pf::Status CVLConfigData::setGlobalPlaybackPanMode(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("globalPlaybackPanMode"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::globalGainPan() const
{
    return CVLStoredValues::number(*this, QStringLiteral("globalGainPan"));
}

pf::Status CVLConfigData::setGlobalGainPan(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("globalGainPan"), CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::globalLinePanMode() const
{
    return CVLStoredValues::number(*this, QStringLiteral("globalLinePanMode"));
}

pf::Status CVLConfigData::setGlobalLinePanMode(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("globalLinePanMode"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::globalPlaybackEQ() const
{
    return CVLStoredValues::number(*this, QStringLiteral("globalPlaybackEQ"));
}

pf::Status CVLConfigData::setGlobalPlaybackEQ(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("globalPlaybackEQ"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::globalLineEQ() const
{
    return CVLStoredValues::number(*this, QStringLiteral("globalLineEQ"));
}

pf::Status CVLConfigData::setGlobalLineEQ(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("globalLineEQ"), CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::jumpBackwardSeconds() const
{
    return CVLStoredValues::number(*this, QStringLiteral("jumpBackwardSeconds"));
}

pf::Status CVLConfigData::setJumpBackwardSeconds(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("jumpBackwardSeconds"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::jumpForwardSeconds() const
{
    return CVLStoredValues::number(*this, QStringLiteral("jumpForwardSeconds"));
}

pf::Status CVLConfigData::setJumpForwardSeconds(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("jumpForwardSeconds"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::loopDelaySeconds() const
{
    return CVLStoredValues::number(*this, QStringLiteral("loopDelaySeconds"));
}

pf::Status CVLConfigData::setLoopDelaySeconds(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("loopDelaySeconds"),
                                     CVLStoredValues::boxed(value));
}

QString CVLConfigData::lyricColorScheme() const
{
    return CVLStoredValues::string(*this, QStringLiteral("lyricColorScheme"));
}

pf::Status CVLConfigData::setLyricColorScheme(const QString &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("lyricColorScheme"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::lyricFontSize() const
{
    return CVLStoredValues::number(*this, QStringLiteral("lyricFontSize"));
}

pf::Status CVLConfigData::setLyricFontSize(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("lyricFontSize"), CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::markSelectionMode() const
{
    return CVLStoredValues::number(*this, QStringLiteral("markSelectionMode"));
}

pf::Status CVLConfigData::setMarkSelectionMode(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("markSelectionMode"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::marksMediaViewPersistentID() const
{
    return CVLStoredValues::number(*this, QStringLiteral("marksMediaViewPersistentID"));
}

pf::Status CVLConfigData::setMarksMediaViewPersistentID(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("marksMediaViewPersistentID"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::megabytesOfDataToCache() const
{
    return CVLStoredValues::number(*this, QStringLiteral("megabytesOfDataToCache"));
}

pf::Status CVLConfigData::setMegabytesOfDataToCache(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("megabytesOfDataToCache"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::mixerOutputGain() const
{
    return CVLStoredValues::number(*this, QStringLiteral("mixerOutputGain"));
}

pf::Status CVLConfigData::setMixerOutputGain(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("mixerOutputGain"), CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::nextTrackAfterStopAtEndOfSong() const
{
    return CVLStoredValues::number(*this, QStringLiteral("nextTrackAfterStopAtEndOfSong"));
}

pf::Status CVLConfigData::setNextTrackAfterStopAtEndOfSong(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("nextTrackAfterStopAtEndOfSong"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::playbackSelectedModalView() const
{
    return CVLStoredValues::number(*this, QStringLiteral("playbackSelectedModalView"));
}

pf::Status CVLConfigData::setPlaybackSelectedModalView(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("playbackSelectedModalView"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::repeatPlaybackStartPointAsNumber() const
{
    return CVLStoredValues::number(*this, QStringLiteral("repeatPlaybackStartPointAsNumber"));
}

pf::Status CVLConfigData::setRepeatPlaybackStartPointAsNumber(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("repeatPlaybackStartPointAsNumber"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::restartPlaylistWhenReachEnd() const
{
    return CVLStoredValues::number(*this, QStringLiteral("restartPlaylistWhenReachEnd"));
}

pf::Status CVLConfigData::setRestartPlaylistWhenReachEnd(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("restartPlaylistWhenReachEnd"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::saveLastPlayedPosition() const
{
    return CVLStoredValues::number(*this, QStringLiteral("saveLastPlayedPosition"));
}

pf::Status CVLConfigData::setSaveLastPlayedPosition(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("saveLastPlayedPosition"),
                                     CVLStoredValues::boxed(value));
}

QString CVLConfigData::sharingFileName() const
{
    return CVLStoredValues::string(*this, QStringLiteral("sharingFileName"));
}

pf::Status CVLConfigData::setSharingFileName(const QString &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("sharingFileName"), CVLStoredValues::boxed(value));
}

QString CVLConfigData::skinName() const
{
    return CVLStoredValues::string(*this, QStringLiteral("skinName"));
}

pf::Status CVLConfigData::setSkinName(const QString &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("skinName"), CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::stopAtEndOfSong() const
{
    return CVLStoredValues::number(*this, QStringLiteral("stopAtEndOfSong"));
}

pf::Status CVLConfigData::setStopAtEndOfSong(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("stopAtEndOfSong"), CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::tunesSortOrder() const
{
    return CVLStoredValues::number(*this, QStringLiteral("tunesSortOrder"));
}

pf::Status CVLConfigData::setTunesSortOrder(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("tunesSortOrder"), CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::tunesSortOrderAscending() const
{
    return CVLStoredValues::number(*this, QStringLiteral("tunesSortOrderAscending"));
}

pf::Status CVLConfigData::setTunesSortOrderAscending(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("tunesSortOrderAscending"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::allowSleepDuringPlayback() const
{
    return CVLStoredValues::number(*this, QStringLiteral("allowSleepDuringPlayback"));
}

pf::Status CVLConfigData::setAllowSleepDuringPlayback(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("allowSleepDuringPlayback"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::updatedDefaultsModelVersion5() const
{
    return CVLStoredValues::number(*this, QStringLiteral("updatedDefaultsModelVersion5"));
}

pf::Status CVLConfigData::setUpdatedDefaultsModelVersion5(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("updatedDefaultsModelVersion5"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::updatedDefaultsModelVersion6() const
{
    return CVLStoredValues::number(*this, QStringLiteral("updatedDefaultsModelVersion6"));
}

pf::Status CVLConfigData::setUpdatedDefaultsModelVersion6(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("updatedDefaultsModelVersion6"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::updatedDefaultsModelVersion8() const
{
    return CVLStoredValues::number(*this, QStringLiteral("updatedDefaultsModelVersion8"));
}

pf::Status CVLConfigData::setUpdatedDefaultsModelVersion8(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("updatedDefaultsModelVersion8"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::updatedDefaultsModelVersion9() const
{
    return CVLStoredValues::number(*this, QStringLiteral("updatedDefaultsModelVersion9"));
}

pf::Status CVLConfigData::setUpdatedDefaultsModelVersion9(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("updatedDefaultsModelVersion9"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::updatedDefaultsModelVersion10() const
{
    return CVLStoredValues::number(*this, QStringLiteral("updatedDefaultsModelVersion10"));
}

pf::Status CVLConfigData::setUpdatedDefaultsModelVersion10(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("updatedDefaultsModelVersion10"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::updatedDefaultsModelVersion11() const
{
    return CVLStoredValues::number(*this, QStringLiteral("updatedDefaultsModelVersion11"));
}

pf::Status CVLConfigData::setUpdatedDefaultsModelVersion11(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("updatedDefaultsModelVersion11"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::updatedDefaultsModelVersion12() const
{
    return CVLStoredValues::number(*this, QStringLiteral("updatedDefaultsModelVersion12"));
}

pf::Status CVLConfigData::setUpdatedDefaultsModelVersion12(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("updatedDefaultsModelVersion12"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::didAddNewMarkLabelPresets() const
{
    return CVLStoredValues::number(*this, QStringLiteral("didAddNewMarkLabelPresets"));
}

pf::Status CVLConfigData::setDidAddNewMarkLabelPresets(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("didAddNewMarkLabelPresets"),
                                     CVLStoredValues::boxed(value));
}

QList<std::shared_ptr<CVLMediaItemLocalData>> CVLConfigData::mediaItems() const
{
    return CVLStoredValues::relatedList<CVLMediaItemLocalData>(*this, QStringLiteral("mediaItems"));
}

pf::Status CVLConfigData::addMediaItemsObject(const std::shared_ptr<CVLMediaItemLocalData> &value)
{
    return addObjectForKey(QStringLiteral("mediaItems"), value);
}

pf::Status CVLConfigData::removeMediaItemsObject(const std::shared_ptr<CVLMediaItemLocalData> &value)
{
    return removeObjectForKey(QStringLiteral("mediaItems"), value);
}

pf::Status CVLConfigData::insertObjectInMediaItemsAtIndex(const std::shared_ptr<CVLMediaItemLocalData> &value,
                                                          qsizetype index)
{
    return insertObjectForKey(QStringLiteral("mediaItems"), value, index);
}

QList<std::shared_ptr<CVLAudioMarkLabel>> CVLConfigData::audioMarkLabels() const
{
    return CVLStoredValues::relatedList<CVLAudioMarkLabel>(*this, QStringLiteral("audioMarkLabels"));
}

pf::Status CVLConfigData::addAudioMarkLabelsObject(const std::shared_ptr<CVLAudioMarkLabel> &value)
{
    return addObjectForKey(QStringLiteral("audioMarkLabels"), value);
}

pf::Status CVLConfigData::removeAudioMarkLabelsObject(const std::shared_ptr<CVLAudioMarkLabel> &value)
{
    return removeObjectForKey(QStringLiteral("audioMarkLabels"), value);
}

pf::Status
CVLConfigData::insertObjectInAudioMarkLabelsAtIndex(const std::shared_ptr<CVLAudioMarkLabel> &value,
                                                    qsizetype index)
{
    return insertObjectForKey(QStringLiteral("audioMarkLabels"), value, index);
}

QList<std::shared_ptr<CVLEqualizerPreset>> CVLConfigData::equalizerPresets() const
{
    return CVLStoredValues::relatedList<CVLEqualizerPreset>(*this, QStringLiteral("equalizerPresets"));
}

pf::Status CVLConfigData::addEqualizerPresetsObject(const std::shared_ptr<CVLEqualizerPreset> &value)
{
    return addObjectForKey(QStringLiteral("equalizerPresets"), value);
}

pf::Status CVLConfigData::removeEqualizerPresetsObject(const std::shared_ptr<CVLEqualizerPreset> &value)
{
    return removeObjectForKey(QStringLiteral("equalizerPresets"), value);
}

pf::Status
CVLConfigData::insertObjectInEqualizerPresetsAtIndex(const std::shared_ptr<CVLEqualizerPreset> &value,
                                                     qsizetype index)
{
    return insertObjectForKey(QStringLiteral("equalizerPresets"), value, index);
}

std::shared_ptr<CVLPlaybackParams> CVLConfigData::defaultPlaybackParams() const
{
    return CVLStoredValues::related<CVLPlaybackParams>(*this, QStringLiteral("defaultPlaybackParams"));
}

pf::Status CVLConfigData::setDefaultPlaybackParams(const std::shared_ptr<CVLPlaybackParams> &value)
{
    return setObjectForKey(QStringLiteral("defaultPlaybackParams"), value);
}

std::shared_ptr<CVLPlaybackParams> CVLConfigData::globalPlaybackParams() const
{
    return CVLStoredValues::related<CVLPlaybackParams>(*this, QStringLiteral("globalPlaybackParams"));
}

pf::Status CVLConfigData::setGlobalPlaybackParams(const std::shared_ptr<CVLPlaybackParams> &value)
{
    return setObjectForKey(QStringLiteral("globalPlaybackParams"), value);
}

std::shared_ptr<CVLEqualizerData> CVLConfigData::globalPlaybackEQData() const
{
    return CVLStoredValues::related<CVLEqualizerData>(*this, QStringLiteral("globalPlaybackEQData"));
}

pf::Status CVLConfigData::setGlobalPlaybackEQData(const std::shared_ptr<CVLEqualizerData> &value)
{
    return setObjectForKey(QStringLiteral("globalPlaybackEQData"), value);
}

std::shared_ptr<CVLEqualizerData> CVLConfigData::globalLineEQData() const
{
    return CVLStoredValues::related<CVLEqualizerData>(*this, QStringLiteral("globalLineEQData"));
}

pf::Status CVLConfigData::setGlobalLineEQData(const std::shared_ptr<CVLEqualizerData> &value)
{
    return setObjectForKey(QStringLiteral("globalLineEQData"), value);
}

std::shared_ptr<CVLMediaPlaylist> CVLConfigData::tunes() const
{
    return CVLStoredValues::related<CVLMediaPlaylist>(*this, QStringLiteral("tunes"));
}

pf::Status CVLConfigData::setTunes(const std::shared_ptr<CVLMediaPlaylist> &value)
{
    return setObjectForKey(QStringLiteral("tunes"), value);
}

std::shared_ptr<CVLMediaPlaylist> CVLConfigData::playlists() const
{
    return CVLStoredValues::related<CVLMediaPlaylist>(*this, QStringLiteral("playlists"));
}

pf::Status CVLConfigData::setPlaylists(const std::shared_ptr<CVLMediaPlaylist> &value)
{
    return setObjectForKey(QStringLiteral("playlists"), value);
}

std::shared_ptr<CVLMediaPlaylist> CVLConfigData::iTunesLists() const
{
    return CVLStoredValues::related<CVLMediaPlaylist>(*this, QStringLiteral("iTunesLists"));
}

pf::Status CVLConfigData::setITunesLists(const std::shared_ptr<CVLMediaPlaylist> &value)
{
    return setObjectForKey(QStringLiteral("iTunesLists"), value);
}

// ---- rules ----

namespace {

const QString kAudioQuality = QStringLiteral("audioQuality");
const QString kMediaItems = QStringLiteral("mediaItems");
const QString kAudioMarkLabels = QStringLiteral("audioMarkLabels");
const QString kEqualizerPresets = QStringLiteral("equalizerPresets");
const QString kPersistentID = QStringLiteral("persistentID");
const QString kSongDomain = QStringLiteral("CVLMediaItemLocalData");

// The settings kept to a tenth of a second.
const QStringList &roundedSecondsKeys()
{
    static const QStringList keys{QStringLiteral("delayedPlaybackTime"),       QStringLiteral("jumpBackwardSeconds"),
                                  QStringLiteral("jumpForwardSeconds"),        QStringLiteral("loopDelaySeconds"),
                                  QStringLiteral("displayAudioMarkDisplayTime"),
                                  QStringLiteral("displayAudioMarkLeadInTime")};
    return keys;
}

constexpr const char *kSortOrderNames[] = {
    "Manual", "Title", "Date Added", "Beats Per Minute", "Date Played", "Number of Audiomarks",
    "Artist", "Album", "Note Text", "Duration", "Status",
};

QString text(const QString &english)
{
    return CVLBundleStrings::localizedString(english, english, QStringLiteral("Localizable"));
}

bool boolOr(const QVariant &value, bool absent)
{
    return pf::isNilOrNull(value) ? absent : value.toBool();
}

qint64 integerOr(const QVariant &value, qint64 absent)
{
    return pf::isNilOrNull(value) ? absent : value.toLongLong();
}

std::mutex g_songDictionaryLock;
CVLConfigData::SongDictionaryProvider &songDictionaryProvider()
{
    static CVLConfigData::SongDictionaryProvider provider;
    return provider;
}

QVariant songDictionary(const CVLMediaItemLocalData &song)
{
    CVLConfigData::SongDictionaryProvider provider;
    {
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

const pf::KeyTable &CVLConfigData::keyTable() const
{
    return CVLEntityKeyTable::ruledKeyTable<CVLConfigData>(*this, ManagedObject::keyTable(), [](pf::KeyTable &t) {
        for (const QString &key : roundedSecondsKeys()) {
            const pf::KeyTable::Entry *plain = t.find(key);
            t.addEntry(key, plain ? plain->get : pf::KeyTable::Getter(),
                       [key](pf::Object &o, const QString &, const QVariant &v) -> pf::Status {
                           static_cast<CVLConfigData &>(o).setRoundedTimeValue(v, key, 0.1);
                           return {};
                       });
        }
    });
}

bool CVLConfigData::automaticallyNotifiesObserversForKey(const QString &key) const
{
    if (roundedSecondsKeys().contains(key))
        return false;
    return CVLManagedObject::automaticallyNotifiesObserversForKey(key);
}

void CVLConfigData::setRoundedTimeValue(const QVariant &value, const QString &key, double step)
{
    const double v = pf::isNilOrNull(value) ? 0.0 : value.toDouble();
    CVLStoredValues::storeAnnounced(*this, key, std::round(v / step) * step);
}

// ---- typed accessors ----

#define CVL_CONFIG_BOOL(getter, setter, key, absent)                                                            \
    bool CVLConfigData::getter() const                                                                          \
    {                                                                                                           \
        return boolOr(primitiveValueForKey(QStringLiteral(key)), absent);                                      \
    }                                                                                                           \
    void CVLConfigData::setter(bool value)                                                                      \
    {                                                                                                           \
        (void)setValueForKey(QStringLiteral(key), value);                                                      \
    }

CVL_CONFIG_BOOL(displayAudioMarksDuringPlaybackAsBool, setDisplayAudioMarksDuringPlaybackAsBool,
                "displayAudioMarksDuringPlayback", false)
CVL_CONFIG_BOOL(stopAtEndOfSongAsBool, setStopAtEndOfSongAsBool, "stopAtEndOfSong", false)
CVL_CONFIG_BOOL(restartPlaylistWhenReachEndAsBool, setRestartPlaylistWhenReachEndAsBool,
                "restartPlaylistWhenReachEnd", false)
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
    return quint64(integerOr(markSelectionMode(), 0));
}

void CVLConfigData::setMarkSelectionModeAsEnum(quint64 value)
{
    (void)setMarkSelectionMode(value);
}

double CVLConfigData::delayedPlaybackTimeAsInterval() const
{
    const QVariant value = delayedPlaybackTime();
    return pf::isNilOrNull(value) ? 5.0 : value.toDouble();
}

void CVLConfigData::setDelayedPlaybackTimeAsInterval(double value)
{
    (void)setDelayedPlaybackTime(value);
}

int CVLConfigData::playbackSelectedModalViewAsEnum() const
{
    return int(integerOr(playbackSelectedModalView(), 0) & 0xFF);
}

void CVLConfigData::setPlaybackSelectedModalViewAsEnum(int value)
{
    (void)setPlaybackSelectedModalView(value);
}

int CVLConfigData::tunesSortOrderAsEnum() const
{
    // The order is unsigned: a negative one is as far out of range as a large one.
    const qint64 order = integerOr(tunesSortOrder(), 0);
    return order < 0 || order > kMaximumTunesSortOrder ? 1 : int(order);
}

void CVLConfigData::setTunesSortOrderAsEnum(int value)
{
    if (value < 0 || value > kMaximumTunesSortOrder)
        return;
    (void)setTunesSortOrder(value);
}

int CVLConfigData::audioQualityAsEnum() const
{
    return audioPlayerQualityForKey(audioQuality());
}

void CVLConfigData::setAudioQualityAsEnum(int value)
{
    (void)setAudioQuality(keyForAudioPlayerQuality(value));
}

float CVLConfigData::mixerOutputGainAsFloat() const
{
    const QVariant value = mixerOutputGain();
    return pf::isNilOrNull(value) ? 1.0f : value.toFloat();
}

void CVLConfigData::setMixerOutputGainAsFloat(float value)
{
    (void)setMixerOutputGain(value);
}

quint64 CVLConfigData::allowSleepAsEnum() const
{
    return quint64(integerOr(allowSleepDuringPlayback(), 0));
}

void CVLConfigData::setAllowSleepAsEnum(quint64 value)
{
    (void)setAllowSleepDuringPlayback(value);
}

int CVLConfigData::playbackMode() const
{
    if (stopAtEndOfSongAsBool())
        return CVLPlaybackModeStopAtEndOfSong;
    if (restartPlaylistWhenReachEndAsBool())
        return CVLPlaybackModeRestartPlaylist;
    return CVLPlaybackModeContinue;
}

void CVLConfigData::setPlaybackMode(int mode)
{
    setStopAtEndOfSongAsBool(mode == CVLPlaybackModeStopAtEndOfSong);
    setRestartPlaylistWhenReachEndAsBool(mode == CVLPlaybackModeRestartPlaylist);
}

// ---- texts and images ----

QString CVLConfigData::localizedStringForMarkSelectionMode(quint64 mode)
{
    if (mode & kMarkSelectionModePlayNextBit)
        return CVLBundleStrings::localizedString(QStringLiteral("Mark selection: Play Next"),
                                                 QStringLiteral("Play Next"), QStringLiteral("Localizable"));
    return CVLBundleStrings::localizedString(QStringLiteral("Mark selection: Go To"), QStringLiteral("Go To"),
                                             QStringLiteral("Localizable"));
}

QString CVLConfigData::localizedStringFromMediaFetchSort(int sortOrder)
{
    if (sortOrder < 0 || sortOrder > kMaximumTunesSortOrder)
        return QStringLiteral("Unknown Sort Order");
    return text(QString::fromLatin1(kSortOrderNames[sortOrder]));
}

QStringList CVLConfigData::localizedMediaFetchSortStrings()
{
    QStringList names;
    for (int order = 0; order <= kMaximumTunesSortOrder; ++order)
        names.append(localizedStringFromMediaFetchSort(order));
    return names;
}

QString CVLConfigData::tabBarNameForMediaItemViewType(int viewType)
{
    switch (viewType) {
    case 1:
    case 2: return QStringLiteral("Tunes");
    case 3: return QStringLiteral("Marks");
    case 4: return QStringLiteral("Songs");
    case 5: return QStringLiteral("Playlists");
    case 6: return QStringLiteral("Artists");
    case 7: return QStringLiteral("Albums");
    case 8: return QStringLiteral("Videos");
    default: return QString();
    }
}

QString CVLConfigData::keyForAudioPlayerQuality(int quality)
{
    switch (quality) {
    case CVLAudioPlayerQualityPro: return QStringLiteral("Better");
    case CVLAudioPlayerQualityHQ: return QStringLiteral("Best");
    default: return QStringLiteral("Unknown");
    }
}

QString CVLConfigData::localizedStringForAudioPlayerQuality(int quality)
{
    switch (quality) {
    case CVLAudioPlayerQualityPro: return text(QStringLiteral("Pro"));
    case CVLAudioPlayerQualityHQ: return text(QStringLiteral("HQ"));
    default: return QStringLiteral("Unknown");
    }
}

int CVLConfigData::audioPlayerQualityForKey(const QString &key)
{
    return key == QLatin1String("Best") ? CVLAudioPlayerQualityHQ : CVLAudioPlayerQualityPro;
}

QList<QImage> CVLConfigData::audioQualityStatusImages()
{
    return {QImage(QStringLiteral(":/images/label_status_pro.png")),
            QImage(QStringLiteral(":/images/label_status_hq.png"))};
}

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
    QStringList labels;
    // A preset without a label has nothing to offer as a label.
    for (const auto &preset : audioMarkLabels())
        if (!preset->label().isEmpty())
            labels.append(preset->label());
    return labels;
}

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

pf::Status CVLConfigData::moveMediaItemsObjectsAtIndexes(const pf::IndexSet &indexes, qsizetype index)
{
    return CVLStoredValues::moveRelated(*this, kMediaItems, indexes, index);
}

pf::Status CVLConfigData::addMediaItems(const QList<std::shared_ptr<CVLMediaItemLocalData>> &songs)
{
    return CVLStoredValues::addRelated(*this, kMediaItems, songs);
}

pf::Status CVLConfigData::insertMediaItems(const QList<std::shared_ptr<CVLMediaItemLocalData>> &songs,
                                           const pf::IndexSet &indexes)
{
    return CVLStoredValues::insertRelated(*this, kMediaItems, songs, indexes);
}

pf::Status CVLConfigData::removeMediaItems(const QList<std::shared_ptr<CVLMediaItemLocalData>> &songs)
{
    return CVLStoredValues::removeRelated(*this, kMediaItems, songs);
}

pf::Status CVLConfigData::moveAudioMarkLabelsObjectsAtIndexes(const pf::IndexSet &indexes, qsizetype index)
{
    return CVLStoredValues::moveRelated(*this, kAudioMarkLabels, indexes, index);
}

void CVLConfigData::createPidCacheForMediaItemLocalData()
{
    auto registry = CVLPersistentIDManager::sharedPersistentIDManager();
    registry->removeAllPersistentIDsInDomain(kSongDomain);
    QList<pf::ObjectRef> musicLibrary, others;
    for (const auto &song : mediaItems())
        (integerOr(song->primitiveValueForKey(QStringLiteral("mildType")), 0) == 2 ? musicLibrary : others)
            .append(song);
    const auto renumber = [registry](const pf::ObjectRef &object) {
        if (const auto song = std::dynamic_pointer_cast<pf::ManagedObject>(object))
            (void)song->setValueForKey(kPersistentID, registry->getUniquePersitentIDInDomain(
                                                          kSongDomain, CVLPersistentIDManager::ownerOfObject(song.get())));
    };
    registry->addPersistentIDsFromObjects(musicLibrary, kPersistentID, kSongDomain, renumber);
    registry->addPersistentIDsFromObjects(others, kPersistentID, kSongDomain, renumber);
}

// ---- dictionary forms ----

QVariantMap CVLConfigData::asDictionary() const
{
    return {{kEqualizerPresets, equalizerUserDefinedPresetsAsPList()}};
}

void CVLConfigData::updateEqualizerPresetsFromDictionary(const QVariant &dictionary)
{
    if (dictionary.typeId() != QMetaType::QVariantMap)
        return;
    const QVariant presets = dictionary.toMap().value(kEqualizerPresets);
    if (presets.typeId() == QMetaType::QVariantList)
        equalizerLoadPresetsFromPList(presets, true);
}

void CVLConfigData::addConfigExportToDictionary(QVariantMap &dictionary) const
{
    QVariantList trackData;
    QList<std::shared_ptr<CVLMediaItemLocalData>> songs;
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
    dictionary.insert(QStringLiteral("playlists"), playlistDictionaries);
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
    const QString tag = xml.name().toString();
    if (tag == QLatin1String("dict")) {
        QVariantMap map;
        QString key;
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
        xml.skipCurrentElement();
        return tag == QLatin1String("true");
    }
    const QString text = xml.readElementText();
    if (tag == QLatin1String("integer"))
        return text.toLongLong();
    if (tag == QLatin1String("real"))
        return text.toDouble();
    if (tag == QLatin1String("data"))
        return QByteArray::fromBase64(text.simplified().remove(QLatin1Char(' ')).toLatin1());
    if (tag == QLatin1String("date"))
        return QDateTime::fromString(text, Qt::ISODate);
    return text;
}

QVariant readPlistFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QXmlStreamReader xml(&file);
    while (xml.readNextStartElement())
        if (xml.name() != QLatin1String("plist"))
            return xml.hasError() ? QVariant() : readPlistValue(xml);
    return {};
}

} // namespace

QString CVLConfigData::equalizerPredefinedPresetsPath()
{
    std::lock_guard lock(g_presetsPathLock);
    return presetsPath();
}

void CVLConfigData::setEqualizerPredefinedPresetsPath(const QString &path)
{
    std::lock_guard lock(g_presetsPathLock);
    presetsPath() = path;
}

std::shared_ptr<CVLEqualizerPreset> CVLConfigData::equalizerFindPresetNamed(const QVariant &name) const
{
    if (name.typeId() != QMetaType::QString || name.toString().isEmpty())
        return nullptr;
    for (const auto &preset : equalizerPresets())
        if (preset->name() == name.toString())
            return preset;
    return nullptr;
}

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
    if (!map.contains(QStringLiteral("modifiable")))
        (void)preset->setModifiable(modifiable);
    (void)insertObjectInEqualizerPresetsAtIndex(preset, std::clamp<qsizetype>(index, 0, equalizerPresets().size()));
    NSManagedObject_CVLAudioPlayer::cvlSaveContextAsync(*this);
    return preset;
}

bool CVLConfigData::equalizerLoadPresetsFromPList(const QVariant &presets, bool userDefined)
{
    const auto defaults = pf::UserDefaults::standardUserDefaults();
    const bool merged = defaults->boolForKey(kEqualizerPresetsMergedDefaultsKey);
    if (presets.typeId() != QMetaType::QVariantList)
        return false;
    const QVariantList list = presets.toList();
    bool result = false;
    qsizetype j = 0;
    for (const QVariant &entry : list) {
        if (entry.typeId() != QMetaType::QVariantMap)
            continue;
        auto existing = equalizerFindPresetNamed(entry.toMap().value(QStringLiteral("name")));
        // A user list never replaces a predefined preset.
        if (existing && userDefined && !boolOr(existing->modifiable(), false))
            continue;
        if (existing && merged && existing->isEqualToPList(entry)) {
            if (!userDefined && equalizerPresets().indexOf(existing) != j) {
                (void)moveEqualizerPresetsObjectsAtIndexes(pf::IndexSet(equalizerPresets().indexOf(existing)), j);
                result = true;
                if (boolOr(existing->modifiable(), false))
                    (void)existing->setModifiable(false);
            }
            ++j;
            continue;
        }
        if (existing) {
            (void)removeEqualizerPresetsObject(existing);
            CVLEqualizerPreset::deletePreset(existing);
        }
        equalizerCreatePresetFromPList(entry, userDefined ? equalizerPresets().size() : j, !userDefined ? false : true);
        result = false; // the creation saves
        ++j;
    }
    if (!userDefined && !list.isEmpty()) {
        QList<std::shared_ptr<CVLEqualizerPreset>> stale;
        for (const auto &preset : equalizerPresets()) {
            if (boolOr(preset->modifiable(), false))
                continue;
            bool listed = false;
            for (const QVariant &entry : list) {
                const QVariant name = entry.toMap().value(QStringLiteral("name"));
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
            (void)removeEqualizerPresetsObject(preset);
            CVLEqualizerPreset::deletePreset(preset);
        }
        if (!stale.isEmpty())
            result = true;
    }
    pf::DispatchQueue::main()->async([defaults] { defaults->setBool(true, kEqualizerPresetsMergedDefaultsKey); });
    return result;
}

bool CVLConfigData::equalizerLoadPredefinedPresets()
{
    const QVariant resource = readPlistFile(equalizerPredefinedPresetsPath());
    const QVariant presets = resource.toMap().value(kEqualizerPresets);
    if (pf::isNilOrNull(presets))
        return false;
    return equalizerLoadPresetsFromPList(presets, false);
}

pf::Status CVLConfigData::moveEqualizerPresetsObjectsAtIndexes(const pf::IndexSet &indexes, qsizetype index)
{
    return CVLStoredValues::moveRelated(*this, kEqualizerPresets, indexes, index);
}

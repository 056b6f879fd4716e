/*
 * Keeps the settings of an audio export, brings the player and the displayed texts in line with
 * them, and delivers the finished file. The setters for format, bit rate and loop hand their value
 * to the player, then setupExportForCurrentSettings() discards the previous export, sets range and
 * bypass, and builds the summary from the processes the player reports. Playback values come
 * through AudioExportPlaybackSource. Progress arrives as a notification and is applied on the main
 * queue by updateExportStatus(). At the end urlForMetaDataReadyExportFile() tags the player's
 * working file and copies it to the chosen path.
 */
#include "AudioExportController.h"

#include "AtomicFile.h"
#include "AudioFileTags.h"
#include "AudioPlaybackController.h"
#include "CVLBundleStrings.h"
#include "CVLConfigData.h"
#include "CVLEqualizerData.h"
#include "CVLFileManager.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Files.h"
#include "CVLNotificationManager.h"
#include "CVLPlaybackParams.h"
#include "CVLStringFormatters.h"
#include "CVLTimeIntervalFormatter.h"
#include "CVLTimeStretchAudioPlayer.h"
#include "DispatchQueue.h"
#include "EqualizerController.h"
#include "Log.h"
#include "NSManagedObject_CVLAudioPlayerHelpers.h"
#include "NotificationCenter.h"
#include "PRPAlertView.h"
#include "UserDefaults.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace {

QString localized(const QString &key, const QString &value = {})
{
    // The test is for null, not for empty: without a value the key doubles as the English text,
    // while an explicitly empty default is passed on as it is.
    return CVLBundleStrings::localizedString(key, value.isNull() ? key : value, QStringLiteral("Localizable"));
}

// Missing values count as equal.
bool sameText(const QString &a, const QString &b)
{
    return (a.isEmpty() && b.isEmpty()) || a == b;
}

// The states in which updateExportStatus() shows a running percentage instead of a fixed text.
bool isWorking(int status)
{
    return status == CVLExportStatusRendering || status == CVLExportStatusConverting ||
           status == CVLExportStatusCopying;
}

// How far the playback range may miss the ends of the song and still count as all of it. With a
// duration of 200, a range of 0.00005 to 199.99995 is the whole track; one that starts at 0.01 is
// not.
constexpr double kRangeTolerance = 0.0001;

// Reads the playback values from a controller that it holds weakly, so an export does not keep the
// controller alive. Once the controller is gone the getters answer neutral values: no player, no
// song, no loop, tempo and pitch 0, gain 1.
class ControllerSource final : public AudioExportPlaybackSource {
public:
    explicit ControllerSource(const std::shared_ptr<AudioPlaybackController> &c) : m_controller(c) {}
    std::shared_ptr<CVLTimeStretchAudioPlayer> audioPlayer() const override { return get(&C::audioPlayer, {}); }
    std::shared_ptr<CVLMediaItemLocalData> currentItemLocalData() const override
    {
        return get(&C::currentItemLocalData, {});
    }
    bool loopEnabled() const override { return get(&C::loopEnabled, false); }
    double loopPositionA() const override { return get(&C::loopPositionA, 0.0); }
    double loopPositionB() const override { return get(&C::loopPositionB, 0.0); }
    double playbackStartTime() const override { return get(&C::playbackStartTime, 0.0); }
    double playbackEndTime() const override { return get(&C::playbackEndTime, 0.0); }
    double mediaItemDuration() const override { return get(&C::mediaItemDuration, 0.0); }
    CVLAudioQuality audioPlayerQuality() const override { return get(&C::audioPlayerQuality, CVLAudioQuality::Better); }
    float tempoChange() const override { return get(&C::tempoChange, 0.0f); }
    float pitchSemiTones() const override { return get(&C::pitchSemiTones, 0.0f); }
    float mixerAudioFileInputGain() const override { return get(&C::mixerAudioFileInputGain, 1.0f); }
    float mixerAudioFileInputPan() const override { return get(&C::mixerAudioFileInputPan, 0.0f); }
    int mediaPanMode() const override { return get(&C::mediaPanMode, 0); }
    std::shared_ptr<EqualizerController> mediaEqController() const override { return get(&C::mediaEqController, {}); }
    void pauseNoFade() override
    {
        if (const auto c = m_controller.lock())
            c->pauseNoFade();
    }

private:
    using C = AudioPlaybackController;
    // The locked pointer keeps the controller alive for the length of the call. R is deduced from
    // the getter and from the fallback, so a literal must have the getter's exact type: 0.0f for a
    // float, 0.0 for a double.
    template <class R> R get(R (C::*getter)() const, R fallback) const
    {
        const auto c = m_controller.lock();
        return c ? ((*c).*getter)() : fallback;
    }
    std::weak_ptr<AudioPlaybackController> m_controller;
};

} // namespace

std::shared_ptr<AudioExportPlaybackSource>
AudioExportPlaybackSource::forController(const std::shared_ptr<AudioPlaybackController> &c)
{
    return std::make_shared<ControllerSource>(c);
}

// ---- keys ----

const pf::KeyTable &AudioExportController::classKeyTable()
{
    using A = AudioExportController;
    // Built once, on the first call, on top of the base class's table. The key texts are the names
    // by which observers and bindings find the getters, so they must agree with the keys announced
    // below.
    static const pf::KeyTable table =
        pf::KeyTable::extending(pf::Object::classKeyTable())
            .add(QStringLiteral("exportFileFormat"), &A::exportFileFormat)
            .add(QStringLiteral("exportBitRate"), &A::exportBitRate)
            .add(QStringLiteral("exportLoop"), &A::exportLoop)
            .add(QStringLiteral("exportOriginalFile"), &A::exportOriginalFile)
            .add(QStringLiteral("exportAudioViaType"), &A::exportAudioViaType)
            .add(QStringLiteral("exportStatus"), &A::exportStatus)
            .add(QStringLiteral("percentDone"), &A::percentDone)
            .add(QStringLiteral("percentDoneText"), &A::percentDoneText)
            .add(QStringLiteral("fileNameToExport"), &A::fileNameToExport)
            .add(QStringLiteral("defaultFileName"), &A::defaultFileName)
            .add(QStringLiteral("fileNameIsDefault"), &A::fileNameIsDefault)
            .add(QStringLiteral("exportFileFormatSupportsBitRate"), &A::exportFileFormatSupportsBitRate)
            .add(QStringLiteral("exportSettingsString"), &A::exportSettingsString)
            .add(QStringLiteral("exportLoopString"), &A::exportLoopString)
            .add(QStringLiteral("exportWholeTrackString"), &A::exportWholeTrackString)
            .add(QStringLiteral("exportHelpString"), &A::exportHelpString);
    return table;
}

bool AudioExportController::automaticallyNotifiesObserversForKey(const QString &key) const
{
    // These keys are announced by hand through announce(). Automatic notification on top of that
    // would tell observers twice about one change. Other keys follow the base class.
    static const QStringList own = {
        QStringLiteral("exportFileFormat"), QStringLiteral("exportBitRate"),   QStringLiteral("exportAudioViaType"),
        QStringLiteral("exportLoop"),       QStringLiteral("exportStatus"),    QStringLiteral("exportOriginalFile"),
        QStringLiteral("fileNameToExport"), QStringLiteral("defaultFileName"),
    };
    return !own.contains(key) && pf::Object::automaticallyNotifiesObserversForKey(key);
}

template <class T> void AudioExportController::announce(QStringView key, T &field, const T &value)
{
    // An equal value is no change, so observers hear nothing.
    if (field == value)
        return;
    // The field must change between the two calls: observers can then read the old value before
    // and the new one after.
    willChangeValueForKey(key);
    field = value;
    didChangeValueForKey(key);
}

// ---- creation ----

AudioExportController::AudioExportController() = default;

std::shared_ptr<AudioExportController> AudioExportController::create(std::shared_ptr<AudioExportPlaybackSource> source)
{
    // Set up here and not in the constructor, because the weak pointer needed by the observer
    // exists only once a shared pointer owns the object.
    auto c = std::make_shared<AudioExportController>();
    c->m_source =
        source ? std::move(source)
               : AudioExportPlaybackSource::forController(AudioPlaybackController::sharedAudioPlaybackController());
    // Must be there before doSetExportLoop() below, which formats the loop positions with it.
    c->m_timeFormatter = CVLTimeIntervalFormatter::marksAndPlayback();
    // The controller owns the notification manager, which owns the blocks. A strong pointer in
    // them would close a circle and the controller would never be destroyed.
    std::weak_ptr<AudioExportController> weak = c;
    // Shared by the two blocks: registering fills it, deregistering uses it to find the observer
    // again.
    auto token = std::make_shared<pf::ObjectRef>();
    c->m_notificationManager = std::make_shared<CVLNotificationManager>(
        [weak, token](pf::NotificationCenter &center, pf::Object *) {
            *token = center.addObserverForName(kCVLTimeStretchAudioPlayerExportStatusNotification, nullptr, {},
                                               [weak](const pf::Notification &n) {
                                                   if (const auto self = weak.lock())
                                                       self->handleExportStatusNotification(n);
                                               });
        },
        [token](pf::NotificationCenter &center, pf::Object *) {
            if (*token)
                center.removeObserver(token->get());
            // Emptied so that a second deregistration finds nothing to remove.
            token->reset();
        });
    c->m_notificationManager->registerNotifications(c.get());

    const auto defaults = pf::UserDefaults::standardUserDefaults();
    // The doSet functions apply a value without writing it back to the defaults and without
    // rebuilding the export. A text that is not in the list, or none at all, gives index 0.
    c->doSetExportBitRate(exportBitRateFromString(defaults->stringForKey(kBitRateDefaultsKey)));
    c->doSetExportFileFormat(exportFileFormatFromString(defaults->stringForKey(kFileFormatDefaultsKey)));
    c->doSetExportLoop(c->m_source->loopEnabled());
    // Comes after the loop flag, which goes into the generated name.
    c->setupFileNames();
    c->announce(u"exportAudioViaType", c->m_exportAudioViaType, int(ViaFile));
    c->setupExportHelpString();
    // Until here setupExportForCurrentSettings() returns at once. Now that settings, names and
    // help text are in place, one call sets up the export.
    c->m_setUp = true;
    c->setupExportForCurrentSettings();
    // Takes over the player's present status instead of waiting for its next notification.
    if (const auto player = c->player())
        c->updateExportStatus(player->exportStatus(), player->exportPercentageDone());
    return c;
}

AudioExportController::~AudioExportController()
{
    // The manager is missing if the object was made without create(). The player() check in
    // cleanupExport() covers a missing source in the same way.
    if (m_notificationManager)
        m_notificationManager->deregisterNotifications(this);
    cleanupExport();
}

// Asked anew on each call and not kept, so a replaced player is picked up. The result can be null,
// and callers have to check it.
std::shared_ptr<CVLTimeStretchAudioPlayer> AudioExportController::player() const
{
    return m_source ? m_source->audioPlayer() : nullptr;
}

// ---- vocabularies ----

QStringList AudioExportController::exportFileFormatStrings()
{
    // The position in the list is the format number. The MIME types in doSetExportFileFormat()
    // follow the same order, and 0 is the format with a bit rate. The defaults keep these texts,
    // so a reworded one would no longer be found and would load as 0.
    return {QStringLiteral("M4A/AAC"), QStringLiteral("AIFF"), QStringLiteral("WAV")};
}

QStringList AudioExportController::exportFileBitrateStrings()
{
    // The position is the bit rate index, and these bare numbers are what the defaults keep.
    // exportFileBitrateKbpsStrings() must list the same rates in the same order.
    return {QStringLiteral("128"), QStringLiteral("192"), QStringLiteral("256"), QStringLiteral("320")};
}

QStringList AudioExportController::exportFileBitrateKbpsStrings()
{
    return {QStringLiteral("128 kbps"), QStringLiteral("192 kbps"), QStringLiteral("256 kbps"),
            QStringLiteral("320 kbps")};
}

QStringList AudioExportController::exportAudioViaTypeStrings()
{
    // The position is the type number, used in both directions by the two conversions below.
    return {QStringLiteral("EMail"), QStringLiteral("OpenIn"), QStringLiteral("Copy"), QStringLiteral("Practyx"),
            QStringLiteral("File")};
}

QString AudioExportController::stringForExportFileFormat(quint64 format)
{
    const QStringList names = exportFileFormatStrings();
    // Compared as unsigned 64-bit before the cast to int, so a huge number cannot wrap into the
    // range. Format 7 gives the first name.
    return names.value(format < quint64(names.size()) ? int(format) : 0);
}

quint64 AudioExportController::exportFileFormatFromString(const QString &text)
{
    // indexOf() answers -1 for an unknown text, which the maximum turns into 0: "WAV" gives 2,
    // "wav" gives 0.
    return quint64(std::max<qsizetype>(0, exportFileFormatStrings().indexOf(text)));
}

QString AudioExportController::stringForExportBitRate(quint64 index)
{
    const QStringList names = exportFileBitrateStrings();
    return names.value(index < quint64(names.size()) ? int(index) : 0);
}

quint64 AudioExportController::exportBitRateFromString(const QString &text)
{
    // Expects the bare number: "256" gives 2, but "256 kbps" is not in this list and gives 0.
    return quint64(std::max<qsizetype>(0, exportFileBitrateStrings().indexOf(text)));
}

QString AudioExportController::stringForExportAudioViaType(int type)
{
    // A type outside the list falls back to File, the last entry, and not to the first as with
    // formats and bit rates.
    return exportAudioViaTypeStrings().value(type >= 0 && type < ViaFile ? type : ViaFile);
}

int AudioExportController::exportAudioViaTypeFromString(const QString &text)
{
    const qsizetype index = exportAudioViaTypeStrings().indexOf(text);
    // An unknown text means File. A plain cast of -1 would give a number that stands for no type.
    return index < 0 ? ViaFile : int(index);
}

QString AudioExportController::localizedStringForExportAudioViaType(int type)
{
    switch (type >= 0 && type < ViaFile ? type : ViaFile) {
    case ViaEMail:
        return localized(QStringLiteral("Email"));
    case ViaOpenIn:
        return localized(QStringLiteral("Open-In"));
    case ViaCopy:
        return localized(QStringLiteral("Copy"));
    case ViaPractyx:
        return localized(QStringLiteral("Practyx"));
    default:
        return QStringLiteral("File");
    }
}

// ---- settings ----

void AudioExportController::setExportFileFormat(quint64 format)
{
    // Normalised before the comparison, so an out-of-range number while format 0 is set counts as
    // no change.
    if (format >= 3)
        format = 0;
    if (format == m_exportFileFormat)
        return;
    // The player must have the new format before the export is set up, because that step asks it
    // which processes apply.
    doSetExportFileFormat(format);
    setupExportForCurrentSettings();
    // Saved as text, so the saved choice does not hang on the position in the list.
    pf::UserDefaults::standardUserDefaults()->setObject(stringForExportFileFormat(format), kFileFormatDefaultsKey);
}

void AudioExportController::doSetExportFileFormat(quint64 format)
{
    announce(u"exportFileFormat", m_exportFileFormat, format);
    if (const auto p = player())
        p->setExportFileFormat(format);
    // In the order of exportFileFormatStrings(); the format number is the index.
    static const QStringList types = {QStringLiteral("audio/mp4"), QStringLiteral("audio/x-aiff"),
                                      QStringLiteral("audio/x-wav")};
    // There are three types, so a larger number must not reach the index below.
    if (format >= 3)
        return;
    changeValue(u"exportFileFormatTypes", m_exportFileFormatTypes, QStringList{types[int(format)]});
    // Only format 0 takes a bit rate. A change from 1 to 2 leaves the flag false, and observers of
    // it are not told.
    if (m_exportFileFormatSupportsBitRate != (format == 0)) {
        willChangeValueForKey(u"exportFileFormatSupportsBitRate");
        m_exportFileFormatSupportsBitRate = format == 0;
        didChangeValueForKey(u"exportFileFormatSupportsBitRate");
    }
}

void AudioExportController::setExportBitRate(quint64 index)
{
    // There are four bit rates, 0 to 3. A larger index is taken as 0 before it is compared or
    // saved.
    if (index >= 4)
        index = 0;
    if (index == m_exportBitRate)
        return;
    doSetExportBitRate(index);
    pf::UserDefaults::standardUserDefaults()->setObject(stringForExportBitRate(index), kBitRateDefaultsKey);
    setupExportForCurrentSettings();
}

void AudioExportController::doSetExportBitRate(quint64 index)
{
    announce(u"exportBitRate", m_exportBitRate, index);
    // Also called by create() with the saved value, which is why saving is left to
    // setExportBitRate().
    if (const auto p = player())
        p->setExportBitRate(index);
}

void AudioExportController::setExportLoop(bool loop)
{
    if (loop == m_exportLoop)
        return;
    doSetExportLoop(loop);
    // The loop flag is part of the generated name, so the names are made again after it has
    // changed. Unlike format and bit rate, the flag is not saved in the defaults.
    setupFileNames();
    setupExportForCurrentSettings();
}

void AudioExportController::doSetExportLoop(bool loop)
{
    announce(u"exportLoop", m_exportLoop, loop);
    if (const auto p = player())
        p->setExportLoop(loop);
    // The catalogue key differs from the English text here, so both are given. The two places are
    // filled in order with positions A and B as they stand at this moment.
    const QString format = localized(QStringLiteral("Loop from A to B positions"), QStringLiteral("Loop %@ to %@"));
    changeValue(
        u"exportLoopString", m_exportLoopString,
        CVLBundleStrings::formatWithTexts(format, {m_timeFormatter->stringForTimeInterval(m_source->loopPositionA()),
                                                   m_timeFormatter->stringForTimeInterval(m_source->loopPositionB())}));
}

void AudioExportController::setExportOriginalFile(bool original)
{
    if (original == m_exportOriginalFile)
        return;
    announce(u"exportOriginalFile", m_exportOriginalFile, original);
    // Original and processed exports have separate remembered names, so the flag must be set
    // before the names are looked up. The help text depends on the same flag.
    setupFileNames();
    setupExportForCurrentSettings();
    setupExportHelpString();
}

void AudioExportController::setExportAudioViaType(int type)
{
    if (type == m_exportAudioViaType)
        return;
    announce(u"exportAudioViaType", m_exportAudioViaType, type);
    setupExportHelpString();
}

// ---- names ----

void AudioExportController::setupFileNames()
{
    // A name remembered with the song wins over the generated one. Without a song both stay empty,
    // and so do the two name fields.
    const auto song = m_source->currentItemLocalData();
    QString remembered, fallback;
    // Named for what the export applies: the player's tempo and pitch.
    const CVLMediaItemLocalData_Files::ExportTempoPitch applied{m_source->tempoChange(), m_source->pitchSemiTones()};
    if (song) {
        // The block fills the locals by reference and the lines after it read them, so it has to
        // be the waiting variant. The song's fields are read inside its own context.
        NSManagedObject_CVLAudioPlayer::cvlPerformBlockAndWait(*song, [&] {
            if (m_exportOriginalFile) {
                remembered = song->shareOriginalFileName();
                fallback = CVLMediaItemLocalData_Files::fileNameForExportBypassProcessingIncludeDate(*song, false);
            } else {
                remembered = song->shavuDavedFileName();
                fallback = CVLMediaItemLocalData_Files::fileNameForExportLoopEnabled(
                    *song, m_exportLoop, true, unsigned(toStored(m_source->audioPlayerQuality())), false, applied);
            }
        });
    }
    // Empty means that no name of the user's own is stored, which is also what
    // setFileNameToExport() writes for the default name.
    if (remembered.isEmpty())
        remembered = fallback;
    bool changed = false;
    if (!sameText(fallback, m_defaultFileName)) {
        announce(u"defaultFileName", m_defaultFileName, fallback);
        changed = true;
    }
    if (!sameText(remembered, m_fileNameToExport)) {
        announce(u"fileNameToExport", m_fileNameToExport, remembered);
        changed = true;
    }
    // Comes last because it compares the two fields just set. A default of "Song" and a remembered
    // "My take" give false.
    if (changed)
        changeValue(u"fileNameIsDefault", m_fileNameIsDefault, sameText(m_fileNameToExport, m_defaultFileName));
}

void AudioExportController::setFileNameToExport(const QString &name)
{
    // An empty name counts as the default only if the default is empty too.
    const bool isDefault = sameText(name, m_defaultFileName);
    announce(u"fileNameToExport", m_fileNameToExport, name);
    changeValue(u"fileNameIsDefault", m_fileNameIsDefault, isDefault);
    const auto song = m_source->currentItemLocalData();
    // Without a song the name lives in this object alone; there is nowhere to remember it.
    if (!song)
        return;
    // Copied now because the block may run later, when the user may have switched the mode; the
    // name belongs to the mode in which it was typed.
    const bool original = m_exportOriginalFile;
    // Held weakly, so a waiting block does not keep the song alive; if it is gone, there is
    // nothing to store.
    std::weak_ptr<CVLMediaItemLocalData> weak = song;
    NSManagedObject_CVLAudioPlayer::cvlPerformBlock(*song, [weak, name, isDefault, original] {
        const auto s = weak.lock();
        if (!s)
            return;
        // The default name is not remembered: the next export proposes it anew.
        const QString stored = isDefault ? QString() : name;
        // The same two fields that setupFileNames() reads, chosen by the same flag. Swapping them
        // in one place only would offer a name in the wrong mode.
        if (original)
            s->setShareOriginalFileName(stored);
        else
            s->setShavuDavedFileName(stored);
        NSManagedObject_CVLAudioPlayer::cvlSaveContextAsync(*s);
    });
}

QString AudioExportController::getSubjectForExport() const
{
    // The file's name, never its folders: the subject goes into the file's tags and
    // leaves the machine with it.
    return CVLFileNameFormatter::displayFileNameFromFileName(QFileInfo(m_fileNameToExport).fileName());
}

// Replaces a known media extension and leaves other dots alone. With "wav" as the new extension,
// "Take 1.mp3" becomes "Take 1.wav" if mp3 is a supported type, while "Mix v1.5" becomes "Mix
// v1.5.wav", because "5" is not one. An empty extension only strips.
QString AudioExportController::removeAudioFileExtensionFromFilename(const QString &name, const QString &extension)
{
    QString base = name;
    const QString suffix = QFileInfo(name).suffix();
    // The list is searched in lower case, so "MP3" is found like "mp3". One character more than
    // the suffix is cut, for the dot.
    if (!suffix.isEmpty() && CVLFileManager::extensionsForSupportedMediaFileTypes().contains(suffix.toLower()))
        base.chop(suffix.size() + 1);
    return extension.isEmpty() ? base : base + QLatin1Char('.') + extension;
}

// ---- texts ----

QString AudioExportController::appendExportProcess(const QString &label, const QString &settings)
{
    // The new label goes behind the earlier ones: "EQ" added to "Loop" gives "Loop | EQ". Without
    // earlier ones it stands alone, so the text never starts with a separator.
    if (settings.isEmpty())
        return label;
    return settings + QStringLiteral(" | ") + label;
}

QString AudioExportController::tempoString() const
{
    return CVLPlaybackParams::stringFromTempo(m_source->tempoChange(), false, 0, 1);
}

QString AudioExportController::pitchString() const
{
    return CVLPlaybackParams::stringFromPitch(m_source->pitchSemiTones(), false, 0, 1);
}

QString AudioExportController::gainString() const
{
    // The mixer's gain is a linear factor and is turned into decibels here: 1 gives 0, 0.5 gives
    // about -6.02.
    return CVLPlaybackParams::stringForParamType(8, float(20.0 * std::log10(m_source->mixerAudioFileInputGain())),
                                                 false, 4, 2, 0);
}

QString AudioExportController::panString() const
{
    return CVLPlaybackParams::stringForParamType(3, m_source->mixerAudioFileInputPan(), false, 4, 2,
                                                 m_source->mediaPanMode());
}

QString AudioExportController::audioQualityString() const
{
    return CVLConfigData::localizedStringForAudioPlayerQuality(toStored(m_source->audioPlayerQuality()));
}

void AudioExportController::setupExportForCurrentSettings()
{
    // create() sets this flag last, so a half-built controller does not touch the player.
    if (!m_setUp)
        return;
    // What the player has prepared so far belongs to the earlier settings and is dropped before
    // new ones are given.
    cleanupExport();
    double start = m_source->playbackStartTime();
    double end = m_source->playbackEndTime();
    const double duration = m_source->mediaItemDuration();
    // True for an export to a file. There the loop and the whole track get no label of their own
    // in the summary.
    const bool via = m_exportAudioViaType == ViaFile;
    QString label;
    bool bypass = false;
    if (m_exportOriginalFile) {
        label = localized(QStringLiteral("Original Song"));
        bypass = true;
    } else if (m_exportLoop) {
        // The loop replaces the playback range; A and B are used as they are, without the
        // tolerance.
        start = m_source->loopPositionA();
        end = m_source->loopPositionB();
        label = via ? QString() : localized(QStringLiteral("Loop"));
    } else if (start > kRangeTolerance || duration - end > kRangeTolerance) {
        // One end off by more than the tolerance is enough. With a duration of 200, a range of 0
        // to 190 comes here, as 200 - 190 is 10.
        label = localized(QStringLiteral("Playback Start to End"));
        changeValue(u"exportWholeTrackString", m_exportWholeTrackString, label);
    } else {
        // Within the tolerance the range is the song: the player gets it whole, so that it may copy.
        start = 0.0;
        end = duration;
        changeValue(u"exportWholeTrackString", m_exportWholeTrackString, localized(QStringLiteral("Whole Track")));
        label = via ? QString() : m_exportWholeTrackString;
    }
    quint32 flags = 0;
    // The processes are asked for after range and bypass are set, so the answer can take them into
    // account. Without a player the flags are 0 and the summary is the label alone.
    if (const auto p = player()) {
        p->setExportStartTime(start);
        p->setExportEndTime(end);
        p->setExportBypassProcessing(bypass);
        flags = p->exportProcesses();
    }
    changeValue(u"exportProcesses", m_exportProcesses, flags);

    // From here each process in use adds one item, and the order of the tests is the order in the
    // text. With no label, tempo, pitch and EQ give "tempo pitch | EQ".
    QString summary = label;
    if (flags & CVLExportProcessSkipParts)
        summary =
            appendExportProcess(localized(QStringLiteral("Export Process Skip"), QStringLiteral("Skip")), summary);
    if (flags & CVLExportProcessSegue)
        summary = appendExportProcess(localized(QStringLiteral("Segue")), summary);
    // Tempo and pitch share one item, divided by a space only if both are there.
    if (flags & (CVLExportProcessTempo | CVLExportProcessPitch)) {
        QString item;
        if (flags & CVLExportProcessTempo)
            item = tempoString();
        if ((flags & CVLExportProcessTempo) && (flags & CVLExportProcessPitch))
            item += QLatin1Char(' ');
        if (flags & CVLExportProcessPitch)
            item += pitchString();
        summary = appendExportProcess(item, summary);
    }
    if (flags & CVLExportProcessGain)
        summary = appendExportProcess(gainString(), summary);
    if (flags & CVLExportProcessPan)
        summary = appendExportProcess(panString(), summary);
    if (flags & CVLExportProcessEqualizer)
        summary = appendExportProcess(localized(QStringLiteral("EQ")), summary);
    if (flags & CVLExportProcessStereoSeparation)
        summary = appendExportProcess(localized(QStringLiteral("TF")), summary);
    // Happens for a file export of the loop or the whole track to which none of the listed
    // processes applies: the label is empty and nothing was added.
    if (summary.isEmpty() && via)
        summary = localized(QStringLiteral("None"));
    // Spaces and tabs only: a line break in a label stays.
    qsizetype from = 0, to = summary.size();
    while (from < to && (summary[from] == QLatin1Char(' ') || summary[from] == QLatin1Char('\t')))
        ++from;
    while (to > from && (summary[to - 1] == QLatin1Char(' ') || summary[to - 1] == QLatin1Char('\t')))
        --to;
    // If the text was nothing but blanks, both ends have met and the result is empty.
    changeValue(u"exportSettingsString", m_exportSettingsString, summary.mid(from, to - from));
}

void AudioExportController::setupExportHelpString()
{
    QString help = m_exportHelpString;
    if (!m_exportOriginalFile) {
        help = localized(QStringLiteral("ExportTunedHelp"),
                         QStringLiteral("Export uses the current song settings. Enable loop mode and set A and B to "
                                        "export only the loop. Go back and adjust song settings to alter Export "
                                        "settings."));
        // Indexed by the type number, so the order must stay that of exportAudioViaTypeStrings().
        // File has no entry. Each English text is also its catalogue key, so a changed word loses
        // its translation.
        static const char *const extras[] = {
            "Attaches an m4a version of the song using the current settings.",
            "Exports to apps that support opening audio files. eg: Dropbox App, AmpliTube, Loopy",
            "Puts a copy of the export data into AudioCopy",
            "Import the Tuned version of the song into the current playlist.",
        };
        // Keeps the index within the four entries; for File the general text stands alone.
        if (m_exportAudioViaType >= 0 && m_exportAudioViaType < ViaFile)
            help += QStringLiteral("\n\n") + localized(QString::fromLatin1(extras[m_exportAudioViaType]));
    } else if (m_exportAudioViaType == ViaEMail) {
        help = localized(
            QStringLiteral("Export attaches the original song and its tempo, pitch, EQ settings, and Audiomarks."));
    } else if (m_exportAudioViaType == ViaOpenIn) {
        help = localized(QStringLiteral("Exports original song file to apps that support opening audio files."));
    } else if (m_exportAudioViaType == ViaCopy) {
        help = localized(QStringLiteral("Exports original song file to AudioCopy"));
    }
    changeValue(u"exportHelpString", m_exportHelpString, help);
}

QString AudioExportController::getExportInfoWithSeparator(const QString &sep) const
{
    const auto p = player();
    // Without a player no flag is set, so the branches below that read from p are reached only
    // when there is one.
    const quint32 flags = p ? p->exportProcesses() : 0;
    QString lines;
    // Set by segue, pitch and tempo; the audio quality line is added only for these.
    bool quality = false;
    // An exact comparison: a mere conversion lists nothing, while conversion together with gain
    // still lists the gain.
    if (flags != CVLExportProcessConversion) {
        const auto time = [this](double s) { return m_timeFormatter->stringForTimeInterval(s); };
        if (flags & CVLExportProcessLoop)
            lines += QStringLiteral("Section: %1 - %2")
                         .arg(time(m_source->loopPositionA()), time(m_source->loopPositionB())) +
                     sep;
        if (flags & CVLExportProcessSkipParts)
            lines += QStringLiteral("Skipping parts of the song.") + sep;
        if (flags & CVLExportProcessSegue) {
            lines += QStringLiteral("Segue: Adjust tempo and pitch at mark points") + sep;
            quality = true;
        }
        if (flags & CVLExportProcessPitch) {
            lines += QStringLiteral("Pitch: ") + pitchString() + sep;
            quality = true;
        }
        if (flags & CVLExportProcessTempo) {
            lines += QStringLiteral("Tempo: ") + tempoString() + sep;
            quality = true;
        }
        // The player's plain factor with one decimal, not the decibels of gainString(): 0.5 reads
        // "Gain: 0.5".
        if (flags & CVLExportProcessGain)
            lines += QStringLiteral("Gain: %1").arg(double(p->mixerAudioFileInputGain()), 0, 'f', 1) + sep;
        if (flags & CVLExportProcessPan) {
            const int mode = m_source->mediaPanMode();
            const QString name = mode == 0   ? QStringLiteral("Balance")
                                 : mode == 1 ? QStringLiteral("Balance (Mono)")
                                             : QStringLiteral("Pan");
            // The plus in the format forces a sign, so the side can be read off: 0.5 gives "+0.5"
            // and -0.5 gives "-0.5".
            lines += QString::asprintf("%s: %+1.1f", qPrintable(name), double(p->mixerAudioFileInputPan())) + sep;
        }
        if (flags & CVLExportProcessEqualizer) {
            // Stays empty if there is no equalizer controller, no data or no preset name; the line
            // then says "Enabled".
            QString basis;
            if (const auto eq = m_source->mediaEqController())
                if (const auto data = eq->equalizerData())
                    basis = data->presetBasis();
            lines += QStringLiteral("Deftband EQ: ") +
                     (basis.isEmpty() ? localized(QStringLiteral("Enabled")) : basis) + sep;
        }
        if (quality)
            lines += QStringLiteral("Audio Quality: ") + audioQualityString() + sep;
    }
    const QString closing =
        m_exportOriginalFile
            ? localized(QStringLiteral(
                  "Original track and Practyx settings. With a copy of Practyx, you can tune your own tracks!"))
            : localized(
                  QStringLiteral("Track Tuned by Practyx. With a copy of Practyx, you can tune your own tracks!"));
    // Every line already ends with the separator. Between lines of text one more
    // sets the closing line apart; in a one-line list it would be an empty item.
    if (lines.isEmpty())
        return closing;
    return sep.contains(QLatin1Char('\n')) ? lines + sep + closing : lines + closing;
}

// ---- the run ----

void AudioExportController::initializeExport()
{
    // Starts only from the state None, so a second call during or after an export does not begin
    // it again.
    if (const auto p = player(); p && p->exportStatus() == CVLExportStatusNone)
        p->exportInit();
}

void AudioExportController::cleanupExport()
{
    if (const auto p = player())
        p->exportCleanup();
}

void AudioExportController::fileSent()
{
    if (const auto p = player())
        p->exportFileSent();
}

void AudioExportController::handleExportStatusNotification(const pf::Notification &notification)
{
    // Read out here, so the block carries two plain numbers and not the notification. A missing
    // entry reads as 0.
    const int status = int(notification.userInfo.value(QStringLiteral("status")).toUInt());
    const int percentage = notification.userInfo.value(QStringLiteral("percentage")).toInt();
    // shared_from_this() needs an owning shared pointer, which create() provides. The block gets a
    // weak one, so an update still waiting in the queue does nothing once the controller is gone.
    std::weak_ptr<AudioExportController> weak = std::static_pointer_cast<AudioExportController>(shared_from_this());
    pf::DispatchQueue::main()->async([weak, status, percentage] {
        if (const auto self = weak.lock())
            self->updateExportStatus(status, percentage);
    });
}

// Working states show the number, so 42 gives "42%". Completed and sent show "100%" whatever
// number came with them, and a state without a branch, such as None, gives an empty text.
void AudioExportController::updateExportStatus(int status, int percentDone)
{
    announce(u"exportStatus", m_exportStatus, status);
    changeValue(u"percentDone", m_percentDone, percentDone);
    QString text;
    if (isWorking(status))
        text = QStringLiteral("%1%").arg(percentDone);
    else if (status == CVLExportStatusFailed)
        text = localized(QStringLiteral("Failed"));
    else if (status == CVLExportStatusCompleted || status == CVLExportStatusSent)
        text = QStringLiteral("100%");
    else if (status == CVLExportStatusCancelled)
        text = localized(QStringLiteral("Cancelled"));
    changeValue(u"percentDoneText", m_percentDoneText, text);
}

void AudioExportController::writeTags(const QString &path) const
{
    const auto song = m_source->currentItemLocalData();
    const auto p = player();
    pf::AudioFileTags tags;
    if (song) {
        // True if the audio goes out as it is. The song then keeps its own title; a processed one
        // is titled after the exported file, so the two can be told apart.
        const bool untouched = m_exportOriginalFile || !p || p->exportProcesses() == 0;
        // Waits for the block, which fills the tags by reference from the song's own context.
        NSManagedObject_CVLAudioPlayer::cvlPerformBlockAndWait(*song, [&] {
            if (!song->lyrics().isEmpty())
                tags.lyrics = song->lyrics();
            // completeBaseName() cuts only the last extension: "Take 1.5.m4a" gives "Take 1.5",
            // where baseName() would give "Take 1".
            tags.title = untouched ? song->title() : QFileInfo(m_fileNameToExport).completeBaseName();
            tags.album = song->albumTitle();
            tags.artist = song->artist();
        });
    }
    // The footer's addresses come from the catalogue; a line without one is left out.
    QStringList footer;
    for (const auto &[label, key] :
         {std::pair{"Web: ", "Export Comment Web Address"}, std::pair{"Facebook: ", "Export Comment Facebook Address"},
          std::pair{"Twitter: ", "Export Comment Twitter Address"}}) {
        const QString address = localized(QString::fromLatin1(key), QStringLiteral(""));
        if (!address.isEmpty())
            footer << QString::fromLatin1(label) + address;
    }
    // The comment starts with the subject and a blank line, then has one line for each process.
    // The newline separator also sets the closing line apart.
    tags.comment = getSubjectForExport() + QStringLiteral("\n\n") + getExportInfoWithSeparator(QStringLiteral("\n"));
    if (!footer.isEmpty())
        tags.comment += QLatin1Char('\n') + footer.join(QLatin1Char('\n'));
    // A file the tag writer cannot handle stays untagged; the export goes on.
    (void)pf::writeAudioFileTags(path, tags);
}

QUrl AudioExportController::urlForMetaDataReadyExportFile()
{
    const auto p = player();
    const QString working = p ? p->exportFileURL().toLocalFile() : QString();
    // Tagged before the copy, so the tags travel with the file and the destination is replaced
    // only once.
    if (!working.isEmpty())
        writeTags(working);
    // The name is used as a path here, so it must carry its folder by now. This URL is returned in
    // each case; a failed copy shows in the alert and the log.
    const QUrl destination = QUrl::fromLocalFile(m_fileNameToExport);
    changeValue(u"urlForMetaDataReadyExportFile", m_urlForMetaDataReadyExportFile, destination);
    // With no working file there is nothing to copy, and if the player wrote straight to the
    // destination, the file is already in place.
    if (working.isEmpty() || working == destination.toLocalFile())
        return destination;
    // Written beside the destination and renamed over it: a failed copy keeps the old file.
    QString error;
    QFile in(working);
    auto writer = pf::AtomicFileWriter::create(destination.toLocalFile());
    // Either failure fills the error text, which skips both the copy loop and the commit. The
    // writer's value is therefore used only if it was created.
    if (!in.open(QIODevice::ReadOnly))
        error = in.errorString();
    else if (!writer.ok())
        error = writer.error().description();
    while (error.isEmpty()) {
        // Reads at most 1,048,576 bytes at a time, so a long recording is not held in memory
        // whole. A file of 2.5 times that size takes three reads, and a fourth, empty one ends the
        // loop.
        const QByteArray chunk = in.read(1 << 20);
        if (chunk.isEmpty()) {
            // An empty read means the end of the file or a read error, and only the error state
            // tells them apart. Without this test a truncated copy would be committed.
            if (in.error() != QFile::NoError)
                error = in.errorString();
            break;
        }
        // A failed write sets the error text, which ends the loop at its condition.
        if (const pf::Status written = writer.value()->write(chunk.constData(), chunk.size()); !written.ok())
            error = written.error().description();
    }
    // The commit puts the new file in place of the old one, so it must wait until all data is
    // written without an error.
    if (error.isEmpty())
        if (const pf::Status committed = writer.value()->commit(); !committed.ok())
            error = committed.error().description();
    if (!error.isEmpty()) {
        // The writer may well exist when the source could not be opened or read; its unfinished
        // file is then dropped.
        if (writer.ok())
            writer.value()->discard();
        PF_LOG(QStringLiteral("Failed to copy %1 to %2: error%3").arg(working, destination.toLocalFile(), error));
        PRPAlertView::showWithTitle(localized(QStringLiteral("File Save Failed")),
                                    localized(QStringLiteral("Could not copy the export file. Please try again.")),
                                    localized(QStringLiteral("OK")));
    }
    return destination;
}

// Logs the failure together with the target path and shows the user the player's reason, or a
// general sentence if there is none.
void AudioExportController::reportExportFailure()
{
    const auto p = player();
    QString reason = p ? p->exportFailureReason() : QString();
    PF_LOG(QStringLiteral("Export to %1 failed: %2")
               .arg(m_fileNameToExport, reason.isEmpty() ? QStringLiteral("(no cause known)") : reason));
    // Replaced only after logging, so the log says that no cause was known instead of carrying the
    // translated sentence.
    if (reason.isEmpty())
        reason = localized(QStringLiteral("The export could not be completed. Please try again."));
    PRPAlertView::showWithTitle(localized(QStringLiteral("File Save Failed")), reason, localized(QStringLiteral("OK")));
}

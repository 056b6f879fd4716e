#pragma once
// The settings and texts of an export of the current song as it sounds, the
// mirror of the player's export status for the interface, and the last step:
// tags written into the working file, which is then put at the chosen place.
// Everything here runs on the main thread; the player's notifications, which
// come from its background work, are moved there first.
#include "CVLAudioPlayerModes.h"
#include "CVLExportFile.h"
#include "Object.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

class AudioPlaybackController;
class CVLMediaItemLocalData;
class CVLNotificationManager;
class CVLTimeIntervalFormatter;
class CVLTimeStretchAudioPlayer;
class EqualizerController;
namespace pf {
struct Notification;
}

// What the export reads of the playback controller; the application's reads
// the shared controller, tests put in their own.
class AudioExportPlaybackSource {
public:
    virtual ~AudioExportPlaybackSource() = default;
    virtual std::shared_ptr<CVLTimeStretchAudioPlayer> audioPlayer() const = 0;
    virtual std::shared_ptr<CVLMediaItemLocalData> currentItemLocalData() const = 0;
    virtual bool loopEnabled() const = 0;
    virtual double loopPositionA() const = 0;
    virtual double loopPositionB() const = 0;
    virtual double playbackStartTime() const = 0;
    virtual double playbackEndTime() const = 0;
    virtual double mediaItemDuration() const = 0;
    virtual CVLAudioQuality audioPlayerQuality() const = 0;
    virtual float tempoChange() const = 0;
    virtual float pitchSemiTones() const = 0;
    virtual float mixerAudioFileInputGain() const = 0;
    virtual float mixerAudioFileInputPan() const = 0;
    virtual int mediaPanMode() const = 0;
    virtual std::shared_ptr<EqualizerController> mediaEqController() const = 0;
    // Stops playing at once, before the save panel comes up.
    virtual void pauseNoFade() {}

    // Over a playback controller (held weakly).
    static std::shared_ptr<AudioExportPlaybackSource> forController(const std::shared_ptr<AudioPlaybackController> &c);
};

class AudioExportController : public pf::Object {
    PF_KEY_TABLE
public:
    static inline const QString kFileFormatDefaultsKey = QStringLiteral("com.corvellasoft.Export.FileFormat");
    static inline const QString kBitRateDefaultsKey = QStringLiteral("com.corvellasoft.Export.BitRate");
    // Destination kinds; this program only writes files.
    enum ViaType : int { ViaEMail = 0, ViaOpenIn = 1, ViaCopy = 2, ViaPractyx = 3, ViaFile = 4 };

    // Reads the shared playback controller unless a source is given.
    static std::shared_ptr<AudioExportController> create(std::shared_ptr<AudioExportPlaybackSource> source = {});
    AudioExportController();
    ~AudioExportController() override;

    // ---- settings (each acts only on a change) ----
    quint64 exportFileFormat() const { return m_exportFileFormat; }
    void setExportFileFormat(quint64 format);
    void doSetExportFileFormat(quint64 format);
    quint64 exportBitRate() const { return m_exportBitRate; }
    void setExportBitRate(quint64 index);
    void doSetExportBitRate(quint64 index);
    bool exportLoop() const { return m_exportLoop; }
    void setExportLoop(bool loop);
    void doSetExportLoop(bool loop);
    bool exportOriginalFile() const { return m_exportOriginalFile; }
    void setExportOriginalFile(bool original);
    int exportAudioViaType() const { return m_exportAudioViaType; }
    void setExportAudioViaType(int type);
    bool exportFileFormatSupportsBitRate() const { return m_exportFileFormatSupportsBitRate; }
    // MIME type names the save panel offers for the format.
    QStringList exportFileFormatTypes() const { return m_exportFileFormatTypes; }

    // ---- names ----
    QString fileNameToExport() const { return m_fileNameToExport; }
    // The chosen name (a full path from the panel); the song remembers it, or forgets it when it is the default.
    void setFileNameToExport(const QString &name);
    QString defaultFileName() const { return m_defaultFileName; }
    bool fileNameIsDefault() const { return m_fileNameIsDefault; }
    void setupFileNames();
    QString getSubjectForExport() const;
    static QString removeAudioFileExtensionFromFilename(const QString &name, const QString &extension);

    // ---- texts ----
    void setupExportForCurrentSettings();
    void setupExportHelpString();
    QString exportSettingsString() const { return m_exportSettingsString; }
    QString exportLoopString() const { return m_exportLoopString; }
    QString exportWholeTrackString() const { return m_exportWholeTrackString; }
    QString exportHelpString() const { return m_exportHelpString; }
    QString percentDoneText() const { return m_percentDoneText; }
    quint32 exportProcesses() const { return m_exportProcesses; }
    QString getExportInfoWithSeparator(const QString &separator) const;
    QString tempoString() const;
    QString pitchString() const;
    QString gainString() const;
    QString panString() const;
    QString audioQualityString() const;
    static QString appendExportProcess(const QString &label, const QString &settings);

    // ---- vocabularies ----
    static QStringList exportFileFormatStrings();
    static QStringList exportFileBitrateStrings();
    static QStringList exportFileBitrateKbpsStrings();
    static QStringList exportAudioViaTypeStrings();
    static QString stringForExportFileFormat(quint64 format);
    static quint64 exportFileFormatFromString(const QString &text);
    static QString stringForExportBitRate(quint64 index);
    static quint64 exportBitRateFromString(const QString &text);
    static QString stringForExportAudioViaType(int type);
    static int exportAudioViaTypeFromString(const QString &text);
    static QString localizedStringForExportAudioViaType(int type);

    // ---- the run ----
    int exportStatus() const { return m_exportStatus; }
    int percentDone() const { return m_percentDone; }
    void initializeExport();
    void cleanupExport();
    void fileSent();
    void updateExportStatus(int status, int percentDone);
    void handleExportStatusNotification(const pf::Notification &notification);
    // Writes the tags into the working file and puts it at `fileNameToExport`
    // (beside it first, then renamed over it: a failure keeps the old file and
    // shows "File Save Failed"); answers the destination.
    QUrl urlForMetaDataReadyExportFile();
    QUrl lastUrlForMetaDataReadyExportFile() const { return m_urlForMetaDataReadyExportFile; }
    // Logs a failed export (status 5) and shows "File Save Failed" with its
    // reason; call before cleanupExport, which forgets the reason.
    void reportExportFailure();

    std::shared_ptr<CVLTimeStretchAudioPlayer> player() const;
    const std::shared_ptr<AudioExportPlaybackSource> &playbackSource() const { return m_source; }

    bool automaticallyNotifiesObserversForKey(const QString &key) const override;

private:
    void writeTags(const QString &path) const;
    template <class T> void announce(QStringView key, T &field, const T &value);

    std::shared_ptr<AudioExportPlaybackSource> m_source;
    std::shared_ptr<CVLNotificationManager> m_notificationManager;
    std::shared_ptr<CVLTimeIntervalFormatter> m_timeFormatter;
    bool m_exportOriginalFile = false;
    bool m_exportLoop = false;
    bool m_exportFileFormatSupportsBitRate = true;
    bool m_fileNameIsDefault = false;
    int m_exportAudioViaType = ViaFile;
    int m_exportStatus = 0;
    int m_percentDone = 0;
    quint32 m_exportProcesses = 0;
    QUrl m_urlForMetaDataReadyExportFile;
    quint64 m_exportFileFormat = 0;
    quint64 m_exportBitRate = 0;
    QString m_fileNameToExport;
    QString m_defaultFileName;
    QString m_percentDoneText;
    QString m_exportSettingsString;
    QString m_exportLoopString;
    QString m_exportWholeTrackString;
    QString m_exportHelpString;
    QStringList m_exportFileFormatTypes;
    bool m_setUp = false;
};

#pragma once
// The small sheet that saves a backup: all settings, or the settings of the
// song now loaded, under a name the sheet proposes. Saving hands the work to
// the backup controller and ends the sheet at once; the file is written in
// the background. Main thread only.
#include "CVLMacTaskProgressWindowController.h"

#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QString>

#include <functional>
#include <memory>

class AudioPlaybackController;
class CVLMediaItemLocalData;
class PractyxCloudSyncController;

class CloudBackupWindowController : public MacAudioBaseWindowController {
public:
    enum class ExportType { AllSettings = 0, CurrentSong = 1 };

    // None for either: the program's shared one.
    explicit CloudBackupWindowController(std::shared_ptr<AudioPlaybackController> playback,
                                         std::shared_ptr<PractyxCloudSyncController> cloud = nullptr);
    // The song now loaded, asked whenever the sheet needs it.
    using CurrentSong = std::function<std::shared_ptr<CVLMediaItemLocalData>()>;
    CloudBackupWindowController(CurrentSong currentSong, std::shared_ptr<PractyxCloudSyncController> cloud);
    ~CloudBackupWindowController() override;

    [[nodiscard]] const std::shared_ptr<AudioPlaybackController> &audioPlaybackController() const { return m_playback; }
    // The song's title, " - " artist and " - " album when it has them; the
    // "No Song Selected" text without a song.
    [[nodiscard]] QString currentItemCheckboxString() const;
    // Where backups go: "This computer" or the chosen sync folder.
    [[nodiscard]] QString whereText() const;
    [[nodiscard]] ExportType exportType() const;
    void setExportType(ExportType type);

    // Puts the proposal for the current choice into the name field,
    // replacing what was typed.
    void updateDefaultSaveNameTextField();
    void exportTypeMatrixValueChanged();
    void saveButtonPressed();
    void cancelButtonPressed() override;

    QLineEdit *saveNameTextField() const { return m_saveName; }
    QLabel *saveAsTextField() const { return m_saveAs; }
    QLabel *whereTextField() const { return m_where; }
    QLabel *iCloudTextField() const { return m_location; }
    QRadioButton *exportTypeButton(ExportType type) const;
    QPushButton *saveButton() const { return m_save; }
    QPushButton *cancelButton() const { return m_cancel; }

protected:
    void loadWindow() override;
    void windowDidLoad() override;

private:
    PractyxCloudSyncController &cloud() const;

    std::shared_ptr<AudioPlaybackController> m_playback;
    CurrentSong m_songSource;
    std::shared_ptr<PractyxCloudSyncController> m_cloud;
    QPointer<QLabel> m_saveAs;
    QPointer<QLabel> m_where;
    QPointer<QLabel> m_location;
    QPointer<QLineEdit> m_saveName;
    QPointer<QButtonGroup> m_matrix;
    QPointer<QRadioButton> m_allSettings;
    QPointer<QRadioButton> m_currentSong;
    QPointer<QPushButton> m_save;
    QPointer<QPushButton> m_cancel;
};

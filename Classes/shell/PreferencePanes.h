#pragma once
// The panes of the preferences window. Each lays itself out in code in
// loadView and ties its controls to the stored configuration or the playback
// model; what a pane changes reaches the store, and through the model's own
// observation of the store, the player. Main thread only.
#include "CVLAudioDevice.h"
#include "Controllers.h"
#include "MacAudioMarkPresetListEditorViewController.h"
#include "MacPreferencesBaseViewController.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class AudioPlaybackController;
class CVLAudioDeviceManager;
class CVLConfigData;
class CVLGainFormatter;
class CVLKVOManager;
class CVLLayoutConstraint;
class CVLNumberFormatter;
class CVLPitchFormatter;
class CVLTempoFormatter;
class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;

class MacPlaybackSettingsViewController : public MacPreferencesBaseViewController {
public:
    // The space under the end-of-song choices: wider while playback stops at a song's end.
    static constexpr double kStopAtEndConstant = 28;
    static constexpr double kContinueConstant = 8;

    ~MacPlaybackSettingsViewController() override;

    [[nodiscard]] QRadioButton *regularPlaybackCell();
    [[nodiscard]] QRadioButton *playlistRepeatCell();
    [[nodiscard]] QRadioButton *stopAtEndOfTrackCell();
    [[nodiscard]] QCheckBox *saveLastPlayedPositionButton();
    [[nodiscard]] CVLLayoutConstraint *moveToTheNextTrackLayoutConstraint();

protected:
    void loadView() override;

private:
    void stopAtEndOfSongChanged(bool stop);
    void showPlaybackMode();
    void playbackModeChosen(int mode);

    std::shared_ptr<CVLKVOManager> m_pbsKvoManager;
    QPointer<QRadioButton> m_cells[3];
    QPointer<QCheckBox> m_saveLastPlayedPosition;
    QPointer<CVLLayoutConstraint> m_constraint;
};

class MacMarksSettingsViewController : public MacPreferencesBaseViewController {
public:
    // The mark selection mode's bits.
    static constexpr quint64 kAutoPlayBit = 1;
    static constexpr quint64 kPlayNextBit = 2;

    ~MacMarksSettingsViewController() override;

    [[nodiscard]] bool autoPlayEnabled() const { return m_autoPlayEnabled; }
    [[nodiscard]] bool playNextEnabled() const { return m_playNextEnabled; }
    // Announced only on a change; a change sets or clears the mode's bit.
    void setAutoPlayEnabled(bool on);
    void setPlayNextEnabled(bool on);
    // Reads both flags from the model's mode.
    void setupMarkSelectionMode();
    void setAutoLoopEnabled(bool on);

    [[nodiscard]] QCheckBox *autoPlayButton();
    [[nodiscard]] QCheckBox *playNextButton();
    [[nodiscard]] QCheckBox *displayAudiomarksButton();
    [[nodiscard]] QCheckBox *autoLoopButton();
    [[nodiscard]] std::shared_ptr<MacAudioMarkPresetListEditorViewController> presetListViewController();

    bool automaticallyNotifiesObserversForKey(const QString &key) const override;

protected:
    void loadView() override;

private:
    void setModeBit(bool &stored, const char *key, bool on, quint64 bit);
    void showFlags();

    std::shared_ptr<CVLKVOManager> m_kvoManager;
    std::shared_ptr<MacAudioMarkPresetListEditorViewController> m_presetList;
    bool m_autoPlayEnabled = false;
    bool m_playNextEnabled = false;
    QPointer<QCheckBox> m_autoPlay, m_playNext, m_displayAudiomarks, m_autoLoop;
};

class MacDurationsViewController : public MacPreferencesBaseViewController {
public:
    ~MacDurationsViewController() override;
    // The configuration's seconds settings the pane edits, in its order.
    static const QStringList &durationKeys();
    // The field of one of them.
    [[nodiscard]] QLineEdit *field(const QString &key);

protected:
    void loadView() override;

private:
    std::shared_ptr<CVLNumberFormatter> m_formatter;
    QList<QPointer<QLineEdit>> m_fields;
};

class MacDefaultsSettingsViewController : public MacPreferencesBaseViewController {
public:
    ~MacDefaultsSettingsViewController() override;
    [[nodiscard]] QLineEdit *tempoTextField();
    [[nodiscard]] QLineEdit *pitchTextField();
    [[nodiscard]] QLineEdit *gainTextField();

protected:
    void loadView() override;

private:
    std::shared_ptr<CVLTempoFormatter> m_tempoFormatter;
    std::shared_ptr<CVLPitchFormatter> m_pitchFormatter;
    std::shared_ptr<CVLGainFormatter> m_gainFormatter;
    QPointer<QLineEdit> m_tempo, m_pitch, m_gain;
};

class MacAudioDevicePrefsViewController : public MacPreferencesBaseViewController {
public:
    static constexpr double kInputWithSources = 41, kInputWithoutSources = 10;
    static constexpr double kOutputWithSources = 42, kOutputWithoutSources = 11;
    // The data-source names of a device; none (or one) means it offers no choice.
    using DataSourceNames = std::function<QStringList(const CVLAudioDevice &)>;

    MacAudioDevicePrefsViewController();
    ~MacAudioDevicePrefsViewController() override;

    // Where the data sources come from (the device's own list by default).
    void setDataSourceNames(DataSourceNames names);
    // The manager whose lists and selections the pane shows; by default the playback controller's.
    void setAudioDeviceManager(std::shared_ptr<CVLAudioDeviceManager> manager);
    [[nodiscard]] std::shared_ptr<CVLAudioDeviceManager> audioDeviceManager() const { return m_audioDeviceManager; }
    [[nodiscard]] CVLAudioDevice::Ref selectedInputDevice() const { return m_selectedInputDevice; }
    [[nodiscard]] CVLAudioDevice::Ref selectedOutputDevice() const { return m_selectedOutputDevice; }

    void setupInputDeviceSources(bool animated);
    void setupOutputDeviceDestinations(bool animated);
    // Whether a latency choice can be made with the selected input device.
    [[nodiscard]] bool validateLatencyItem(int index) const;

    [[nodiscard]] QComboBox *inputDevicePopUp();
    [[nodiscard]] QComboBox *outputDevicePopUp();
    [[nodiscard]] QComboBox *inputSourcePopUp();
    [[nodiscard]] QComboBox *outputDestinationPopUp();
    [[nodiscard]] QComboBox *latencyPopUp();
    [[nodiscard]] CVLLayoutConstraint *inputDeviceNamesLayoutConstraint();
    [[nodiscard]] CVLLayoutConstraint *outputDeviceNamesLayoutConstraint();

protected:
    void loadView() override;

private:
    QStringList sourcesOf(const CVLAudioDevice::Ref &device) const;
    void setupSources(bool input, bool animated);
    void fillDevicePopUp(bool input);
    void fillLatencyPopUp();
    void devicePopUpChosen(bool input, int index);
    void sourcePopUpChosen(bool input, int index);

    std::shared_ptr<CVLKVOManager> m_kvoManager;
    std::shared_ptr<CVLAudioDeviceManager> m_audioDeviceManager;
    CVLAudioDevice::Ref m_selectedInputDevice, m_selectedOutputDevice;
    DataSourceNames m_dataSourceNames;
    QPointer<QComboBox> m_inputDevices, m_outputDevices, m_inputSources, m_outputDestinations, m_latency;
    QPointer<QLabel> m_inputSourceLabel, m_outputDestinationLabel;
    QPointer<CVLLayoutConstraint> m_inputConstraint, m_outputConstraint;
    bool m_filling = false;
};

class MacAdvancedPreferencesViewController : public MacPreferencesBaseViewController {
public:
    // Asks for a folder and hands it over (empty when the user cancelled).
    using FolderPicker = std::function<void(QWidget *parent, const QString &start, std::function<void(QString)>)>;

    MacAdvancedPreferencesViewController();
    ~MacAdvancedPreferencesViewController() override;

    // The folder the music library reads: the user's choice, else the desktop's music folder.
    [[nodiscard]] static QString musicFolder();
    // Stores a folder that can be read and shows it; false (nothing stored,
    // the reason shown) for one that cannot.
    bool setMusicFolder(const QString &path);
    void chooseMusicFolder();
    void setFolderPicker(FolderPicker picker) { m_folderPicker = std::move(picker); }

    void autoSyncChanged();
    void localizeStrings();
    // Reads the state again (the pane does so each time it is shown).
    void viewWillAppear();

    [[nodiscard]] QCheckBox *autoSyncButton();
    [[nodiscard]] QPushButton *exportLibraryDataButton();
    [[nodiscard]] QLineEdit *musicFolderField();
    [[nodiscard]] QLabel *musicFolderProblemLabel();
    [[nodiscard]] QPushButton *chooseMusicFolderButton();

protected:
    void loadView() override;

private:
    void showMusicFolder();

    FolderPicker m_folderPicker;
    QPointer<QCheckBox> m_autoSync;
    QPointer<QPushButton> m_export, m_choose;
    QPointer<QLineEdit> m_folder;
    QPointer<QLabel> m_folderProblem;
};

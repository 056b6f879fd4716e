#pragma once
// The Get Info window: one song of a list at a time, with its texts, tempo,
// notes, file, size, status and settings, the playlists that hold it, and a
// few operations on it (reload the tempo from the file, reveal the file,
// export the original, locate or change the audio file, reset its settings).
// The list comes from the song table or the toolbar; the same controller is
// refilled each time. Edits are written on the song's context when a field
// is left or Done is pressed; Cancel closes without taking the field being
// edited. Main thread only.
#include "Controllers.h"

#include <QImage>
#include <QList>
#include <QPointer>

#include <functional>
#include <memory>

class AudioPlaybackController;
class CVLKVOManager;
class CVLMediaController;
class CVLMediaItemLocalData;
class CVLMediaItemSettingsSummary;
class CVLMediaPlaylist;
class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class MacGetInfoWindowController : public pf::ui::WindowController {
public:
    using Song = std::shared_ptr<CVLMediaItemLocalData>;
    using Playlist = std::shared_ptr<CVLMediaPlaylist>;
    explicit MacGetInfoWindowController(std::shared_ptr<AudioPlaybackController> playback,
                                        std::shared_ptr<CVLMediaController> library = {});
    ~MacGetInfoWindowController() override;

    QList<Song> mediaItems() const { return m_songs; }
    void setMediaItems(const QList<Song> &songs);
    qint64 selectedItemIndex() const { return m_selected; }
    void setSelectedItemIndex(qint64 index);
    // The song shown: the selected one of the list, none outside it.
    Song shownSong() const;

    bool showStatus() const { return m_showStatus; }
    QString statusText() const { return m_statusText; }
    QImage statusIcon() const { return m_statusIcon; }
    void updateStatus();
    // The playlists the pop-up lists, in its order.
    const QList<Playlist> &playlistArrangedObjects() const { return m_playlists; }
    std::shared_ptr<CVLMediaItemSettingsSummary> settingsSummary() const { return m_summary; }
    bool isDebugModeEnabled() const { return m_debugMode; }

    // "#,##0.# MB" in that locale, with its own "MB".
    static QString fileSizeText(double megabytes, const QLocale &locale);

    // ---- operations ----
    void doneButtonPressed();
    void cancelButtonPressed();
    void reloadBPMButtonClicked();
    void showInFinderButtonClicked();
    void exportOriginalSongButtonClicked();
    void locateFile();
    void playlistItemSelected();
    void settingsResetButtonPressed();
    void printMILDDebugIndo();

    // ---- what lies above the window ----
    // Selects the playlist and the song in the main window's browser.
    std::function<void(const Song &, const Playlist &)> selectMediaItemInPlaylist;
    // Exports the song's unprocessed audio file.
    std::function<void(const Song &)> exportOriginalSong;
    // Where a revealed file goes; none: the file manager over the session
    // bus, else the file's folder opened by the desktop.
    static void setRevealFileHook(std::function<void(const QString &path)> hook);
    static void revealFile(const QString &path);

    // ---- for tests and the gallery ----
    QLineEdit *field(const QString &name);
    QPlainTextEdit *notesField();
    QPushButton *locateFileButton();
    QComboBox *playListPopUpButton();
    QLabel *label(const QString &name);

protected:
    void loadWindow() override;

private:
    void selectionChanged();
    void refreshFields();
    void commitFields();
    QString shownSize(const Song &song) const;
    std::shared_ptr<CVLMediaController> library() const;

    std::shared_ptr<AudioPlaybackController> m_playback;
    std::shared_ptr<CVLMediaController> m_library;
    std::shared_ptr<CVLKVOManager> m_kvo;
    std::shared_ptr<CVLMediaItemSettingsSummary> m_summary;
    QList<Song> m_songs;
    qint64 m_selected = 0;
    Song m_observed;
    bool m_showStatus = false;
    QString m_statusText;
    QImage m_statusIcon;
    bool m_debugMode = false;
    bool m_filling = false;
    QList<Playlist> m_playlists;
    QPointer<QDialog> m_dialog;
    QPointer<QLineEdit> m_title, m_artist, m_album, m_bpm;
    QPointer<QPlainTextEdit> m_notes;
    QPointer<QLabel> m_duration, m_path, m_size, m_status, m_statusImage, m_settings;
    QPointer<QPushButton> m_locate;
    QPointer<QComboBox> m_playlistsPopUp;
};

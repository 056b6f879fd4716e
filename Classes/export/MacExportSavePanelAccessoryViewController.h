#pragma once
// The widgets below the save panel of an audio export (format, bit rate and
// what the export applies), the progress sheet with its Cancel button, and
// the run of one export from the panel's confirmation to the copy of the file.
// One is made for each opening of the panel; it keeps itself alive until its
// export has ended.
#include "AlertPresenter.h"

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <QUrl>

#include <memory>

class AudioExportController;
class AudioExportPlaybackSource;
class CVLKVOManager;

class MacExportSavePanelAccessoryViewController
    : public std::enable_shared_from_this<MacExportSavePanelAccessoryViewController> {
public:
    // The "Export Tuned Song" command: pauses at once, then asks for the
    // destination with the accessory in the panel. None: the shared playback controller.
    static std::shared_ptr<MacExportSavePanelAccessoryViewController>
    exportTunedSong(QWidget *window, std::shared_ptr<AudioExportPlaybackSource> source = {});

    explicit MacExportSavePanelAccessoryViewController(std::shared_ptr<AudioExportPlaybackSource> source = {});
    ~MacExportSavePanelAccessoryViewController();

    // Builds the widgets and takes the controller's format.
    QWidget *loadView();
    QWidget *view() const { return m_view.data(); }
    QWidget *progressPanel() const { return m_progressPanel.data(); }
    QPushButton *cancelButton() const { return m_cancelButton.data(); }

    std::shared_ptr<AudioExportController> exportController();
    const std::shared_ptr<pf::SavePanel> &savePanel() const { return m_savePanel; }
    void setSavePanel(const std::shared_ptr<pf::SavePanel> &panel) { m_savePanel = panel; }
    quint64 practyxExportFileFormat() const { return m_practyxExportFileFormat; }
    void setPractyxExportFileFormat(quint64 format);
    QString exportName() const { return m_exportName; }
    QUrl selectedFileURL() const { return m_selectedFileURL; }
    void setSelectedFileURL(const QUrl &url);

    // The panel was confirmed with `url`: the export runs behind the progress sheet.
    void exportToURL(const QUrl &url);
    void exportStatusChanged();
    void cancelButtonPressed();

private:
    void refreshTexts();
    void endProgressSheet();

    std::shared_ptr<AudioExportPlaybackSource> m_source;
    std::shared_ptr<pf::SavePanel> m_savePanel;
    quint64 m_practyxExportFileFormat = 0;
    QString m_exportName;
    QUrl m_selectedFileURL;
    std::shared_ptr<CVLKVOManager> m_kvoManager;
    std::shared_ptr<AudioExportController> m_exportController;
    QPointer<QWidget> m_view;
    QPointer<QComboBox> m_formatMenu, m_bitRateMenu;
    QPointer<QLabel> m_settingsLabel, m_helpLabel, m_percentLabel;
    QPointer<QWidget> m_progressPanel;
    QPointer<QProgressBar> m_progressBar;
    QPointer<QPushButton> m_cancelButton;
    bool m_sheetUp = false;
    // Held from the panel's confirmation until the export has ended.
    std::shared_ptr<MacExportSavePanelAccessoryViewController> m_keepAlive;
};

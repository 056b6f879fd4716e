#pragma once
// The format chooser below the save panel of a song-settings export, and the
// write of the chosen file.
#include "AlertPresenter.h"

#include <QComboBox>
#include <QFileDialog>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class MacConfigExportSavePanelAccessoryViewController {
public:
    // The last chosen format index; missing (or anything but a known format) reads as 0.
    static const QString kFileFormatIndexKey; // "MacConfigExportSavePanelFileFormatIndexKey"

    // Hears the name to remember after every export: none when the user kept
    // the default name. The caller stores it on the configuration (all songs)
    // or on the current song.
    using RememberNameBlock = std::function<void(const std::optional<QString> &name)>;

    // The settings export command: the dictionary of all songs or of the
    // current one, offered for saving in a panel with the format chooser.
    struct ConfigExportRequest {
        bool exportAll = false;
        QVariantMap dictionary;
        QString rememberedName; // empty: none remembered
        QString defaultName;
        QString songTitle; // the current song's, for the panel's message
        QPointer<QWidget> window;
        RememberNameBlock rememberName;
    };
    // Shows the panel; the answer writes the file. The accessory lives until the panel is answered.
    static std::shared_ptr<MacConfigExportSavePanelAccessoryViewController> exportConfig(ConfigExportRequest request);

    MacConfigExportSavePanelAccessoryViewController();
    ~MacConfigExportSavePanelAccessoryViewController();

    // Builds the view (a format menu) and selects the remembered format.
    QWidget *loadView();
    QWidget *view() const { return m_view.data(); }

    bool exportAll() const { return m_exportAll; }
    void setExportAll(bool all) { m_exportAll = all; }
    QFileDialog *savePanel() const { return m_savePanel.data(); }
    void setSavePanel(QFileDialog *panel);
    // The presenter's panel in place of a dialog of our own.
    void setSavePanel(const std::shared_ptr<pf::SavePanel> &panel);
    const std::shared_ptr<pf::SavePanel> &presentedSavePanel() const { return m_presentedSavePanel; }
    const QVariantMap &dataDictionary() const { return m_dataDictionary; }
    void setDataDictionary(const QVariantMap &dictionary) { m_dataDictionary = dictionary; }
    const std::optional<QString> &defaultExportFileName() const { return m_defaultExportFileName; }
    void setDefaultExportFileName(const std::optional<QString> &name) { m_defaultExportFileName = name; }
    qint64 selectedFileFormatIndex() const { return m_selectedFileFormatIndex; }
    void setSelectedFileFormatIndex(qint64 index);
    void setRememberNameBlock(RememberNameBlock block) { m_rememberName = std::move(block); }

    static QStringList fileFormatNames();
    // The panel offers only the selected format's extension.
    void updateAllowedFileTypes();
    // Writes the file (whole or not at all); a failure shows "File Save Failed".
    // The chosen name is remembered whatever the outcome.
    void exportToURL(const QUrl &url);

private:
    bool m_exportAll = false;
    QPointer<QFileDialog> m_savePanel;
    std::shared_ptr<pf::SavePanel> m_presentedSavePanel;
    QVariantMap m_dataDictionary;
    std::optional<QString> m_defaultExportFileName;
    qint64 m_selectedFileFormatIndex = 0;
    RememberNameBlock m_rememberName;
    QPointer<QWidget> m_view;
    QPointer<QComboBox> m_formatMenu;
};

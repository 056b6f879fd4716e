/*
 * Runs the save panel of a song-settings export and the format menu inside it. The selected format
 * index is the shared state: it drives the menu, the stored default, the extension the panel
 * allows and the encoding of the written file. An export builds the accessory, loads its view,
 * attaches the panel and then waits for the answer, which either writes the file or does nothing.
 * App termination is held off from before the panel is built until it has been answered.
 */
#include "MacConfigExportSavePanelAccessoryViewController.h"

#include "AtomicFile.h"
#include "CVLBundleStrings.h"
#include "DocumentShareController.h"
#include "PRPAlertView.h"
#include "UserDefaults.h"

#include "NSProcessInfo_CVLEnhancements.h"
#include "NSString_CVLDrawing.h"
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>

namespace {

QString panelText(const QString &english)
{
    return CVLBundleStrings::localizedString(english, english, QStringLiteral("Localizable"));
}

void alertSaveFailed(const QString &message)
{
    PRPAlertView::showWithTitle(panelText(QStringLiteral("File Save Failed")), message,
                                panelText(QStringLiteral("OK")));
}

// An index without a file type string is unknown and falls back to 0. This covers a stored value
// left from a format that no longer exists.
qint64 knownFormatOrFirst(qint64 index)
{
    return DocumentShareController::fileTypeStringForFileFormat(index).isEmpty() ? 0 : index;
}

} // namespace

const QString MacConfigExportSavePanelAccessoryViewController::kFileFormatIndexKey =
    QStringLiteral("MacConfigExportSavePanelFileFormatIndexKey");

MacConfigExportSavePanelAccessoryViewController::MacConfigExportSavePanelAccessoryViewController() = default;

MacConfigExportSavePanelAccessoryViewController::~MacConfigExportSavePanelAccessoryViewController()
{
    // The view belongs to the panel's layout once placed there; one never
    // placed is ours.
    if (m_view && !m_view->parent())
        delete m_view.data();
}

QWidget *MacConfigExportSavePanelAccessoryViewController::loadView()
{
    // The pointer clears itself when the panel destroys the view, so a later call builds a new
    // one. While the view lives, a call only selects the stored format again.
    if (!m_view) {
        m_view = new QWidget;
        auto *layout = new QHBoxLayout(m_view);
        layout->addWidget(new QLabel(panelText(QStringLiteral("File Format:")), m_view));
        m_formatMenu = new QComboBox(m_view);
        m_formatMenu->addItems(fileFormatNames());
        layout->addWidget(m_formatMenu);
        // Connected after the menu is filled: adding the first item moves the current index to 0,
        // which would otherwise arrive here as a choice by the user.
        QObject::connect(m_formatMenu, &QComboBox::currentIndexChanged, m_view,
                         [this](int index) { setSelectedFileFormatIndex(index); });
    }
    setSelectedFileFormatIndex(
        knownFormatOrFirst(pf::UserDefaults::standardUserDefaults()->integerForKey(kFileFormatIndexKey)));
    return m_view;
}

std::shared_ptr<MacConfigExportSavePanelAccessoryViewController>
MacConfigExportSavePanelAccessoryViewController::exportConfig(ConfigExportRequest request)
{
    // The same text is used to disable and to enable termination again, so both calls have to use
    // this one variable.
    const QString reason = QStringLiteral("Exporting Config");
    NSProcessInfo_CVLEnhancements::disableTerminationWithReason(reason);
    auto accessory = std::make_shared<MacConfigExportSavePanelAccessoryViewController>();
    accessory->setExportAll(request.exportAll);
    accessory->setDataDictionary(request.dictionary);
    accessory->setDefaultExportFileName(request.defaultName);
    accessory->setRememberNameBlock(std::move(request.rememberName));
    auto panel = std::make_shared<pf::SavePanel>();
    panel->title = panelText(QStringLiteral("Practyx Config Export"));
    panel->message = request.exportAll
                         ? panelText(QStringLiteral("Export marks and song settings for all imported songs."))
                         : NSString_CVLDrawing::exportMarksAndSongSettingsForTrackTitleString(request.songTitle);
    panel->nameFieldValue = request.rememberedName.isEmpty() ? request.defaultName : request.rememberedName;
    panel->window = request.window;
    // The view is loaded before the panel is attached, so the remembered format is already
    // selected when setSavePanel passes its extension on.
    panel->accessory = accessory->loadView();
    accessory->setSavePanel(panel);
    // The callback holds the accessory, which keeps it alive until the answer even if the caller
    // drops the returned pointer.
    pf::AlertPresenter::current()->presentSavePanel(panel, [accessory, reason](int response, const QUrl &url) {
        if (response == pf::kModalResponseOK && !url.isEmpty())
            accessory->exportToURL(url);
        // Runs after a cancel as well; otherwise termination would stay disabled.
        NSProcessInfo_CVLEnhancements::enableTerminationWithReason(reason);
    });
    return accessory;
}

void MacConfigExportSavePanelAccessoryViewController::setSavePanel(const std::shared_ptr<pf::SavePanel> &panel)
{
    m_presentedSavePanel = panel;
    updateAllowedFileTypes();
}

void MacConfigExportSavePanelAccessoryViewController::setSavePanel(QFileDialog *panel)
{
    m_savePanel = panel;
    updateAllowedFileTypes();
}

// Moving the menu emits its change signal, which calls this method again. The new index is stored
// first, so the nested call finds nothing to change and stops. With index 0 selected and 1 asked
// for, 1 is saved, the menu moves to 1, and the nested call with 1 only refreshes the allowed
// type.
void MacConfigExportSavePanelAccessoryViewController::setSelectedFileFormatIndex(qint64 index)
{
    index = knownFormatOrFirst(index);
    if (index != m_selectedFileFormatIndex) {
        m_selectedFileFormatIndex = index;
        pf::UserDefaults::standardUserDefaults()->setInteger(index, kFileFormatIndexKey);
    }
    if (m_formatMenu && m_formatMenu->currentIndex() != int(index))
        m_formatMenu->setCurrentIndex(int(index));
    updateAllowedFileTypes();
}

QStringList MacConfigExportSavePanelAccessoryViewController::fileFormatNames()
{
    return DocumentShareController::fileFormatNames();
}

// Serves both kinds of panel, the presenter's and a dialog; whichever is set gets the extension.
void MacConfigExportSavePanelAccessoryViewController::updateAllowedFileTypes()
{
    const QString extension = DocumentShareController::fileTypeStringForFileFormat(m_selectedFileFormatIndex);
    if (m_presentedSavePanel)
        m_presentedSavePanel->setAllowedFileExtensions({extension});
    if (!m_savePanel)
        return;
    m_savePanel->setDefaultSuffix(extension);
    m_savePanel->setNameFilter(QStringLiteral("*.%1").arg(extension));
}

void MacConfigExportSavePanelAccessoryViewController::exportToURL(const QUrl &url)
{
    auto bytes = DocumentShareController::fileDataForFileFormat(m_selectedFileFormatIndex, m_dataDictionary);
    if (!bytes.ok()) {
        alertSaveFailed(bytes.error().localizedDescription());
    } else if (bytes.value().isEmpty()) {
        // Empty data counts as a failure too, so no empty file is written; there is no error to
        // quote, so the message is blank.
        alertSaveFailed(QString());
    } else if (auto written = pf::writeFileAtomically(url.toLocalFile(), bytes.value()); !written.ok()) {
        alertSaveFailed(written.error().localizedDescription());
    }

    // Only the last suffix is cut: "Songs.v2.ext" gives "Songs.v2".
    const QString chosen = QFileInfo(url.path()).completeBaseName();
    std::optional<QString> remembered = chosen;
    // Saving under the default name clears the memory, so the next panel offers whatever the
    // default is by then and not a frozen copy of it.
    if (m_defaultExportFileName && *m_defaultExportFileName == chosen)
        remembered.reset();
    if (m_rememberName)
        m_rememberName(remembered);
}

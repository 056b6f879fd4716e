/*
 * Runs an export of the current song from the save panel to the finished file. A static entry
 * point pauses playback and shows the panel with a small settings form. Once a place is chosen, a
 * progress sheet goes up and the player is started. From then on the run is driven by observed
 * changes of the export controller's status, which finish, report or clean up and then close the
 * sheet. The object has to be owned by a shared_ptr before its controller is first asked for,
 * because the callbacks reach it through weak references, and it holds itself alive while an
 * export runs.
 */
#include "MacExportSavePanelAccessoryViewController.h"

#include "AudioExportController.h"
#include "CVLBundleStrings.h"
#include "CVLKVOManager.h"
#include "CVLTimeStretchAudioPlayer.h"
#include "NSProcessInfo_CVLEnhancements.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString localized(const QString &key)
{
    return CVLBundleStrings::localizedString(key, key, QStringLiteral("Localizable"));
}

} // namespace

MacExportSavePanelAccessoryViewController::MacExportSavePanelAccessoryViewController(
    std::shared_ptr<AudioExportPlaybackSource> source)
    : m_source(std::move(source))
{
}

// The observers go first, before the early return, so no callback is registered any more while the
// widgets are being taken down.
MacExportSavePanelAccessoryViewController::~MacExportSavePanelAccessoryViewController()
{
    if (m_kvoManager)
        m_kvoManager->removeAllKvos();
    // An accessory still held when the application goes leaves its widgets to
    // the process's end: Qt's teardown cannot take them any more.
    if (QCoreApplication::closingDown())
        return;
    // The form and the progress sheet are built as two separate widgets without a parent, so each
    // is deleted here and takes its children along. If loadView never ran, both are null and
    // delete does nothing.
    delete m_view.data();
    delete m_progressPanel.data();
}

std::shared_ptr<MacExportSavePanelAccessoryViewController>
MacExportSavePanelAccessoryViewController::exportTunedSong(QWidget *window,
                                                           std::shared_ptr<AudioExportPlaybackSource> source)
{
    auto accessory = std::make_shared<MacExportSavePanelAccessoryViewController>(std::move(source));
    const auto controller = accessory->exportController();
    if (const auto &s = controller->playbackSource())
        s->pauseNoFade();
    auto panel = std::make_shared<pf::SavePanel>();
    panel->title = localized(QStringLiteral("Export Tuned Song"));
    panel->window = window;
    // Set before loadView, which ends by applying the current format and passes the matching file
    // types to the panel it finds here.
    accessory->setSavePanel(panel);
    panel->accessory = accessory->loadView();
    panel->setAllowedMimeTypes(controller->exportFileFormatTypes());
    // The proposed name may be a bare file name or a full path. "/music/Song.mp3" gives the
    // directory "/music" and the name "Song.mp3"; for plain "Song.mp3" the directory stays unset,
    // since absolutePath would answer the process's working directory.
    const QFileInfo proposed(controller->fileNameToExport());
    if (controller->fileNameToExport().contains(QLatin1Char('/')))
        panel->directory = proposed.absolutePath();
    panel->nameFieldValue = proposed.fileName();
    // The panel's completion holds the accessory until the user has answered.
    const QString reason = QStringLiteral("Exporting Tuned Song");
    NSProcessInfo_CVLEnhancements::disableTerminationWithReason(reason);
    // Termination is allowed again before the response is looked at, so a cancelled panel lifts
    // the block as well.
    pf::AlertPresenter::current()->presentSavePanel(panel, [accessory, reason](int response, const QUrl &url) {
        NSProcessInfo_CVLEnhancements::enableTerminationWithReason(reason);
        if (response == pf::kModalResponseOK && !url.isEmpty())
            accessory->exportToURL(url);
    });
    return accessory;
}

// Created on first use and then reused, with the observers attached once. Calling this from the
// constructor would leave the weak reference empty and the callbacks without effect.
std::shared_ptr<AudioExportController> MacExportSavePanelAccessoryViewController::exportController()
{
    if (m_exportController)
        return m_exportController;
    m_exportController = AudioExportController::create(m_source);
    if (!m_kvoManager)
        m_kvoManager = std::make_shared<CVLKVOManager>();
    // Weak, because this object owns the manager that stores the callbacks: a strong reference
    // would form a cycle and the destructor would never run.
    std::weak_ptr<MacExportSavePanelAccessoryViewController> weak = weak_from_this();
    const auto onMain = [weak](const pf::ObjectRef &, const QString &, const pf::ObjectRef &, const QVariantMap &) {
        if (const auto self = weak.lock())
            self->exportStatusChanged();
    };
    m_kvoManager->addKvoWithObject(m_exportController, m_exportController.get(), QStringLiteral("exportStatus"), {}, 1,
                                   {}, onMain);
    const auto texts = [weak](const pf::ObjectRef &, const QString &, const pf::ObjectRef &, const QVariantMap &) {
        if (const auto self = weak.lock())
            self->refreshTexts();
    };
    // percentDone is not among these keys; the progress bar moves when percentDoneText is
    // announced, because refreshTexts sets both.
    m_kvoManager->addKvoWithObject(m_exportController, m_exportController.get(),
                                   QStringList{QStringLiteral("exportSettingsString"),
                                               QStringLiteral("exportHelpString"), QStringLiteral("percentDoneText"),
                                               QStringLiteral("exportFileFormatSupportsBitRate")},
                                   {}, 1, {}, texts);
    return m_exportController;
}

// Builds the form and the progress sheet together, once; later calls answer the same form. The
// sheet stays unshown until exportToURL.
QWidget *MacExportSavePanelAccessoryViewController::loadView()
{
    if (m_view)
        return m_view;
    const auto controller = exportController();
    auto *view = new QWidget;
    auto *form = new QFormLayout(view);
    m_formatMenu = new QComboBox(view);
    m_formatMenu->addItems(AudioExportController::exportFileFormatStrings());
    m_bitRateMenu = new QComboBox(view);
    m_bitRateMenu->addItems(AudioExportController::exportFileBitrateKbpsStrings());
    m_bitRateMenu->setCurrentIndex(int(controller->exportBitRate()));
    m_settingsLabel = new QLabel(view);
    m_helpLabel = new QLabel(view);
    m_helpLabel->setWordWrap(true);
    form->addRow(localized(QStringLiteral("Format:")), m_formatMenu);
    form->addRow(localized(QStringLiteral("Bit Rate:")), m_bitRateMenu);
    form->addRow(localized(QStringLiteral("Settings:")), m_settingsLabel);
    form->addRow(m_helpLabel);
    m_view = view;

    auto *sheet = new QWidget;
    auto *column = new QVBoxLayout(sheet);
    m_percentLabel = new QLabel(sheet);
    m_progressBar = new QProgressBar(sheet);
    m_progressBar->setRange(0, 100);
    m_cancelButton = new QPushButton(localized(QStringLiteral("Cancel")), sheet);
    column->addWidget(new QLabel(localized(QStringLiteral("Exporting…")), sheet));
    column->addWidget(m_progressBar);
    column->addWidget(m_percentLabel);
    column->addWidget(m_cancelButton);
    m_progressPanel = sheet;

    std::weak_ptr<MacExportSavePanelAccessoryViewController> weak = weak_from_this();
    // activated fires for a choice by the user, not for setCurrentIndex, so setting the menu from
    // setPractyxExportFileFormat does not call back into it. The menu's index is used directly as
    // the format number.
    QObject::connect(m_formatMenu, qOverload<int>(&QComboBox::activated), view, [weak](int index) {
        if (const auto self = weak.lock())
            self->setPractyxExportFileFormat(quint64(index));
    });
    QObject::connect(m_bitRateMenu, qOverload<int>(&QComboBox::activated), view, [weak](int index) {
        if (const auto self = weak.lock())
            self->exportController()->setExportBitRate(quint64(index));
    });
    QObject::connect(m_cancelButton, &QPushButton::clicked, sheet, [weak] {
        if (const auto self = weak.lock())
            self->cancelButtonPressed();
    });
    controller->setExportAudioViaType(AudioExportController::ViaFile);
    // Hands the controller the format it already has, to select the menu entry and set the panel's
    // file types. As the setter acts only on a change, no announcement can be relied on, hence the
    // explicit refreshTexts after it.
    setPractyxExportFileFormat(controller->exportFileFormat());
    refreshTexts();
    return view;
}

// Each widget is checked because the observers are attached before loadView has made the widgets.
void MacExportSavePanelAccessoryViewController::refreshTexts()
{
    const auto controller = exportController();
    if (m_settingsLabel)
        m_settingsLabel->setText(controller->exportSettingsString());
    if (m_helpLabel)
        m_helpLabel->setText(controller->exportHelpString());
    if (m_bitRateMenu)
        m_bitRateMenu->setEnabled(controller->exportFileFormatSupportsBitRate());
    if (m_percentLabel)
        m_percentLabel->setText(controller->percentDoneText());
    if (m_progressBar)
        m_progressBar->setValue(controller->percentDone());
}

void MacExportSavePanelAccessoryViewController::setPractyxExportFileFormat(quint64 format)
{
    m_practyxExportFileFormat = format;
    const auto controller = exportController();
    controller->setExportFileFormat(format);
    // Reads the format back from the controller, so the menu shows what is really in force. The
    // file types below also depend on the setter having run first.
    if (m_formatMenu)
        m_formatMenu->setCurrentIndex(int(controller->exportFileFormat()));
    if (m_savePanel)
        m_savePanel->setAllowedMimeTypes(controller->exportFileFormatTypes());
}

// Expects a local file URL. The controller gets the full path, "/music/Song.mp3", while
// m_exportName keeps just "Song.mp3".
void MacExportSavePanelAccessoryViewController::setSelectedFileURL(const QUrl &url)
{
    m_selectedFileURL = url;
    exportController()->setFileNameToExport(url.toLocalFile());
    m_exportName = QFileInfo(url.toLocalFile()).fileName();
}

void MacExportSavePanelAccessoryViewController::exportToURL(const QUrl &url)
{
    // The panel's completion drops its reference when it returns, while the export goes on. This
    // one keeps the accessory until endProgressSheet releases it.
    m_keepAlive = shared_from_this();
    setSelectedFileURL(url);
    const auto controller = exportController();
    controller->initializeExport();
    // The flag pairs each beginSheet with one endSheet, even if another export begins while the
    // sheet is still up.
    if (m_progressPanel && !m_sheetUp) {
        m_sheetUp = true;
        pf::AlertPresenter::current()->beginSheet(m_progressPanel, pf::MessageBoxAlertPresenter::mainWindow(), {});
    }
    if (const auto player = controller->player())
        player->exportStart();
}

// Rendering, converting and copying need no more than the refreshed texts and fall through to the
// default; the end states also clean up and close the sheet.
void MacExportSavePanelAccessoryViewController::exportStatusChanged()
{
    const auto controller = exportController();
    refreshTexts();
    switch (controller->exportStatus()) {
    case CVLExportStatusInitialized:
        // Once running, the player ignores this second start.
        if (const auto player = controller->player())
            player->exportStart();
        break;
    case CVLExportStatusCompleted:
    case CVLExportStatusSent:
        (void)controller->urlForMetaDataReadyExportFile(); // prepares the file
        // Comes after the tagged file has been put in place, since cleanup ends the run that the
        // step above works from.
        controller->cleanupExport();
        endProgressSheet();
        break;
    case CVLExportStatusFailed:
        // The user chose a file and gets none: that is said, with why, not
        // closed quietly as a cancel is.
        controller->reportExportFailure();
        controller->cleanupExport();
        endProgressSheet();
        break;
    case CVLExportStatusCancelled:
        controller->cleanupExport();
        endProgressSheet();
        break;
    default:
        break;
    }
}

// May be called again without harm: the flag is cleared before endSheet, and the moved-from
// m_keepAlive is null, so a second call posts nothing.
void MacExportSavePanelAccessoryViewController::endProgressSheet()
{
    if (m_sheetUp) {
        m_sheetUp = false;
        pf::AlertPresenter::current()->endSheet(m_progressPanel, pf::kModalResponseOK);
    }
    if (m_progressPanel)
        m_progressPanel->hide();
    // The last reference may be this one: let it go after the current call.
    if (auto self = std::move(m_keepAlive))
        QMetaObject::invokeMethod(
            m_view ? static_cast<QObject *>(m_view.data()) : qApp, [self] {}, Qt::QueuedConnection);
}

void MacExportSavePanelAccessoryViewController::cancelButtonPressed()
{
    const auto player = exportController()->player();
    if (!player)
        return;
    // Asks the player itself, as the controller's mirror is updated by notifications that reach
    // the main thread later. The sheet is not closed here; that follows when the cancelled status
    // arrives in exportStatusChanged.
    const int status = player->exportStatus();
    if (status == CVLExportStatusRendering || status == CVLExportStatusConverting || status == CVLExportStatusCopying)
        player->exportCancel();
}

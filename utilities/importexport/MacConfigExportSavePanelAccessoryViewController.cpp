#include "MacConfigExportSavePanelAccessoryViewController.h"

#include "AtomicFile.h"
#include "CVLBundleStrings.h"
#include "DocumentShareController.h"
#include "PRPAlertView.h"
#include "UserDefaults.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>

namespace {

QString localized(const QString &english)
{
    return CVLBundleStrings::localizedString(english, english, QStringLiteral("Localizable"));
}

void alertSaveFailed(const QString &message)
{
    PRPAlertView::showWithTitle(localized(QStringLiteral("File Save Failed")), message, localized(QStringLiteral("OK")));
}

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
    if (!m_view) {
        m_view = new QWidget;
        auto *layout = new QHBoxLayout(m_view);
        layout->addWidget(new QLabel(localized(QStringLiteral("File Format:")), m_view));
        m_formatMenu = new QComboBox(m_view);
        m_formatMenu->addItems(fileFormatNames());
        layout->addWidget(m_formatMenu);
        QObject::connect(m_formatMenu, &QComboBox::currentIndexChanged, m_view,
                         [this](int index) { setSelectedFileFormatIndex(index); });
    }
    setSelectedFileFormatIndex(
        knownFormatOrFirst(pf::UserDefaults::standardUserDefaults()->integerForKey(kFileFormatIndexKey)));
    return m_view;
}

void MacConfigExportSavePanelAccessoryViewController::setSavePanel(QFileDialog *panel)
{
    m_savePanel = panel;
    updateAllowedFileTypes();
}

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

void MacConfigExportSavePanelAccessoryViewController::updateAllowedFileTypes()
{
    if (!m_savePanel)
        return;
    const QString extension = DocumentShareController::fileTypeStringForFileFormat(m_selectedFileFormatIndex);
    m_savePanel->setDefaultSuffix(extension);
    m_savePanel->setNameFilter(QStringLiteral("*.%1").arg(extension));
}

void MacConfigExportSavePanelAccessoryViewController::exportToURL(const QUrl &url)
{
    auto bytes = DocumentShareController::fileDataForFileFormat(m_selectedFileFormatIndex, m_dataDictionary);
    if (!bytes.ok()) {
        alertSaveFailed(bytes.error().localizedDescription());
    } else if (bytes.value().isEmpty()) {
        alertSaveFailed(QString());
    } else if (auto written = pf::writeFileAtomically(url.toLocalFile(), bytes.value()); !written.ok()) {
        alertSaveFailed(written.error().localizedDescription());
    }

    const QString chosen = QFileInfo(url.path()).completeBaseName();
    std::optional<QString> remembered = chosen;
    if (m_defaultExportFileName && *m_defaultExportFileName == chosen)
        remembered.reset();
    if (m_rememberName)
        m_rememberName(remembered);
}

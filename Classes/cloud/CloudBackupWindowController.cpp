/*
 * Runs a modal sheet that names a backup and passes the request on to the sync controller.
 * loadWindow() makes the widgets bare and windowDidLoad() writes texts into them, so it must
 * follow. Both constructors end in one callable, m_songSource, and the song is asked for anew at
 * each use instead of being kept. The chosen type lives in the radio buttons and the name in the
 * line edit, with no second copy to keep in step. A change of type refills the name field, and
 * Save reads both and ends the sheet.
 */
#include "CloudBackupWindowController.h"

#include "AudioPlaybackController.h"
#include "CVLBundleStrings.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Enhancements.h"
#include "PractyxCloudSyncController.h"

#include <QButtonGroup>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {
namespace cloudbackupwindow {

// The English wording goes in as both the first and the second argument, so a call site names a
// text by its English form alone.
QString sheetText(const char *key)
{
    const QString english = QString::fromUtf8(key);
    return CVLBundleStrings::localizedString(english, english, QString());
}

// The song's fields are read on its own queue.
struct SongTexts {
    QString title, artist, album;
};

// A null song gives three empty strings, which updateDefaultSaveNameTextField() uses to empty the
// name field. The block writes into the local `texts` by reference, so this depends on the call
// waiting until the block has run.
SongTexts songTexts(const std::shared_ptr<CVLMediaItemLocalData> &song)
{
    SongTexts texts;
    if (!song)
        return texts;
    song->cvlPerformBlockAndWait([&] {
        texts.title = CVLMediaItemLocalData_Enhancements::itemTitle(*song);
        texts.artist = CVLMediaItemLocalData_Enhancements::itemArtist(*song);
        texts.album = CVLMediaItemLocalData_Enhancements::itemAlbumTitle(*song);
    });
    return texts;
}

} // namespace cloudbackupwindow
} // namespace

using namespace cloudbackupwindow;

CloudBackupWindowController::CloudBackupWindowController(std::shared_ptr<AudioPlaybackController> playback,
                                                         std::shared_ptr<PractyxCloudSyncController> cloud)
    : m_playback(std::move(playback)), m_cloud(std::move(cloud))
{
    // Made from the member, because the parameter has been moved from. The callable holds the
    // playback controller weakly and answers null, meaning no song, when there is none.
    const std::weak_ptr<AudioPlaybackController> weak = m_playback;
    m_songSource = [weak]() -> std::shared_ptr<CVLMediaItemLocalData> {
        const auto playback = weak.lock();
        return playback ? playback->currentItemLocalData() : nullptr;
    };
}

// Leaves m_playback null, so audioPlaybackController() answers null here. The callable may be
// empty too: each use tests it first and treats an empty one as no song.
CloudBackupWindowController::CloudBackupWindowController(CurrentSong currentSong,
                                                         std::shared_ptr<PractyxCloudSyncController> cloud)
    : m_songSource(std::move(currentSong)), m_cloud(std::move(cloud))
{
}

CloudBackupWindowController::~CloudBackupWindowController() = default;

PractyxCloudSyncController &CloudBackupWindowController::cloud() const
{
    if (m_cloud)
        return *m_cloud;
    return *PractyxCloudSyncController::sharedPractyxCloudSyncController();
}

// The dialog owns the widgets and the members are QPointers, which turn null when it goes. It is
// also the context of the connections, so no click reaches this controller after that.
void CloudBackupWindowController::loadWindow()
{
    auto *dialog = new QDialog;
    dialog->setObjectName(QStringLiteral("CloudBackupWindowController"));
    auto *column = new QVBoxLayout(dialog);
    auto *form = new QFormLayout;
    // Longer translations wrap under their label rather than squeeze the field.
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    m_saveAs = new QLabel(dialog);
    m_saveName = new QLineEdit(dialog);
    m_saveName->setObjectName(QStringLiteral("saveNameTextField"));
    m_saveName->setMinimumWidth(280);
    m_saveAs->setBuddy(m_saveName);
    form->addRow(m_saveAs, m_saveName);
    m_where = new QLabel(dialog);
    m_location = new QLabel(dialog);
    m_location->setObjectName(QStringLiteral("iCloudTextField"));
    m_location->setTextFormat(Qt::PlainText);
    m_location->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(m_where, m_location);
    column->addLayout(form);

    m_matrix = new QButtonGroup(dialog);
    m_allSettings = new QRadioButton(dialog);
    m_currentSong = new QRadioButton(dialog);
    m_allSettings->setObjectName(QStringLiteral("allSettingsButton"));
    m_currentSong->setObjectName(QStringLiteral("currentSongButton"));
    // The enum values double as button ids.
    m_matrix->addButton(m_allSettings, int(ExportType::AllSettings));
    m_matrix->addButton(m_currentSong, int(ExportType::CurrentSong));
    // Gives the exclusive group its starting choice, so that one of the two is checked from here
    // on and exportType() need look at only one button.
    m_allSettings->setChecked(true);
    column->addWidget(m_allSettings);
    column->addWidget(m_currentSong);
    QObject::connect(m_matrix, &QButtonGroup::idClicked, dialog, [this](int) { exportTypeMatrixValueChanged(); });

    auto *buttons = new QDialogButtonBox(dialog);
    m_save = buttons->addButton(QString(), QDialogButtonBox::AcceptRole);
    m_cancel = buttons->addButton(QString(), QDialogButtonBox::RejectRole);
    m_save->setObjectName(QStringLiteral("saveButton"));
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    column->addWidget(buttons);
    QObject::connect(m_save, &QPushButton::clicked, dialog, [this] { saveButtonPressed(); });
    QObject::connect(m_cancel, &QPushButton::clicked, dialog, [this] { cancelButtonPressed(); });
    setWindow(dialog);
}

// Order matters where one text is copied from another: the tool tip and the accessible names are
// read back from widgets, which must have their own texts by then.
void CloudBackupWindowController::windowDidLoad()
{
    m_saveAs->setText(sheetText("Save As:"));
    m_where->setText(sheetText("Where:"));
    m_location->setText(whereText());
    m_save->setText(sheetText("Save"));
    // Return saves from anywhere in the sheet, the name field included.
    m_save->setDefault(true);
    m_save->setAutoDefault(true);
    m_cancel->setText(sheetText("Cancel"));
    m_cancel->setAutoDefault(false);
    m_allSettings->setText(sheetText("All Settings"));
    m_currentSong->setText(currentItemCheckboxString());
    // Song texts are plain and may be long: the button shows them elided
    // through its tool tip as a whole.
    m_currentSong->setToolTip(m_currentSong->text());
    window()->setWindowTitle(sheetText("Save Backup"));
    m_saveName->setAccessibleName(m_saveAs->text());
    m_location->setAccessibleName(m_where->text());
    updateDefaultSaveNameTextField();
    m_saveName->setFocus();
}

QString CloudBackupWindowController::whereText() const
{
    const QUrl folder = cloud().ubiquityContainerURL();
    if (folder.isEmpty())
        return sheetText("This computer");
    return QDir::toNativeSeparators(folder.toLocalFile());
}

// Empty parts are left out with their separator: title "Intro", artist "Trio" and no album give
// "Intro - Trio".
QString CloudBackupWindowController::currentItemCheckboxString() const
{
    const auto song = m_songSource ? m_songSource() : nullptr;
    if (!song)
        return CVLBundleStrings::localizedString(QStringLiteral("No Song Selected"), QStringLiteral("No Song Selected"),
                                                 QStringLiteral("Localizable"));
    const SongTexts texts = songTexts(song);
    QString line = texts.title;
    if (!texts.artist.isEmpty())
        line += QStringLiteral(" - ") + texts.artist;
    if (!texts.album.isEmpty())
        line += QStringLiteral(" - ") + texts.album;
    return line;
}

// Null until loadWindow() has run and again once the dialog is gone.
QRadioButton *CloudBackupWindowController::exportTypeButton(ExportType type) const
{
    return type == ExportType::CurrentSong ? m_currentSong.data() : m_allSettings.data();
}

// Without a window the answer is AllSettings.
CloudBackupWindowController::ExportType CloudBackupWindowController::exportType() const
{
    return m_currentSong && m_currentSong->isChecked() ? ExportType::CurrentSong : ExportType::AllSettings;
}

void CloudBackupWindowController::setExportType(ExportType type)
{
    if (QRadioButton *button = exportTypeButton(type)) {
        button->setChecked(true);
        // Checking a button from code does not emit idClicked, so the handler is called by hand to
        // renew the proposed name.
        exportTypeMatrixValueChanged();
    }
}

void CloudBackupWindowController::exportTypeMatrixValueChanged()
{
    updateDefaultSaveNameTextField();
}

void CloudBackupWindowController::updateDefaultSaveNameTextField()
{
    if (!m_saveName)
        return;
    if (exportType() == ExportType::CurrentSong) {
        const auto song = m_songSource ? m_songSource() : nullptr;
        // Only the title is proposed, not the longer line on the radio button.
        m_saveName->setText(songTexts(song).title);
        return;
    }
    const QString format = sheetText("%@ User Backup #%llu");
    // One more than the present count: with 4 backups and the prefix "Home" the English proposal
    // is "Home User Backup #5". The placeholders are not Qt's %1 form, so they are replaced as
    // plain text instead of through arg().
    const QString number = QString::number(quint64(cloud().numUserConfigBackups()) + 1);
    QString proposal = format;
    proposal.replace(QStringLiteral("%@"), cloud().backupNamePrefix()).replace(QStringLiteral("%llu"), number);
    m_saveName->setText(proposal);
}

// The song is the one loaded at the moment of the press. The name goes on just as it stands in the
// field.
void CloudBackupWindowController::saveButtonPressed()
{
    const QString name = m_saveName ? m_saveName->text() : QString();
    if (exportType() == ExportType::CurrentSong) {
        // Without a song there is nothing to save; the sheet ends all the same.
        if (const auto song = m_songSource ? m_songSource() : nullptr)
            cloud().createCurrentSongConfigBackupWithName(name, song);
    } else {
        cloud().createUserConfigBackupWithName(name);
    }
    NSWindowController_CVLEnhancements::stopModalSheet(*this);
}

// Ends the sheet without asking the controller for a backup.
void CloudBackupWindowController::cancelButtonPressed()
{
    NSWindowController_CVLEnhancements::cancelModalSheet(*this);
}

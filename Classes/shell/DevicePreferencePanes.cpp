// The Audio Devices and Advanced panes.
#include "PreferencePanes.h"

#include "AudioPlaybackController.h"
#include "CVLAudioDeviceManager.h"
#include "CVLITunesManager.h"
#include "CVLKVOManager.h"
#include "CVLKeyValueObserver.h"
#include "CVLLayoutConstraint.h"
#include "CVLMacUIView.h"
#include "DispatchQueue.h"
#include "ExportLibraryController.h"
#include "MusicFolderLibrary.h"
#include "NotificationCenter.h"
#include "ShellTexts.h"
#include "UserDefaults.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

using ShellTexts::text;

namespace devicepreferencepanes {

// A device's name as one line of plain text: a name may carry anything the driver put there.
QString plainDeviceName(const QString &name)
{
    // Control and format characters become spaces, then simplified() trims the ends and joins runs
    // of spaces: "Mic", a line break, a tab and "USB" give "Mic USB". A direction mark in a name
    // therefore cannot reorder the text around it.
    QString plain;
    plain.reserve(name.size());
    for (const QChar c : name)
        plain.append(c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ? QChar(u' ') : c);
    return plain.simplified();
}

// Long names are elided by the pop-up; this many characters set its width.
constexpr int kDevicePopUpCharacters = 28;

// The size policy takes the width from the character count instead of the longest entry, so
// refilling the list does not resize the pane.
QComboBox *makePopUp(QWidget *parent, const QString &name, const QString &accessibleName)
{
    auto *popUp = new QComboBox(parent);
    popUp->setObjectName(name);
    popUp->setAccessibleName(accessibleName);
    popUp->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    popUp->setMinimumContentsLength(kDevicePopUpCharacters);
    return popUp;
}

// Calls back each time the watched view is shown.
class ShowWatcher : public QObject {
public:
    // The view is the parent, so the watcher is deleted with it and needs no other owner.
    ShowWatcher(QWidget *view, std::function<void()> shown) : QObject(view), m_shown(std::move(shown))
    {
        view->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched == parent())
            m_shown();
        // False lets the view handle the show event as usual.
        return false;
    }

private:
    std::function<void()> m_shown;
};

} // namespace devicepreferencepanes

using namespace devicepreferencepanes;

// ---- Audio Devices ----

MacAudioDevicePrefsViewController::MacAudioDevicePrefsViewController() : m_kvoManager(std::make_shared<CVLKVOManager>())
{
}

MacAudioDevicePrefsViewController::~MacAudioDevicePrefsViewController()
{
    // Ends the observations that name this pane as observer before its members go.
    m_kvoManager->removeAllKvos();
}

// Takes effect the next time the sources are filled; it does not refresh the pop-ups itself.
void MacAudioDevicePrefsViewController::setDataSourceNames(DataSourceNames names)
{
    m_dataSourceNames = std::move(names);
}

QStringList MacAudioDevicePrefsViewController::sourcesOf(const CVLAudioDevice::Ref &device) const
{
    if (!device)
        return {};
    // A function set through setDataSourceNames replaces the device's own list.
    return m_dataSourceNames ? m_dataSourceNames(*device) : device->dataSourceNames();
}

// Moves the pane's observations from the old manager to the new one. It may be called before the
// view exists: the fill methods then return early, and loadView fills the pop-ups from the manager
// later.
void MacAudioDevicePrefsViewController::setAudioDeviceManager(std::shared_ptr<CVLAudioDeviceManager> manager)
{
    // The old manager is needed to find its observations, so they are removed before the pointer
    // is replaced.
    if (m_audioDeviceManager)
        m_kvoManager->removeAllKvosForObject(m_audioDeviceManager);
    m_audioDeviceManager = std::move(manager);
    if (!m_audioDeviceManager)
        return;
    using Keys = CVLAudioDeviceManager::Keys;
    // The initial option makes the selection handler run once without waiting for a change, which
    // also brings the pop-ups up to date when the manager is replaced under a loaded view.
    const auto options = pf::KeyValueObservingOptionNew | pf::KeyValueObservingOptionInitial;
    for (const bool input : {true, false}) {
        m_kvoManager->addKvoWithObject(
            m_audioDeviceManager, this, input ? Keys::selectedInputDevice : Keys::selectedOutputDevice, options,
            CVLKVOBlockMethodMainAsync, pf::DispatchQueue::main(),
            [input](const pf::ObjectRef &observer, const QString &, const pf::ObjectRef &, const QVariantMap &) {
                // The block runs later on the main queue, when the manager may already have been
                // set to none.
                auto *pane = dynamic_cast<MacAudioDevicePrefsViewController *>(observer.get());
                if (!pane || !pane->m_audioDeviceManager)
                    return;
                const auto &manager = *pane->m_audioDeviceManager;
                (input ? pane->m_selectedInputDevice : pane->m_selectedOutputDevice) =
                    input ? manager.selectedInputDevice() : manager.selectedOutputDevice();
                // The selected device is stored above before setupSources reads it. The last
                // argument asks for an animated change of the row's height, as the pane may be on
                // screen.
                pane->fillDevicePopUp(input);
                pane->setupSources(input, true);
                // Only the input device has a latency pop-up, whose choices are read again here
                // because another device may support others.
                if (input)
                    pane->fillLatencyPopUp();
            });
        // A device that comes or goes changes the lists.
        m_kvoManager->addKvoWithObject(
            m_audioDeviceManager, this, input ? Keys::inputDevices : Keys::outputDevices,
            pf::KeyValueObservingOptionNew, CVLKVOBlockMethodMainAsync, pf::DispatchQueue::main(),
            [input](const pf::ObjectRef &observer, const QString &, const pf::ObjectRef &, const QVariantMap &) {
                if (auto *pane = dynamic_cast<MacAudioDevicePrefsViewController *>(observer.get()))
                    pane->fillDevicePopUp(input);
            });
    }
}

// This accessor and those below build the view first if needed, so they return widgets that
// loadView has created.
QComboBox *MacAudioDevicePrefsViewController::inputDevicePopUp()
{
    loadViewIfNeeded();
    return m_inputDevices;
}

QComboBox *MacAudioDevicePrefsViewController::outputDevicePopUp()
{
    loadViewIfNeeded();
    return m_outputDevices;
}

QComboBox *MacAudioDevicePrefsViewController::inputSourcePopUp()
{
    loadViewIfNeeded();
    return m_inputSources;
}

QComboBox *MacAudioDevicePrefsViewController::outputDestinationPopUp()
{
    loadViewIfNeeded();
    return m_outputDestinations;
}

QComboBox *MacAudioDevicePrefsViewController::latencyPopUp()
{
    loadViewIfNeeded();
    return m_latency;
}

CVLLayoutConstraint *MacAudioDevicePrefsViewController::inputDeviceNamesLayoutConstraint()
{
    loadViewIfNeeded();
    return m_inputConstraint;
}

CVLLayoutConstraint *MacAudioDevicePrefsViewController::outputDeviceNamesLayoutConstraint()
{
    loadViewIfNeeded();
    return m_outputConstraint;
}

void MacAudioDevicePrefsViewController::loadView()
{
    // A manager set beforehand is kept; otherwise the playback controller's is used. Without a
    // playback controller the pane still loads, with empty, disabled device pop-ups.
    if (!m_audioDeviceManager) {
        const auto playback = audioPlaybackController();
        setAudioDeviceManager(playback ? playback->audioDeviceManager() : nullptr);
    }
    QWidget *view = makePaneView(text("Audio Devices"));
    // Relies on makePaneView giving the view a vertical box layout; another layout type there
    // would break this cast.
    auto *layout = static_cast<QVBoxLayout *>(view->layout());
    // Input comes first, which puts its box above the output box. The two differ in their texts,
    // object names and the members they fill.
    for (const bool input : {true, false}) {
        auto *box = new QGroupBox(input ? text("Input Device") : text("Output Device"), view);
        box->setObjectName(input ? QStringLiteral("inputDeviceBox") : QStringLiteral("outputDeviceBox"));
        auto *boxLayout = new QVBoxLayout(box);
        QComboBox *devices = makePopUp(
            box, input ? QStringLiteral("inputDevicePopUp") : QStringLiteral("outputDevicePopUp"), box->title());
        boxLayout->addWidget(devices);
        // The source (or destination) row; its height is the constraint's constant.
        auto *sourceRow = new QWidget(box);
        sourceRow->setObjectName(input ? QStringLiteral("inputSourceRow") : QStringLiteral("outputDestinationRow"));
        auto *rowLayout = new QHBoxLayout(sourceRow);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        auto *label = new QLabel(input ? text("Source") : text("Destination"), sourceRow);
        QComboBox *sources =
            makePopUp(sourceRow, input ? QStringLiteral("inputSourcePopUp") : QStringLiteral("outputDestinationPopUp"),
                      label->text());
        label->setBuddy(sources);
        rowLayout->addWidget(label);
        rowLayout->addWidget(sources, 1);
        boxLayout->addWidget(sourceRow);
        // Starts at the height for no sources; setupSources raises it once the device is known to
        // have a choice.
        auto *constraint = new CVLLayoutConstraint(sourceRow, CVLLayoutConstraint::Attribute::Height,
                                                   CVLLayoutConstraint::Relation::Equal,
                                                   input ? kInputWithoutSources : kOutputWithoutSources);
        CVLLayout::addConstraint(sourceRow, constraint);
        layout->addWidget(box);
        (input ? m_inputDevices : m_outputDevices) = devices;
        (input ? m_inputSources : m_outputDestinations) = sources;
        (input ? m_inputSourceLabel : m_outputDestinationLabel) = label;
        (input ? m_inputConstraint : m_outputConstraint) = constraint;
        // activated comes from a choice by the user, not from setCurrentIndex, so filling the list
        // does not select a device. With the view as context, the connection ends when the view is
        // destroyed.
        QObject::connect(devices, &QComboBox::activated, view,
                         [this, input](int index) { devicePopUpChosen(input, index); });
        QObject::connect(sources, &QComboBox::activated, view,
                         [this, input](int index) { sourcePopUpChosen(input, index); });
    }
    auto *latencyRow = new QFormLayout;
    m_latency = makePopUp(view, QStringLiteral("latencyPopUp"), text("Input Latency"));
    // Overrides the width makePopUp set: 12 characters in place of 28.
    m_latency->setMinimumContentsLength(12);
    auto *latencyLabel = new QLabel(text("Input Latency:"), view);
    latencyLabel->setBuddy(m_latency);
    latencyRow->addRow(latencyLabel, m_latency);
    layout->addLayout(latencyRow);
    layout->addStretch(1);
    QObject::connect(m_latency, &QComboBox::activated, view, [this](int index) {
        // Chosen here as from the Mix menu: the playback controller applies it.
        const auto playback = audioPlaybackController();
        // Checked again at the moment of choice, as support may have changed since the items were
        // enabled.
        if (playback && validateLatencyItem(index))
            playback->setInputLatency(index);
    });
    setView(view);
    // The observers' first report arrives later through the main queue, so the selection is copied
    // now for the source rows filled below.
    if (m_audioDeviceManager) {
        m_selectedInputDevice = m_audioDeviceManager->selectedInputDevice();
        m_selectedOutputDevice = m_audioDeviceManager->selectedOutputDevice();
    }
    fillDevicePopUp(true);
    fillDevicePopUp(false);
    fillLatencyPopUp();
    // Not animated: the pane is being built, so the rows take their height at once.
    setupInputDeviceSources(false);
    setupOutputDeviceDestinations(false);
}

// Rebuilds one list from the manager, keeping its order, because devicePopUpChosen uses the row
// number as the device's index.
void MacAudioDevicePrefsViewController::fillDevicePopUp(bool input)
{
    QComboBox *popUp = input ? m_inputDevices : m_outputDevices;
    if (!popUp)
        return;
    // While this is set, the handlers for a chosen row return at once, so a refill is not taken
    // for a choice by the user.
    m_filling = true;
    popUp->clear();
    const auto manager = m_audioDeviceManager;
    if (manager) {
        // The selected device is matched by identity, not by name, so two devices with the same
        // name stay apart. If it is not in the list, the index stays -1 and the pop-up shows no
        // choice.
        const auto &selected = input ? manager->selectedInputDevice() : manager->selectedOutputDevice();
        int current = -1;
        for (const auto &device : input ? manager->inputDevices() : manager->outputDevices()) {
            const QString name = plainDeviceName(device->displayName());
            popUp->addItem(name);
            // The pop-up may cut a long name short; the tooltip holds it in full.
            popUp->setItemData(popUp->count() - 1, name, Qt::ToolTipRole);
            if (device == selected)
                current = popUp->count() - 1;
        }
        popUp->setCurrentIndex(current);
    }
    popUp->setEnabled(popUp->count() > 0);
    m_filling = false;
}

void MacAudioDevicePrefsViewController::fillLatencyPopUp()
{
    if (!m_latency)
        return;
    m_filling = true;
    m_latency->clear();
    const auto playback = audioPlaybackController();
    if (playback) {
        const QStringList choices = playback->inputLatencyChoices();
        for (qsizetype i = 0; i < choices.size(); ++i)
            m_latency->addItem(choices[i]);
        m_latency->setToolTip(playback->inputLatencyToolTip());
        // Single rows can be disabled only through the standard item model, which a QComboBox has
        // unless given another one. Unsupported choices stay visible but cannot be picked.
        if (auto *model = qobject_cast<QStandardItemModel *>(m_latency->model())) {
            for (int i = 0; i < model->rowCount(); ++i)
                model->item(i)->setEnabled(validateLatencyItem(i));
        }
        // A stored latency beyond the list selects nothing: with 3 choices, 2 selects the last row
        // and 3 gives -1.
        m_latency->setCurrentIndex(playback->inputLatency() < m_latency->count() ? playback->inputLatency() : -1);
    }
    m_latency->setEnabled(m_latency->count() > 0);
    m_filling = false;
}

// The row number is also the latency's index in the playback controller. Without a controller no
// row is valid.
bool MacAudioDevicePrefsViewController::validateLatencyItem(int index) const
{
    const auto playback = audioPlaybackController();
    return playback && playback->inputLatencySupported(index);
}

void MacAudioDevicePrefsViewController::devicePopUpChosen(bool input, int index)
{
    if (m_filling || !m_audioDeviceManager || index < 0)
        return;
    // Reads the manager's current list, which may be shorter than the pop-up until the queued
    // refill has run.
    const auto &devices = input ? m_audioDeviceManager->inputDevices() : m_audioDeviceManager->outputDevices();
    // A device gone since the list was filled is not chosen; the list follows the manager again.
    if (index >= devices.size()) {
        fillDevicePopUp(input);
        return;
    }
    // The pane's own fields are left alone here; the observer set in setAudioDeviceManager updates
    // them and the source row once the manager reports the new selection.
    if (input)
        m_audioDeviceManager->setSelectedInputDeviceIndex(uint64_t(index));
    else
        m_audioDeviceManager->setSelectedOutputDeviceIndex(uint64_t(index));
}

void MacAudioDevicePrefsViewController::sourcePopUpChosen(bool input, int index)
{
    const auto device = input ? m_selectedInputDevice : m_selectedOutputDevice;
    if (m_filling || !device || index < 0)
        return;
    // The row number is passed on as the source's index, so setupSources must add the names in the
    // device's order.
    device->setDataSourceIndex(uint64_t(index));
}

void MacAudioDevicePrefsViewController::setupInputDeviceSources(bool animated)
{
    setupSources(true, animated);
}

void MacAudioDevicePrefsViewController::setupOutputDeviceDestinations(bool animated)
{
    setupSources(false, animated);
}

// Fills the source or destination pop-up for the selected device, then hides or shows the row and
// sets its height. With two names the list is shown and the row gets the "with sources" height;
// with one name or none it is hidden and the row gets the other height.
void MacAudioDevicePrefsViewController::setupSources(bool input, bool animated)
{
    // Guarded, because the animation block below keeps it and the view may be gone by the time the
    // block runs.
    QPointer<CVLLayoutConstraint> constraint = input ? m_inputConstraint : m_outputConstraint;
    QComboBox *sources = input ? m_inputSources : m_outputDestinations;
    QLabel *label = input ? m_inputSourceLabel : m_outputDestinationLabel;
    if (!constraint || !sources)
        return;
    const auto device = input ? m_selectedInputDevice : m_selectedOutputDevice;
    const QStringList names = sourcesOf(device);
    // A device with a single source offers no choice.
    const bool hasList = names.size() > 1;
    // Blocks sourcePopUpChosen during the refill, as in fillDevicePopUp.
    m_filling = true;
    sources->clear();
    for (const QString &name : names)
        sources->addItem(plainDeviceName(name));
    // Looks the source up among the raw names, not the cleaned ones shown; the positions are the
    // same in both. A source that is not listed gives -1, so nothing appears chosen.
    if (device && hasList)
        sources->setCurrentIndex(names.indexOf(device->dataSourceName()));
    m_filling = false;
    sources->setVisible(hasList);
    label->setVisible(hasList);
    const double target = input ? (hasList ? kInputWithSources : kInputWithoutSources)
                                : (hasList ? kOutputWithSources : kOutputWithoutSources);
    // Both heights are fixed constants, so an exact comparison works, and switching between two
    // devices of the same kind starts no animation.
    if (constraint->constant() == target)
        return;
    if (!animated) {
        constraint->setConstant(target);
        return;
    }
    CVLMacUIView::animateWithDuration(0.2, [constraint, target] {
        if (constraint)
            pf::ui::AnimationContext::animate(constraint, "constant", target);
    });
}

// ---- Advanced ----

MacAdvancedPreferencesViewController::MacAdvancedPreferencesViewController() = default;

MacAdvancedPreferencesViewController::~MacAdvancedPreferencesViewController()
{
    // Matches the addObserver call in loadView, which registers this pane by its address.
    pf::NotificationCenter::defaultCenter().removeObserver(this);
}

QString MacAdvancedPreferencesViewController::musicFolder()
{
    return pf::MusicFolderLibrary::configuredFolderPath();
}

// As in the devices pane, the accessors from here to chooseMusicFolderButton load the view before
// they return a widget.
QCheckBox *MacAdvancedPreferencesViewController::autoSyncButton()
{
    loadViewIfNeeded();
    return m_autoSync;
}

QPushButton *MacAdvancedPreferencesViewController::exportLibraryDataButton()
{
    loadViewIfNeeded();
    return m_export;
}

QLineEdit *MacAdvancedPreferencesViewController::musicFolderField()
{
    loadViewIfNeeded();
    return m_folder;
}

QLabel *MacAdvancedPreferencesViewController::musicFolderProblemLabel()
{
    loadViewIfNeeded();
    return m_folderProblem;
}

QPushButton *MacAdvancedPreferencesViewController::chooseMusicFolderButton()
{
    loadViewIfNeeded();
    return m_choose;
}

void MacAdvancedPreferencesViewController::loadView()
{
    QWidget *view = makePaneView(text("Advanced"));
    auto *layout = static_cast<QVBoxLayout *>(view->layout());
    auto *library = new QGroupBox(text("Music Library"), view);
    auto *libraryLayout = new QVBoxLayout(library);
    m_autoSync = new QCheckBox(library);
    m_autoSync->setObjectName(QStringLiteral("autoSyncButton"));
    libraryLayout->addWidget(m_autoSync);
    auto *folderLabel = new QLabel(text("Music Folder:"), library);
    libraryLayout->addWidget(folderLabel);
    auto *folderRow = new QHBoxLayout;
    m_folder = new QLineEdit(library);
    m_folder->setObjectName(QStringLiteral("musicFolderField"));
    // The path can be changed only through the Choose button, so every new folder passes the
    // checks in setMusicFolder.
    m_folder->setReadOnly(true);
    m_folder->setAccessibleName(text("Music Folder"));
    folderLabel->setBuddy(m_folder);
    m_choose = new QPushButton(text("Choose…"), library);
    m_choose->setObjectName(QStringLiteral("chooseMusicFolderButton"));
    m_choose->setAccessibleName(text("Choose Music Folder"));
    folderRow->addWidget(m_folder, 1);
    folderRow->addWidget(m_choose);
    libraryLayout->addLayout(folderRow);
    m_folderProblem = new QLabel(library);
    m_folderProblem->setObjectName(QStringLiteral("musicFolderProblemLabel"));
    // The message can contain a folder's path; as plain text, a name with angle brackets is shown
    // as written and not read as markup.
    m_folderProblem->setTextFormat(Qt::PlainText);
    m_folderProblem->setWordWrap(true);
    m_folderProblem->setVisible(false);
    libraryLayout->addWidget(m_folderProblem);
    layout->addWidget(library);
    auto *exportRow = new QHBoxLayout;
    m_export = new QPushButton(library);
    m_export->setObjectName(QStringLiteral("exportLibraryDataButton"));
    exportRow->addWidget(m_export);
    exportRow->addStretch(1);
    layout->addLayout(exportRow);
    layout->addStretch(1);
    setView(view);

    // clicked comes from the user, not from setChecked. The notification that follows makes
    // autoSyncChanged set the box again, and with toggled in its place that could feed back into
    // the setting.
    QObject::connect(m_autoSync, &QCheckBox::clicked, view,
                     [](bool on) { CVLITunesManager::sharedInstance().setIsAutoSyncEnabled(on); });
    QObject::connect(m_export, &QPushButton::clicked, view, [this] {
        ExportLibraryController::exportLibrary(this->view() ? this->view()->window() : nullptr);
    });
    QObject::connect(m_choose, &QPushButton::clicked, view, [this] { chooseMusicFolder(); });
    // Holds no ownership, so the registered block does not keep the pane alive. weak_from_this()
    // gives a usable pointer only if the pane is owned by a shared_ptr; otherwise the block does
    // nothing.
    const std::weak_ptr<pf::Object> weak = weak_from_this();
    pf::NotificationCenter::defaultCenter().addObserver(
        this,
        [weak](const pf::Notification &) {
            // Posted on whichever thread changed the setting.
            pf::DispatchQueue::main()->async([weak] {
                // Locked on the main queue, where the widgets may be touched; a pane destroyed in
                // the meantime is skipped.
                if (const auto self = std::dynamic_pointer_cast<MacAdvancedPreferencesViewController>(weak.lock()))
                    self->autoSyncChanged();
            });
        },
        CVLITunesManager::NotificationName::AutoSyncChanged());
    // A change made elsewhere while the pane was hidden shows when it comes back.
    new ShowWatcher(view, [this] { viewWillAppear(); });
    // Called once by hand, so that the texts, the switch and the folder are filled in before the
    // first show event.
    viewWillAppear();
}

// Runs at loading and again at each show, so it must stay harmless when repeated: it rereads the
// settings and overwrites what the widgets hold.
void MacAdvancedPreferencesViewController::viewWillAppear()
{
    localizeStrings();
    autoSyncChanged();
    showMusicFolder();
}

void MacAdvancedPreferencesViewController::localizeStrings()
{
    if (m_autoSync)
        m_autoSync->setText(text("auto-sync-toggle-message"));
    if (m_export)
        m_export->setText(text("Export Library Data"));
}

void MacAdvancedPreferencesViewController::autoSyncChanged()
{
    // Reads the stored setting rather than a value from the notification, so several queued
    // changes all end at the latest one.
    if (m_autoSync)
        m_autoSync->setChecked(CVLITunesManager::sharedInstance().isAutoSyncEnabled());
}

void MacAdvancedPreferencesViewController::showMusicFolder()
{
    // No field means the view is not loaded yet; setMusicFolder can get here in that state.
    if (!m_folder)
        return;
    const QString path = musicFolder();
    m_folder->setText(QDir::toNativeSeparators(path));
    m_folder->setToolTip(m_folder->text());
    const QFileInfo info(path);
    // The first problem that applies is shown. A folder must be readable to list its files and
    // executable to enter it, so both permissions are tested. An empty text hides the label.
    QString problem;
    if (path.isEmpty())
        problem = text("No music folder is chosen.");
    else if (!info.isDir())
        problem = text("The music folder cannot be found.");
    else if (!info.isReadable() || !info.isExecutable())
        problem = text("The music folder cannot be read.");
    m_folderProblem->setText(problem);
    m_folderProblem->setVisible(!problem.isEmpty());
}

// Stores a new music folder and returns true, or leaves the stored one as it is, shows why and
// returns false.
bool MacAdvancedPreferencesViewController::setMusicFolder(const QString &path)
{
    const QFileInfo info(path);
    // The same tests as in showMusicFolder, plus the library's own list of refused folders, which
    // gets the absolute path.
    const bool usable = !path.isEmpty() && info.isDir() && info.isReadable() && info.isExecutable() &&
                        !pf::MusicFolderLibrary::isRefusedFolder(info.absoluteFilePath());
    if (!usable) {
        // Must come first: showMusicFolder writes the problem label for the folder in use, and the
        // refusal below then replaces that text. The field goes on showing the folder in use.
        showMusicFolder();
        if (m_folderProblem) {
            m_folderProblem->setText(
                ShellTexts::format(text("The folder \"%@\" cannot be used as the music folder."), {path}));
            m_folderProblem->setVisible(true);
        }
        return false;
    }
    const auto defaults = pf::UserDefaults::standardUserDefaults();
    // Stored as an absolute path, so that it does not depend on the directory the program is
    // started from.
    defaults->setObject(info.absoluteFilePath(), pf::MusicFolderLibrary::kFolderPathDefaultsKey);
    (void)defaults->synchronize(); // a failed write is logged and retried at the next change
    // Reads the setting back into the field and clears the message of an earlier refusal.
    showMusicFolder();
    return true;
}

void MacAdvancedPreferencesViewController::chooseMusicFolder()
{
    // The pane may be destroyed while the user is still choosing, so the callback holds it weakly
    // and checks it at the end.
    const std::weak_ptr<pf::Object> weak = weak_from_this();
    const auto done = [weak](const QString &path) {
        const auto self = std::dynamic_pointer_cast<MacAdvancedPreferencesViewController>(weak.lock());
        // An empty path means the dialog was cancelled; the folder in use then stays, without a
        // message.
        if (self && !path.isEmpty())
            (void)self->setMusicFolder(path); // a refused folder leaves the one in use
    };
    // A picker that was set replaces the system dialog. It gets the same callback, which it may
    // call later, after this method has returned.
    if (m_folderPicker) {
        m_folderPicker(view(), musicFolder(), done);
        return;
    }
    // The dialog opens at the current folder and blocks here, with its own event loop, until it is
    // closed.
    done(QFileDialog::getExistingDirectory(view(), text("Choose Music Folder"), musicFolder()));
}

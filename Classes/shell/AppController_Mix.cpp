// The Mix menu: the music's and the input's gain and position, the live
// input mix, the audio devices, the input latency and the equalizer presets.
// Gain and mix menus are filled once and then only enabled and checked; the
// device, latency and preset menus are made anew at each opening, so a
// device plugged in meanwhile is there the next time.
#include "AppController.h"

#include "AudioPlaybackController.h"
#include "CVLAudioDevice.h"
#include "CVLAudioDeviceManager.h"
#include "CVLConfigData.h"
#include "CVLEqualizerPreset.h"
#include "CVLMediaController.h"
#include "CVLMediaItemLocalData.h"
#include "CVLPlaybackParams.h"
#include "CVLPlaybackParams_Texts.h"
#include "EqualizerController.h"
#include "MenuItems.h"
#include "NSString_CVLDrawing.h"
#include "PRPAlertView.h"
#include "ShellTexts.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

using ShellTexts::text;

namespace {

// Player modes in which the input mix applies.
bool inputMixMode(int mode)
{
    // Compare this with the gain test below: mode 5 allows the input gain but not the input mix,
    // while mode 6 allows the mix but not the gain. The test is open from 6 up, so a mode added
    // later with a higher number is included by itself.
    return mode == 2 || mode == 3 || mode >= 6;
}
bool inputGainMode(int mode)
{
    // A closed list: a new mode leaves the input gain off until it is named here.
    return mode == 2 || mode == 3 || mode == 5;
}

// The file-gain parameter type of the parameter texts.
constexpr int kFileGainDbParamType = 8;

// For the pan items this yields the menu they sit in, which updateMixMenu stored in them. Callers
// compare it with the menu members. A represented object that is no QObject pointer, such as a
// gain value, gives null.
QObject *menuObjectOf(const QVariant &sender)
{
    return MenuItems::representedObjectOf(sender).value<QObject *>();
}

// Removes every item (and submenu) of a menu; they are freed once the
// event that asked is done, since it may be one of them.
void clearMenu(QMenu *menu)
{
    // actions() returns a copy of the list, so removing items does not disturb the loop.
    for (QAction *item : menu->actions()) {
        menu->removeAction(item);
        // A submenu owns its own entry in this menu, so deleting the submenu takes the entry
        // along. The parent checks leave alone whatever belongs to another object.
        if (QMenu *sub = item->menu(); sub && sub->parent() == menu)
            sub->deleteLater();
        else if (item->parent() == menu)
            item->deleteLater();
    }
}

} // namespace

void AppController::buildMixMenu(QMenuBar *bar)
{
    // The menu pointers stored here are what the update and validation methods compare with. A new
    // submenu that is filled on opening therefore needs its own member, a branch in
    // menuNeedsUpdateMix and, for its actions, an answer in validateMixItem.
    QMenu *mix = m_mixMenu = addMenu(bar, text("M&ix"), "mixMenu");
    m_musicGainMenu = addMenu(mix, text("Music &Gain"), "musicGainMenu");
    m_musicMixMenu = addMenu(mix, text("Music &Mix"), "musicMixMenu");
    m_eqMusicPresetsMenu = addMenu(mix, text("Music &Equalizer Presets"), "eqMusicPresetsMenu");
    mix->addSeparator();
    m_inputFuseboxMenuItem = addChainItem(mix, QStringLiteral("fuseboxMenuItemSelected:"), text("&Fusebox"),
                                          QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I));
    // Qt flips the tick of a checkable item by itself at a press; validateMixItem sets it again
    // from the player's mode.
    m_inputFuseboxMenuItem->setCheckable(true);
    m_inputGainMenu = addMenu(mix, text("&Input Gain"), "inputGainMenu");
    m_inputMixMenu = addMenu(mix, text("Input Mi&x"), "inputMixMenu");
    m_eqInputPresetsMenu = addMenu(mix, text("Input E&qualizer Presets"), "eqInputPresetsMenu");
    mix->addSeparator();
    m_inputDeviceMenu = addMenu(mix, text("Input &Device"), "inputDeviceMenu");
    m_outputDeviceMenu = addMenu(mix, text("&Output Device"), "outputDeviceMenu");
    m_inputLatencyMenu = addMenu(mix, text("Input &Latency"), "inputLatencyMenu");
    // Filled now: the music gain's keys work before its menu first opens.
    for (QMenu *menu : {m_musicGainMenu.data(), m_inputGainMenu.data(), m_musicMixMenu.data(), m_inputMixMenu.data()})
        menuNeedsUpdate(menu);
}

// The Mix menu's handlers as one registration list, in the menu's order: each
// is a few lines sharing the validator and the stored-value writer made at
// the top, so the list reads as the menu does.
void AppController::installMixCommands()
{
    const Validator validate = [this](const QVariant &item) { return validateMenuItem(item); };
    // Looks the parameters up at each press, so the handlers follow whatever playback controller
    // is set then. Without one the result is null, which the writer below ignores.
    const auto params = [this](const char *role) -> std::shared_ptr<CVLPlaybackParams> {
        if (!m_playback)
            return nullptr;
        // Wrapped so that == compares the characters and not the addresses.
        const QByteArray r(role);
        if (r == "mediaGain")
            return m_playback->mediaGainPlaybackParams();
        if (r == "inputGain")
            return m_playback->inputGainPlaybackParams();
        if (r == "mediaPan")
            return m_playback->mediaPanPlaybackParams();
        if (r == "inputPan")
            return m_playback->inputPanPlaybackParams();
        if (r == "mediaPanMode")
            return m_playback->mediaPanModePlaybackParams();
        // Any name not tested above ends here, inputPanMode among them, so a new role needs a test
        // of its own before this line.
        return m_playback->inputPanModePlaybackParams();
    };
    // Stored values are written on their own context.
    const auto write = [](const std::shared_ptr<CVLPlaybackParams> &p,
                          const std::function<void(CVLPlaybackParams &)> &body) {
        // The bodies capture locals by reference, which relies on the block having run by the time
        // this call returns.
        if (p)
            p->cvlPerformBlockAndWait([&] { body(*p); });
    };

    const std::pair<const char *, double> pans[] = {
        {"centerMenuItemSelected:", 0.0}, {"leftMenuItemSelected:", -1.0}, {"rightMenuItemSelected:", 1.0}};
    // The init capture value = value copies the number into the handler, as C++17 has no plain
    // capture for a structured binding.
    for (const auto &[action, value] : pans)
        setActionHandler(
            QString::fromLatin1(action),
            [this, params, write, value = value](const QVariant &sender) {
                // Music and input share the three action names, so the menu stored in the item
                // decides between file pan and line pan. An item from neither menu changes
                // nothing. The null test matters because a menu member can be null too and would
                // then compare equal.
                QObject *menu = menuObjectOf(sender);
                if (menu && menu == m_musicMixMenu)
                    write(params("mediaPan"), [&](CVLPlaybackParams &p) { p.setFilePanAsFloat(float(value)); });
                else if (menu && menu == m_inputMixMenu)
                    write(params("inputPan"), [&](CVLPlaybackParams &p) { p.setLinePanAsFloat(float(value)); });
            },
            validate);
    setActionHandler(
        QStringLiteral("panModeMenuItemSelected:"),
        [this, params, write](const QVariant &sender) {
            // The tag is the position of the mode in panModes, as numbered by updateMixMenu, and
            // is stored as the enum value. 0, 1 and 2 pass; -1 or 3 falls back to 0. A longer list
            // of modes needs a higher bound here.
            qint64 mode = MenuItems::tagOf(sender);
            if (mode < 0 || mode >= 3)
                mode = 0;
            QObject *menu = menuObjectOf(sender);
            if (menu && menu == m_musicMixMenu)
                write(params("mediaPanMode"), [&](CVLPlaybackParams &p) { p.setFilePanModeAsEnum(uint(mode)); });
            else if (menu && menu == m_inputMixMenu)
                write(params("inputPanMode"), [&](CVLPlaybackParams &p) { p.setLinePanModeAsEnum(uint(mode)); });
        },
        validate);
    const auto gainValue = [](const QVariant &sender) -> std::optional<double> {
        // The number comes from the item's represented object, not from its title. A missing or
        // non-numeric value, an infinity or a NaN gives nullopt, and the handler then writes
        // nothing.
        const QVariant value = MenuItems::representedObjectOf(sender);
        bool ok = false;
        const double db = value.toDouble(&ok);
        if (!ok || !std::isfinite(db))
            return std::nullopt;
        return db;
    };
    setActionHandler(
        QStringLiteral("musicGainMenuItemSelected:"),
        [params, write, gainValue](const QVariant &sender) {
            if (const auto db = gainValue(sender))
                write(params("mediaGain"), [&](CVLPlaybackParams &p) { p.setFileGainDbAsFloat(float(*db)); });
        },
        validate);
    setActionHandler(
        QStringLiteral("inputGainMenuItemSelected:"),
        [params, write, gainValue](const QVariant &sender) {
            if (const auto db = gainValue(sender))
                write(params("inputGain"), [&](CVLPlaybackParams &p) { p.setLineGainDbAsFloat(float(*db)); });
        },
        validate);
    // The steps call the playback controller directly instead of using the writer above; the
    // member pointers let one loop register all four.
    const std::pair<const char *, void (AudioPlaybackController::*)()> steps[] = {
        {"musicGainIncrementMenuItemSelected:", &AudioPlaybackController::increaseMusicGain},
        {"musicGainDecrementMenuItemSelected:", &AudioPlaybackController::decreaseMusicGain},
        {"inputGainIncrementMenuItemSelected:", &AudioPlaybackController::increaseInputGain},
        {"inputGainDecrementMenuItemSelected:", &AudioPlaybackController::decreaseInputGain},
    };
    for (const auto &[action, step] : steps)
        setActionHandler(
            QString::fromLatin1(action),
            [this, step = step](const QVariant &) {
                if (m_playback)
                    (m_playback.get()->*step)();
            },
            validate);

    setActionHandler(
        QStringLiteral("fuseboxMenuItemSelected:"),
        [this](const QVariant &) {
            if (!m_playback)
                return;
            // The item switches back and forth between these two modes; in any other mode the
            // press changes nothing.
            if (m_playback->mode() == CVLPlayerMode::Playback)
                m_playback->setMode(CVLPlayerMode::Fusebox);
            else if (m_playback->mode() == CVLPlayerMode::Fusebox)
                m_playback->setMode(CVLPlayerMode::Playback);
        },
        validate);

    // Devices: a device gone since the menu opened is no longer listed, and choosing it does nothing.
    const auto chooseDevice = [this](const QVariant &sender, bool input) {
        // Both device actions come here. The item holds the device itself and not its position,
        // because the list may have changed since the menu was filled. The position is looked up
        // now: a device found third gets index 2.
        const auto manager = m_playback ? m_playback->audioDeviceManager() : nullptr;
        const auto device = MenuItems::representedAs<CVLAudioDevice>(sender);
        QAction *item = MenuItems::itemOf(sender);
        if (!manager || !device)
            return;
        const auto &devices = input ? manager->inputDevices() : manager->outputDevices();
        const auto it = std::find(devices.begin(), devices.end(), device);
        if (it == devices.end())
            return;
        const auto index = uint64_t(it - devices.begin());
        if (input)
            manager->setSelectedInputDeviceIndex(index);
        else
            manager->setSelectedOutputDeviceIndex(index);
        const QString source = item ? item->property("practyxDataSource").toString() : QString();
        // The source is set after its device is selected. If its name is no longer listed, the
        // device stays selected and its source is left as it was. Items of a device without data
        // sources have no such property and skip this.
        if (!source.isEmpty())
            if (const qsizetype at = device->dataSourceNames().indexOf(source); at >= 0)
                device->setDataSourceIndex(uint64_t(at));
    };
    setActionHandler(
        QStringLiteral("inputDeviceMenuItemSelected:"),
        [chooseDevice](const QVariant &sender) { chooseDevice(sender, true); }, validate);
    setActionHandler(
        QStringLiteral("outputDeviceMenuItemSelected:"),
        [chooseDevice](const QVariant &sender) { chooseDevice(sender, false); }, validate);
    setActionHandler(
        QStringLiteral("inputLatencySelected:"),
        [this](const QVariant &sender) {
            // The tag is an index into inputLatencyChoices. The list is asked for again at the
            // press, so an index beyond its present end is dropped.
            const qint64 choice = MenuItems::tagOf(sender);
            if (m_playback && choice >= 0 && choice < m_playback->inputLatencyChoices().size())
                m_playback->setInputLatency(int(choice));
        },
        validate);

    setActionHandler(
        QStringLiteral("equalizerPresetMenuItemSelected:"),
        [this](const QVariant &sender) {
            const auto preset = MenuItems::representedAs<CVLEqualizerPreset>(sender);
            QAction *item = MenuItems::itemOf(sender);
            // Both preset menus send the same action, and the property set by
            // updateEqualizerPresetMenu tells which equalizer is meant. An item without the
            // property counts as music.
            const bool input = item && item->property("practyxInputEqualizer").toBool();
            const auto eq = !m_playback ? nullptr
                            : input     ? m_playback->inputEqController()
                                        : m_playback->mediaEqController();
            // The preset may have been deleted since the menu was filled.
            if (!preset || !eq || preset->isDeleted())
                return;
            QString name, shown;
            // Both names are read on the preset's own context and copied out. The plain name
            // identifies the preset when loading, the localized one is shown in the question
            // below.
            preset->cvlPerformBlockAndWait([&] {
                name = preset->name();
                shown = preset->nameLocalized();
            });
            // With nothing unsaved the preset loads at once; otherwise loading waits for the
            // user's OK.
            if (!eq->equalizerPresetUnsaved()) {
                eq->equalizerLoadPresetNamed(name);
                return;
            }
            // The answer may come after the controller is gone. The weak pointer does not keep it
            // alive, and the load is then skipped.
            std::weak_ptr<EqualizerController> weak = eq;
            PRPAlertView::showWithTitle(
                text("Load Preset"),
                ShellTexts::format(text("Unsaved changes to the equalizer filters will be lost. Load preset '%@'?"),
                                   {shown}),
                text("Cancel"), [](const CVLAlertResult &) {}, text("OK"),
                [weak, name](const CVLAlertResult &) {
                    if (const auto controller = weak.lock())
                        controller->equalizerLoadPresetNamed(name);
                });
        },
        validate);
}

// Mute and solo are two views of one stored flag, so both are refreshed after a write. Without
// parameters nothing is stored, and the refresh turns both off.
void AppController::setStereoSeparationMute(bool mute)
{
    if (const auto params = m_playback ? m_playback->stereoSeparationPlaybackParams() : nullptr)
        params->setStereoSeparationMuteAsBool(mute);
    updateStereoSeparationMute();
    updateStereoSeparationSolo();
}

void AppController::setStereoSeparationSolo(bool solo)
{
    // Solo is the stored flag reversed: solo on stores mute off, and solo off stores mute on.
    setStereoSeparationMute(!solo);
}

// Works out the effective value and keeps it in the member. Bypass wins: while it is on, mute and
// solo are both false whatever is stored. With bypass off, a stored mute of true gives mute true
// and solo false, and a stored false the reverse.
void AppController::updateStereoSeparationMute()
{
    const auto params = m_playback ? m_playback->stereoSeparationPlaybackParams() : nullptr;
    const bool mute = params && !params->stereoSeparationBypassAsBool() && params->stereoSeparationMuteAsBool();
    // Observers get no notice when the effective value is unchanged.
    if (mute == m_stereoSeparationMute)
        return;
    // The member has to change between the two calls, so that an observer can tell the old value
    // from the new one.
    willChangeValueForKey(u"stereoSeparationMute");
    m_stereoSeparationMute = mute;
    didChangeValueForKey(u"stereoSeparationMute");
}

// The counterpart of updateStereoSeparationMute with the stored flag reversed. It has its own
// member and its own notice, so a change to the flag or the bypass calls for both methods.
void AppController::updateStereoSeparationSolo()
{
    const auto params = m_playback ? m_playback->stereoSeparationPlaybackParams() : nullptr;
    const bool solo = params && !params->stereoSeparationBypassAsBool() && !params->stereoSeparationMuteAsBool();
    if (solo == m_stereoSeparationSolo)
        return;
    willChangeValueForKey(u"stereoSeparationSolo");
    m_stereoSeparationSolo = solo;
    didChangeValueForKey(u"stereoSeparationSolo");
}

// Decides whether an item can be used, and on the way sets the tick of the fusebox and pan mode
// items. A value is the final answer; nullopt means that the action is none of these and the
// caller has to decide.
std::optional<bool> AppController::validateMixItem(QAction *item)
{
    const QString action = MenuItems::actionOf(item);
    // Without playback the mode counts as 0, which neither inputMixMode nor inputGainMode accepts.
    const int mode = m_playback ? toStored(m_playback->mode()) : 0;
    if (item == m_inputFuseboxMenuItem || action == QLatin1String("fuseboxMenuItemSelected:")) {
        item->setCheckable(true);
        // setChecked emits toggled but not triggered, so setting the tick here does not send the
        // action.
        item->setChecked(mode == 2 || mode == 3);
        // Modes 1, 4 and 5 turn the item off, although mode 5 does allow the input gain.
        return m_playback && mode != 1 && mode != 4 && mode != 5;
    }
    QObject *owner = menuObjectOf(MenuItems::itemVariant(item));
    const auto song = m_playback ? m_playback->currentItemLocalData() : nullptr;
    // Takes a member function of the song's data and calls it on that data's own context. No
    // current song means not locked.
    const auto lock = [&song](auto reader) {
        bool locked = false;
        if (song)
            song->cvlPerformBlockAndWait([&] { locked = ((*song).*reader)().toBool(); });
        return locked;
    };
    if (owner && (owner == m_musicMixMenu || owner == m_inputMixMenu)) {
        const bool input = owner == m_inputMixMenu;
        // The input menu also depends on the player mode, the music menu does not.
        const bool enabled = m_playback && (!input || inputMixMode(mode));
        if (action == QLatin1String("panModeMenuItemSelected:")) {
            const auto p = input ? m_playback->inputPanModePlaybackParams() : m_playback->mediaPanModePlaybackParams();
            uint current = 0;
            if (p)
                p->cvlPerformBlockAndWait([&] { current = input ? p->linePanModeAsEnum() : p->filePanModeAsEnum(); });
            // The entry whose tag equals the stored mode gets the tick. Pan modes return here and
            // so are not subject to the lock tested below.
            item->setChecked(qint64(current) == MenuItems::tagOf(MenuItems::itemVariant(item)));
            return enabled;
        }
        // A locked pan turns off Center, Left, Right and Set Pan together, since all four carry
        // the menu as their represented object.
        return enabled && !(input ? lock(&CVLMediaItemLocalData::segueChangedParamLinePan)
                                  : lock(&CVLMediaItemLocalData::segueChangedParamFilePan));
    }
    // The prefix covers choosing, raising and lowering the gain. The set action begins with
    // musicSetGain, which the prefix does not match, so it is tested by its full name; the input
    // actions below follow the same pattern.
    const bool musicGain =
        action.startsWith(QLatin1String("musicGain")) || action == QLatin1String("musicSetGainMenuItemSelected:");
    const bool inputGain =
        action.startsWith(QLatin1String("inputGain")) || action == QLatin1String("inputSetGainMenuItemSelected:");
    if (musicGain)
        return m_playback && !lock(&CVLMediaItemLocalData::segueChangedParamFileGain);
    if (inputGain)
        return m_playback && inputGainMode(mode) && !lock(&CVLMediaItemLocalData::segueChangedParamLineGain);
    if (action == QLatin1String("inputDeviceMenuItemSelected:") ||
        action == QLatin1String("outputDeviceMenuItemSelected:")) {
        // Only the device (and source) in use is not chosen again. Asked of
        // the manager, not of the item's tick: a press has ticked the item
        // already when the press asks, and would never go through.
        const bool input = action == QLatin1String("inputDeviceMenuItemSelected:");
        const auto manager = m_playback ? m_playback->audioDeviceManager() : nullptr;
        const auto device = MenuItems::representedAs<CVLAudioDevice>(MenuItems::itemVariant(item));
        if (!manager || !device)
            return false;
        const QString source = item->property("practyxDataSource").toString();
        // With sources X and Y on the selected device and X active, X is refused and Y allowed. An
        // item without a source is refused as soon as its device is the selected one.
        const bool inUse = device == (input ? manager->selectedInputDevice() : manager->selectedOutputDevice()) &&
                           (source.isEmpty() || source == device->dataSourceName());
        return !inUse;
    }
    // The tag is the index of the choice, the same number that the handler passes to
    // setInputLatency.
    if (action == QLatin1String("inputLatencySelected:"))
        return m_playback && m_playback->inputLatencySupported(int(MenuItems::tagOf(MenuItems::itemVariant(item))));
    // Presets stay enabled, the ticked one too; the handler itself returns when the preset or the
    // equalizer is missing.
    if (action == QLatin1String("equalizerPresetMenuItemSelected:"))
        return true;
    return std::nullopt;
}

// Picks the method that fills the menu about to open. True means the menu was one of these; false,
// which the Mix menu itself also gets, tells the caller that nothing was done.
bool AppController::menuNeedsUpdateMix(QMenu *menu)
{
    if (menu == m_eqInputPresetsMenu || menu == m_eqMusicPresetsMenu)
        updateEqualizerPresetMenu(menu, menu == m_eqInputPresetsMenu);
    else if (menu == m_inputGainMenu || menu == m_musicGainMenu)
        updateGainMenu(menu);
    else if (menu == m_inputMixMenu || menu == m_musicMixMenu)
        updateMixMenu(menu);
    else if (menu == m_inputDeviceMenu || menu == m_outputDeviceMenu)
        updateDeviceMenu(menu, menu == m_inputDeviceMenu);
    else if (menu == m_inputLatencyMenu)
        updateInputLatencyMenu(menu);
    else
        return false;
    return true;
}

// Fills the menu on the first call and does nothing after that, so its items and their keys last
// as long as the menu does.
void AppController::updateGainMenu(QMenu *menu)
{
    const bool music = menu == m_musicGainMenu;
    if (menu->actions().isEmpty()) {
        const QString choose =
            music ? QStringLiteral("musicGainMenuItemSelected:") : QStringLiteral("inputGainMenuItemSelected:");
        for (const QVariant &value : CVLPlaybackParams::playbackParamsGainMenuValues()) {
            QAction *item = addChainItem(menu, choose,
                                         MenuItems::plainTitle(CVLPlaybackParams::stringForParamType(
                                             kFileGainDbParamType, value.toFloat(), false, 0, 1, 0)),
                                         {});
            // The number travels with the item, so the gain that is set does not depend on how the
            // title is worded.
            MenuItems::setRepresentedObject(item, value);
        }
        menu->addSeparator();
        addChainItem(menu,
                     music ? QStringLiteral("musicSetGainMenuItemSelected:")
                           : QStringLiteral("inputSetGainMenuItemSelected:"),
                     text("Set Gain..."), {});
        // Just the music items get the plus and minus keys. With the same keys on the input items
        // each key would be ambiguous, and Qt would trigger neither item.
        addChainItem(menu,
                     music ? QStringLiteral("musicGainIncrementMenuItemSelected:")
                           : QStringLiteral("inputGainIncrementMenuItemSelected:"),
                     NSString_CVLDrawing::increaseGainString(), music ? QKeySequence(Qt::Key_Plus) : QKeySequence());
        addChainItem(menu,
                     music ? QStringLiteral("musicGainDecrementMenuItemSelected:")
                           : QStringLiteral("inputGainDecrementMenuItemSelected:"),
                     NSString_CVLDrawing::decreaseGainString(), music ? QKeySequence(Qt::Key_Minus) : QKeySequence());
    }
}

void AppController::updateMixMenu(QMenu *menu)
{
    const bool music = menu == m_musicMixMenu;
    // The pan modes come from the playback controller, so without one the menu stays empty and the
    // next opening tries again. Once filled it is left as it is.
    if (!menu->actions().isEmpty() || !m_playback)
        return;
    addChainItem(menu, QStringLiteral("centerMenuItemSelected:"), text("Center"), {});
    addChainItem(menu, QStringLiteral("leftMenuItemSelected:"), text("Left"), {});
    addChainItem(menu, QStringLiteral("rightMenuItemSelected:"), text("Right"), {});
    addChainItem(
        menu, music ? QStringLiteral("setMediaFilePanItemSelected:") : QStringLiteral("setLineInputPanItemSelected:"),
        text("Set Pan..."), {});
    menu->addSeparator();
    // Counts from 0 in the order of panModes. The third entry gets tag 2, the highest that the
    // handler of panModeMenuItemSelected: stores unchanged.
    qint64 mode = 0;
    for (const QVariant &entry : m_playback->panModes()) {
        QAction *item = addChainItem(menu, QStringLiteral("panModeMenuItemSelected:"),
                                     MenuItems::plainTitle(entry.toMap().value(QStringLiteral("name")).toString()), {});
        item->setCheckable(true);
        MenuItems::setTag(item, mode++);
    }
    // Done last so that it reaches all the items, Set Pan included. The pan handlers and
    // validateMixItem tell music from input by this pointer.
    for (QAction *item : menu->actions())
        MenuItems::setRepresentedObject(item, QVariant::fromValue(static_cast<QObject *>(menu)));
}

void AppController::updateDeviceMenu(QMenu *menu, bool input)
{
    clearMenu(menu);
    const auto manager = m_playback ? m_playback->audioDeviceManager() : nullptr;
    if (!manager)
        return;
    const QString action =
        input ? QStringLiteral("inputDeviceMenuItemSelected:") : QStringLiteral("outputDeviceMenuItemSelected:");
    // Compared by identity with the listed devices to decide which item is ticked.
    const auto current = input ? manager->selectedInputDevice() : manager->selectedOutputDevice();
    for (const auto &device : input ? manager->inputDevices() : manager->outputDevices()) {
        const QString title = MenuItems::plainTitle(device->displayName());
        // A device with data sources becomes a submenu with one item for each source, so it is
        // chosen together with a source. A device without them is a single item.
        if (!device->dataSourceNames().isEmpty()) {
            QMenu *sources = menu->addMenu(title);
            MenuItems::setRepresentedObject(sources->menuAction(), pf::toVariant(device));
            for (const QString &name : device->dataSourceNames()) {
                QAction *item = addChainItem(sources, action, MenuItems::plainTitle(name), {});
                MenuItems::setRepresentedObject(item, pf::toVariant(device));
                // The name is kept as the device gives it, since chooseDevice looks for exactly
                // this string while the title has gone through plainTitle.
                item->setProperty("practyxDataSource", name);
                item->setCheckable(true);
                item->setChecked(device == current && name == device->dataSourceName());
                // This submenu is not made by addMenu, so no validation runs when it opens and the
                // state set here is the one shown.
                item->setEnabled(!item->isChecked());
            }
            continue;
        }
        QAction *item = addChainItem(menu, action, title, {});
        MenuItems::setRepresentedObject(item, pf::toVariant(device));
        item->setCheckable(true);
        item->setChecked(device == current);
        // When the menu opens, validateMenuItems runs after this and sets the state again from the
        // manager's answer.
        item->setEnabled(!item->isChecked());
    }
}

void AppController::updateInputLatencyMenu(QMenu *menu)
{
    clearMenu(menu);
    if (!m_playback)
        return;
    const QStringList choices = m_playback->inputLatencyChoices();
    for (qsizetype i = 0; i < choices.size(); ++i) {
        QAction *item =
            addChainItem(menu, QStringLiteral("inputLatencySelected:"), MenuItems::plainTitle(choices[i]), {});
        // The index serves as the tag, as the argument of inputLatencySupported and as the value
        // compared with inputLatency, so the order of the choices has to agree with all three.
        MenuItems::setTag(item, i);
        item->setCheckable(true);
        item->setChecked(i == m_playback->inputLatency());
        item->setToolTip(m_playback->inputLatencyToolTip());
        item->setEnabled(m_playback->inputLatencySupported(int(i)));
    }
}

// Serves both equalizers from the same list of presets, the modifiable ones first. Without an
// equalizer controller or the config data the menu stays empty.
void AppController::updateEqualizerPresetMenu(QMenu *menu, bool input)
{
    clearMenu(menu);
    const auto eq = !m_playback ? nullptr : input ? m_playback->inputEqController() : m_playback->mediaEqController();
    const auto library = cvlMediaController();
    const auto config = library ? library->configData() : nullptr;
    if (!eq || !config)
        return;
    QList<std::shared_ptr<CVLEqualizerPreset>> presets;
    // The list is copied inside the config's context and walked outside it; the fields of each
    // preset are then read on that preset's own context.
    config->cvlPerformBlockAndWait([&] { presets = config->equalizerPresets(); });
    const auto basis = eq->equalizerPresetBasis();
    QList<QAction *> own, predefined;
    for (const auto &preset : presets) {
        QString title;
        bool modifiable = false;
        preset->cvlPerformBlockAndWait([&] {
            title = preset->nameLocalized();
            modifiable = preset->modifiable().toBool();
        });
        // Made by hand because addChainItem would append the item at once, while here its group
        // has to be known first. With the menu as parent, clearMenu frees the item at the next
        // refill.
        auto *item = new QAction(MenuItems::plainTitle(title), menu);
        item->setData(QStringLiteral("equalizerPresetMenuItemSelected:"));
        MenuItems::setRepresentedObject(item, pf::toVariant(preset));
        // Both menus list the same presets under the same action, so this property is what tells
        // the handler which equalizer to load into.
        item->setProperty("practyxInputEqualizer", input);
        item->setCheckable(true);
        item->setChecked(basis == preset);
        // The same press handling as in addChainItem, so a change to one belongs in the other as
        // well.
        QObject::connect(item, &QAction::triggered, item, [item] {
            // An item nobody handles was disabled.
            if (pf::ui::validate(MenuItems::actionOf(item), MenuItems::itemVariant(item)))
                (void)pf::ui::sendAction(MenuItems::actionOf(item), nullptr, MenuItems::itemVariant(item));
        });
        (modifiable ? own : predefined) << item;
    }
    menu->addActions(own);
    // With two own and five predefined presets the menu shows two, a separator and five; without
    // own ones it starts with the predefined group and has no separator.
    if (!own.isEmpty())
        menu->addSeparator();
    menu->addActions(predefined);
}

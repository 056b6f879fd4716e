// The commands that drive playback, marks and the loop: each is an action of
// the controller, sent along the responder chain by a menu item, a key or a
// MIDI binding, and mostly forwards to the playback controller.
#include "AppController.h"

#include "AudioPlaybackController.h"
#include "BasicLoopPanelViewController.h"
#include "CVLAudioMark.h"
#include "CVLAudioMarkLabel.h"
#include "CVLConfigData.h"
#include "CVLMacTaskProgressWindowController.h"
#include "CVLMediaController.h"
#include "DispatchQueue.h"
#include "LoopTrainerSettingsSheet.h"
#include "MacBottomToolbarViewController.h"
#include "MacMarksTableViewController.h"
#include "MenuItems.h"
#include "NSString_CVLDrawing.h"
#include "PRPAlertView.h"
#include "PanGainKnobSliders.h"
#include "ShellTexts.h"
#include "ShellViewControllers.h"
#include "ValueEntrySheets.h"

#include <QAction>
#include <QMenu>

using ShellTexts::text;

namespace {

// Bits of the mark selection mode.
constexpr quint64 kMarkAutoPlayBit = 1;
// The two bits are independent, so a mode of 3 has both on. The toggle commands flip one with XOR,
// as in 3 ^ 1 = 2, and leave the other as it was.
constexpr quint64 kMarkUpNextBit = 2;

} // namespace

// Mostly a table of commands that forward to the playback controller, then the
// few with their own checks, registered in one place so each key's handler is
// found beside its neighbours in the menu. It stays one function: a table
// split in parts would hide which key a handler already has.
void AppController::installPlaybackCommands()
{
    using Playback = AudioPlaybackController;
    // Commands that only forward to the playback controller, enabled while a song is current.
    const std::pair<const char *, void (*)(Playback &)> forwards[] = {
        {"fadeInOutMenuItemSelected:", [](Playback &p) { p.fadeInOrOut(); }},
        {"movePointAndPlayMenuItemSelected:", [](Playback &p) { p.transcribeMoveAndPlay(); }},
        {"playAtPointMenuItemSelected:", [](Playback &p) { p.transcribePlayAtPoint(); }},
        {"goToSelectedMark:", [](Playback &p) { p.audioMarkSecondarySelectMoveTo(); }},
        {"loopTypeToggle:", [](Playback &p) { p.selectNextLoopType(); }},
        {"halveLoopMenuItemSelected:", [](Playback &p) { p.loopHalfLength(); }},
        {"doubleLoopMenuItemSelected:", [](Playback &p) { p.loopDoubleLength(); }},
        {"moveBToNextMarkMenuItemSelected:", [](Playback &p) { p.moveLoopBToNextMark(); }},
        {"moveBToPreviousMarkMenuItemSelected:", [](Playback &p) { p.moveLoopBToPreviousMark(); }},
        {"shiftLoopLeftMenuItemSelected:", [](Playback &p) { p.shiftLoopLeft(); }},
        {"shiftLoopRightMenuItemSelected:", [](Playback &p) { p.shiftLoopRight(); }},
        {"shiftLoopToPreviousMarkMenuItemSelected:", [](Playback &p) { p.shiftLoopToPreviousMark(); }},
        {"shiftLoopToNextMarkMenuItemSelected:", [](Playback &p) { p.shiftLoopToNextMark(); }},
        {"nudgeALeftMenuItemSelected:", [](Playback &p) { p.setLoopPositionA(p.loopPositionA() - kNudgeSeconds); }},
        {"nudgeARightMenuItemSelected:", [](Playback &p) { p.setLoopPositionA(p.loopPositionA() + kNudgeSeconds); }},
        {"nudgeBLeftMenuItemSelected:", [](Playback &p) { p.setLoopPositionB(p.loopPositionB() - kNudgeSeconds); }},
        {"nudgeBRightMenuItemSelected:", [](Playback &p) { p.setLoopPositionB(p.loopPositionB() + kNudgeSeconds); }},
        {"nudgeLoopLeftMenuItemSelected:", [](Playback &p) { p.loopNudgeLeft(); }},
        {"nudgeLoopRightMenuItemSelected:", [](Playback &p) { p.loopNudgeRight(); }},
        {"goToLoopAMenuItemSelected:",
         [](Playback &p) {
             // The move to A comes before the start, so playback begins at A. While the song is
             // playing the command is a plain jump, and with the auto-play bit off a stopped song
             // stays stopped at the new position.
             p.setMediaItemCurrentPosition(p.loopPositionA());
             if ((p.markSelectionMode() & kMarkAutoPlayBit) && !p.isPlaying())
                 p.play();
         }},
    };
    // Despite its name this runs the whole of validateMenuItem, so the halve, double, shift and
    // move-B entries of the table are also subject to the playback controller's own flags, and
    // play/pause follows its button state instead of the song.
    const Validator hasSong = [this](const QVariant &item) { return validateMenuItem(item); };
    for (const auto &[action, call] : forwards)
        setActionHandler(
            QString::fromLatin1(action),
            [this, call = call](const QVariant &) {
                // The controller is looked up when the command runs, not when it is registered, so
                // the table can be installed before there is one. The handler keeps its own copy
                // of the function pointer because the table is a local that is gone once this
                // function returns.
                if (m_playback)
                    call(*m_playback);
            },
            hasSong);

    setActionHandler(
        QStringLiteral("playPauseMenuItemSelected:"),
        [this](const QVariant &) {
            if (m_playback)
                m_playback->playOrStop();
        },
        hasSong);
    setActionHandler(
        QStringLiteral("delayedPlayMenuItemSelected:"),
        [this](const QVariant &) {
            if (!m_playback)
                return;
            // The delay comes from the settings. With no library or no settings data the command
            // still works and uses 5.0.
            const auto library = cvlMediaController();
            const auto config = library ? library->configData() : nullptr;
            m_playback->playWithDelay(config ? config->delayedPlaybackTimeAsInterval() : 5.0);
        },
        hasSong);
    setActionHandler(
        QStringLiteral("loopTypeMenuItemSelected:"),
        [this](const QVariant &sender) {
            // The tag carries the loop type, put there by updateLoopModeMenu. An item without a
            // usable tag, or with one other than 1 or 2, changes nothing.
            const qint64 type = MenuItems::tagOf(sender);
            if (m_playback && (type == 1 || type == 2))
                m_playback->setLoopType(int(type));
        },
        hasSong);
    setActionHandler(
        QStringLiteral("selectMarkNumber:"),
        [this](const QVariant &sender) {
            // Menu tags count from 1 and the playback controller's mark numbers from 0, so the
            // item tagged 1 asks for mark 0 and the one tagged 9 for mark 8.
            if (m_playback)
                m_playback->skipToAudioMarkNumber(MenuItems::tagOf(sender) - 1, true, true);
        },
        hasSong);
    setActionHandler(
        QStringLiteral("markAutoPlayMenuSelected:"),
        [this](const QVariant &) {
            // XOR flips this bit alone: mode 2 becomes 3, and a second call brings it back to 2.
            if (m_playback)
                m_playback->setMarkSelectionMode(m_playback->markSelectionMode() ^ kMarkAutoPlayBit);
        },
        hasSong);
    setActionHandler(
        QStringLiteral("markUpNextMenuSelected:"),
        [this](const QVariant &) {
            if (m_playback)
                m_playback->setMarkSelectionMode(m_playback->markSelectionMode() ^ kMarkUpNextBit);
        },
        hasSong);

    // Marks: every command rests on the two toggles.
    const auto labelled = [](const Mark &mark, const QVariant &sender) {
        // The label is the represented object that updateMarkLabelItems put on the menu item. A
        // sender without one leaves the new mark unlabelled, and so does a label deleted since the
        // menu was filled. A null mark means that the toggle added none.
        const auto label = MenuItems::representedAs<CVLAudioMarkLabel>(sender);
        if (!mark || !label || label->isDeleted())
            return;
        mark->setLabel(label->label());
        mark->setShortLabel(label->shortLabel());
    };
    // The toggle runs first, as an argument, and its result is what gets labelled. When it finds a
    // mark already there it asks about deleting it and returns null, so the chosen label is never
    // written to an existing mark.
    setActionHandler(
        QStringLiteral("addMarkMenuSelected:"),
        [this, labelled](const QVariant &sender) { labelled(addOrDeleteMark(), sender); }, hasSong);
    setActionHandler(
        QStringLiteral("addLoopMarkMenuSelected:"),
        [this, labelled](const QVariant &sender) { labelled(addOrDeleteLoopMark(), sender); }, hasSong);
    // The marks made or deleted are the song's; the action needs none of them.
    setActionHandler(
        QStringLiteral("deleteMarkMenuSelected:"), [this](const QVariant &) { (void)addOrDeleteMark(); }, hasSong);
    setActionHandler(
        QStringLiteral("deleteLoopMarkMenuSelected:"), [this](const QVariant &) { (void)addOrDeleteLoopMark(); },
        hasSong);
    setActionHandler(
        QStringLiteral("addMarkAndEditMenuSelected:"),
        [this](const QVariant &) {
            if (!m_playback)
                return;
            // canDeleteMark returns the mark itself, not a yes or no. An existing mark must go
            // straight to the editor: sent through the toggle it would bring up the question about
            // deleting it.
            Mark mark = m_playback->canDeleteMark();
            openMarksEditorLater(mark ? mark : addOrDeleteMark());
        },
        hasSong);
    setActionHandler(
        QStringLiteral("addLoopMarkAndEditMenuSelected:"),
        [this](const QVariant &) {
            if (!m_playback)
                return;
            // The same rule for loop marks: edit the one that is there, otherwise add one and edit
            // that. validateMenuItem makes the same lookup to title the item, so the two must stay
            // in step.
            Mark mark = m_playback->canDeleteLoopMark();
            openMarksEditorLater(mark ? mark : addOrDeleteLoopMark());
        },
        hasSong);

    // The loop panel's buttons, as if pressed.
    setActionHandler(
        QStringLiteral("moveAToPlayheadMenuItemSelected:"),
        [this](const QVariant &s) {
            // Going through the button's own handler keeps the menu command and the panel button
            // from drifting apart. The sender is passed on unchanged.
            bottomToolbarViewController()->basicLoopPanelViewController()->loopAButtonPressed(s);
        },
        hasSong);
    setActionHandler(
        QStringLiteral("moveBToPlayheadMenuItemSelected:"),
        [this](const QVariant &s) {
            bottomToolbarViewController()->basicLoopPanelViewController()->loopBButtonPressed(s);
        },
        hasSong);
    setActionHandler(
        QStringLiteral("resetLoopMenuItemSelected:"),
        [this](const QVariant &s) {
            bottomToolbarViewController()->basicLoopPanelViewController()->loopXButtonPressed(s);
        },
        hasSong);
}

// Adds a mark when none is current and returns it; otherwise asks whether to delete the current
// one. The result is non-null only on the adding path, and the callers rely on that to know
// whether there is a new mark to label or edit.
AppController::Mark AppController::addOrDeleteMarkAsLoopMark(bool loop)
{
    if (!m_playback)
        return nullptr;
    // Asked once here to choose between adding and deleting, and again in the alert's answer to
    // find the mark that is deleted.
    const Mark current = loop ? m_playback->canDeleteLoopMark() : m_playback->canDeleteMark();
    if (!current)
        return m_playback->addAudioMarkAsLoopMark(loop);
    // The mark deleted is the one current when Delete is pressed, not the one asked about.
    std::weak_ptr<AudioPlaybackController> weak = m_playback;
    PRPAlertView::showWithTitle(text("Confirm Delete"), text("Do you wish to delete this mark?"), text("Cancel"), {},
                                text("Delete"), [weak, loop](const CVLAlertResult &) {
                                    // The alert may be answered after the playback controller is
                                    // gone, hence the weak pointer. If no mark is current any more
                                    // by then, Delete does nothing. Cancel has an empty block.
                                    if (const auto playback = weak.lock())
                                        if (const Mark mark =
                                                loop ? playback->canDeleteLoopMark() : playback->canDeleteMark())
                                            playback->deleteAudioMark(mark);
                                });
    // The deletion has not happened yet at this point; it waits for the alert's answer. Null stops
    // both the labelling and the opening of the editor.
    return nullptr;
}

// Opens the editor in two hops: first a block of the mark's own, then the main queue, since
// windows may be touched only on the main thread. The caller gets control back without waiting for
// the editor.
void AppController::openMarksEditorLater(const Mark &mark)
{
    // Null is an ordinary input here: the toggle returns it when it asked about a deletion instead
    // of adding a mark.
    if (!mark)
        return;
    std::weak_ptr<AppController> weak = std::static_pointer_cast<AppController>(shared_from_this());
    // The editor opens after the current event is done with.
    mark->cvlPerformBlock([weak, mark] {
        // The controller is held weakly across both hops, so a request still queued when the
        // controller goes away ends quietly at the lock.
        pf::DispatchQueue::main()->async([weak, mark] {
            const auto self = weak.lock();
            // An opener that has been set takes the place of the side bar's editor, and the side
            // bar is then not asked for at all.
            if (self && self->m_marksEditorOpener)
                self->m_marksEditorOpener(mark);
            else if (self)
                self->tunesAndMarksSideBarViewController()->marksTableViewController()->showMarksEditorForAudioMark(
                    mark);
        });
    });
}

// Answers whether the item is enabled and, on the way, refreshes its title or check mark, so it
// must run each time the item is about to be shown. The order matters: items with rules of their
// own return early, and the last part may then assume a current song.
bool AppController::validateMenuItem(const QVariant &sender)
{
    // The sender need not be a menu item, since commands also come from keys and MIDI bindings.
    // With no item there is nothing to retitle, and the answer is simply whether a song is
    // current.
    QAction *item = MenuItems::itemOf(sender);
    const QString action = MenuItems::actionOf(item);
    const bool hasSong = m_playback && m_playback->currentItemLocalData() != nullptr;
    if (!item)
        return hasSong;
    // An empty optional means that the item is not one of the mix items and the checks go on. A
    // contained false is a final answer, so the optional itself is tested before its value.
    if (const auto mix = validateMixItem(item))
        return *mix;
    // Play/pause does not look at hasSong: the playback controller's button state decides, and 0
    // disables the item.
    if (item == m_playPauseMenuItem) {
        if (!m_playback)
            return false;
        const QString label = m_playback->playPauseLabel();
        // The controller's own label wins. The plain Pause or Play is the fallback for an empty
        // one.
        item->setText(!label.isEmpty() ? label : (m_playback->isPlaying() ? text("Pause") : text("Play")));
        return m_playback->playButtonState() != 0;
    }
    if (action == QLatin1String("delayedPlayMenuItemSelected:")) {
        // The title is set before the item's state is decided, so a disabled item still reads
        // correctly.
        const bool fromPoint = m_playback && m_playback->repeatPlaybackStartPoint();
        item->setText(fromPoint ? text("Delayed Play from Point") : text("Delayed Play"));
        // hasSong can be true only when there is a playback controller, so it has to stay in front
        // of the call to isPlaying.
        return hasSong && !m_playback->isPlaying();
    }
    if (item == m_markUpNextMenuItem || item == m_markAutoplayMenuItem) {
        // Both items share this branch and differ only in the bit they show. Checkable has to be
        // set first, because Qt ignores a check on an action that is not checkable.
        const quint64 bit = item == m_markUpNextMenuItem ? kMarkUpNextBit : kMarkAutoPlayBit;
        item->setCheckable(true);
        item->setChecked(m_playback && (m_playback->markSelectionMode() & bit));
        return hasSong;
    }
    if (item == m_markEditMenuItem || item == m_loopMarkEditMenuItem) {
        const bool loop = item == m_loopMarkEditMenuItem;
        // This is the same question the edit commands ask, so the title tells what the command
        // will do: edit the mark that is there, or add one first.
        const Mark mark = !m_playback ? nullptr : loop ? m_playback->canDeleteLoopMark() : m_playback->canDeleteMark();
        QString title = loop ? text("Add Loop Mark and Edit") : text("Add Mark and Edit");
        if (mark) {
            QString label;
            // The label is read inside the mark's own block, and the wait makes sure that the
            // local is filled before the title is built from it.
            mark->cvlPerformBlockAndWait([&] { label = mark->audioMarkLabel(); });
            label = MenuItems::plainTitle(label);
            title = loop ? NSString_CVLDrawing::editLoopMarkLocalizedString(label)
                         : NSString_CVLDrawing::editMarkLocalizedString(label);
        }
        item->setText(title);
        return hasSong;
    }
    // From here on the playback controller is known to exist, which the flag calls below depend
    // on.
    if (!hasSong)
        return false;
    // Loop adjustments the playback controller says cannot be made now.
    const std::pair<const char *, bool (AudioPlaybackController::*)() const> loopFlags[] = {
        {"halveLoopMenuItemSelected:", &AudioPlaybackController::canHalveLoopSize},
        {"doubleLoopMenuItemSelected:", &AudioPlaybackController::canDoubleLoopSize},
        {"shiftLoopLeftMenuItemSelected:", &AudioPlaybackController::canShiftLoopLeft},
        {"shiftLoopRightMenuItemSelected:", &AudioPlaybackController::canShiftLoopRight},
        {"moveBToNextMarkMenuItemSelected:", &AudioPlaybackController::canMoveLoopBToNextMark},
        {"moveBToPreviousMarkMenuItemSelected:", &AudioPlaybackController::canMoveLoopBToPreviousMark},
        {"shiftLoopToPreviousMarkMenuItemSelected:", &AudioPlaybackController::canShiftLoopToPreviousMark},
        {"shiftLoopToNextMarkMenuItemSelected:", &AudioPlaybackController::canShiftLoopToNextMark},
    };
    // Matched by action name, so every item that sends the same action gets the same answer. The
    // raw pointer is taken because shared_ptr has no ->* operator for calling through a member
    // pointer.
    for (const auto &[name, flag] : loopFlags)
        if (action == QLatin1String(name))
            return (m_playback.get()->*flag)();
    // The commands with no flag of their own, such as the nudges and the sheets, need a current
    // song and nothing more.
    return true;
}

// ---- the submenus rebuilt before they open ----

void AppController::menuNeedsUpdate(QMenu *menu)
{
    // The check has to come first: a null menu would compare equal to a submenu member that has
    // not been set.
    if (!menu)
        return;
    if (menu == m_addLoopMarkMenu)
        updateMarkLabelItems(menu, m_addPositionLoopMarkMenuItem, QStringLiteral("addLoopMarkMenuSelected:"));
    else if (menu == m_addMarkMenu)
        updateMarkLabelItems(menu, m_addPositionMarkMenuItem, QStringLiteral("addMarkMenuSelected:"));
    else if (menu == m_loopModeMenu)
        updateLoopModeMenu(menu);
    else
        (void)menuNeedsUpdateMix(menu); // filled either way
}

void AppController::updateMarkLabelItems(QMenu *menu, QAction *fixedItem, const QString &action)
{
    // The fixed item is the one entry that survives a rebuild. Without it the loop below would
    // empty the whole menu, so the menu is left as it is.
    if (!fixedItem)
        return;
    // Qt's actions() returns a list of its own, so removing items from the menu does not disturb
    // the loop.
    for (QAction *item : menu->actions())
        if (item != fixedItem) {
            menu->removeAction(item);
            // removeAction does not delete the action. Deletion is left to the event loop, as the
            // item may still be in use by the event being handled.
            item->deleteLater();
        }
    const auto library = cvlMediaController();
    const auto config = library ? library->configData() : nullptr;
    // The old label items are already gone here, so without settings the menu shows the fixed item
    // alone and no stale labels.
    if (!config)
        return;
    QList<std::shared_ptr<CVLAudioMarkLabel>> labels;
    // The list is copied out inside the settings' block, and each label's text is read inside that
    // label's own block, so neither is read outside the block of the object that owns it.
    config->cvlPerformBlockAndWait([&] { labels = config->audioMarkLabels(); });
    qint64 tag = 0;
    for (const auto &label : labels) {
        QString title;
        label->cvlPerformBlockAndWait([&] { title = label->label(); });
        QAction *item = addChainItem(menu, action, MenuItems::plainTitle(title), {});
        // Tags count from 1 in list order: three labels get 1, 2 and 3.
        MenuItems::setTag(item, ++tag);
        // The add commands read this object back to label the new mark. The tag plays no part in
        // that.
        MenuItems::setRepresentedObject(item, pf::toVariant(label));
        // The state is copied at the moment of the rebuild, so the labels are enabled or disabled
        // together with the fixed item above them.
        item->setEnabled(fixedItem->isEnabled());
    }
}

void AppController::updateLoopModeMenu(QMenu *menu)
{
    if (!m_playback)
        return;
    // Type 0 reads as type 1.
    const int current = m_playback->loopType() == 0 ? 1 : m_playback->loopType();
    // Two actions mean that the loop types have not been added yet. Adding them makes four, so
    // later openings skip this branch and only move the check mark. Changing the number of fixed
    // items in this menu means changing this number too.
    if (menu->actions().size() == 2) {
        for (int type : {1, 2}) {
            QAction *item = addChainItem(menu, QStringLiteral("loopTypeMenuItemSelected:"),
                                         MenuItems::plainTitle(m_playback->stringForLoopType(type)), {});
            // The tag is what the loop type command reads back as the type, and what the loop
            // below uses to find these items again.
            MenuItems::setTag(item, type);
            item->setCheckable(true);
            item->setChecked(type == current);
            item->setIcon(QIcon(QPixmap::fromImage(m_playback->imageForLoopType(type, false))));
            item->setToolTip(m_playback->toolTipForLoopType(type));
        }
        return;
    }
    for (QAction *item : menu->actions()) {
        // An item without the tag property reads as 0, so the menu's other items keep their state.
        const qint64 tag = item->property(MenuItems::kTagProperty).toLongLong();
        if (tag == 1 || tag == 2)
            item->setChecked(tag == current);
    }
}

// ---- the sheets ----

int AppController::runSheet(const std::shared_ptr<pf::ui::WindowController> &sheet)
{
    // A runner that has been set replaces the modal sheet entirely, and its result is returned in
    // place of the sheet's.
    if (m_sheetRunner)
        return m_sheetRunner(sheet);
    return NSWindowController_CVLEnhancements::showWindowAsModalSheetFromWindow(*sheet, m_mainWindow);
}

void AppController::installSheetCommands()
{
    // None of the sheet actions has a loop flag, so unless the mix check claims one they are
    // enabled whenever a song is current.
    const Validator validate = [this](const QVariant &item) { return validateMenuItem(item); };
    const std::pair<const char *, int> times[] = {
        {"jumpToTimeMenuItemSelected:", JumpToPositionWindowController::JumpToTime},
        {"setAPositionMenuItemSelected:", JumpToPositionWindowController::SetAPosition},
        {"setBPositionMenuItemSelected:", JumpToPositionWindowController::SetBPosition},
        {"manualLoopSizeMenuItemSelected:", JumpToPositionWindowController::SetLoopLength},
        {"setLoopPositionMenuItemSelected:", JumpToPositionWindowController::MoveLoopToPosition},
    };
    // Five commands share one sheet class and differ only in the type, which is copied into each
    // handler.
    for (const auto &[action, type] : times)
        setActionHandler(
            QString::fromLatin1(action),
            [this, type = type](const QVariant &) {
                // A new sheet is made for each command, around the playback controller of that
                // moment. Its type has to be set before it runs, since the type says which
                // position or length the answer applies to.
                auto sheet = std::make_shared<JumpToPositionWindowController>(m_playback);
                sheet->setWindowControllerType(type);
                (void)runSheet(sheet); // the sheet applies its own answer
            },
            validate);
    // The sheets apply their own answers.
    setActionHandler(
        QStringLiteral("setTempoMenuItemSelected:"),
        [this](const QVariant &) { (void)runSheet(std::make_shared<SetTempoWindowController>(m_playback)); }, validate);
    setActionHandler(
        QStringLiteral("setPitchMenuItemSelected:"),
        [this](const QVariant &) { (void)runSheet(std::make_shared<SetPitchWindowController>(m_playback)); }, validate);
    setActionHandler(
        QStringLiteral("tempoLadderTrainerSettingsMenuItemSelected:"),
        [this](const QVariant &) {
            (void)runSheet(std::make_shared<MacLoopTrainerSettingsWindowController>(m_playback));
        },
        validate);
    const std::pair<const char *, const char *> gains[] = {
        {"musicSetGainMenuItemSelected:", "mediaGainPlaybackParams.fileGainDb"},
        {"inputSetGainMenuItemSelected:", "inputGainPlaybackParams.lineGainDb"}};
    // The gain sheet is given no playback controller: the key path alone tells it which gain it
    // changes. The path is a string literal, so the pointer stays valid after the table is gone.
    for (const auto &[action, path] : gains)
        setActionHandler(
            QString::fromLatin1(action),
            [this, path = path](const QVariant &) {
                auto sheet = std::make_shared<SetGainWindowController>();
                sheet->setGainKeyPath(QString::fromLatin1(path));
                (void)runSheet(sheet); // the sheet applies its own answer
            },
            validate);
    const std::pair<const char *, const char *> pans[] = {
        {"setMediaFilePanItemSelected:", "mediaPanPlaybackParams.filePan"},
        {"setLineInputPanItemSelected:", "inputPanPlaybackParams.linePan"}};
    // Pan works as gain does, with one sheet class and the key path choosing between the media
    // file and the line input.
    for (const auto &[action, path] : pans)
        setActionHandler(
            QString::fromLatin1(action),
            [this, path = path](const QVariant &) {
                auto sheet = std::make_shared<SetPanWindowController>();
                sheet->setPanKeyPath(QString::fromLatin1(path));
                (void)runSheet(sheet); // the sheet applies its own answer
            },
            validate);
}

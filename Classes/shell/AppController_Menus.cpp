// The main menu, built in code. Every item carries its action name and sends
// it along the responder chain, so a view that answers an action first wins;
// the chain validates an item when its menu opens and again at its key press,
// and a disabled command does nothing, whatever the key.
#include "AppController.h"

#include "MenuItems.h"
#include "ShellTexts.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <vector>

using ShellTexts::text;

namespace {

// The keyboard menu: action, title, key.
struct KeyboardItem {
    // The chain finds a handler by this exact string, colon included, so it has to equal the name
    // the handler was registered under.
    const char *action;
    const char *title;
    QKeySequence key;
};

// buildMenus appends these rows to the Controls menu in this order. The action strings are
// text-movement names, while the titles tell what the command is for here:
// moveToBeginningOfDocument: appears as Increase Pitch on Ctrl+Up. Look for a handler by its
// string, not by its wording.
std::vector<KeyboardItem> keyboardItems()
{
    // A key may occur once in the window. Items stay enabled while their menu is closed, and Qt
    // triggers neither of two enabled actions that share a window shortcut, so a clash would
    // silence both. Shift gives the fine step for tempo and pitch: Up raises the tempo, Shift+Up
    // raises it finely. Qt reads CTRL as the Command key on macOS.
    return {
        {"moveLeft:", "Previous Mark", QKeySequence(Qt::Key_Left)},
        {"moveRight:", "Next Mark", QKeySequence(Qt::Key_Right)},
        {"moveWordLeft:", "Reverse", QKeySequence(Qt::CTRL | Qt::Key_Left)},
        {"moveWordRight:", "Forward", QKeySequence(Qt::CTRL | Qt::Key_Right)},
        {"moveLeftAndModifySelection:", "Replay", QKeySequence(Qt::SHIFT | Qt::Key_Left)},
        {"moveRightAndModifySelection:", "Skip", QKeySequence(Qt::SHIFT | Qt::Key_Right)},
        {"moveWordLeftAndModifySelection:", "Extend Loop to Previous Mark",
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Left)},
        {"moveWordRightAndModifySelection:", "Extend Loop to Next Mark",
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Right)},
        {"moveUp:", "Increase Tempo", QKeySequence(Qt::Key_Up)},
        {"moveUpAndModifySelection:", "Fine Increase Tempo", QKeySequence(Qt::SHIFT | Qt::Key_Up)},
        {"moveDown:", "Decrease Tempo", QKeySequence(Qt::Key_Down)},
        {"moveDownAndModifySelection:", "Fine Decrease Tempo", QKeySequence(Qt::SHIFT | Qt::Key_Down)},
        {"moveToBeginningOfDocument:", "Increase Pitch", QKeySequence(Qt::CTRL | Qt::Key_Up)},
        {"moveToBeginningOfDocumentAndModifySelection:", "Fine Increase Pitch",
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Up)},
        {"moveToEndOfDocument:", "Decrease Pitch", QKeySequence(Qt::CTRL | Qt::Key_Down)},
        {"moveToEndOfDocumentAndModifySelection:", "Fine Decrease Pitch",
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Down)},
        {"moveToBeginningOfLine:", "Previous Track", QKeySequence(Qt::Key_Home)},
        {"moveToEndOfLine:", "Next Track", QKeySequence(Qt::Key_End)},
        {"moveToBeginningOfLineAndModifySelection:", "Start of Track", QKeySequence(Qt::SHIFT | Qt::Key_Home)},
        {"moveToEndOfLineAndModifySelection:", "End of Track", QKeySequence(Qt::SHIFT | Qt::Key_End)},
        {"moveWordBackwardAndModifySelection:", "Select Previous Mark", QKeySequence(Qt::ALT | Qt::Key_Up)},
        {"moveWordForwardAndModifySelection:", "Select Next Mark", QKeySequence(Qt::ALT | Qt::Key_Down)},
        {"deleteSelection:", "Delete", QKeySequence(Qt::Key_Delete)},
    };
}

// An item of a menu: action, title, key; a null action is a separator.
struct Item {
    const char *action;
    const char *title;
    // The default is an empty sequence, which gives the item no shortcut, so rows without a key
    // leave it out.
    QKeySequence key = {};
    // Zero means no tag, as fill calls setTag just for other values.
    qint64 tag = 0;
};

// A focused text field keeps the plain keys it edits with (arrows, "+",
// "-"), which are also the main menu's keys elsewhere in the window.
class TextFieldKeyKeeper : public QObject {
public:
    using QObject::QObject;

protected:
    // The filter sits on the application, so it sees the events of all widgets and has to leave
    // quickly for most of them. Qt sends ShortcutOverride to the focused widget before it looks
    // for a shortcut; accepting that event makes the key arrive as an ordinary key press instead
    // of triggering a menu item.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::ShortcutOverride)
            return false;
        // Spin boxes are tested for by themselves because they hold the focus on behalf of their
        // inner line edit.
        if (!qobject_cast<QLineEdit *>(watched) && !qobject_cast<QTextEdit *>(watched) &&
            !qobject_cast<QPlainTextEdit *>(watched) && !qobject_cast<QAbstractSpinBox *>(watched))
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        // Shift is let through because many keyboard layouts need it to type a plus. The keypad
        // flag comes with keypad keys and, on macOS, with the arrows. A combination with another
        // modifier, such as Ctrl+Left, is left to the field and to Qt.
        if (key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier))
            return false;
        switch (key->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Plus:
        case Qt::Key_Minus:
            // Accepting claims the key, and returning false still lets the field see the event;
            // returning true would stop it here.
            event->accept();
            return false;
        default:
            return false;
        }
    }
};

// The parameter is an int so that a computed key such as Qt::Key_0 + n fits as well as a named
// one.
QKeySequence ctrl(int key)
{
    return QKeySequence(Qt::CTRL | key);
}
QKeySequence ctrlShift(int key)
{
    return QKeySequence(Qt::CTRL | Qt::SHIFT | key);
}

} // namespace

// Makes an item that is tied to its command by name alone, so no handler has to exist yet. The
// menu owns the item. An empty key gives an item without a shortcut.
QAction *AppController::addChainItem(QMenu *menu, const QString &action, const QString &title, const QKeySequence &key)
{
    auto *item = menu->addAction(title);
    item->setData(action);
    item->setShortcut(key);
    item->setShortcutContext(Qt::WindowShortcut);
    // The item is also the connection's context, so this handler and the raw pointer it holds go
    // when the item is deleted. The sender variant is made at the press, which is why a tag or
    // represented object set after this call still counts.
    QObject::connect(item, &QAction::triggered, item, [item, action] {
        // Asked again at the press: a key reaches a command the chain disables now.
        // An item nobody handles was disabled.
        if (pf::ui::validate(action, MenuItems::itemVariant(item)))
            (void)pf::ui::sendAction(action, nullptr, MenuItems::itemVariant(item));
    });
    return item;
}

// Gives a menu its cycle: refresh and validate on opening, enable again on closing. addMenu calls
// it for each menu it makes. A submenu added with QMenu::addMenu directly, as for the data sources
// of a device, does not take part.
void AppController::prepareMenuOnOpening(QMenu *menu)
{
    // shared_from_this needs an AppController already owned by a shared_ptr, so the menus cannot
    // be built from its constructor. The weak pointer keeps the menu's connection from holding the
    // controller alive.
    std::weak_ptr<AppController> weak = std::static_pointer_cast<AppController>(shared_from_this());
    QObject::connect(menu, &QMenu::aboutToShow, menu, [weak, menu] {
        // The refresh comes first because it may add or replace items; validating before it would
        // miss the new ones.
        if (const auto self = weak.lock())
            self->menuNeedsUpdate(menu);
        validateMenuItems(menu);
    });
    // While closed every item stays enabled, so that its key reaches the chain, which asks again.
    QObject::connect(menu, &QMenu::aboutToHide, menu, [menu] {
        // The same test as in validateMenuItems, so the items that pass may have disabled are the
        // ones that come back.
        for (QAction *item : menu->actions())
            if (!MenuItems::actionOf(item).isEmpty())
                item->setEnabled(true);
    });
}

// Needs no controller object, which lets the opening handler call it even when the controller is
// gone. A validator may do more than answer: validateMixItem also sets ticks, so this pass can
// refresh those too.
void AppController::validateMenuItems(QMenu *menu)
{
    for (QAction *item : menu->actions()) {
        const QString action = MenuItems::actionOf(item);
        // An item without an action name, such as a separator, keeps its state.
        if (!action.isEmpty())
            item->setEnabled(pf::ui::validate(action, MenuItems::itemVariant(item)));
    }
}

// Works on both levels: a QMenuBar gets a top-level menu, a QMenu a submenu. The parent has to be
// one of the two, since the result of the second cast is used directly. The new menu goes to the
// end of its parent, so the order of the calls is the order on screen.
QMenu *AppController::addMenu(QWidget *parent, const QString &title, const char *name)
{
    QMenu *menu = nullptr;
    if (auto *bar = qobject_cast<QMenuBar *>(parent))
        menu = bar->addMenu(title);
    else
        menu = qobject_cast<QMenu *>(parent)->addMenu(title);
    // A fixed handle that stays the same whatever the title says.
    menu->setObjectName(QString::fromLatin1(name));
    prepareMenuOnOpening(menu);
    return menu;
}

// One table of the whole menu bar, in the order a user reads it: split per
// menu, the order and the shared helpers would be scattered over many places.
void AppController::buildMenus()
{
    // Run this once per window: a second pass would append all the menus again, install another
    // key filter and double the entries of m_keyboardActions.
    QMenuBar *bar = m_mainWindow->menuBar();
    // The window is the parent and deletes the filter; installing it on the application does not
    // hand over ownership.
    qApp->installEventFilter(new TextFieldKeyKeeper(m_mainWindow));
    // Appends the rows in order and can be called more than once for a menu. That is how a submenu
    // made with addMenu lands between two groups of rows.
    const auto fill = [this](QMenu *menu, std::initializer_list<Item> items) {
        for (const Item &i : items) {
            if (!i.action) {
                menu->addSeparator();
                continue;
            }
            QAction *item = addChainItem(menu, QString::fromLatin1(i.action), text(i.title), i.key);
            if (i.tag)
                MenuItems::setTag(item, i.tag);
        }
    };
    // Looks through the menu's own items, not those of its submenus, and gives null when no action
    // matches.
    const auto find = [](QMenu *menu, const char *action) -> QAction * {
        for (QAction *item : menu->actions())
            if (MenuItems::actionOf(item) == QLatin1String(action))
                return item;
        return nullptr;
    };

    QMenu *file = addMenu(bar, text("&File"), "fileMenu");
    fill(file, {{"openFileMenuSelected:", "Open…", QKeySequence::Open},
                {nullptr, nullptr},
                {"importConfigMenuItemSelected:", "&Import Song Settings…"},
                {"importFromiCloudMenuItemSelected:", "&Restore from Backup…"},
                {"saveBackupMenuItemSelected:", "Save &Backup…"},
                {nullptr, nullptr},
                {"exportSongSettings:", "&Export Song Settings…"},
                {"exportConfigMenuItemSelected:", "Export &All Song Settings…"},
                {"exportTunedSongMenuItemSelected:", "Export &Tuned Song…", ctrlShift(Qt::Key_S)},
                {"exportOriginalSongMenuItemSelected:", "Export Ori&ginal Song…"},
                {nullptr, nullptr},
                {"preferencesMenuSelected:", "Preferences…", ctrl(Qt::Key_Comma)},
                {nullptr, nullptr},
                {"terminate:", "Quit Practyx", ctrl(Qt::Key_Q)}});

    // Editing goes to the focused text field.
    QMenu *edit = addMenu(bar, text("&Edit"), "editMenu");
    // The rows carry no keys: Qt's text fields handle the usual copy and paste keys themselves.
    // The handlers behind these items come from installEditCommands.
    fill(edit,
         {{"cut:", "Cut"}, {"copy:", "Copy"}, {"paste:", "Paste"}, {nullptr, nullptr}, {"selectAll:", "Select All"}});

    QMenu *controls = addMenu(bar, text("&Controls"), "controlsMenu");
    // The closing separator sets off the keyboard rows, which are appended further down.
    fill(controls, {{"playPauseMenuItemSelected:", "Play", QKeySequence(Qt::Key_Space)},
                    {"fadeInOutMenuItemSelected:", "Fade In/Out", ctrlShift(Qt::Key_F)},
                    {"delayedPlayMenuItemSelected:", "Delayed Play", ctrl(Qt::Key_D)},
                    {nullptr, nullptr},
                    {"jumpToTimeMenuItemSelected:", "Jump To Time…", ctrl(Qt::Key_J)},
                    {"setTempoMenuItemSelected:", "Set Tempo…", ctrl(Qt::Key_T)},
                    {"setPitchMenuItemSelected:", "Set Pitch…", ctrlShift(Qt::Key_T)},
                    {nullptr, nullptr},
                    {"movePointAndPlayMenuItemSelected:", "Move Point and Play", ctrlShift(Qt::Key_Space)},
                    {"playAtPointMenuItemSelected:", "Play at Point", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Space)},
                    {nullptr, nullptr}});
    m_playPauseMenuItem = find(controls, "playPauseMenuItemSelected:");
    // Appending in table order keeps m_keyboardActions in step with keyboardItems.
    for (const KeyboardItem &item : keyboardItems())
        m_keyboardActions.append(addChainItem(controls, QString::fromLatin1(item.action), text(item.title), item.key));

    QMenu *marks = addMenu(bar, text("&Marks"), "marksMenu");
    // Both submenus are made before the rows are filled in, which puts them at the top of the
    // Marks menu.
    m_addMarkMenu = addMenu(marks, text("&Add Mark"), "addMarkMenu");
    m_addPositionMarkMenuItem =
        addChainItem(m_addMarkMenu, QStringLiteral("addMarkMenuSelected:"), text("Mark at Playhead"), ctrl(Qt::Key_M));
    m_addLoopMarkMenu = addMenu(marks, text("Add &Loop Mark"), "addLoopMarkMenu");
    m_addPositionLoopMarkMenuItem = addChainItem(m_addLoopMarkMenu, QStringLiteral("addLoopMarkMenuSelected:"),
                                                 text("Loop Mark at Loop"), ctrlShift(Qt::Key_M));
    fill(marks, {{"addMarkAndEditMenuSelected:", "Add Mark and Edit", ctrl(Qt::Key_E)},
                 {"addLoopMarkAndEditMenuSelected:", "Add Loop Mark and Edit", ctrlShift(Qt::Key_E)},
                 {"deleteMarkMenuSelected:", "Delete Mark", ctrl(Qt::Key_Backspace)},
                 {"deleteLoopMarkMenuSelected:", "Delete Loop Mark", ctrlShift(Qt::Key_Backspace)},
                 {nullptr, nullptr},
                 {"markAutoPlayMenuSelected:", "Auto-Play"},
                 {"markUpNextMenuSelected:", "Up Next"},
                 {nullptr, nullptr},
                 {"goToSelectedMark:", "Go to Selected Mark", ctrl(Qt::Key_Return)}});
    // These strings have to match rows of the fill above. An unknown name gives null, and two of
    // the results are used right away for setCheckable.
    m_markEditMenuItem = find(marks, "addMarkAndEditMenuSelected:");
    m_loopMarkEditMenuItem = find(marks, "addLoopMarkAndEditMenuSelected:");
    m_markAutoplayMenuItem = find(marks, "markAutoPlayMenuSelected:");
    m_markUpNextMenuItem = find(marks, "markUpNextMenuSelected:");
    m_markAutoplayMenuItem->setCheckable(true);
    m_markUpNextMenuItem->setCheckable(true);
    QMenu *goToMark = addMenu(marks, text("Go to Mark"), "goToMarkMenu");
    // All nine items send the same action and differ by their tag. For n = 3 the title is made
    // from the number 3, the tag is 3 and the key is Ctrl+3, since the codes of the digit keys
    // follow one another from Qt::Key_0.
    for (int n = 1; n <= 9; ++n) {
        QAction *item = addChainItem(goToMark, QStringLiteral("selectMarkNumber:"),
                                     ShellTexts::format(text("Mark %@"), {QString::number(n)}), ctrl(Qt::Key_0 + n));
        MenuItems::setTag(item, n);
    }

    QMenu *loop = addMenu(bar, text("&Loop"), "loopMenu");
    // The last separator comes right before the Loop Type submenu; the second fill then carries on
    // below it.
    fill(loop, {{"goToLoopAMenuItemSelected:", "&Go to A", ctrl(Qt::Key_G)},
                {"moveAToPlayheadMenuItemSelected:", "Move &A to Playhead", ctrl(Qt::Key_BracketLeft)},
                {"moveBToPlayheadMenuItemSelected:", "Move &B to Playhead", ctrl(Qt::Key_BracketRight)},
                {"resetLoopMenuItemSelected:", "&Clear Loop", ctrl(Qt::Key_Backslash)},
                {nullptr, nullptr},
                {"setAPositionMenuItemSelected:", "Set A Position…"},
                {"setBPositionMenuItemSelected:", "Set B Position…"},
                {"manualLoopSizeMenuItemSelected:", "Set Loop Length…"},
                {"setLoopPositionMenuItemSelected:", "Move Loop to Position…"},
                {nullptr, nullptr}});
    m_loopModeMenu = addMenu(loop, text("Loop &Type"), "loopModeMenu");
    fill(m_loopModeMenu, {{"loopTypeToggle:", "Next Loop Type", ctrlShift(Qt::Key_L)}, {nullptr, nullptr}});
    fill(loop, {{"tempoLadderTrainerSettingsMenuItemSelected:", "Loop Trainer Settings…"},
                {nullptr, nullptr},
                {"halveLoopMenuItemSelected:", "&Halve Loop"},
                {"doubleLoopMenuItemSelected:", "&Double Loop"},
                {"moveBToNextMarkMenuItemSelected:", "Move B to &Next Mark"},
                {"moveBToPreviousMarkMenuItemSelected:", "Move B to &Previous Mark"},
                {"shiftLoopLeftMenuItemSelected:", "Shift Loop &Left"},
                {"shiftLoopRightMenuItemSelected:", "Shift Loop &Right"},
                {"shiftLoopToPreviousMarkMenuItemSelected:", "Shift Loop to Previous Mark"},
                {"shiftLoopToNextMarkMenuItemSelected:", "Shift Loop to Next Mark"},
                {nullptr, nullptr},
                {"nudgeALeftMenuItemSelected:", "Nudge A Left"},
                {"nudgeARightMenuItemSelected:", "Nudge A Right"},
                {"nudgeBLeftMenuItemSelected:", "Nudge B Left"},
                {"nudgeBRightMenuItemSelected:", "Nudge B Right"},
                {"nudgeLoopLeftMenuItemSelected:", "Nudge Loop Left"},
                {"nudgeLoopRightMenuItemSelected:", "Nudge Loop Right"}});

    // The place of this call puts Mix between Loop and Lessons.
    buildMixMenu(bar);

    m_lessonsMenu = addMenu(bar, text("Le&ssons"), "lessonsMenu");
    updateLessonsMenu(m_lessonsMenu); // what it shows before any list arrives

    QMenu *window = addMenu(bar, text("&Window"), "windowMenu");
    fill(window, {{"showSongListMenuItemSelected:", "Show Song List", ctrl(Qt::Key_L)},
                  {"toggleMarksListMenuItemSelected:", "Marks List", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_M)},
                  {"toggleUpNextQueueMenuItemSelected:", "Up Next Queue", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_U)},
                  {"lyricsPageUpMenuItemSelected:", "Lyrics Page Up", QKeySequence(Qt::Key_PageUp)},
                  {"lyricsPageDownMenuItemSelected:", "Lyrics Page Down", QKeySequence(Qt::Key_PageDown)}});

    QMenu *help = addMenu(bar, text("&Help"), "helpMenu");
    fill(help, {{"practyxMacHelpMenuItemSelected:", "Practyx Help"},
                {"userGuideMenuItemSelected:", "User Guide"},
                {"keyboardShortcutMenuItemSelected:", "Keyboard Shortcuts"},
                {"videoMenuItemSelected:", "Videos"},
                {"introductoryVideoClicked:", "Introductory Video"},
                {"faqMenuItemSelected:", "Frequently Asked Questions"},
                {"forumsMenuItemSelected:", "Forum"},
                {"whatsNewMenuSelected:", "What's New"},
                {"emailSupportMenuItemSelected:", "E-mail Support…"},
                {nullptr, nullptr},
                {"creditsMenuItemSelected:", "Credits"},
                {"checkForUpdatesMenuItemSelected:", "Check for Updates…"},
                {"aboutPractyxMenuItemSelected:", "About Practyx"}});
}

// Registers a handler and a validator for each Edit action. Both go by the name of a slot on the
// focused widget rather than by its class, so a widget takes part in what it has slots for: a line
// edit in all four, a spin box just in selectAll.
void AppController::installEditCommands()
{
    // The focused text field does the editing; without one the items are off.
    const std::pair<const char *, const char *> edits[] = {
        {"cut:", "cut"}, {"copy:", "copy"}, {"paste:", "paste"}, {"selectAll:", "selectAll"}};
    for (const auto &[action, slot] : edits) {
        // The handlers outlive this loop and need a copy, and C++17 does not let a lambda capture
        // a structured binding by name.
        const QByteArray method(slot);
        const auto focusSlot = [method]() -> QWidget * {
            QWidget *focus = QApplication::focusWidget();
            if (!focus)
                return nullptr;
            // indexOfMethod wants the whole signature, so cut becomes cut(). A method that takes
            // parameters would not match.
            const QByteArray signature = method + "()";
            return focus->metaObject()->indexOfMethod(signature.constData()) >= 0 ? focus : nullptr;
        };
        setActionHandler(
            QString::fromLatin1(action),
            [focusSlot, method](const QVariant &) {
                // Looked up again because the focus may have moved since the validation; without a
                // fitting widget nothing happens.
                if (QWidget *focus = focusSlot())
                    QMetaObject::invokeMethod(focus, method.constData());
            },
            [focusSlot](const QVariant &) { return focusSlot() != nullptr; });
    }
}

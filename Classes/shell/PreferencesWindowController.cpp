/*
 * Builds the preferences window from a fixed table of panes and a registry of factories. Loading
 * copies the registry, adds a checkable toolbar item for each table entry that has a factory, then
 * selects a pane. Toolbar clicks, the page shortcuts and the show methods all pass through
 * setSelectedTabIdentifier, which loads the window if needed and hands over to tabWillSelect. That
 * step makes the pane on first use, keeps it in m_panes and brings the stack, checked item, title
 * and window size into line with it.
 */
#include "PreferencesWindowController.h"

#include "MacAccountsViewController.h"
#include "MacGlobalsViewController.h"
#include "MacMidiPreferencesViewController.h"
#include "NSImage_CVLEnhancements.h"
#include "PreferencePanes.h"
#include "ShellTexts.h"

#include <QAction>
#include <QActionGroup>
#include <QIcon>
#include <QKeySequence>
#include <QPixmap>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolBar>
#include <QVBoxLayout>

using ShellTexts::text;

namespace {

// One row of the pane table. The identifier is the sole link to the registry, so both must spell
// it alike.
struct PreferencesPane {
    const char *identifier;
    // A key for text(), looked up when the title is shown, not the finished wording.
    const char *title;
    // A freedesktop theme icon where the desktop has a fitting one, else ours.
    const char *themeIcon;
    // Also the key of paneIcon's cache, so "globals" and "midi", which both name "prefs_keyboard",
    // share one drawn icon.
    const char *image;
};

// Every pane's place, in the toolbar's order; the account pane's title is "Register".
constexpr PreferencesPane kPanes[] = {
    {"playback", "Playback", nullptr, "prefs_playback"},
    {"globals", "Globals", nullptr, "prefs_keyboard"},
    {"audiomarks", "Audiomarks", nullptr, "prefs_audiomarks"},
    {"durations", "Durations", nullptr, "prefs_durations"},
    {"defaults", "Defaults", nullptr, "prefs_defaults"},
    {"audioDevices", "Audio Devices", nullptr, "prefs_audiodevices"},
    {"advanced", "Advanced", "preferences-system", "prefs_advanced"},
    {"midi", "MIDI", nullptr, "prefs_keyboard"},
    {"account", "Register", "system-users", "prefs_account"},
};

// The fallback of setSelectedTabIdentifier. If this pane has no factory either, tabWillSelect
// returns early and the selection stays as it was.
const QString kPlaybackPane = QStringLiteral("playback");

template <class Pane> PreferencesWindowController::PaneFactory factoryOf()
{
    // The cast gives the lambda the base pointer as its return type, as PaneFactory expects. Each
    // call makes a new controller; m_panes is what keeps it to one per window.
    return [] { return std::static_pointer_cast<MacPreferencesBaseViewController>(std::make_shared<Pane>()); };
}

// Hands out the one shared table by reference, so registerPane and unregisterPane change it in
// place.
QHash<QString, PreferencesWindowController::PaneFactory> &registry()
{
    // Filled on the first call, so the built-in factories are in place before a registration can
    // replace one. The order here has no effect; kPanes sets the toolbar's order.
    static QHash<QString, PreferencesWindowController::PaneFactory> panes = {
        {QStringLiteral("playback"), factoryOf<MacPlaybackSettingsViewController>()},
        {QStringLiteral("audiomarks"), factoryOf<MacMarksSettingsViewController>()},
        {QStringLiteral("durations"), factoryOf<MacDurationsViewController>()},
        {QStringLiteral("defaults"), factoryOf<MacDefaultsSettingsViewController>()},
        {QStringLiteral("audioDevices"), factoryOf<MacAudioDevicePrefsViewController>()},
        {QStringLiteral("advanced"), factoryOf<MacAdvancedPreferencesViewController>()},
        // Keyboard and hot-key control.
        {QStringLiteral("globals"), factoryOf<MacGlobalsViewController>()},
        // MIDI control.
        {QStringLiteral("midi"), factoryOf<MacMidiPreferencesViewController>()},
        // The account service.
        {QStringLiteral("account"), factoryOf<MacAccountsViewController>()},
    };
    return panes;
}

QIcon paneIcon(const PreferencesPane &pane)
{
    // Checked before the cache and never stored in it, so a theme icon is looked up afresh for
    // each window.
    if (pane.themeIcon && QIcon::hasThemeIcon(QString::fromLatin1(pane.themeIcon)))
        return QIcon::fromTheme(QString::fromLatin1(pane.themeIcon));
    // Drawn once per run: a window opened again reuses them.
    static QHash<QString, QIcon> drawn;
    const QString name = QString::fromLatin1(pane.image);
    if (const auto found = drawn.constFind(name); found != drawn.constEnd())
        return *found;
    QIcon icon;
    // One pixmap for plain screens and one for dense ones. At ratio 2.0, 64 device pixels count as
    // 32 logical ones, so QIcon can pick the sharper pixmap without the item growing.
    for (qreal ratio : {1.0, 2.0}) {
        QPixmap pixmap = QPixmap::fromImage(
            NSImage_CVLEnhancements::imageNamed(QString::fromLatin1(pane.image), QSizeF(32, 32), ratio));
        pixmap.setDevicePixelRatio(ratio);
        icon.addPixmap(pixmap);
    }
    drawn.insert(name, icon);
    return icon;
}

// Finds the first control that Tab would reach inside the view, or null when there is none; the
// focus then stays where it was.
QWidget *firstFocusableChild(QWidget *view)
{
    for (QWidget *w = view->nextInFocusChain(); w && w != view; w = w->nextInFocusChain()) {
        // The focus chain is a ring through the whole window, so the walk ends at the first widget
        // outside this view.
        if (!view->isAncestorOf(w))
            break;
        // isVisibleTo asks whether the widget would show if the view did. isVisible would reject
        // every control during loadWindow, when the window is not yet on screen.
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(view))
            return w;
    }
    return nullptr;
}

} // namespace

const QStringList &PreferencesWindowController::paneIdentifiers()
{
    static const QStringList identifiers = [] {
        QStringList list;
        for (const PreferencesPane &pane : kPanes)
            list.append(QString::fromLatin1(pane.identifier));
        return list;
    }();
    return identifiers;
}

QString PreferencesWindowController::titleOfPane(const QString &identifier)
{
    // An identifier outside the table gives a null string.
    for (const PreferencesPane &pane : kPanes)
        if (identifier == QLatin1String(pane.identifier))
            return text(pane.title);
    return {};
}

bool PreferencesWindowController::registerPane(const QString &identifier, PaneFactory factory)
{
    // An empty factory is refused here, so an identifier found in the registry has something to
    // call.
    if (!paneIdentifiers().contains(identifier) || !factory)
        return false;
    registry().insert(identifier, std::move(factory));
    return true;
}

void PreferencesWindowController::unregisterPane(const QString &identifier)
{
    // A window already loaded keeps its toolbar item and can still make the pane, because it works
    // from its own copy in m_factories.
    registry().remove(identifier);
}

bool PreferencesWindowController::isPaneRegistered(const QString &identifier)
{
    return registry().contains(identifier);
}

PreferencesWindowController::PreferencesWindowController() = default;

PreferencesWindowController::~PreferencesWindowController()
{
    // The panes' views go with the window; their controllers first, so that
    // none outlives the widgets it reaches into.
    m_panes.clear();
}

void PreferencesWindowController::setAudioPlaybackController(std::shared_ptr<AudioPlaybackController> playback)
{
    // Only stored here and passed on when a pane is made. Loading the window already makes the
    // playback pane, so set this before the window loads if that pane is to receive it.
    m_playback = std::move(playback);
}

void PreferencesWindowController::loadWindow()
{
    auto *window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(QStringLiteral("prefsWindow"));
    window->setAccessibleName(text("Preferences"));
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *toolbar = new QToolBar(window);
    toolbar->setObjectName(QStringLiteral("preferencesToolbar"));
    toolbar->setAccessibleName(text("Preferences"));
    toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolbar->setIconSize(QSize(32, 32));
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    auto *items = new QActionGroup(toolbar);
    // Checking one item unchecks the others, which is why tabWillSelect only ever checks.
    items->setExclusive(true);
    // A window made now keeps the panes registered now.
    m_factories = registry();
    m_shown.clear();
    for (const PreferencesPane &pane : kPanes) {
        const QString identifier = QString::fromLatin1(pane.identifier);
        if (!m_factories.contains(identifier))
            continue;
        QAction *item = toolbar->addAction(paneIcon(pane), text(pane.title));
        item->setObjectName(identifier + QStringLiteral("ToolbarItem"));
        item->setData(identifier);
        item->setCheckable(true);
        item->setToolTip(text(pane.title));
        items->addAction(item);
        // The window is the connection's context, so the connection ends with it.
        QObject::connect(item, &QAction::triggered, window,
                         [this, identifier] { setSelectedTabIdentifier(identifier); });
        m_shown.append(identifier);
    }
    layout->addWidget(toolbar);
    auto *stack = new QStackedWidget(window);
    stack->setObjectName(QStringLiteral("preferencesTabView"));
    stack->setAccessibleName(text("Preferences"));
    layout->addWidget(stack, 1);
    // The tool bar's buttons take no focus, so the panes are reached by keys of their own.
    auto *next = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageDown), window);
    auto *previous = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageUp), window);
    QObject::connect(next, &QShortcut::activated, window, [this] { selectNextPane(1); });
    QObject::connect(previous, &QShortcut::activated, window, [this] { selectNextPane(-1); });
    auto *close = new QShortcut(QKeySequence::Close, window);
    QObject::connect(close, &QShortcut::activated, window, &QWidget::close);
    m_toolbar = toolbar;
    m_tabView = stack;
    m_items = items;
    // Must come before the selection below, which calls loadWindowIfNeeded and reaches the widgets
    // through window() and the members just set.
    setWindow(window);
    setSelectedTabIdentifier(QString());
}

std::shared_ptr<MacPreferencesBaseViewController>
PreferencesWindowController::paneController(const QString &identifier) const
{
    return m_panes.value(identifier);
}

void PreferencesWindowController::tabWillSelect(const QString &identifier)
{
    // A pane chosen before is found here and reused with its view; only a first choice goes
    // through the factory.
    auto pane = m_panes.value(identifier);
    if (!pane) {
        const PaneFactory factory = m_factories.value(identifier);
        pane = factory ? factory() : nullptr;
        if (!pane)
            return;
        // Comes before view() is asked for, so a view built on that request can already use the
        // model.
        pane->setAudioPlaybackController(m_playback);
        m_panes.insert(identifier, pane);
        QWidget *view = pane->view();
        view->setObjectName(identifier + QStringLiteral("Pane"));
        // A name the pane gave its own view wins over the title.
        if (view->accessibleName().isEmpty())
            view->setAccessibleName(titleOfPane(identifier));
        // The stack becomes the view's parent, so the widget is destroyed with the window and not
        // by the controller's entry in m_panes.
        m_tabView->addWidget(view);
    }
    QWidget *view = pane->view();
    m_tabView->setCurrentWidget(view);
    // The keyboard starts in the pane: its first control takes the focus.
    if (QWidget *first = firstFocusableChild(view))
        first->setFocus(Qt::TabFocusReason);
    // setChecked does not emit triggered, so this cannot start another selection.
    for (QAction *item : m_items->actions())
        if (item->data().toString() == identifier)
            item->setChecked(true);
    window()->setWindowTitle(titleOfPane(identifier));
    m_selectedTabIdentifier = identifier;
    // The window grows to the pane's needs (a longer translation included) but never shrinks under the user.
    QWidget *w = window();
    // Takes the larger value in each direction: a 600x400 window with a 500x450 hint becomes
    // 600x450.
    w->resize(w->size().expandedTo(w->sizeHint()));
}

void PreferencesWindowController::setSelectedTabIdentifier(const QString &identifier)
{
    // A first call with "advanced" loads the window, which selects playback, and only then moves
    // on, so both panes get made.
    loadWindowIfNeeded();
    if (!m_tabView)
        return;
    const QString wanted = m_shown.contains(identifier) ? identifier : kPlaybackPane;
    if (wanted == m_selectedTabIdentifier)
        return;
    tabWillSelect(wanted);
}

void PreferencesWindowController::selectNextPane(int step)
{
    loadWindowIfNeeded();
    // Also keeps the remainder below from dividing by zero.
    if (m_shown.isEmpty())
        return;
    const qsizetype count = m_shown.size();
    // An identifier not in the list gives -1 and counts as the first pane.
    const qsizetype at = std::max<qsizetype>(0, m_shown.indexOf(m_selectedTabIdentifier));
    // The second remainder makes a negative step wrap. With 9 panes, from 0 by -1: -1 % 9 is -1,
    // plus 9 is 8, the last pane; from 8 by 1 the result is 0.
    setSelectedTabIdentifier(m_shown.at(((at + step) % count + count) % count));
}

void PreferencesWindowController::showPlayback()
{
    // This and the methods below pass literal identifiers that must match kPanes; one not shown
    // would open playback instead.
    setSelectedTabIdentifier(QStringLiteral("playback"));
}

void PreferencesWindowController::showAudiomarks()
{
    setSelectedTabIdentifier(QStringLiteral("audiomarks"));
}

void PreferencesWindowController::showDurations()
{
    setSelectedTabIdentifier(QStringLiteral("durations"));
}

void PreferencesWindowController::showDefaults()
{
    setSelectedTabIdentifier(QStringLiteral("defaults"));
}

void PreferencesWindowController::showAudioDevices()
{
    setSelectedTabIdentifier(QStringLiteral("audioDevices"));
}

void PreferencesWindowController::showAdvanced()
{
    setSelectedTabIdentifier(QStringLiteral("advanced"));
}

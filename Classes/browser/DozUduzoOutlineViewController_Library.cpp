// The browser's music-library side: the four panes as pages of its stack, and
// the menus that connect, disconnect and sync the music library and switch
// or pause its automatic sync.
#include "DozUduzoOutlineViewController.h"

#include "Assert.h"
#include "CVLBundleStrings.h"
#include "CVLITunesManager.h"
#include "CVLMediaController.h"
#include "CVLStringFormatters.h"
#include "CVLTableViews.h"
#include "ITunesPanes.h"
#include "Log.h"
#include "Responder.h"

#include <QMenu>
#include <QStackedWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace browserlibrary {

// The key is decoded as UTF-8 and looked up in the Localizable table, so a label passed here has
// to match its entry there letter for letter.
QString libraryText(const char *key)
{
    const QString k = QString::fromUtf8(key);
    return CVLBundleStrings::localizedString(k, k, QStringLiteral("Localizable"));
}

// The same shared object serves as the sender filter when the notification observers are
// registered, so commands and notifications concern one manager.
CVLITunesManager &manager()
{
    return CVLITunesManager::sharedInstance();
}

} // namespace browserlibrary

using namespace browserlibrary;

// ---- panes ----

void DozUduzoOutlineViewController::setupPane(const std::shared_ptr<ITunesBaseViewController> &pane,
                                              const QString &identifier)
{
    // shared_from_this needs a controller that a shared_ptr already owns, so no pane can be set up
    // from the constructor.
    pane->setDelegate(std::static_pointer_cast<DozUduzoOutlineViewController>(shared_from_this()));
    // A pane made before a handler is known goes without one here; setCompletionHandler hands it
    // over later.
    if (m_completionHandler)
        pane->setCompletionHandler(m_completionHandler);
    // The first pane to get here triggers the building of all the library menus; later panes
    // receive the same menu.
    pane->setSyncMenu(syncMenu());
    // The pane keeps this closure and the controller keeps the pane, so a strong pointer in it
    // would tie the two in a cycle and neither would be freed. Once the controller is gone, the
    // lock yields null and the call does nothing.
    std::weak_ptr<pf::Object> weak = weak_from_this();
    pane->setShowTunesList = [weak](bool show) {
        auto self = std::static_pointer_cast<DozUduzoOutlineViewController>(weak.lock());
        if (self && self->setShowTunesList)
            self->setShowTunesList(show);
    };
    // The pages are looked up in m_tabView, so the view has to be loaded first.
    loadViewIfNeeded();
    // The page is found by its object name, which must equal the tab identifier. Only direct
    // children count, so a widget of the same name deeper inside a pane is not mistaken for the
    // page. Without a match the pane's view is not placed, yet its table is still registered
    // below.
    if (QWidget *page = m_tabView ? m_tabView->findChild<QWidget *>(identifier, Qt::FindDirectChildrenOnly) : nullptr) {
        auto *layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(pane->view());
    }
    addITunesItemTable(pane->itemsTableView());
}

std::shared_ptr<ITunesSongsViewController> DozUduzoOutlineViewController::iTunesSongsViewController()
{
    // The pane is made on first request and then reused, so setupPane runs once per pane and its
    // page gets a single layout. The member is assigned before setupPane, so a request arriving
    // during setup gets this pane instead of making a second one.
    if (!m_songsPane) {
        m_songsPane = std::make_shared<ITunesSongsViewController>(m_playback, m_mediaController);
        setupPane(m_songsPane, kSongsSelectedTabIdentifier);
    }
    return m_songsPane;
}

std::shared_ptr<ITunesPlaylistsViewController> DozUduzoOutlineViewController::iTunesPlaylistsViewController()
{
    if (!m_playlistsPane) {
        m_playlistsPane = std::make_shared<ITunesPlaylistsViewController>(m_playback, m_mediaController);
        setupPane(m_playlistsPane, kPlaylistsSelectedTabIdentifier);
    }
    return m_playlistsPane;
}

std::shared_ptr<ITunesAlbumsViewController> DozUduzoOutlineViewController::iTunesAlbumsViewController()
{
    if (!m_albumsPane) {
        m_albumsPane = std::make_shared<ITunesAlbumsViewController>(m_playback, m_mediaController);
        setupPane(m_albumsPane, kAlbumsSelectedTabIdentifier);
    }
    return m_albumsPane;
}

std::shared_ptr<ITunesArtistsViewController> DozUduzoOutlineViewController::iTunesArtistsViewController()
{
    if (!m_artistsPane) {
        m_artistsPane = std::make_shared<ITunesArtistsViewController>(m_playback, m_mediaController);
        setupPane(m_artistsPane, kArtistsSelectedTabIdentifier);
    }
    return m_artistsPane;
}

// Asking for a pane by its identifier also creates it if it does not exist yet. An identifier that
// matches none of the four gives null, which callers have to check.
std::shared_ptr<ITunesBaseViewController> DozUduzoOutlineViewController::paneForTabIdentifier(const QString &identifier)
{
    if (identifier == kSongsSelectedTabIdentifier)
        return iTunesSongsViewController();
    if (identifier == kPlaylistsSelectedTabIdentifier)
        return iTunesPlaylistsViewController();
    if (identifier == kAlbumsSelectedTabIdentifier)
        return iTunesAlbumsViewController();
    if (identifier == kArtistsSelectedTabIdentifier)
        return iTunesArtistsViewController();
    return nullptr;
}

void DozUduzoOutlineViewController::setCompletionHandler(const ITunesBaseViewController::CompletionHandler &handler)
{
    // Stored first, because the getters below may create panes, and setupPane reads this member.
    // The direct calls are still needed: they reach panes that already exist, and they pass on an
    // empty handler, which setupPane would skip.
    m_completionHandler = handler;
    iTunesSongsViewController()->setCompletionHandler(handler);
    iTunesAlbumsViewController()->setCompletionHandler(handler);
    iTunesArtistsViewController()->setCompletionHandler(handler);
    iTunesPlaylistsViewController()->setCompletionHandler(handler);
}

void DozUduzoOutlineViewController::itunesBaseViewControllerDidCreateNewPlaylist(const CVLMediaPlaylistRef &playlist)
{
    if (!playlist)
        return;
    // Rearranged before the scroll, so that scrollToPlaylist works on the tree's updated order.
    m_tree->rearrangeObjects();
    scrollToPlaylist(playlist);
}

void DozUduzoOutlineViewController::refresh()
{
    // With no pane selected there is nothing to refresh, and no pane is created for it.
    if (!m_selectedViewController)
        return;
    m_selectedViewController->refreshSourceList();
    m_selectedViewController->refresh();
}

// ---- delay options ----

std::shared_ptr<CVLDelayOption> DozUduzoOutlineViewController::delayOptionAtIndex(qsizetype index)
{
    // Intervals are in seconds and follow the order of the pause commands: 900 is 15 minutes, 3600
    // one hour, 14400 four hours, 43200 twelve hours. The names are keys for the Localizable
    // table, not display text. The list is built once and shared by all callers.
    static const QList<std::shared_ptr<CVLDelayOption>> options{
        CVLDelayOption::optionWithName(QStringLiteral("delay-1-title"), 900),
        CVLDelayOption::optionWithName(QStringLiteral("delay-2-title"), 3600),
        CVLDelayOption::optionWithName(QStringLiteral("delay-3-title"), 14400),
        CVLDelayOption::optionWithName(QStringLiteral("delay-4-title"), 43200)};
    // Indexes 0 to 3 give an option; -1 or 4 gives null.
    return index >= 0 && index < options.size() ? options.at(index) : nullptr;
}

QAction *DozUduzoOutlineViewController::delayOptionMenuItemAtIndex(qsizetype index)
{
    // The range is tested again in the return, so a bad index yields null even where the assertion
    // does not stop the program.
    PF_ASSERT(index >= 0 && index <= 3, "Invalid delay option");
    (void)autoSyncMenu(); // built for its items
    return index >= 0 && index < m_delayAutoSync.size() ? m_delayAutoSync.at(index).data() : nullptr;
}

// ---- menus ----

void DozUduzoOutlineViewController::buildLibraryMenus()
{
    // The menus live as long as the browser's view.
    QWidget *owner = view();
    // The title matters because this menu also appears as a submenu of the sync menu.
    m_autoSyncMenu = new QMenu(libraryText("Automatic Sync"), owner);
    m_autoSyncMenu->setObjectName(QStringLiteral("autoSyncMenu"));
    // The switch and pause items start without text; setupAutoSync fills it in once they all
    // exist.
    m_enableAutoSyncButton = m_autoSyncMenu->addAction(QString());
    m_enableAutoSyncButton->setObjectName(QStringLiteral("enableAutoSyncButton"));
    // The menu is the connection's context object, so the connection ends when the menu is
    // destroyed.
    QObject::connect(m_enableAutoSyncButton, &QAction::triggered, m_autoSyncMenu, [this] { enableAutoSync(); });
    m_disableAutoSyncButton = m_autoSyncMenu->addAction(QString());
    m_disableAutoSyncButton->setObjectName(QStringLiteral("disableAutoSyncButton"));
    QObject::connect(m_disableAutoSyncButton, &QAction::triggered, m_autoSyncMenu, [this] { disableAutoSync(); });
    m_autoSyncMenu->addSeparator();
    using Command = void (DozUduzoOutlineViewController::*)(const QVariant &);
    // The order must match delayOptionAtIndex, since item titles are taken from there by position.
    // Swapping two entries here alone would make an item pause for a different time than its title
    // says.
    const Command pauses[] = {
        &DozUduzoOutlineViewController::disableAutoSync15Minutes, &DozUduzoOutlineViewController::disableAutoSync1Hour,
        &DozUduzoOutlineViewController::disableAutoSync4Hours, &DozUduzoOutlineViewController::disableAutoSync12Hours};
    for (int i = 0; i < 4; ++i) {
        QAction *pause = m_autoSyncMenu->addAction(QString());
        pause->setObjectName(QStringLiteral("delayAutoSync%1").arg(i + 1));
        // Copied out so that the lambda can capture it by value; the array is local and gone by
        // the time an item is clicked. Item 0 is named delayAutoSync1 and runs
        // disableAutoSync15Minutes.
        const Command command = pauses[i];
        QObject::connect(pause, &QAction::triggered, m_autoSyncMenu, [this, command] { (this->*command)({}); });
        m_delayAutoSync.append(pause);
    }

    m_connectITunesMenu = new QMenu(owner);
    m_connectITunesMenu->setObjectName(QStringLiteral("connectITunesMenu"));
    QObject::connect(m_connectITunesMenu->addAction(libraryText("Connect iTunes")), &QAction::triggered,
                     m_connectITunesMenu, [this] { connectITunes(); });
    m_disconnectITunesMenu = new QMenu(owner);
    m_disconnectITunesMenu->setObjectName(QStringLiteral("disconnectITunesMenu"));
    QObject::connect(m_disconnectITunesMenu->addAction(libraryText("Sync iTunes Now")), &QAction::triggered,
                     m_disconnectITunesMenu, [this] { refreshITunes(); });
    QObject::connect(m_disconnectITunesMenu->addAction(libraryText("Disconnect iTunes")), &QAction::triggered,
                     m_disconnectITunesMenu, [this] { disconnectITunes(); });

    // The panes' refresh buttons carry this one: sync, the connection, and the switch.
    m_syncMenu = new QMenu(owner);
    m_syncMenu->setObjectName(QStringLiteral("syncMenu"));
    QObject::connect(m_syncMenu->addAction(libraryText("Sync iTunes Now")), &QAction::triggered, m_syncMenu,
                     [this] { refreshITunes(); });
    m_syncMenuConnect = m_syncMenu->addAction(libraryText("Connect iTunes"));
    m_syncMenuConnect->setObjectName(QStringLiteral("syncMenuConnect"));
    QObject::connect(m_syncMenuConnect, &QAction::triggered, m_syncMenu, [this] { connectITunes(); });
    m_syncMenuDisconnect = m_syncMenu->addAction(libraryText("Disconnect iTunes"));
    m_syncMenuDisconnect->setObjectName(QStringLiteral("syncMenuDisconnect"));
    QObject::connect(m_syncMenuDisconnect, &QAction::triggered, m_syncMenu, [this] { disconnectITunes(); });
    m_syncMenu->addSeparator();
    // addMenu does not take ownership, so the automatic sync menu stays with the view and can also
    // pop up on its own from its button.
    m_syncMenu->addMenu(m_autoSyncMenu);
    // The connection state is read each time the menu opens, so exactly one of connect and
    // disconnect is visible.
    QObject::connect(m_syncMenu, &QMenu::aboutToShow, m_syncMenu, [this] {
        const bool disconnected = manager().isDisconnected();
        m_syncMenuConnect->setVisible(disconnected);
        m_syncMenuDisconnect->setVisible(!disconnected);
    });
    // Must come after m_syncMenu is assigned. It asks for the pause items through autoSyncMenu and
    // syncMenu, and with m_syncMenu still null that would start this build again without end.
    setupAutoSync();
    // Registered here because the menus are built once; a second build would add the observers
    // twice.
    pf::NotificationCenter::defaultCenter().addObserver(
        this, [this](const pf::Notification &) { autoSyncChanged(); },
        CVLITunesManager::NotificationName::AutoSyncChanged(), &manager());
    pf::NotificationCenter::defaultCenter().addObserver(
        this, [this](const pf::Notification &) { syncStop(); }, CVLITunesManager::NotificationName::SyncStop(),
        &manager());
}

QMenu *DozUduzoOutlineViewController::syncMenu()
{
    // One test covers all the menus, since they are built together. The getters below go through
    // here and then return their own member.
    if (!m_syncMenu)
        buildLibraryMenus();
    return m_syncMenu;
}

QMenu *DozUduzoOutlineViewController::connectITunesMenu()
{
    (void)syncMenu(); // built for its submenus
    return m_connectITunesMenu;
}

QMenu *DozUduzoOutlineViewController::disconnectITunesMenu()
{
    (void)syncMenu(); // built for its submenus
    return m_disconnectITunesMenu;
}

QMenu *DozUduzoOutlineViewController::autoSyncMenu()
{
    (void)syncMenu(); // built for its submenus
    return m_autoSyncMenu;
}

QAction *DozUduzoOutlineViewController::enableAutoSyncButton()
{
    (void)syncMenu(); // built for its submenus
    return m_enableAutoSyncButton;
}

QAction *DozUduzoOutlineViewController::disableAutoSyncButton()
{
    (void)syncMenu(); // built for its submenus
    return m_disableAutoSyncButton;
}

QToolButton *DozUduzoOutlineViewController::autoSyncButton()
{
    // The button is read after the view is loaded, so a caller may ask for it before the browser
    // has been shown.
    loadViewIfNeeded();
    return m_autoSyncButton;
}

QToolButton *DozUduzoOutlineViewController::cloudButton()
{
    loadViewIfNeeded();
    return m_cloudButton;
}

void DozUduzoOutlineViewController::setupAutoSync()
{
    // Titles come from the options by index: item 1 gets the text for delay-2-title, the one-hour
    // pause.
    for (qsizetype i = 0; i < 4; ++i)
        if (QAction *item = delayOptionMenuItemAtIndex(i))
            item->setText(CVLBundleStrings::localizedString(
                delayOptionAtIndex(i)->name(), delayOptionAtIndex(i)->name(), QStringLiteral("Localizable")));
    m_enableAutoSyncButton->setText(libraryText("auto-sync-enable"));
    m_disableAutoSyncButton->setText(libraryText("auto-sync-disable"));
    autoSyncChanged();
}

void DozUduzoOutlineViewController::autoSyncChanged()
{
    // Without menus there is nothing to update; setupAutoSync calls this at the end of the build
    // to set the first state.
    if (!m_autoSyncMenu)
        return;
    const bool on = manager().isAutoSyncEnabled();
    // Pausing makes sense only while automatic sync is on, so the pauses are greyed out otherwise
    // but stay visible. The two switch items instead replace each other: with sync on, only the
    // disable item shows. as_const keeps the loop from detaching the list.
    for (const QPointer<QAction> &pause : std::as_const(m_delayAutoSync))
        pause->setEnabled(on);
    m_enableAutoSyncButton->setEnabled(!on);
    m_enableAutoSyncButton->setVisible(!on);
    m_disableAutoSyncButton->setEnabled(on);
    m_disableAutoSyncButton->setVisible(on);
}

QPoint DozUduzoOutlineViewController::popUpPointForSender(const QWidget *sender)
{
    return sender ? QPoint(0, sender->geometry().y() + sender->geometry().height() + 4) : QPoint();
}

void DozUduzoOutlineViewController::showMenu(QMenu *menu, QWidget *sender)
{
    if (!menu || !sender)
        return;
    QWidget *browser = view();
    const QPoint at = sender->mapTo(browser, popUpPointForSender(sender));
    // A hook, if set, replaces the popup and receives the point in the browser's coordinates,
    // while QMenu needs it in global ones. popup returns at once and does not wait for a choice.
    if (popUpMenuHook)
        popUpMenuHook(menu, at);
    else
        menu->popup(browser->mapToGlobal(at));
}

void DozUduzoOutlineViewController::toggleAutoSyncOptions(const QVariant &)
{
    showMenu(autoSyncMenu(), m_autoSyncButton);
}

void DozUduzoOutlineViewController::enableAutoSync(const QVariant &)
{
    // The menu items are not touched here; they change in autoSyncChanged, when the manager's
    // notification arrives.
    manager().setIsAutoSyncEnabled(true);
}

void DozUduzoOutlineViewController::disableAutoSync(const QVariant &)
{
    manager().setIsAutoSyncEnabled(false);
}

void DozUduzoOutlineViewController::beginTimeout(qsizetype index)
{
    // Index 1, for example, passes 3600 to the manager. An index without an option is ignored.
    if (const auto option = delayOptionAtIndex(index))
        manager().beginAutoSyncTimeoutWithInterval(option->timeout());
}

void DozUduzoOutlineViewController::toggleITunesSyncButtonClicked(const QVariant &)
{
    // The menu is chosen at the moment of the click, so it follows the current connection state.
    showMenu(manager().isDisconnected() ? connectITunesMenu() : disconnectITunesMenu(), m_refreshButton);
}

void DozUduzoOutlineViewController::connectITunes(const QVariant &)
{
    // Connected, the panes fill at once: left to the next automatic sync,
    // they stayed empty until then.
    manager().connectWithBlock({}, m_mediaController);
    // Asked again because the connection may not have come up; without one no sync is started.
    if (manager().isConnected())
        manager().syncWithBlock({});
}

void DozUduzoOutlineViewController::disconnectITunes(const QVariant &)
{
    manager().disconnect();
}

void DozUduzoOutlineViewController::cloudButtonClicked(QWidget *sender)
{
    // The cast gives null for a null sender or another kind of widget, so the uses of sender below
    // are reached only with a tool button that has a menu.
    const auto *button = qobject_cast<QToolButton *>(sender);
    if (!button || !button->menu())
        return;
    QMenu *menu = button->menu();
    QWidget *browser = view();
    const QPoint at = sender->mapTo(browser, popUpPointForSender(sender));
    if (popUpMenuHook)
        popUpMenuHook(menu, at);
    else
        menu->popup(browser->mapToGlobal(at));
}

void DozUduzoOutlineViewController::importFromCloudMenuSelected(const QVariant &sender)
{
    // The command is sent by name with no fixed target, and the result tells whether anything
    // handled it. If nothing did, that is only logged.
    if (!pf::ui::sendAction(QStringLiteral("importFromiCloudMenuItemSelected:"), nullptr, sender, m_outline))
        PF_LOG(QStringLiteral("nobody restores a cloud backup"));
}

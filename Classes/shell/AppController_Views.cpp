// What the main window's views ask of the window's controller: commands,
// the menus it fills, the preference panes and the Get Info window.
#include "AppController.h"

#include "AudioPlaybackController.h"
#include "DozUduzoOutlineViewController.h"
#include "MacGetInfoWindowController.h"
#include "MenuItems.h"
#include "PreferencesWindowController.h"
#include "ShellViewControllers.h"

#include <QAction>
#include <QMenu>
#include <QPixmap>

bool AppController::performAppAction(const QString &action, const QVariant &sender)
{
    // An action this controller handles but validation refuses at the moment stops here. One it
    // does not handle goes on to tryToPerform even when validation fails, so that call decides the
    // result.
    if (!validateAction(action, sender) && respondsToAction(action))
        return false;
    return tryToPerform(action, sender);
}

void AppController::addLoopTypeMenuItemsToMenu(QMenu *menu, const QString &action)
{
    const auto playback = audioPlaybackController();
    if (!menu || !playback)
        return;
    std::weak_ptr<AppController> weak = std::static_pointer_cast<AppController>(shared_from_this());
    // Type 0 gets no item of its own, which is why updateLoopTypeMenuItemsInMenu below maps it to
    // the item tagged 1.
    for (int type : {1, 2}) {
        QAction *item = menu->addAction(MenuItems::plainTitle(playback->stringForLoopType(type)));
        item->setData(action);
        MenuItems::setTag(item, type);
        item->setCheckable(true);
        item->setIcon(QIcon(QPixmap::fromImage(playback->imageForLoopType(type, false))));
        item->setToolTip(playback->toolTipForLoopType(type));
        // The item is also the connection's context, so the connection ends with it and the
        // captured pointer is valid whenever this runs. The controller is held weakly: a menu that
        // outlives it does not keep it alive.
        QObject::connect(item, &QAction::triggered, item, [weak, item, action] {
            // Unhandled: the item stays as it is.
            if (auto self = weak.lock())
                (void)self->performAppAction(action, MenuItems::itemVariant(item));
        });
    }
    updateLoopTypeMenuItemsInMenu(menu);
}

void AppController::updateLoopTypeMenuItemsInMenu(QMenu *menu)
{
    const auto playback = audioPlaybackController();
    if (!menu || !playback)
        return;
    // Type 0 reads as type 1 (both loop forever).
    const int current = playback->loopType() == 0 ? 1 : playback->loopType();
    // An item without the tag property reads as 0 and is left alone, so the menu may hold other
    // entries. With loop type 0, current is 1: the item tagged 1 is checked and the one tagged 2
    // is unchecked.
    for (QAction *item : menu->actions()) {
        const qint64 tag = item->property(MenuItems::kTagProperty).toLongLong();
        if (tag == 1 || tag == 2)
            item->setChecked(tag == current);
    }
}

void AppController::showPreferencesPane(const QString &pane)
{
    auto prefs = prefsWindowController();
    if (pane == QLatin1String("playback"))
        prefs->showPlayback();
    else if (pane == QLatin1String("durations"))
        prefs->showDurations();
}

std::shared_ptr<MacGetInfoWindowController> AppController::ensureGetInfoWindowController()
{
    // Made on the first request and reused afterwards, so the closure below is set once.
    if (!m_getInfoWindowController) {
        m_getInfoWindowController = std::make_shared<MacGetInfoWindowController>(audioPlaybackController());
        // Choosing one of the song's playlists shows it there in the song list.
        std::weak_ptr<pf::Object> weak = weak_from_this();
        // The closure lives in an object this controller owns. A strong pointer here would make a
        // cycle in which neither is ever freed.
        m_getInfoWindowController->selectMediaItemInPlaylist = [weak](const Song &song, const auto &playlist) {
            auto self = std::static_pointer_cast<AppController>(weak.lock());
            if (!self)
                return;
            self->setShowTunesList(true);
            self->libraryBrowser()->selectMediaItemLocalData(song, playlist);
        };
    }
    return m_getInfoWindowController;
}

void AppController::showGetInfoForSongs(const QList<Song> &songs, int selectedIndex)
{
    (void)ensureGetInfoWindowController(); // kept in m_getInfoWindowController
    m_getInfoWindowController->setMediaItems(songs);
    m_getInfoWindowController->setSelectedItemIndex(selectedIndex);
    m_getInfoWindowController->showWindow();
}

/*
 * Keeps a button's picture in step with the manager's automatic-sync state. The constructor
 * registers an observer and draws the first picture; after that each notification reads the
 * manager again and sets the matching image, until the destructor ends the registration.
 */
#include "ITunesSyncButton.h"

#include "CVLITunesManager.h"
#include "NSImage_CVLEnhancements.h"
#include "NotificationCenter.h"

const QString ITunesSyncButton::kRefreshImageName = QStringLiteral("mac_label_refresh");
const QString ITunesSyncButton::kRefreshDisabledImageName = QStringLiteral("mac_label_refresh_disabled");
const QString ITunesSyncButton::kRefreshDelayedImageName = QStringLiteral("mac_label_refresh_delayed");

ITunesSyncButton::ITunesSyncButton(QWidget *parent) : ITunesSyncButton(CVLITunesManager::sharedInstance(), parent) {}

ITunesSyncButton::ITunesSyncButton(CVLITunesManager &manager, QWidget *parent)
    : PractyxMacButton(parent), m_manager(manager)
{
    setFocusPolicy(Qt::StrongFocus);
    // The manager posts the switch's changes on the main thread; the button
    // lives there too, so the handler may run in place.
    m_registration = pf::NotificationCenter::defaultCenter().addObserverForName(
        CVLITunesManager::NotificationName::AutoSyncChanged(), &m_manager, {},
        [this](const pf::Notification &) { autoSyncStateChanged(); });
    // The observer reports later changes only, so the state at construction is drawn here.
    autoSyncStateChanged();
}

ITunesSyncButton::~ITunesSyncButton()
{
    // The handler captures this; left registered, it would run on a destroyed button.
    pf::NotificationCenter::defaultCenter().removeObserver(m_registration.get());
}

void ITunesSyncButton::autoSyncStateChanged()
{
    m_imageName = imageNameForState(!m_manager.isAutoSyncEnabled(), m_manager.isAutoSyncDelayActive());
    // The pixel ratio is read at each redraw, not stored.
    setImage(NSImage_CVLEnhancements::imageNamed(m_imageName, QSizeF(16, 16), devicePixelRatioF()));
}

QString ITunesSyncButton::imageNameForState(bool syncOff, bool delayActive)
{
    // Tested first, so a delay hides the switch: (true, true) gives the delayed name, not the
    // disabled one.
    if (delayActive)
        return kRefreshDelayedImageName;
    return syncOff ? kRefreshDisabledImageName : kRefreshImageName;
}

QImage ITunesSyncButton::imageForState(bool syncOff, bool delayActive)
{
    return NSImage_CVLEnhancements::imageNamed(imageNameForState(syncOff, delayActive));
}

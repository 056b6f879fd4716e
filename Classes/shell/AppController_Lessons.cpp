// The Lessons menu: one item per lesson partner, made by the partner
// services' item factory, rebuilt when the list or a partner's data changes.
// Widgets live on the main thread, so a notice posted elsewhere (an image
// download finishing) is handed to the main queue, where the rebuild runs.
#include "AppController.h"

#include "DispatchQueue.h"
#include "NotificationCenter.h"

#include <QAction>
#include <QMenu>

void AppController::setPartnerDataArray(const QList<pf::ObjectRef> &partners)
{
    const bool same = partners.size() == m_partnerDataArray.size() &&
                      std::equal(partners.begin(), partners.end(), m_partnerDataArray.begin());
    m_partnerDataArray = partners;
    if (!same)
        updateLessonsMenu(m_lessonsMenu);
}

void AppController::observePartnerNotices(const pf::Object *partnersController)
{
    m_partnersController = partnersController;
    std::weak_ptr<AppController> weak = std::static_pointer_cast<AppController>(shared_from_this());
    pf::NotificationCenter::defaultCenter().addObserver(
        this,
        [weak](const pf::Notification &notification) {
            pf::DispatchQueue::main()->async([weak, sender = notification.sender] {
                if (const auto self = weak.lock())
                    self->partnerDataDidChange(sender);
            });
        },
        kPartnerDataDidChangeNotification);
}

void AppController::partnerDataDidChange(const pf::Object *sender)
{
    // The partners controller's own list change arrives through setPartnerDataArray.
    if (sender && sender == m_partnersController)
        return;
    updateLessonsMenu(m_lessonsMenu);
}

void AppController::updateLessonsMenu(QMenu *menu)
{
    if (!menu)
        return;
    // Freed once the event that asked is done, since it may be one of them.
    for (QAction *item : menu->actions()) {
        menu->removeAction(item);
        if (QMenu *sub = item->menu(); sub && sub->parent() == menu)
            sub->deleteLater();
        else if (item->parent() == menu)
            item->deleteLater();
    }
    if (!m_partnerMenuItemFactory)
        return;
    bool first = true;
    for (const pf::ObjectRef &partner : m_partnerDataArray) {
        if (QAction *item = m_partnerMenuItemFactory(partner, first, menu))
            menu->addAction(item);
        first = false;
    }
}

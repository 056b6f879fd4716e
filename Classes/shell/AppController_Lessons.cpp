// The Lessons menu: one item per lesson partner, made by the partner
// services' item factory, rebuilt when the list or a partner's data changes.
// Widgets live on the main thread, so a notice posted elsewhere (an image
// download finishing) is handed to the main queue, where the rebuild runs.
#include "AppController.h"

#include "DispatchQueue.h"
#include "MacLessonPartnerMenuViewController.h"
#include "MenuItems.h"
#include "NotificationCenter.h"
#include "PartnersDataController.h"
#include "ServiceConfiguration.h"
#include "ShellTexts.h"

#include <QAction>
#include <QDesktopServices>
#include <QMenu>

namespace {

// Addresses from the partner list are opened only as web pages: a list
// naming a local file or another program's scheme opens nothing.
bool isWebPage(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

} // namespace

std::shared_ptr<PartnersDataController> AppController::partnersDataController()
{
    if (!m_partners)
        m_partners = PartnersDataController::sharedPartnersDataController();
    return m_partners;
}

void AppController::setPartnerDataArray(const QList<pf::ObjectRef> &partners)
{
    const bool same = partners.size() == m_partnerDataArray.size() &&
                      std::equal(partners.begin(), partners.end(), m_partnerDataArray.begin());
    m_partnerDataArray = partners;
    if (!same)
        updateLessonsMenu(m_lessonsMenu);
}

void AppController::observePartners()
{
    const auto partners = partnersDataController();
    if (!partners)
        return;
    // Set before the list is first observed: a cached list arrives with the observation.
    if (!m_partnerMenuItemFactory)
        m_partnerMenuItemFactory = [](const pf::ObjectRef &partner, bool first, QMenu *menu) {
            return MacLessonPartnerMenuViewController::menuItemFromViewControllerForPartnerData(
                std::dynamic_pointer_cast<PartnerData>(partner), first, menu);
        };
    std::weak_ptr<AppController> weak = std::static_pointer_cast<AppController>(shared_from_this());
    m_kvo->addKvoWithObject(
        partners, this, QStringLiteral("partnerDataArray"),
        pf::KeyValueObservingOptionInitial | pf::KeyValueObservingOptionNew, CVLKVOBlockMethodMainAsync, nullptr,
        [weak](const pf::ObjectRef &, const QString &, const pf::ObjectRef &, const QVariantMap &change) {
            const auto self = weak.lock();
            if (!self)
                return;
            QList<pf::ObjectRef> list;
            for (const QVariant &partner : change.value(pf::kKeyValueChangeNewKey).toList())
                if (const auto object = pf::objectFromVariant(partner))
                    list << object;
            self->setPartnerDataArray(list);
        });
    pf::NotificationCenter::defaultCenter().removeObserver(this, kPartnerDataDidChangeNotification);
    pf::NotificationCenter::defaultCenter().addObserver(
        this,
        [weak](const pf::Notification &notification) {
            pf::DispatchQueue::main()->async([weak, sender = notification.sender] {
                if (const auto self = weak.lock())
                    self->partnerDataDidChange(sender);
            });
        },
        kPartnerDataDidChangeNotification);
    partners->refresh();
}

void AppController::partnerDataDidChange(const pf::Object *sender)
{
    // The partners controller's own list change arrives through setPartnerDataArray.
    if (sender && sender == m_partners.get())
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
    bool first = true;
    for (const pf::ObjectRef &partner : m_partnerDataArray) {
        if (QAction *item = m_partnerMenuItemFactory ? m_partnerMenuItemFactory(partner, first, menu) : nullptr)
            menu->addAction(item);
        first = false;
    }
    // Without a service to load them from there are no lessons: the menu
    // says where the address goes, instead of opening empty.
    if (menu->actions().isEmpty() && !pf::network::serviceConfiguration().isEnabled(QStringLiteral("partnerList"))) {
        QAction *note = menu->addAction(ShellTexts::text(kLessonsNeedAServiceText));
        note->setObjectName(QStringLiteral("lessonsNeedAServiceItem"));
        note->setEnabled(false);
    }
}

void AppController::installLessonCommands()
{
    // The item's lesson, while one of the listed partners still offers it:
    // a list replaced since the menu opened leaves the item pointing at
    // nothing the partners know of.
    const auto listedLesson = [this](const QVariant &sender) -> std::shared_ptr<PartnerLessonData> {
        const auto lesson = MenuItems::representedAs<PartnerLessonData>(sender);
        if (!lesson)
            return nullptr;
        for (const pf::ObjectRef &object : m_partnerDataArray)
            if (const auto partner = std::dynamic_pointer_cast<PartnerData>(object))
                if (partner->lessonDataArray().contains(lesson))
                    return lesson;
        return nullptr;
    };
    const auto song = [this, listedLesson](const QVariant &sender) {
        if (const auto lesson = listedLesson(sender))
            partnersDataController()->downloadSongFromPartnerLessonData(lesson, {});
    };
    // The item offering the song from the music store asks the same: the
    // partners controller picks the store page when there is no song file.
    setActionHandler(QStringLiteral("downloadLessonSong:"), song);
    setActionHandler(QStringLiteral("downloadLessonSongFromiTunes:"), song);
    setActionHandler(QStringLiteral("downloadLessonTakeLesson:"), [this, listedLesson](const QVariant &sender) {
        if (const auto lesson = listedLesson(sender))
            partnersDataController()->openLessonURLFromPartnerLessonData(lesson);
    });
    setActionHandler(QStringLiteral("downloadLessonMarks:"), [this, listedLesson](const QVariant &sender) {
        if (const auto lesson = listedLesson(sender))
            partnersDataController()->downloadMarksFromPartnerLessonData(lesson, {});
    });
    setActionHandler(QStringLiteral("downloadLessonGoToPartnerWebsite:"), [this](const QVariant &sender) {
        const auto partner = MenuItems::representedAs<PartnerData>(sender);
        if (!partner || !m_partnerDataArray.contains(partner))
            return;
        if (const QUrl page = partner->webPageURL(); isWebPage(page))
            QDesktopServices::openUrl(page);
    });
}

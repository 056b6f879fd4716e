/*
 * Builds the menu item of one lesson partner and the submenu behind it. The submenu starts with
 * the web site entry at most. The lessons arrive through a callback, wait in a list shared by two
 * closures, and become items when the submenu opens, or on arrival if it is open already. Both
 * closures hold the submenu by QPointer, since an answer can come after the menu was thrown away.
 * Once listed, the lessons stay as they are for the life of that submenu.
 */
#include "MacLessonPartnerMenuViewController.h"

#include "CVLBundleStrings.h"
#include "Error.h"
#include "MacLessonAvailableMenuViewController.h"
#include "PartnersDataController.h"

#include <QLabel>
#include <QMenu>
#include <QWidgetAction>

MacLessonPartnerMenuView::MacLessonPartnerMenuView(QWidget *parent) : MacLessonMenuItemView(48, parent)
{
    m_name = addTextField(true, false);
    m_about = addTextField(false, true);
}

void MacLessonPartnerMenuView::setPartnerData(const std::shared_ptr<PartnerData> &partner)
{
    if (partner == m_partner)
        return;
    m_partner = partner;
    configureViewForPartnerData();
}

void MacLessonPartnerMenuView::configureViewForPartnerData()
{
    if (!m_partner)
        return;
    showImage(m_partner->image());
    QPointer<MacLessonPartnerMenuView> guard(this);
    m_partner->imageWithCompletionBlock([guard](const QImage &image, const pf::Error *error) {
        if (guard && !error && !image.isNull() && image.cacheKey() != guard->shownImage().cacheKey())
            guard->showImage(image);
    });
    m_name->setText(m_partner->name());
    m_about->setText(m_partner->about());
    m_about->setVisible(!m_partner->about().isEmpty());
    setAccessibleName(m_partner->name());
}

MacLessonPartnerMenuViewController::MacLessonPartnerMenuViewController(QObject *parent)
    : QObject(parent), m_view(new MacLessonPartnerMenuView)
{
}

QAction *MacLessonPartnerMenuViewController::menuItemFromViewControllerForPartnerData(
    const std::shared_ptr<PartnerData> &partner, bool isFirstMenuItem, QObject *parent)
{
    if (!partner)
        return nullptr;
    // The submenu owns the item, so that dropping one drops both.
    auto *lessons = new QMenu(qobject_cast<QWidget *>(parent));
    // An object that is no widget cannot be a QMenu's parent, so its destruction is made to delete
    // the submenu instead. With no parent at all, the submenu, and the item with it, is left to
    // the caller.
    if (parent && !qobject_cast<QWidget *>(parent))
        QObject::connect(parent, &QObject::destroyed, lessons, &QObject::deleteLater);
    lessons->setTitle(MacLessonMenuItemView::plainTitle(partner->name()));
    lessons->setToolTipsVisible(true);
    auto *item = new QWidgetAction(lessons);
    item->setText(MacLessonMenuItemView::plainTitle(partner->name()));
    auto *controller = new MacLessonPartnerMenuViewController(item);
    MacLessonPartnerMenuView *view = controller->macLessonPartnerMenuView();
    item->setDefaultWidget(view);
    controller->topHorizontalLine()->setVisible(!isFirstMenuItem);
    view->setPartnerData(partner);

    // The title names the host alone, not the whole address. An address without a host, an empty
    // one included, gives no entry.
    if (const QUrl page = partner->webPageURL(); !page.host().isEmpty()) {
        const QString title = CVLBundleStrings::formatWithTexts(
            CVLBundleStrings::localizedString(QStringLiteral("Goto %@"), QStringLiteral("Goto %@"),
                                              QStringLiteral("Localizable")),
            {page.host()});
        // Here data() holds the partner, unlike the lesson entries, so the receiver of this action
        // has another type to unpack.
        MacLessonAvailableMenuViewController::addActionItem(
            lessons, title, "downloadLessonGoToPartnerWebsite:", pf::toVariant(partner));
    }
    // Called at once with the cached lessons and again after the download:
    // the lessons of the first call that brings any are the ones listed. Their
    // items are made when the submenu first opens, so that rebuilding the
    // whole menu costs one item per partner.
    QPointer<QMenu> guard(lessons);
    // The copies held by the closures keep this list alive after the function has returned; one
    // writes it, the other reads it.
    auto listed = std::make_shared<PartnerData::Lessons>();
    const auto fill = [guard, listed] {
        if (!guard || listed->isEmpty())
            return;
        // A widget action here means the lessons are in already; the web site entry is a plain
        // QAction and does not count. So fill can run at each opening without doubling them.
        for (QAction *present : guard->actions())
            if (qobject_cast<QWidgetAction *>(present))
                return;
        for (const auto &lesson : *listed)
            if (QAction *lessonItem =
                    MacLessonAvailableMenuViewController::menuItemFromViewControllerForPartnerLessonData(lesson, false,
                                                                                                         guard))
                guard->addAction(lessonItem);
    };
    QObject::connect(lessons, &QMenu::aboutToShow, lessons, fill);
    partner->partnerLessonDataArrayWithCompletionBlock(
        [guard, listed, fill](const PartnerData::Lessons &list, const pf::Error *) {
            // An empty answer leaves the list open for a later one, while a list once taken is not
            // replaced under the items made from it.
            if (!guard || !listed->isEmpty())
                return;
            *listed = list;
            // An open submenu has its aboutToShow behind it and would stay without lessons until
            // opened again.
            if (guard->isVisible())
                fill();
        });
    item->setMenu(lessons);
    MacLessonMenuItemView::followMenuHighlight(lessons);
    if (auto *menu = qobject_cast<QMenu *>(parent))
        MacLessonMenuItemView::followMenuHighlight(menu);
    return item;
}

/*
 * Builds the menu item of one lesson: a view inside a QWidgetAction, and a submenu whose entries
 * depend on the addresses the lesson carries. The static factory makes the submenu first, hangs
 * the item below it and the controller below the item, then fills the view, so that deleting the
 * submenu frees the whole tree. The view first shows the image it can get at once and swaps in a
 * later one when the download answers. The plain entries know no receiver; each sends its action
 * name up the responder chain.
 */
#include "MacLessonAvailableMenuViewController.h"

#include "CVLBundleStrings.h"
#include "Error.h"
#include "Log.h"
#include "PartnersDataController.h"
#include "Responder.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QWidgetAction>

MacLessonAvailableMenuView::MacLessonAvailableMenuView(QWidget *parent) : MacLessonMenuItemView(40, parent)
{
    setAccessibleName(localized("Lesson"));
    m_song = addTextField(true, false);
    m_artist = addTextField(false, false);
    m_album = addTextField(false, false);
    m_album->hide();
    m_instrument = addTextField(false, false);
    m_description = addTextField(false, true);
}

void MacLessonAvailableMenuView::setPartnerLessonData(const std::shared_ptr<PartnerLessonData> &lesson)
{
    // Pointers are compared, not contents: a lesson whose fields have changed since is not shown
    // anew by passing the same object again.
    if (lesson == m_lesson)
        return;
    m_lesson = lesson;
    configureViewForPartnerLessonData();
}

void MacLessonAvailableMenuView::configureViewForPartnerLessonData()
{
    if (!m_lesson)
        return;
    showImage(m_lesson->image());
    // The answer may come after the menu was rebuilt and this view deleted. The QPointer is null
    // by then, where a captured `this` would dangle.
    QPointer<MacLessonAvailableMenuView> guard(this);
    m_lesson->imageWithCompletionBlock([guard](const QImage &image, const pf::Error *error) {
        // Copies of one QImage share their cacheKey(), so an answer that brings the picture
        // already on show does not scale and set it a second time.
        if (guard && !error && !image.isNull() && image.cacheKey() != guard->shownImage().cacheKey())
            guard->showImage(image);
    });
    m_song->setText(m_lesson->song());
    m_artist->setText(m_lesson->artistName());
    m_album->setText(QString());
    m_instrument->setText(m_lesson->instrument());
    m_description->setText(m_lesson->lessonDescription());
    // Empty lines take no room.
    m_artist->setVisible(!m_lesson->artistName().isEmpty());
    m_instrument->setVisible(!m_lesson->instrument().isEmpty());
    m_description->setVisible(!m_lesson->lessonDescription().isEmpty());
    setAccessibleName(m_lesson->song());
}

// The view is made without a parent and belongs to whoever takes it, in the factory below the
// item, through setDefaultWidget(). As a QPointer, m_view turns null once that owner has deleted
// the view.
MacLessonAvailableMenuViewController::MacLessonAvailableMenuViewController(QObject *parent)
    : QObject(parent), m_view(new MacLessonAvailableMenuView)
{
}

// `action` is kept as a bare pointer and read again when the item is triggered, so it must point
// to text that outlives the item, such as a string literal.
QAction *MacLessonAvailableMenuViewController::addActionItem(QMenu *menu, const QString &title, const char *action,
                                                             const QVariant &object, const QString &toolTip)
{
    auto *item = new QAction(title, menu);
    item->setObjectName(QString::fromLatin1(action));
    item->setData(object);
    item->setToolTip(toolTip.isEmpty() ? QString(title).remove(QLatin1Char('&')) : toolTip);
    QObject::connect(item, &QAction::triggered, item, [item, action] {
        // The cast makes the variant hold a QObject * rather than a QAction *, so that is the type
        // a receiver finds as the sender.
        if (!pf::ui::sendAction(QString::fromLatin1(action), nullptr,
                                QVariant::fromValue(static_cast<QObject *>(item))))
            pf::log("addActionItem", QStringLiteral("No responder handles %1").arg(QLatin1String(action)));
    });
    menu->addAction(item);
    return item;
}

QAction *MacLessonAvailableMenuViewController::menuItemFromViewControllerForPartnerLessonData(
    const std::shared_ptr<PartnerLessonData> &lesson, bool isFirstMenuItem, QObject *parent)
{
    if (!lesson)
        return nullptr;
    // The submenu owns the item, so that dropping one drops both.
    auto *actions = new QMenu(qobject_cast<QWidget *>(parent));
    if (!qobject_cast<QWidget *>(parent))
        QObject::connect(parent, &QObject::destroyed, actions, &QObject::deleteLater);
    actions->setTitle(MacLessonMenuItemView::plainTitle(lesson->song()));
    actions->setToolTipsVisible(true);
    auto *item = new QWidgetAction(actions);
    item->setText(MacLessonMenuItemView::plainTitle(lesson->song()));
    // One variant serves the item and the entries below, so the lesson is found in data()
    // whichever of them was chosen.
    const QVariant represented = pf::toVariant(lesson);
    item->setData(represented);
    auto *controller = new MacLessonAvailableMenuViewController(item);
    MacLessonAvailableMenuView *view = controller->macLessonAvailableMenuView();
    item->setDefaultWidget(view);
    controller->topHorizontalLine()->setVisible(!isFirstMenuItem);
    view->setPartnerLessonData(lesson);
    view->updateGeometry();

    const QString download = lesson->downloadAction();
    // The song gets one entry at most: a song address wins, and the iTunes address counts only
    // when there is none. A downloadAction of "Get it" titles either entry; without one they read
    // Download or Purchase. downloadSongFromPartnerLessonData tests the addresses in the same
    // order, so keep the two in step.
    if (!lesson->songURL().isEmpty())
        addActionItem(actions,
                      download.isEmpty() ? MacLessonMenuItemView::localized("Download")
                                         : MacLessonMenuItemView::plainTitle(download),
                      "downloadLessonSong:", represented);
    else if (!lesson->iTunesURL().isEmpty())
        addActionItem(actions,
                      download.isEmpty() ? MacLessonMenuItemView::localized("Purchase")
                                         : MacLessonMenuItemView::plainTitle(download),
                      "downloadLessonSongFromiTunes:", represented);
    if (!lesson->lessonURL().isEmpty())
        addActionItem(actions,
                      CVLBundleStrings::formatWithTexts(MacLessonMenuItemView::localized("Goto %@"),
                                                        {MacLessonMenuItemView::localized("Lessons")}),
                      "downloadLessonTakeLesson:", represented,
                      CVLBundleStrings::localizedString(QStringLiteral("Opens in Safari"),
                                                        QStringLiteral("Opens in your web browser"),
                                                        QStringLiteral("Localizable")));
    if (!lesson->marksURL().isEmpty())
        addActionItem(actions, MacLessonMenuItemView::localized("Download Marks"), "downloadLessonMarks:", represented,
                      MacLessonMenuItemView::localized("Select to download marks for the lesson"));
    item->setMenu(actions);
    MacLessonMenuItemView::followMenuHighlight(actions);
    return item;
}

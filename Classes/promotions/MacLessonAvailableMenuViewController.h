#pragma once
// The item of one lesson in a partner's submenu: the lesson's image, song,
// artist, instrument and description, and a submenu of what can be done
// with it. The actions have no target: they travel the responder chain with
// the item as sender and the lesson as the item's data().
#include "MacLessonMenuItemView.h"

#include <QObject>
#include <QPointer>

#include <memory>

class PartnerLessonData;
class QAction;
class QLabel;
class QMenu;

class MacLessonAvailableMenuView : public MacLessonMenuItemView {
public:
    explicit MacLessonAvailableMenuView(QWidget *parent = nullptr);

    [[nodiscard]] std::shared_ptr<PartnerLessonData> partnerLessonData() const { return m_lesson; }
    // Shows the lesson when it is another one than the view holds.
    void setPartnerLessonData(const std::shared_ptr<PartnerLessonData> &lesson);

    [[nodiscard]] QLabel *songTextField() const { return m_song; }
    [[nodiscard]] QLabel *artistTextField() const { return m_artist; }
    // Stays empty: the lists' album is not shown.
    [[nodiscard]] QLabel *albumTextField() const { return m_album; }
    [[nodiscard]] QLabel *instrumentTextField() const { return m_instrument; }
    [[nodiscard]] QLabel *lessonDescriptionTextField() const { return m_description; }

private:
    void configureViewForPartnerLessonData();

    std::shared_ptr<PartnerLessonData> m_lesson;
    QLabel *m_song, *m_artist, *m_album, *m_instrument, *m_description;
};

class MacLessonAvailableMenuViewController : public QObject {
public:
    explicit MacLessonAvailableMenuViewController(QObject *parent = nullptr);

    // The lesson's item, owned by `parent`, with its submenu of actions.
    [[nodiscard]] static QAction *
    menuItemFromViewControllerForPartnerLessonData(const std::shared_ptr<PartnerLessonData> &lesson,
                                                   bool isFirstMenuItem, QObject *parent);

    [[nodiscard]] MacLessonAvailableMenuView *macLessonAvailableMenuView() const { return m_view; }
    [[nodiscard]] QFrame *topHorizontalLine() const { return m_view ? m_view->topHorizontalLine() : nullptr; }

    // Adds an action item that sends `action` along the chain, `object` as its data().
    static QAction *addActionItem(QMenu *menu, const QString &title, const char *action, const QVariant &object,
                                  const QString &toolTip = {});

private:
    QPointer<MacLessonAvailableMenuView> m_view;
};

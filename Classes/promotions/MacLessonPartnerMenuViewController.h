#pragma once
// The item of one lesson partner in the Lessons menu: the partner's image,
// name and about text, and a submenu with the partner's web site and one
// item per lesson.
#include "MacLessonMenuItemView.h"

#include <QObject>
#include <QPointer>

#include <memory>

class PartnerData;
class QAction;
class QLabel;

class MacLessonPartnerMenuView : public MacLessonMenuItemView {
public:
    explicit MacLessonPartnerMenuView(QWidget *parent = nullptr);

    [[nodiscard]] std::shared_ptr<PartnerData> partnerData() const { return m_partner; }
    // Shows the partner when it is another one than the view holds.
    void setPartnerData(const std::shared_ptr<PartnerData> &partner);

    [[nodiscard]] QLabel *nameTextField() const { return m_name; }
    [[nodiscard]] QLabel *aboutTextField() const { return m_about; }

private:
    void configureViewForPartnerData();

    std::shared_ptr<PartnerData> m_partner;
    QLabel *m_name, *m_about;
};

class MacLessonPartnerMenuViewController : public QObject {
public:
    explicit MacLessonPartnerMenuViewController(QObject *parent = nullptr);

    // The partner's item: its view (the top line hidden on the first item of
    // the menu) and its submenu, whose lesson items are made when it first
    // opens. The item and the submenu belong to `parent`.
    [[nodiscard]] static QAction *menuItemFromViewControllerForPartnerData(const std::shared_ptr<PartnerData> &partner,
                                                                           bool isFirstMenuItem, QObject *parent);

    [[nodiscard]] MacLessonPartnerMenuView *macLessonPartnerMenuView() const { return m_view; }
    [[nodiscard]] QFrame *topHorizontalLine() const { return m_view ? m_view->topHorizontalLine() : nullptr; }

private:
    QPointer<MacLessonPartnerMenuView> m_view;
};

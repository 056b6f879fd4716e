// The Lessons menu as it looks open: two partners (one with its picture, the
// first one highlighted), and the first partner's submenu with its web site
// and two lessons, one with a picture and one without; and the menu with no
// service to list lessons, as the program fills it.
#include "Gallery.h"

#include "AppController.h"
#include "MacLessonPartnerMenuViewController.h"
#include "PartnersDataController.h"
#include "ShellTexts.h"

#include <QJsonDocument>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace gallery {

namespace lessonsmenupage {

// A picture of the kind partners send: a round badge on a coloured square.
QImage picture(QColor colour)
{
    QImage image(96, 96, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::white);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(22, 22, 52, 52));
    painter.setBrush(colour.darker(140));
    painter.drawEllipse(QRectF(36, 36, 24, 24));
    return image;
}

QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

QWidget *lessonMenuInPlace(QMenu *menu, QWidget *parent)
{
    menu->setParent(parent, Qt::Widget);
    menu->setFixedSize(menu->sizeHint());
    menu->show();
    return menu;
}

// Keeps the records the items show as long as the page.
class Keeper : public QObject {
public:
    using QObject::QObject;
    QList<std::shared_ptr<PartnerData>> partners;
};

} // namespace lessonsmenupage

using namespace lessonsmenupage;

QWidget *lessonsMenuPage()
{
    auto *page = new QWidget;
    auto *keeper = new Keeper(page);
    const auto first = PartnerData::partnerDataFromJSONDictionary(json(
        R"({"name": "Riverside Guitar School", "about": "Weekly lessons for every level, from first chords to jazz standards.",
                "webPageURL": "https://lessons.example.org/riverside"})"));
    first->setImage(picture(QColor(0x2f, 0x7d, 0x6d)));
    auto withPicture = PartnerLessonData::partnerLessonDataFromJSONDictionary(
        json(R"({"song": "Autumn Leaves", "artistName": "Joseph Kosma", "instrument": "Guitar",
                "lessonDescription": "Comping with shell voicings, then a chord-melody chorus.",
                "songURL": "https://lessons.example.org/a.m4a", "lessonURL": "https://lessons.example.org/1",
                "marksURL": "https://lessons.example.org/a.pxcfg"})"));
    withPicture->setImage(picture(QColor(0xc0, 0x6a, 0x1b)));
    auto plain = PartnerLessonData::partnerLessonDataFromJSONDictionary(json(
        R"({"song": "Blue Bossa", "artistName": "Kenny Dorham", "instrument": "Bass",
            "iTunesURL": "https://store.example.org/blue-bossa"})"));
    first->setLessonDataArray({withPicture, plain});
    const auto second = PartnerData::partnerDataFromJSONDictionary(json(R"({"name": "Studio Nord"})"));
    keeper->partners = {first, second};

    auto *menu = new QMenu(page);
    QAction *firstItem =
        MacLessonPartnerMenuViewController::menuItemFromViewControllerForPartnerData(first, true, menu);
    menu->addAction(firstItem);
    menu->addAction(MacLessonPartnerMenuViewController::menuItemFromViewControllerForPartnerData(second, false, menu));
    if (auto *view =
            dynamic_cast<MacLessonPartnerMenuView *>(qobject_cast<QWidgetAction *>(firstItem)->defaultWidget()))
        view->setShouldDrawHighlight(true);

    // Its lesson items are made as it opens.
    QMetaObject::invokeMethod(firstItem->menu(), "aboutToShow");
    auto *column = new QVBoxLayout(page);
    column->addWidget(row(
        {cell(QStringLiteral("Lessons menu: two partners, the first highlighted"), lessonMenuInPlace(menu, page)),
         cell(QStringLiteral("The first partner's site and lessons"), lessonMenuInPlace(firstItem->menu(), page))}));
    auto *noService = new QMenu(page);
    QAction *note = noService->addAction(ShellTexts::text(kLessonsNeedAServiceText));
    note->setEnabled(false);
    column->addWidget(row({cell(QStringLiteral("No service configured"), lessonMenuInPlace(noService, page))}));
    column->addStretch();
    // The menu marks the item of its current action, as a pointer over it would.
    menu->setActiveAction(firstItem);
    return page;
}

} // namespace gallery

// The Lessons menu's items: what each partner and lesson offers, the line
// and the highlight of their views, and what their actions send along the
// responder chain.
#include "CVLURLDownloadManager.h"
#include "HttpsTestServer.h"
#include "MacLessonAvailableMenuViewController.h"
#include "MacLessonPartnerMenuViewController.h"
#include "NetworkAccess.h"
#include "PartnersDataController.h"
#include "Responder.h"
#include "TestSupport.h"

#include <QApplication>
#include <QFrame>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>
#include <QWidgetAction>

#include <gtest/gtest.h>

namespace lessonmenustest {

// Stands where the shell's controller stands and writes down what reaches it.
class Recorder : public pf::ui::Responder {
public:
    // One arrived action: the name its handler was registered under, and the object carried in the
    // sending item's data. The object is null when the sender is not a QAction.
    struct Heard {
        QString action;
        pf::ObjectRef object;
    };
    QList<Heard> heard;
    Recorder()
    {
        // Each handler copies the pointer `action`, not the text. That holds after the loop
        // because the pointers lead to string literals.
        for (const char *action : {"downloadLessonSong:", "downloadLessonSongFromiTunes:", "downloadLessonTakeLesson:",
                                   "downloadLessonMarks:", "downloadLessonGoToPartnerWebsite:"})
            setActionHandler(QString::fromLatin1(action), [this, action](const QVariant &sender) {
                QAction *item = qobject_cast<QAction *>(sender.value<QObject *>());
                heard << Heard{QString::fromLatin1(action), item ? pf::objectFromVariant(item->data()) : nullptr};
            });
        // The handlers capture `this`, so the recorder may stand as the application's controller
        // only while it lives. The destructor withdraws it with nullptr.
        pf::ui::setApplicationController(this);
    }
    ~Recorder() override { pf::ui::setApplicationController(nullptr); }
};

// The order of the members matters: the manager's archive and temporary paths are built from
// `folder`, so the folder must be constructed before the manager and destroyed after it.
struct Lists {
    pftest::HttpsTestServer server;
    QTemporaryDir folder;
    CVLURLDownloadManager manager{folder.path() + QStringLiteral("/list.archive"),
                                  QUrl::fromLocalFile(folder.path() + QStringLiteral("/tmp"))};
    Lists() { pf::network::setExtraCertificateAuthorities(pftest::HttpsTestServer::certificateAuthorities()); }
    ~Lists()
    {
        // Transfers still queued get up to five seconds to end while the server and the manager
        // exist. The result is ignored, so a stuck transfer delays the test's end without failing
        // it.
        pftest::spinUntil([this] { return manager.downloads().empty(); }, std::chrono::seconds(5));
    }
    // Puts the server's address in place of each "@/", so "@/s.mp3" becomes the address of /s.mp3
    // on this run's server. The text is taken by value because replace() changes it in place.
    QByteArray at(QByteArray text) const { return text.replace("@/", server.url("/").toUtf8()); }
    void serve(const QString &path, const QByteArray &body) { server.setReply(path, {"200 OK", {}, at(body)}); }
    // Text that does not parse gives an empty JSON object here, not an error, so a typing mistake
    // in a fixture shows up as a partner without its values.
    std::shared_ptr<PartnerData> partner(const QByteArray &json)
    {
        return PartnerData::partnerDataFromJSONDictionary(QJsonDocument::fromJson(at(json)).object(), &manager);
    }
    std::shared_ptr<PartnerLessonData> lesson(const QByteArray &json)
    {
        return PartnerLessonData::partnerLessonDataFromJSONDictionary(QJsonDocument::fromJson(at(json)).object(),
                                                                      &manager);
    }
};

// Keeps the menu's order and leaves out actions of other classes. Comparing its size with that of
// actions() therefore tells whether something besides widget items is in the menu.
QList<QWidgetAction *> lessonItems(QMenu *menu)
{
    QList<QWidgetAction *> items;
    for (QAction *a : menu->actions())
        if (auto *w = qobject_cast<QWidgetAction *>(a))
            items << w;
    return items;
}

// A partner's submenu as it opens, its lesson items made.
QMenu *opened(QMenu *menu)
{
    // Emits the signal by its name, so whatever is connected to it runs without a window being
    // shown.
    QMetaObject::invokeMethod(menu, "aboutToShow");
    return menu;
}

// Gives null for an item that is no QWidgetAction as well as for one whose default widget is of
// another class, so callers test the result before using it.
template <class View> View *viewOf(QAction *item)
{
    auto *w = qobject_cast<QWidgetAction *>(item);
    return w ? dynamic_cast<View *>(w->defaultWidget()) : nullptr;
}

TEST(LessonMenus, ACachedLessonShowsOnceAlsoAfterTheListComesAgain)
{
    Lists l;
    l.serve("/lessons.json", R"({"lessons": [{"song": "Only"}]})");
    const QByteArray json = R"({"name": "No site", "lessonDataURL": "@/lessons.json"})";
    const auto warm = l.partner(json);
    // Waiting until the first partner has its lesson puts the list into the cache. The second
    // partner below, with the same address, can then show it on first opening.
    ASSERT_TRUE(pftest::spinUntil([&] { return warm->lessonDataArray().size() == 1; }));

    QMenu top;
    const auto partner = l.partner(json);
    QAction *item = MacLessonPartnerMenuViewController::menuItemFromViewControllerForPartnerData(partner, true, &top);
    ASSERT_TRUE(item && item->menu());
    QMenu *sub = item->menu();
    EXPECT_TRUE(sub->actions().isEmpty()) << "no site item, and lesson items only once it opens";
    opened(sub);
    EXPECT_EQ(sub->actions().size(), 1) << "the cached lesson at once";
    // Counted after the opening, so the wait below ends only when a further request for the list
    // has reached the server and the queue is empty again.
    const int asked = l.server.requests().count("/lessons.json");
    ASSERT_TRUE(pftest::spinUntil(
        [&] { return l.server.requests().count("/lessons.json") > asked && l.manager.downloads().empty(); }));
    // A condition that never holds makes this a fixed wait of 50 ms, time for whatever follows the
    // end of the download to reach the menu.
    pftest::spinUntil([] { return false; }, std::chrono::milliseconds(50));
    opened(sub);
    // The second opening comes after the list was fetched again. An item added without removing
    // the old one would make this 2.
    ASSERT_EQ(lessonItems(sub).size(), 1);
    EXPECT_EQ(sub->actions().size(), 1);
    EXPECT_EQ(lessonItems(sub).at(0)->text(), "Only");
}

TEST(LessonMenus, WhatALessonOffers)
{
    Lists l;
    struct Row {
        const char *what;
        QByteArray lesson;
        QStringList titles;
        QStringList actions;
        QStringList toolTips;
    };
    // In the first row both a song and a store address are given, yet one item is expected: the
    // song goes before the store, and `downloadAction` replaces "Download" as title and tool tip.
    // The last row still has a submenu, but an empty one.
    const Row rows[] = {
        {"song with its own title",
         R"({"songURL": "@/s.mp3", "iTunesURL": "https://store.example.org/s",
            "downloadAction": "Get the song"})",
         {"Get the song"},
         {"downloadLessonSong:"},
         {"Get the song"}},
        {"song", R"({"songURL": "@/s.mp3"})", {"Download"}, {"downloadLessonSong:"}, {"Download"}},
        {"store only",
         R"({"iTunesURL": "https://store.example.org/s"})",
         {"Purchase"},
         {"downloadLessonSongFromiTunes:"},
         {"Purchase"}},
        {"everything else",
         R"({"lessonURL": "https://lessons.example.org/1", "marksURL": "@/m.pxcfg"})",
         {"Goto Lessons", "Download Marks"},
         {"downloadLessonTakeLesson:", "downloadLessonMarks:"},
         {"Opens in your web browser", "Select to download marks for the lesson"}},
        {"nothing", R"({"song": "Bare"})", {}, {}, {}},
    };
    for (const Row &row : rows) {
        QMenu parent;
        QAction *item = MacLessonAvailableMenuViewController::menuItemFromViewControllerForPartnerLessonData(
            l.lesson(row.lesson), false, &parent);
        ASSERT_TRUE(item && item->menu()) << row.what;
        QStringList titles, actions, toolTips;
        for (QAction *a : item->menu()->actions()) {
            titles << a->text();
            // The object name holds the name of the action the item sends, which the last test
            // compares with what the controller hears.
            actions << a->objectName();
            toolTips << a->toolTip();
        }
        EXPECT_EQ(titles, row.titles) << row.what;
        EXPECT_EQ(actions, row.actions) << row.what;
        EXPECT_EQ(toolTips, row.toolTips) << row.what;
    }
}

TEST(LessonMenus, ViewsShowTheirTextsAndTheFirstItemHasNoTopLine)
{
    Lists l;
    QMenu top;
    QList<QAction *> items;
    // Three items, so that the line is checked on one item made as the first and on two that are
    // not.
    for (int i = 0; i < 3; ++i) {
        auto partner = l.partner(QByteArray(R"({"name": "P&)") + QByteArray::number(i) + R"(", "about": "About"})");
        items << MacLessonPartnerMenuViewController::menuItemFromViewControllerForPartnerData(partner, i == 0, &top);
        top.addAction(items.last());
    }
    // QWidget::isVisible() is false while a parent is hidden, so the menu must be on screen before
    // the lines can be told apart.
    top.popup(QPoint(0, 0));
    ASSERT_TRUE(pftest::spinUntil([&] { return top.isVisible(); }));
    for (int i = 0; i < 3; ++i) {
        auto *view = viewOf<MacLessonPartnerMenuView>(items.at(i));
        ASSERT_TRUE(view);
        EXPECT_EQ(view->topHorizontalLine()->isVisible(), i != 0) << i;
        // The label keeps the name as it came, "P&1", while the action's text must double the
        // ampersand to "P&&1", since Qt reads a single one as marking a shortcut letter.
        EXPECT_EQ(view->nameTextField()->text(), QStringLiteral("P&%1").arg(i));
        EXPECT_EQ(items.at(i)->text(), QStringLiteral("P&&%1").arg(i)) << "no mnemonic from a partner's name";
        EXPECT_EQ(view->aboutTextField()->text(), "About");
    }

    const auto lesson = l.lesson(R"({"song": "Song", "artistName": "Artist", "album": "Album",
        "instrument": "Guitar", "lessonDescription": "Riffs"})");
    QMenu parent;
    auto *view = viewOf<MacLessonAvailableMenuView>(
        MacLessonAvailableMenuViewController::menuItemFromViewControllerForPartnerLessonData(lesson, true, &parent));
    ASSERT_TRUE(view);
    // The lesson has an album, but its field in the view is expected to be empty. The other four
    // show their values.
    EXPECT_EQ(
        QStringList({view->songTextField()->text(), view->artistTextField()->text(), view->albumTextField()->text(),
                     view->instrumentTextField()->text(), view->lessonDescriptionTextField()->text()}),
        QStringList({"Song", "Artist", "", "Guitar", "Riffs"}));
    top.hide();
}

TEST(LessonMenus, TheHoveredItemIsHighlightedInThePalettesColours)
{
    Lists l;
    QMenu top;
    QList<QAction *> items;
    for (const char *name : {R"({"name": "A"})", R"({"name": "B"})"}) {
        // `items` is still empty when the first item is made, so "A" is made as the first item and
        // "B" is not.
        items << MacLessonPartnerMenuViewController::menuItemFromViewControllerForPartnerData(l.partner(name),
                                                                                              items.isEmpty(), &top);
        top.addAction(items.last());
    }
    top.popup(QPoint(0, 0));
    ASSERT_TRUE(pftest::spinUntil([&] { return top.isVisible(); }));
    auto *a = viewOf<MacLessonPartnerMenuView>(items.at(0));
    auto *b = viewOf<MacLessonPartnerMenuView>(items.at(1));
    // hover() emits the action's signal directly, so no mouse pointer has to be moved.
    items.at(1)->hover();
    EXPECT_FALSE(a->shouldDrawHighlight());
    EXPECT_TRUE(b->shouldDrawHighlight());
    EXPECT_EQ(b->nameTextField()->foregroundRole(), QPalette::HighlightedText);
    EXPECT_EQ(a->nameTextField()->foregroundRole(), QPalette::WindowText);
    // The view is painted into an image and read near its left edge, at x = 2 and half the height,
    // to prove that the highlight is really drawn and not just flagged.
    const QImage shot = b->grab().toImage();
    EXPECT_EQ(shot.pixelColor(2, shot.height() / 2), b->palette().color(QPalette::Highlight));
    items.at(0)->hover();
    EXPECT_TRUE(a->shouldDrawHighlight());
    EXPECT_FALSE(b->shouldDrawHighlight());
    // The keyboard's choice too.
    top.setActiveAction(items.at(0));
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    // Sent straight to the menu, so the result does not depend on which window has the keyboard
    // focus.
    QApplication::sendEvent(&top, &down);
    ASSERT_TRUE(pftest::spinUntil([&] { return b->shouldDrawHighlight(); }));
    EXPECT_EQ(top.activeAction(), items.at(1));
    EXPECT_FALSE(a->shouldDrawHighlight());
    // Its submenu opened by the keyboard: the partner stays marked.
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QApplication::sendEvent(&top, &right);
    ASSERT_TRUE(pftest::spinUntil([&] { return items.at(1)->menu()->isVisible(); }));
    // Gives a late loss of the highlight 50 ms to happen before the check.
    pftest::spinUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_TRUE(b->shouldDrawHighlight());
    items.at(1)->menu()->hide();
    top.hide();
    EXPECT_FALSE(a->shouldDrawHighlight() || b->shouldDrawHighlight()) << "a closed menu keeps no highlight";
}

TEST(LessonMenus, ItemsReachTheControllerWithTheirObjects)
{
    Lists l;
    Recorder recorder;
    l.serve("/l.json", R"({"lessons": [{"song": "First", "songURL": "@/a.mp3", "lessonURL": "https://x.example.org/l",
        "marksURL": "@/m.pxcfg"}, {"song": "Second", "iTunesURL": "https://store.example.org/s"}]})");
    const auto warm = l.partner(R"({"name": "W", "lessonDataURL": "@/l.json"})");
    ASSERT_TRUE(pftest::spinUntil([&] { return warm->lessonDataArray().size() == 2; }));

    QMenu top;
    const auto partner =
        l.partner(R"({"name": "P", "webPageURL": "https://partner.example.org/home", "lessonDataURL": "@/l.json"})");
    QAction *item = MacLessonPartnerMenuViewController::menuItemFromViewControllerForPartnerData(partner, true, &top);
    QMenu *sub = opened(item->menu());
    // The site item and two lessons make 3. The lessons are there at once because `warm` has
    // already filled the cache for this address.
    ASSERT_EQ(sub->actions().size(), 3);
    QAction *site = sub->actions().at(0);
    EXPECT_EQ(site->text(), "Goto partner.example.org");
    site->trigger();
    const auto lessons = partner->lessonDataArray();
    ASSERT_EQ(lessons.size(), 2);
    QStringList expected{"downloadLessonGoToPartnerWebsite:"};
    QList<pf::ObjectRef> objects{partner};
    for (int i = 0; i < 2; ++i) {
        // Index 0 is the site item, so lesson i stands at i + 1.
        QAction *lessonItem = sub->actions().at(i + 1);
        EXPECT_EQ(pf::objectFromVariant(lessonItem->data()), lessons.at(i));
        for (QAction *a : lessonItem->menu()->actions()) {
            a->trigger();
            expected << a->objectName();
            objects << lessons.at(i);
        }
    }
    QStringList actions;
    QList<pf::ObjectRef> heardObjects;
    // No events are processed between the triggers and this loop, so an action has to arrive
    // during trigger() itself.
    for (const auto &h : recorder.heard) {
        actions << h.action;
        heardObjects << h.object;
    }
    // The written-out list fixes the order: the site, three actions of "First", the store action
    // of "Second". The comparison after it ties the same names to the items' object names.
    EXPECT_EQ(actions,
              QStringList({"downloadLessonGoToPartnerWebsite:", "downloadLessonSong:", "downloadLessonTakeLesson:",
                           "downloadLessonMarks:", "downloadLessonSongFromiTunes:"}));
    EXPECT_EQ(actions, expected);
    // Five objects by identity: the partner, the first lesson three times, the second lesson once.
    EXPECT_EQ(heardObjects, objects);
}

} // namespace lessonmenustest

// The marks clipboard between two songs of one store: a copy pasted into
// another song adds its marks, into the same song adds none; clipboard data
// of our type that is huge, nested too deeply, not JSON or of the wrong
// kinds is refused with an error and leaves the song as it was, and the top
// strip shows that error rather than doing nothing.
#include "CVLClipboardHelper.h"

#include "MacTopToolbarViewController.h"
#include "PlaybackControllerFixture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

namespace {
namespace clipboardtest {

using playbacktest::ControllerFixture;

int markCount(const std::shared_ptr<CVLMediaItemLocalData> &song)
{
    int count = 0;
    song->cvlPerformBlockAndWait([&] {
        for (const auto &mark : song->audioMark())
            if (!mark->isDeleted())
                ++count;
    });
    return count;
}

void putOnClipboard(const QByteArray &data)
{
    auto *mime = new QMimeData;
    mime->setData(CVLClipboardHelper::kAudiomarksMimeType, data);
    QGuiApplication::clipboard()->setMimeData(mime);
}

struct Clipboard : ::testing::Test {
    ControllerFixture f;
    std::shared_ptr<CVLMediaItemLocalData> source =
        playbacktest::loadSong(f, 60, {{10}, {20, 1, 25}, {40, 3}}, nullptr,
                               [](CVLMediaItemLocalData &s) { s.setTitle(QStringLiteral("Intro & Verse")); });
    std::shared_ptr<CVLMediaItemLocalData> target = playbacktest::loadSong(f, 60, {{5}});
    ~Clipboard() override { QGuiApplication::clipboard()->clear(); }
};

TEST_F(Clipboard, ACopyPastedAddsTheMarksOnceAndIntoItselfNone)
{
    QGuiApplication::clipboard()->clear();
    EXPECT_FALSE(CVLClipboardHelper::hasAudiomarksOnClipboard());
    EXPECT_EQ(CVLClipboardHelper::pasteAudiomarkMenuItemTitle(), QStringLiteral("Paste Audiomarks"));
    ASSERT_TRUE(CVLClipboardHelper::makeCopyOfMildToClipboard(source).ok());
    EXPECT_TRUE(CVLClipboardHelper::hasAudiomarksOnClipboard());
    EXPECT_EQ(CVLClipboardHelper::pasteAudiomarkMenuItemTitle(),
              QStringLiteral("Paste Audiomarks from 'Intro & Verse'"));
    EXPECT_EQ(CVLClipboardHelper::makeCopyAudiomarksMenuItemTitle(QStringLiteral("Intro")),
              QStringLiteral("Copy Audiomarks from 'Intro'"));
    EXPECT_EQ(CVLClipboardHelper::makeCopyAudiomarksMenuItemTitle(QString()), QStringLiteral("Copy Audiomarks"));

    ASSERT_TRUE(CVLClipboardHelper::applyAudiomarksToMildFromClipboard(target).ok());
    EXPECT_EQ(markCount(target), 4);
    ASSERT_TRUE(CVLClipboardHelper::applyAudiomarksToMildFromClipboard(target).ok());
    EXPECT_EQ(markCount(target), 4) << "pasting again finds the same marks";
    ASSERT_TRUE(CVLClipboardHelper::applyAudiomarksToMildFromClipboard(source).ok());
    EXPECT_EQ(markCount(source), 3);
}

TEST_F(Clipboard, BadDataIsRefusedAndLeavesTheSongAlone)
{
    QByteArray deep;
    for (int i = 0; i < 5000; ++i)
        deep += "[";
    QByteArray huge = "{\"audioMarks\":[],\"pad\":\"";
    huge += QByteArray(CVLClipboardHelper::kMaximumBytes, 'x');
    huge += "\"}";
    const struct {
        const char *name;
        QByteArray data;
    } rows[] = {
        {"not JSON", "{\"audioMarks\": [ {\"time\": 1"},
        {"nested too deeply", "{\"audioMarks\":" + deep},
        {"too large", huge},
        {"a list at the top", "[1, 2, 3]"},
        {"marks as a text", "{\"audioMarks\": \"many\"}"},
        {"marks of numbers", "{\"audioMarks\": [1, 2]}"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        putOnClipboard(row.data);
        EXPECT_FALSE(CVLClipboardHelper::applyAudiomarksToMildFromClipboard(target).ok());
        EXPECT_EQ(markCount(target), 1);
        EXPECT_EQ(CVLClipboardHelper::pasteAudiomarkMenuItemTitle(), QStringLiteral("Paste Audiomarks"));
    }
    // Without marks in it, a copy changes nothing and is no error.
    putOnClipboard("{\"title\": \"x\"}");
    EXPECT_TRUE(CVLClipboardHelper::applyAudiomarksToMildFromClipboard(target).ok());
    EXPECT_EQ(markCount(target), 1);
}

TEST_F(Clipboard, TheTopStripShowsAPasteErrorAndHidesPasteWithoutMarks)
{
    auto top = std::make_shared<MacTopToolbarViewController>(f.controller);
    top->loadViewIfNeeded();
    QList<pf::Error> shown;
    top->setErrorPresenter([&](const pf::Error &e) { shown << e; });
    QGuiApplication::clipboard()->clear();
    top->menuNeedsUpdate(top->contextMenu());
    EXPECT_FALSE(top->pasteAudiomarksMenuItem()->isVisible());
    putOnClipboard("not json");
    top->menuNeedsUpdate(top->contextMenu());
    EXPECT_TRUE(top->pasteAudiomarksMenuItem()->isVisible());
    top->pasteAudiomarks();
    EXPECT_EQ(shown.size(), 1);
    EXPECT_EQ(markCount(target), 1);
    // The copy item names the current song, its "&" kept as a letter.
    f.controller->setCurrentItemLocalData(source, false);
    top->menuNeedsUpdate(top->contextMenu());
    EXPECT_EQ(top->makeCopyAudiomarksMenuItem()->text(), QStringLiteral("Copy Audiomarks from 'Intro && Verse'"));
    top.reset();
}

} // namespace clipboardtest
} // namespace

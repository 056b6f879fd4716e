#include "AudioPlaybackController.h"
#include "CVLAudioMark.h"
#include "CVLAudioPlaybackEngine.h"
#include "CVLMediaItemLocalData.h"
#include "PlaybackControllerFixture.h"

#include <gtest/gtest.h>

using playbacktest::ControllerFixture;

namespace {

struct SongWithMarks : ControllerFixture {
    std::shared_ptr<CVLMediaItemLocalData> song = store.insert<CVLMediaItemLocalData>();
    std::shared_ptr<CVLAudioMark> marks[3];

    SongWithMarks()
    {
        EXPECT_TRUE(song->setPlaybackParams(newSet()).ok());
        for (int i = 0; i < 3; ++i) {
            marks[i] = CVLAudioMark::createInContext(store.context);
            marks[i]->setTimeAsInterval(i);
            EXPECT_TRUE(marks[i]->setMediaItemLocalData(song).ok());
        }
        controller->setCurrentItemLocalData(song, false);
    }
    bool songHolds(const std::shared_ptr<CVLAudioMark> &mark) const { return song->audioMark().contains(mark); }
};

// Notes, at each announcement of a key, whether the song still holds a mark.
class HeldAtAnnouncement : public pf::Object {
public:
    std::function<bool()> held;
    QList<bool> seen;
    void observeValueForKeyPath(const QString &, pf::Object *, const QVariantMap &, void *) override
    {
        seen << held();
    }
};

} // namespace

TEST(PlaybackMarks, LoopMarksGoThroughTheEngineAndComeBack)
{
    SongWithMarks f;
    auto &c = *f.controller;
    c.setAudioMarkForLoopA(f.marks[0]);
    c.setAudioMarkForLoopB(f.marks[2]);
    EXPECT_EQ(c.engine()->loopStartMark(), f.marks[0]);
    EXPECT_EQ(c.audioMarkForLoopA(), f.marks[0]);
    EXPECT_EQ(c.audioMarkForLoopB(), f.marks[2]);
}

TEST(PlaybackMarks, RemovedLoopAndSecondaryMarksAreLetGoBeforeTheyLeave)
{
    const std::pair<const char *, int> rows[] = {{"audioMarkForLoopA", 0}, {"audioMarkForLoopB", 1},
                                                 {"audioMarkSecondarySelect", 2}};
    for (const auto &[key, index] : rows) {
        SCOPED_TRACE(key);
        SongWithMarks f;
        auto &c = *f.controller;
        const auto mark = f.marks[index];
        c.setAudioMarkForLoopA(f.marks[0]);
        c.setAudioMarkForLoopB(f.marks[1]);
        c.setAudioMarkSecondarySelect(f.marks[2]);
        auto watcher = std::make_shared<HeldAtAnnouncement>();
        watcher->held = [&] { return f.songHolds(mark); };
        ASSERT_TRUE(f.controller->addObserver(watcher.get(), key).ok());
        EXPECT_TRUE(mark->setMediaItemLocalData(nullptr).ok());
        EXPECT_FALSE(pf::objectFromVariant(*c.valueForKey(key)));
        EXPECT_EQ(watcher->seen, QList<bool>{true}) << "cleared once, while the song still held the mark";
        f.controller->removeObserver(watcher.get(), key);
    }
}

TEST(PlaybackMarks, RemovingTheUsersMarkOnlyClearsItsSetByUserFlag)
{
    SongWithMarks f;
    auto &c = *f.controller;
    c.setAudioMarkSelectedByUser(f.marks[1], true);
    EXPECT_TRUE(f.marks[1]->setMediaItemLocalData(nullptr).ok());
    EXPECT_EQ(c.audioMarkSelectedByUser(), f.marks[1]);
    EXPECT_FALSE(c.audioMarkSelectedByUserSetByUser());
}

TEST(PlaybackMarks, LoadingAnotherSongClearsTheLoopMarks)
{
    SongWithMarks f;
    auto &c = *f.controller;
    c.setAudioMarkForLoopA(f.marks[0]);
    c.setAudioMarkForLoopB(f.marks[1]);
    auto other = f.store.insert<CVLMediaItemLocalData>();
    c.setCurrentItemLocalData(other, false);
    EXPECT_FALSE(c.audioMarkForLoopA());
    EXPECT_FALSE(c.audioMarkForLoopB());
    EXPECT_FALSE(c.engine()->loopStartMark());
}

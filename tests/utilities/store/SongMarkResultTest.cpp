// Adding or removing a song's mark answers what the store said, and the mark
// count follows what the song holds either way.
#include "CVLAudioMark.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Enhancements.h"
#include "StoreRecordFixture.h"

#include <gtest/gtest.h>

using namespace recordtest;
namespace E = CVLMediaItemLocalData_Enhancements;

namespace {

TEST(SongMarkResult, AddAnswersTheStoresRefusal)
{
    Store store, other;
    auto song = store.insert<CVLMediaItemLocalData>();
    auto mark = store.insert<CVLAudioMark>();
    auto foreign = other.insert<CVLAudioMark>(); // another context: the store refuses it
    ASSERT_TRUE(song && mark && foreign);

    EXPECT_TRUE(song->addAudioMarkObject(mark).ok());
    const pf::Status refused = song->addAudioMarkObject(foreign);
    EXPECT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().localizedDescription().contains(QStringLiteral("different contexts")))
        << refused.error().description().toStdString();
    EXPECT_FALSE(song->addAudioMarkObject(nullptr).ok());
    EXPECT_EQ(E::audioMarkCount(*song), 1u);

    // A list stops at the refused mark; the count is what the song holds.
    auto later = store.insert<CVLAudioMark>();
    EXPECT_FALSE(E::addAudioMark(*song, {foreign, later}).ok());
    EXPECT_EQ(E::audioMarkCount(*song), 1u);
    EXPECT_TRUE(E::addAudioMark(*song, {later}).ok());
    EXPECT_EQ(E::audioMarkCount(*song), 2u);
}

TEST(SongMarkResult, RemoveAnswersSuccessAndRecounts)
{
    Store store;
    auto song = store.insert<CVLMediaItemLocalData>();
    auto mark = store.insert<CVLAudioMark>();
    ASSERT_TRUE(song->addAudioMarkObject(mark).ok());
    EXPECT_TRUE(song->removeAudioMarkObject(mark).ok());
    EXPECT_EQ(E::audioMarkCount(*song), 0u);
    // Removing a mark the song does not hold changes nothing and is no fault.
    EXPECT_TRUE(song->removeAudioMarkObject(mark).ok());
    EXPECT_EQ(E::audioMarkCount(*song), 0u);
}

} // namespace

// Song lists take one place per song: a caller handing more songs than places
// (or fewer) breaks the contract, which is reported with the numbers; the list
// is left as it was rather than filled with a part of the songs.
#include "CVLConfigData.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaPlaylist.h"
#include "IndexSet.h"
#include "StoreRecordFixture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace recordtest;

namespace {

using Songs = QList<std::shared_ptr<CVLMediaItemLocalData>>;
using Insert = std::function<pf::Status(const Songs &, const pf::IndexSet &)>;
using Read = std::function<Songs()>;

void expectRefusedMismatch(const Insert &insert, const Read &read, const Songs &songs)
{
    ASSERT_TRUE(insert({songs[0]}, pf::IndexSet{0}).ok());

    pftest::AssertRecorder recorder;
    const pf::Status tooMany = insert({songs[1], songs[2], songs[3]}, pf::IndexSet{0, 1});
    EXPECT_FALSE(tooMany.ok());
    EXPECT_EQ(read(), Songs{songs[0]});
    const pf::Status tooFew = insert({songs[1]}, pf::IndexSet{0, 1});
    EXPECT_FALSE(tooFew.ok());
    EXPECT_EQ(read(), Songs{songs[0]});

    const QStringList lines = recorder.lines();
    ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString(); // one line per site
    EXPECT_TRUE(lines[0].contains(QStringLiteral("inserting into mediaItems: 3 objects for 2 places")))
        << lines[0].toStdString();
    EXPECT_TRUE(tooFew.error().localizedDescription().contains(QStringLiteral("1 objects for 2 places")));
}

Songs makeSongs(Store &store)
{
    Songs songs;
    for (int i = 0; i < 4; ++i)
        songs.append(store.insert<CVLMediaItemLocalData>());
    return songs;
}

TEST(SongListContract, PlaylistRefusesMoreSongsThanPlaces)
{
    Store store;
    const Songs songs = makeSongs(store);
    auto playlist = CVLMediaPlaylist::createPlaylistOfType(0, QStringLiteral("List"), nullptr, {}, store.context);
    ASSERT_TRUE(playlist);
    expectRefusedMismatch([&](const Songs &s, const pf::IndexSet &at) { return playlist->insertMediaItems(s, at); },
                          [&] { return playlist->mediaItems(); }, songs);
}

TEST(SongListContract, ConfigurationRefusesMoreSongsThanPlaces)
{
    Store store;
    const Songs songs = makeSongs(store);
    auto config = store.insert<CVLConfigData>();
    ASSERT_TRUE(config);
    expectRefusedMismatch([&](const Songs &s, const pf::IndexSet &at) { return config->insertMediaItems(s, at); },
                          [&] { return config->mediaItems(); }, songs);
}

} // namespace

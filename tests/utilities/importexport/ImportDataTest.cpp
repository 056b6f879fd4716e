// The batch record: a new one is empty; setting it up again empties the
// containers and forgets the remembered answer, keeping the rest.
#include "CVLImportData.h"

#include <gtest/gtest.h>

namespace {

TEST(ImportData, ANewRecordIsEmptyAndSetupResetsOnlyTheContainersAndTheAnswer)
{
    CVLImportData data({QUrl::fromLocalFile("/a.mp3")});
    EXPECT_EQ(data.allOption + data.numberOfItemsDone + data.numberOfItemsToDo + data.mediaCurrentIndex, 0u);
    EXPECT_TRUE(data.mediaURLsOrdered.isEmpty() && data.mediaItemResults.isEmpty() && data.mediaItemsOrdered.isEmpty());
    data.allOption = 3;
    data.flags = 8;
    data.numberOfItemsToDo = 2;
    data.lyricsFiles.append(QUrl::fromLocalFile("/a.txt"));
    data.configResults.insert(QUrl::fromLocalFile("/a.json"), CVLImportData::Result::null());
    const auto song = std::make_shared<pf::Object>();
    data.addMediaItemOrdered(song);
    data.addMediaItemOrdered(song);
    EXPECT_EQ(data.mediaItemsOrdered.size(), 1) << "each song once";
    data.setupCVLImportDataForURLs({});
    EXPECT_EQ(data.allOption, 0u);
    EXPECT_TRUE(data.lyricsFiles.isEmpty() && data.configResults.isEmpty() && data.mediaItemsOrdered.isEmpty());
    EXPECT_EQ(data.flags, 8u);
    EXPECT_EQ(data.numberOfItemsToDo, 2u);
}

} // namespace

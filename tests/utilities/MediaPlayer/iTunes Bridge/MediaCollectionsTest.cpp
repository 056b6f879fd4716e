// Groups of items, the catcher the sync wraps library calls in, the
// extension classifier and the status picture of an item.
#include "CVLIMediaItemCollection.h"
#include "CVLMediaItem.h"
#include "ObjcExceptions.h"
#include "ParsingService.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace mediacollectionstest {

// Builds an item titled "t" plus its ID. Artwork count and media type go in as signed 64-bit
// variants, and the defaults mean no artwork and media type 1.
std::shared_ptr<CVLIMediaItem> item(quint64 id, int artworkCount = 0, qint64 mediaType = 1)
{
    auto made = std::make_shared<CVLMediaItem>(id, QStringLiteral("t%1").arg(id));
    made->setArtworkCount(QVariant(qint64(artworkCount)));
    made->setMediaType(QVariant(mediaType));
    return made;
}

TEST(MediaItemCollection, RepresentativeItemPrefersArtwork)
{
    // Both b and c have artwork, so getting b shows that the first such item in list order wins.
    const auto a = item(1), b = item(2, 1), c = item(3, 1);
    EXPECT_EQ(CVLIMediaItemCollection({a, b, c}).representativeItem(), b);
    EXPECT_EQ(CVLIMediaItemCollection({a, item(4)}).representativeItem(), a) << "none with artwork: the first";
    // The order of these steps matters. Asking while empty gives null and must not be remembered,
    // or a could not be returned next. After that a is kept, even though b has artwork and is the
    // only item left.
    CVLIMediaItemCollection empty;
    EXPECT_EQ(empty.representativeItem(), nullptr);
    empty.setItems({a});
    EXPECT_EQ(empty.representativeItem(), a) << "an empty collection stored nothing";
    empty.setItems({b});
    EXPECT_EQ(empty.representativeItem(), a) << "once stored it stays";
}

TEST(MediaItemCollection, CountAndMediaTypesWhileZero)
{
    CVLIMediaItemCollection collection;
    EXPECT_EQ(collection.count(), 0u);
    EXPECT_EQ(collection.mediaTypes(), 0);
    // The types are combined bit by bit: 0x1 | 0x800 = 0x801. Both values were already read as 0
    // above, so this also shows that a 0 is worked out again.
    collection.setItems({item(1, 0, 0x1), item(2, 0, 0x800)});
    EXPECT_EQ(collection.count(), 2u) << "counted again while 0";
    EXPECT_EQ(collection.mediaTypes(), 0x801);
    // Counting afresh would give 1 item and type 0x1 here, so 2 and 0x801 can only be the kept
    // values.
    collection.setItems({item(3)});
    EXPECT_EQ(collection.count(), 2u) << "kept once counted";
    EXPECT_EQ(collection.mediaTypes(), 0x801);
}

TEST(MediaItemCollection, PropertiesByName)
{
    const auto collection = CVLIMediaItemCollection::collectionWithItems({item(1), item(2)});
    const QVariant items = collection->valueForProperty(QStringLiteral("items"));
    ASSERT_TRUE(items.isValid());
    EXPECT_EQ(items.toList().size(), 2);
    EXPECT_FALSE(collection->valueForProperty(QStringLiteral("noSuchName")).isValid());
    EXPECT_FALSE(collection->valueForProperty(QString()).isValid());
}

// Lives in a named namespace because the test compares the full type name, which the catcher
// reports as the error's domain.
struct OwnFailure : std::runtime_error {
    OwnFailure() : std::runtime_error("own failure") {}
};

TEST(ExceptionCatcher, TurnsWhatIsThrownIntoAnError)
{
    struct Row {
        const char *what;
        std::function<void()> work;
        bool ok;
        QString domain;
        QString description;
    } rows[] = {
        {"nothing thrown", [] {}, true, {}, {}},
        {"a standard exception", [] { throw std::out_of_range("past the end"); }, false,
         QStringLiteral("std::out_of_range"), QStringLiteral("past the end")},
        {"an exception of our own", [] { throw OwnFailure(); }, false,
         QStringLiteral("mediacollectionstest::OwnFailure"), QStringLiteral("own failure")},
        {"not an exception at all", [] { throw 42; }, false, QStringLiteral("int"), QString()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // Filled in beforehand so that both outcomes show: success must leave the domain alone,
        // and a failure must replace it and turn code 7 into 0.
        pf::Error error{QStringLiteral("untouched"), 7, {}};
        EXPECT_EQ(ObjcExceptions::catchException(row.work, &error), row.ok);
        if (row.ok) {
            EXPECT_EQ(error.domain, QStringLiteral("untouched"));
            continue;
        }
        EXPECT_EQ(error.domain, row.domain);
        EXPECT_EQ(error.code, 0);
        // A row with an empty description leaves the text open, since a thrown int carries no
        // message. Domain and code are still compared for it.
        EXPECT_EQ(error.localizedDescription(),
                  row.description.isEmpty() ? error.localizedDescription() : row.description);
    }
    EXPECT_FALSE(ObjcExceptions::catchException([] { throw std::logic_error("x"); }, nullptr)) << "no error asked for";
}

TEST(ParsingServiceTest, ClassifiesExtensions)
{
    // "M4A" shows that case is ignored. The last three rows, one of them an empty extension, must
    // be neither audio nor video.
    struct Row {
        QString extension;
        bool audio;
        bool video;
    } rows[] = {
        {QStringLiteral("mp3"), true, false},
        {QStringLiteral("M4A"), true, false},
        {QStringLiteral("flac"), true, false},
        {QStringLiteral("mov"), false, true},
        {QStringLiteral("mp4"), false, true},
        {QStringLiteral("txt"), false, false},
        {QString(), false, false},
        {QStringLiteral("zzq"), false, false},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(ParsingService::isAudio(row.extension), row.audio) << row.extension.toStdString();
        EXPECT_EQ(ParsingService::isVideo(row.extension), row.video) << row.extension.toStdString();
    }
}

TEST(ItemStatusPicture, CloudFirstThenProtected)
{
    CVLMediaItem plain(1, QStringLiteral("t"));
    EXPECT_TRUE(CVLImageNameForMediaItem(plain).isEmpty());
    EXPECT_TRUE(CVLImageForMediaItem(plain).isNull());
    CVLMediaItem both(2, QStringLiteral("t"));
    // Both flags are set so that the order of the checks decides: the cloud picture wins, and the
    // protected one appears only for an item not in the cloud.
    both.setIsCloud(true);
    both.setHasProtectedAsset(true);
    EXPECT_EQ(CVLImageNameForMediaItem(both), kCVLCloudItemImageName);
    CVLMediaItem drm(3, QStringLiteral("t"));
    drm.setHasProtectedAsset(true);
    EXPECT_EQ(CVLImageNameForMediaItem(drm), kCVLProtectedItemImageName);
}

} // namespace mediacollectionstest

// The loop, import and file operations on the program's own song, mark,
// configuration, parameter and equalizer records.
#include "CVLDataModel.h"
#include "CVLMediaItemLocalData_Files.h"
#include "CVLMediaItemLocalData_Import.h"
#include "CVLMediaItemLocalData_Loop.h"
#include "ManagedObjectContext.h"
#include "PersistentStoreCoordinator.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

// The coordinator gets no store, so these records live in the context alone and nothing is read
// from or written to a file. The context has a private queue, which is why inserts and record
// access go through performAndWait.
class ProgramRecords : public testing::Test {
protected:
    // performAndWait blocks until the lambda has run, so the local captured by reference is filled
    // before it is returned.
    pf::ManagedObjectRef insert(const char *entity)
    {
        pf::ManagedObjectRef object;
        context->performAndWait(
            [&] { object = context->insertNewObjectForEntityForName(QString::fromLatin1(entity)); });
        return object;
    }
    template <class F> void run(F &&f) { context->performAndWait(std::forward<F>(f)); }

    std::shared_ptr<pf::ManagedObjectContext> context =
        pf::ManagedObjectContext::create(pf::ManagedObjectContext::ConcurrencyType::PrivateQueue,
                                         pf::PersistentStoreCoordinator::create(CVLDataModel::model()));
};

} // namespace

TEST_F(ProgramRecords, LoopAndTrainer)
{
    auto song = insert("CVLMediaItemLocalData");
    auto mark = insert("CVLAudioMark");
    run([&] {
        using namespace CVLMediaItemLocalData_Loop;
        setPlaybackDuration(*song, 300.0);
        setPlaybackEndTime(*song, 300.0);
        setLoopPositionB(*song, 40.0);
        setLoopPositionA(*song, 10.0);
        // The mark starts at the same 10 seconds as loop position A and is then linked as its
        // mark, so the next step can show whether the two move together.
        EXPECT_OK(mark->setPrimitiveValueForKey(QStringLiteral("time"), 10.0));
        EXPECT_OK(song->setObjectForKey(QStringLiteral("loopAAudioMark"), mark));
        // Moving the loop to 30–35 also moves the linked mark: its time goes from 10 to 30 with
        // position A.
        setLoopA(*song, 30, 35);
        EXPECT_DOUBLE_EQ(loopPositionATimeInterval(*song), 30);
        EXPECT_DOUBLE_EQ(loopPositionBTimeInterval(*song), 35);
        EXPECT_DOUBLE_EQ(mark->primitiveValueForKey(QStringLiteral("time")).toDouble(), 30);
        // Shortening the duration cuts back what lies beyond it: the end time falls from 300 to 20
        // and loop position B from 35 to 20.
        setPlaybackDuration(*song, 20.0);
        EXPECT_DOUBLE_EQ(song->primitiveValueForKey(QStringLiteral("playbackEndTime")).toDouble(), 20);
        EXPECT_DOUBLE_EQ(loopPositionBTimeInterval(*song), 20);

        // Eleven loops have ten steps between them, so going from -50 to 0 gives an increment of
        // 50 / 10 = 5. With a repeat step of 3 the trainer plays 11 * 3 = 33 repetitions.
        setLoopTrainerNumLoopsAsInt(*song, 11);
        setLoopTrainerStartTempoAsFloat(*song, -50);
        setLoopTrainerEndTempoAsFloat(*song, 0);
        setLoopTrainerRepeatStep(*song, 3);
        EXPECT_FLOAT_EQ(loopTrainerTempoIncrement(*song), 5);
        EXPECT_EQ(loopTrainerRepetitions(*song), 33);
        // Enabling the delay through its setter selects type 1. A flag written directly and
        // repaired on loading ends as type 2 instead, as SongRecordTest.cpp expects.
        setLoopDelayEnabled(*song, true);
        EXPECT_EQ(loopDelayTypeAsEnum(*song), 1u);
    });
}

TEST_F(ProgramRecords, ImportState)
{
    auto song = insert("CVLMediaItemLocalData");
    auto config = insert("CVLConfigData");
    run([&] {
        using namespace CVLMediaItemLocalData_Import;
        setConfigData(*song, config);
        setImportStatus(*song, ImportStatusCopyingFile);
        // Progress is held in percent and rounded for the message, so 42.6 reads as 43%.
        setImportProgress(*song, 42.6);
        EXPECT_EQ(userMessageForImportStatus(*song), "Importing 43%");
        // A failure keeps its reason, read back as 4, and replaces the progress of 42.6 with -1.
        setImportStatus(*song, ImportStatusFailed, ImportFailedReasonUnreadable);
        EXPECT_EQ(importFailedReason(*song), 4u);
        EXPECT_FLOAT_EQ(importProgressAsFloat(*song), -1);
        // Taking the configuration away also resets the import status, here from failed to 0.
        setConfigData(*song, nullptr);
        EXPECT_EQ(importStatus(*song), 0u);
        EXPECT_EQ(song->objectForKey(QStringLiteral("configData")), nullptr);
    });
}

TEST_F(ProgramRecords, ExportName)
{
    auto song = insert("CVLMediaItemLocalData");
    auto params = insert("CVLPlaybackParams");
    auto eq = insert("CVLEqualizerData");
    auto band = insert("CVLEqualizerFilterData");
    run([&] {
        EXPECT_OK(song->setPrimitiveValueForKey(QStringLiteral("title"), QStringLiteral("Intro")));
        // Tempo is a percentage change from normal speed: -20 gives 1 - 0.20 = 0.80x in the name.
        EXPECT_OK(params->setPrimitiveValueForKey(QStringLiteral("tempo"), -20.0f));
        // A bypassed stereo separation adds nothing to the name; with the bypass off the name
        // would carry SEP.
        EXPECT_OK(params->setPrimitiveValueForKey(QStringLiteral("stereoSeparationBypass"), true));
        EXPECT_OK(song->setObjectForKey(QStringLiteral("playbackParams"), params));
        EXPECT_OK(eq->setPrimitiveValueForKey(QStringLiteral("bypass"), false));
        EXPECT_OK(eq->addObjectForKey(QStringLiteral("equalizerFilters"), band));
        EXPECT_OK(song->setObjectForKey(QStringLiteral("playbackEQ"), eq));
        // The parts follow the title in a fixed order: tempo, EQ for the equalizer that is not
        // bypassed, then HQ and Loop, which come from the arguments.
        EXPECT_EQ(CVLMediaItemLocalData_Files::fileNameForExportLoopEnabled(*song, true, true, 1, false),
                  "Intro - Practyxd 0.80x EQ HQ Loop");
    });
}

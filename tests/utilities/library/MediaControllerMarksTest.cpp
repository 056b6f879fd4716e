// Marks in the library: found by UUID or place, added once per place,
// deleted out of the song's chain, found by object ID, and relabelled for a
// preset only where the label is exactly the preset's.
#include "LibraryFixture.h"

#include "CVLAudioMark.h"
#include "CVLMediaItemLocalData.h"

using namespace librarytest;
using Mark = CVLMediaController::Mark;

// Gives every test an open library with one 300-second song and no marks. The tests add marks
// through the controller and then check both the controller's answers and the song's own set of
// marks.
class LibraryMarks : public LibraryFixture {
protected:
    // open() has to come first, because the context the song is inserted into and the controller
    // that lists it are used right after it. The duration leaves room for all the mark times used
    // below.
    void SetUp() override
    {
        open();
        song = std::dynamic_pointer_cast<CVLMediaItemLocalData>(
            main()->insertNewObjectForEntityForName(CVLMediaItemLocalData::kEntityName));
        song->setPlaybackDuration(300.0);
        controller->addMediaItemLocalDataToMediaItems(song);
    }
    // Adds a mark and reports a failure by its UUID. An invalid loopEnd makes a position mark, a
    // number makes a loop. Since it returns a value it can only use EXPECT, so a null mark is
    // still handed to the caller.
    Mark add(double time, const QVariant &loopEnd, const char *uuid)
    {
        auto mark = controller->addAudioMarkToMediaItemLocalData(song, time, loopEnd, QString::fromLatin1(uuid));
        EXPECT_NE(mark, nullptr) << uuid;
        return mark;
    }
    qsizetype markCount() { return song->audioMark().size(); }
    std::shared_ptr<CVLMediaItemLocalData> song;
};

TEST_F(LibraryMarks, FoundByUUIDOrByPlace)
{
    add(10.0, QVariant(), "p10");
    // The loop and the next mark both start at 20.0, so only the loop end can tell them apart.
    add(20.0, 30.0, "l20");
    add(20.0, QVariant(), "p20");
    const auto skip = add(40.0, QVariant(), "s40");
    // Type 3 is a skip mark. It is set after the mark was added as a plain position, and lookup by
    // place must still find it.
    skip->setAudioMarkType(qint64(3));
    struct Row {
        const char *what;
        double time;
        QVariant loopEnd;
        const char *uuid;
        const char *found; // nullptr: none
    };
    // A place matches when each given time is less than 0.1 s off. 10.05 is 0.05 from p10 and
    // fits, 10.15 is 0.15 away and does not. For loops both ends count: 20.05 to 30.2 starts close
    // enough to l20 but ends 0.2 late, and p20 is not offered instead because a loop end was asked
    // for.
    const Row rows[] = {
        {"within 0.1 s", 10.05, {}, "", "p10"},
        {"beyond 0.1 s", 10.15, {}, "", nullptr},
        {"a loop start without a loop end", 20.0, {}, "", "p20"},
        {"a loop within 0.1 s at both ends", 20.05, 30.08, "", "l20"},
        {"a loop end 0.2 s later", 20.05, 30.2, "", nullptr},
        {"a skip mark", 40.09, {}, "", "s40"},
        {"the UUID wins over the place", 0.0, {}, "l20", "l20"},
        {"an unknown UUID and no mark there", 0.0, {}, "nope", nullptr},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const Mark mark =
            controller->audioMarkFromMediaItemLocalData(song, row.time, row.loopEnd, QString::fromLatin1(row.uuid));
        // The placeholder text lets a missing mark be compared like any other, without reading the
        // UUID of a null pointer.
        EXPECT_EQ(mark ? mark->uuid() : QStringLiteral("(none)"),
                  row.found ? QString::fromLatin1(row.found) : QStringLiteral("(none)"));
    }
    EXPECT_EQ(controller->audioMarkForMILD(song, QStringLiteral("p20"))->time().toDouble(), 20.0);
    // An empty UUID is not a key and finds nothing, although the song has marks.
    EXPECT_EQ(controller->audioMarkForMILD(song, QString()), nullptr);
}

TEST_F(LibraryMarks, OneMarkPerPlace)
{
    const Mark position = add(10.0, QVariant(), "p10");
    const Mark loop = add(20.0, 30.0, "l20");
    // The last argument chooses what happens when the place is taken: true returns the mark
    // already there, false returns null. Neither adds one, so the count stays at 2.
    EXPECT_EQ(controller->addAudioMarkToMediaItemLocalData(song, 10.05, QVariant(), QString(), true), position);
    EXPECT_EQ(controller->addAudioMarkToMediaItemLocalData(song, 10.05, QVariant(), QString(), false), nullptr);
    // Both ends are 0.05 off, one early and one late, so this still is the place of the existing
    // loop.
    EXPECT_EQ(controller->addAudioMarkToMediaItemLocalData(song, 19.95, 30.05, QString(), true), loop);
    EXPECT_EQ(markCount(), 2);
    // No loop end is given, so the mark becomes a position (type 2) beside the loop that starts at
    // the same time.
    const Mark atLoopStart = controller->addAudioMarkToMediaItemLocalData(song, 20.0, QVariant());
    ASSERT_NE(atLoopStart, nullptr) << "a position mark at a loop's start is another place";
    EXPECT_EQ(atLoopStart->audioMarkType().toLongLong(), 2);
    // The end differs by 0.2 from the loop at 30.0, which makes this a second loop (type 1) with
    // the same start. No UUID was passed, so one has to be generated.
    const Mark longer = controller->addAudioMarkToMediaItemLocalData(song, 20.0, 30.2);
    ASSERT_NE(longer, nullptr);
    EXPECT_EQ(longer->audioMarkType().toLongLong(), 1);
    EXPECT_FALSE(longer->uuid().isEmpty());
    EXPECT_EQ(markCount(), 4);
}

TEST_F(LibraryMarks, DeletingKeepsTheChainWhole)
{
    // Each position in the chain has its own relinking case: the first has no previous mark, the
    // last no next one, and the middle has both.
    for (const char *which : {"first", "middle", "last"}) {
        SCOPED_TRACE(which);
        // Clears the marks left by the round before, so that each round starts a new chain of
        // three.
        for (const auto &mark : song->audioMark())
            controller->deleteAudioMark(std::dynamic_pointer_cast<CVLAudioMark>(mark));
        const Mark a = add(1.0, QVariant(), "a"), b = add(2.0, QVariant(), "b"), c = add(3.0, QVariant(), "c");
        // Checks the links before deleting, so that a chain that was wrong from the start is not
        // taken for a fault of the deletion.
        ASSERT_EQ(a->nextAudioMark(), b);
        ASSERT_EQ(c->previousAudioMark(), b);
        const Mark gone = QLatin1String(which) == QLatin1String("first")    ? a
                          : QLatin1String(which) == QLatin1String("middle") ? b
                                                                            : c;
        controller->deleteAudioMark(gone);
        // Either sign is enough: the object is flagged as deleted, or it no longer belongs to a
        // context.
        EXPECT_TRUE(gone->isDeleted() || !gone->managedObjectContext());
        EXPECT_EQ(markCount(), 2);
        if (gone == a) {
            EXPECT_EQ(b->previousAudioMark(), nullptr);
            EXPECT_EQ(b->nextAudioMark(), c);
        } else if (gone == b) {
            // With the middle one gone its neighbours must point to each other in both directions.
            // A single link left behind would lead to a deleted mark.
            EXPECT_EQ(a->nextAudioMark(), c);
            EXPECT_EQ(c->previousAudioMark(), a);
        } else {
            EXPECT_EQ(b->nextAudioMark(), nullptr);
            EXPECT_EQ(b->previousAudioMark(), a);
        }
    }
    // A null mark is accepted and ignored.
    controller->deleteAudioMark(nullptr);
}

TEST_F(LibraryMarks, FoundByObjectID)
{
    const Mark mark = add(5.0, QVariant(), "m");
    // Saves first, so the mark's object ID is taken from a mark that is already in the store.
    controller->saveContextSync();
    EXPECT_EQ(controller->audioMarkForObjectID(mark->objectID()), mark);
    EXPECT_EQ(controller->audioMarkForObjectID(pf::ManagedObjectID()), nullptr);
    // This ID is well formed for the right entity but no mark has the number, so the answer must
    // be null and not an empty object.
    EXPECT_EQ(controller->audioMarkForObjectID(pf::ManagedObjectID(CVLAudioMark::kEntityName, 999999, false)), nullptr);
}

TEST_F(LibraryMarks, RelabellingAsksFirstAndMatchesLabelsExactly)
{
    // Makes a mark with the given label and short label. The tests below depend on the pair: a
    // mark needs relabelling when its label equals the preset's and its short label does not.
    const auto labelled = [&](double time, const char *label, const char *shortLabel) {
        const Mark mark = add(time, QVariant(), "");
        mark->setLabel(QString::fromLatin1(label));
        mark->setShortLabel(QString::fromLatin1(shortLabel));
        return mark;
    };
    const Mark chorus1 = labelled(1, "Chorus", "X");
    const Mark chorus2 = labelled(2, "Chorus", "Y");
    const Mark done = labelled(3, "Chorus", "C");
    // Taken as a pattern, Ch*rus would match all five labels, and Ch?rus on the next line would
    // too. They are here to show that labels are compared as plain text.
    const Mark wild = labelled(4, "Ch*rus", "X");
    const Mark single = labelled(5, "Ch?rus", "X");

    // Three marks are labelled Chorus, but the third already has the short label C, so two are
    // left. An empty short label gives 0.
    EXPECT_EQ(controller->numberOfExistingMarksUsingPresetLabel(QStringLiteral("Chorus"), QStringLiteral("C")), 2);
    EXPECT_EQ(controller->numberOfExistingMarksUsingPresetLabel(QStringLiteral("Chorus"), QString()), 0);
    // A preset label with wildcard characters names only itself.
    const auto starred = controller->marksUsingPresetLabel(QStringLiteral("Ch*rus"), QStringLiteral("C"));
    ASSERT_EQ(starred.size(), 1);
    EXPECT_EQ(starred.first(), wild);
    EXPECT_EQ(controller->marksUsingPresetLabel(QStringLiteral("Ch?rus"), QStringLiteral("C")), QList<Mark>{single});

    int completions = 0;
    // Starts the relabelling with the question switched on, then runs the event loop for ten short
    // rounds so that queued work, such as showing the alert, gets its turn.
    const auto ask = [&] {
        controller->updateExistingMarksToShortLabel(QStringLiteral("C"), QStringLiteral("Chorus"), nullptr, true,
                                                    [&] { ++completions; });
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    ask();
    auto shown = alerts->shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].request.title, QStringLiteral("Update Existing Marks"));
    EXPECT_TRUE(shown[0].request.message.startsWith(QStringLiteral("Found 2 mark(s) using label 'Chorus'")))
        << shown[0].request.message.toStdString();
    EXPECT_EQ(shown[0].request.buttons, (QStringList{"OK", "Cancel"}));
    // Buttons are numbered from 0 in the order of the list above, so 1 is Cancel. Neither the
    // marks nor the completion may be touched.
    ASSERT_TRUE(alerts->press(1)); // Cancel
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(chorus1->shortLabel(), QStringLiteral("X"));
    EXPECT_EQ(completions, 0);

    // Cancelling changed nothing, so the same two marks are found and the question appears again.
    ask();
    ASSERT_TRUE(alerts->press(0)); // OK
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // The completion runs once for the whole update, not once for each mark.
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(chorus1->shortLabel(), QStringLiteral("C"));
    EXPECT_EQ(chorus2->shortLabel(), QStringLiteral("C"));
    EXPECT_EQ(done->shortLabel(), QStringLiteral("C"));
    EXPECT_EQ(wild->shortLabel(), QStringLiteral("X"));
    EXPECT_EQ(single->shortLabel(), QStringLiteral("X"));

    // Nothing left to relabel: no question.
    ask();
    // The list keeps questions that were already answered. Two had been shown before this last
    // call, so a size of 2 means no third one appeared.
    EXPECT_EQ(alerts->shown().size(), 2u);
}

/*
 * Checks the rules that tie a song's import status, progress, failure reason and configuration
 * together. Setting a status also decides the progress: some statuses fix it, some keep it and
 * some restart it, and the user's message is then made from both. Attaching or detaching a
 * configuration runs these rules as well, and a song without one reads status 0. Observers
 * registered on the song check the order of announcements, so that a listener does not find a
 * half-changed song. Most tests walk through tables of cases with a new context for each.
 */
#include "CVLMediaItemLocalData_Import.h"
#include "SongLoopFixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace CVLMediaItemLocalData_Import;
using namespace songtest;

namespace {

// A song attached to a configuration with the given stored status and progress.
pf::ManagedObjectRef attachedSong(SongContext &ctx, const QVariant &status, const QVariant &progress)
{
    // The status and progress are written last, so storing the configuration cannot alter the
    // values a case starts from.
    auto s = ctx.song();
    EXPECT_OK(s->setObjectForKey(QStringLiteral("configData"), ctx.config()));
    set(s, "importStatusNumber", status);
    set(s, "importProgress", progress);
    return s;
}

} // namespace

// A sequence of writes on one song; after each the stored status, progress and message.
TEST(SongImportState, StatusAndProgressTransitions)
{
    enum Op { Status, Progress };
    // `value` serves both operations: a status is cast to a whole number before it is set, a
    // progress is passed on as it is.
    struct Step {
        Op op;
        double value;
        unsigned wantStatus;
        float wantProgress;
        const char *wantMessage; // nullptr: no message
    };
    // The steps run on one song, each starting from what the step before it left behind.
    struct Case {
        const char *what;
        qint64 status;
        float progress;
        std::vector<Step> steps;
    };
    // While copying or analysing, progress stays between 0.001 and 99: 0.0005 is raised to 0.001
    // so that it differs from the 0 that means "queued", and 150 is cut to 99. Pausing at 40 and
    // resuming keeps 40. Status 7 holds 100, so a late progress of 50 is ignored, and statuses
    // without progress store -1.
    const Case cases[] = {
        {"copying starts at 0 and shows queued until progress arrives",
         1,
         -1,
         {{Status, 2, 2, 0, "Queued for Import"},
          {Progress, 0.0005, 2, 0.001f, "Importing 0%"},
          {Progress, 42.6, 2, 42.6f, "Importing 43%"},
          {Progress, 150, 2, 99, "Importing 99%"},
          {Status, 5, 5, 0, "Queued for Analysis"},
          {Status, 6, 6, 0, "Queued for Analysis"},
          {Progress, 40, 6, 40, "Analyzing 40%"},
          {Status, 10, 10, 40, "Analysis Paused"},
          {Status, 6, 6, 40, "Analyzing 40%"},
          {Status, 7, 7, 100, nullptr},
          {Progress, 50, 7, 100, nullptr}}},
        {"copying from analysis paused keeps the progress", 10, 30, {{Status, 2, 2, 30, "Importing 30%"}}},
        {"analysis from copying restarts at 0", 2, 70, {{Status, 6, 6, 0, "Queued for Analysis"}}},
        {"the same status again keeps the progress", 6, 30, {{Status, 6, 6, 30, "Analyzing 30%"}}},
        {"ready fixes 100 whatever the progress", 6, 30, {{Status, 7, 7, 100, nullptr}}},
        {"needs analysis and redo fix 0",
         7,
         100,
         {{Status, 5, 5, 0, "Queued for Analysis"}, {Status, 8, 8, 0, "Queued for Analysis"}}},
        {"statuses without progress store -1",
         7,
         100,
         {{Status, 1, 1, -1, "Queued for Import"},
          {Status, 3, 3, -1, "Unsupported File Type"},
          {Status, 4, 4, -1, "Import Failed"},
          {Status, 9, 9, -1, "User denied access to media."},
          {Status, 0, 0, -1, nullptr}}},
        {"a stored status above 10 reads 0 and keeps any progress",
         0,
         -1,
         {{Status, 12, 0, -1, nullptr}, {Progress, 20, 0, 20, nullptr}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SongContext ctx;
        auto s = attachedSong(ctx, c.status, c.progress);
        for (const Step &step : c.steps) {
            SCOPED_TRACE(testing::Message() << (step.op == Status ? "status " : "progress ") << step.value);
            if (step.op == Status)
                setImportStatusNumber(*s, qint64(step.value));
            else
                setImportProgress(*s, step.value);
            // All three readings are compared after every step, since one write may change the
            // status, the progress and the message together.
            EXPECT_EQ(importStatus(*s), step.wantStatus);
            EXPECT_FLOAT_EQ(importProgressAsFloat(*s), step.wantProgress);
            if (step.wantMessage)
                EXPECT_EQ(userMessageForImportStatus(*s), QString::fromLatin1(step.wantMessage));
            else
                EXPECT_TRUE(userMessageForImportStatus(*s).isNull()) << userMessageForImportStatus(*s).toStdString();
        }
    }
}

// A status that keeps its progress, reached by a song that has none stored.
TEST(SongImportState, NoStoredProgressIsKeptAsZero)
{
    // `attach` picks the way in: either the configuration is attached by the setter under test, or
    // it is stored first and the status setter does the work.
    struct Case {
        const char *what;
        qint64 status;
        bool attach; // false: the status is set on an attached song
        qint64 newStatus;
        const char *message;
    };
    const Case cases[] = {
        {"paused", 6, false, 10, "Analysis Paused"},
        {"copying again", 2, false, 2, "Queued for Import"},
        {"analysing again", 6, false, 6, "Queued for Analysis"},
        {"analysis resumed from a pause", 10, false, 6, "Queued for Analysis"},
        {"attached while analysing", 6, true, 6, "Queued for Analysis"},
        {"attached with a status above 10", 12, true, 12, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SongContext ctx;
        // The progress is deliberately left unset; the cases are about what takes its place.
        auto s = ctx.song();
        set(s, "importStatusNumber", c.status);
        if (c.attach) {
            setConfigData(*s, ctx.config());
        } else {
            EXPECT_OK(s->setObjectForKey(QStringLiteral("configData"), ctx.config()));
            setImportStatusNumber(*s, c.newStatus);
        }
        // Reads the stored number, not the interpreted status: 12 stays 12 in the store, although
        // `importStatus` reports anything above 10 as 0.
        EXPECT_EQ(value(s, "importStatusNumber").toLongLong(), c.newStatus);
        // Shows that a value was really written, which a 0 read back as a float does not prove.
        EXPECT_TRUE(value(s, "importProgress").isValid());
        EXPECT_EQ(importProgressAsFloat(*s), 0.0f);
        if (c.message) {
            EXPECT_EQ(userMessageForImportStatus(*s), QString::fromLatin1(c.message));
        }
    }
}

TEST(SongImportState, MessagesForEveryStatus)
{
    struct Case {
        unsigned status;
        float progress;
        const char *message;
    };
    // 0.001 is the border between "queued" and a percentage: 0.0009 is still queued, 0.001 already
    // shows 0%. Percentages are rounded, with the half in 2.5 going to 2. Status 8 shares the
    // analysis texts, and 11 has no message, like 0.
    const Case cases[] = {
        {0, 50, nullptr},
        {1, 50, "Queued for Import"},
        {2, 0.0009f, "Queued for Import"},
        {2, 0.001f, "Importing 0%"},
        {2, 12.4f, "Importing 12%"},
        {3, 0, "Unsupported File Type"},
        {4, 50, "Import Failed"},
        {5, 0, "Queued for Analysis"},
        {6, 99, "Analyzing 99%"},
        {8, 2.5f, "Analyzing 2%"},
        {7, 100, nullptr},
        {9, -1, "User denied access to media."},
        {10, 40, "Analysis Paused"},
        {11, 40, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.status << " " << c.progress);
        // This overload works on plain numbers, so no song or configuration is needed.
        const QString m = userMessageForImportStatus(c.status, c.progress);
        if (c.message)
            EXPECT_EQ(m, QString::fromLatin1(c.message));
        else
            EXPECT_TRUE(m.isNull());
    }
}

TEST(SongImportState, PlayAndReimportRules)
{
    // status: couldPlay, canPlay, canReimport
    const bool table[][3] = {
        {true, false, true},  {true, false, false}, {true, false, false}, {false, false, true},
        {false, false, true}, {true, true, false},  {true, true, false},  {true, true, false},
        {true, true, false},  {true, false, true},  {true, true, false},
    };
    // Runs two past the last known status, 10, and expects 11 and 12 to behave like row 0. In the
    // table only 3 and 4 rule out `couldPlay`, and no status allows both `canPlay` and
    // `canReimport`.
    for (unsigned status = 0; status <= 12; ++status) {
        SCOPED_TRACE(status);
        SongContext ctx;
        auto s = attachedSong(ctx, qint64(status), -1.0f);
        const bool *want = table[status > 10 ? 0 : status];
        EXPECT_EQ(couldPlay(*s), want[0]);
        EXPECT_EQ(canPlay(*s), want[1]);
        EXPECT_EQ(canReimport(*s), want[2]);
    }
}

TEST(SongImportState, FailureReasonComesBeforeTheStatus)
{
    SongContext ctx;
    auto s = attachedSong(ctx, qint64(6), 50.0f);
    // Reads the failure reason at the very moment the status change is announced. If the status
    // were stored first, a listener would see a failed import with an outdated reason.
    struct Seen : pf::Object {
        pf::ManagedObject *song = nullptr;
        // 99 is not a reason used here, so it would show that the observer was not called at all.
        unsigned reasonAtStatusChange = 99;
        void observeValueForKeyPath(const QString &, pf::Object *, const QVariantMap &, void *) override
        {
            reasonAtStatusChange = importFailedReason(*song);
        }
    };
    auto seen = std::make_shared<Seen>();
    // Has to be set before the observer is added, because the callback dereferences it.
    seen->song = s.get();
    EXPECT_OK(s->addObserver(seen.get(), QStringLiteral("importStatusNumber")));
    setImportStatus(*s, ImportStatusFailed, ImportFailedReasonCloudItem);
    EXPECT_EQ(seen->reasonAtStatusChange, 3u);
    EXPECT_EQ(importStatus(*s), 4u);
    EXPECT_FLOAT_EQ(importProgressAsFloat(*s), -1);
    EXPECT_EQ(importFailedReason(*s), 3u);
    setImportStatus(*s, ImportStatusNotImported);
    EXPECT_EQ(importFailedReason(*s), 0u) << "a plain status clears the reason";
    // The song was given a plain pointer, so the observer is taken off while `seen` is still
    // alive.
    s->removeObserver(seen.get(), QStringLiteral("importStatusNumber"));

    set(s, "importFailedReasonNumber", qint64(9));
    // An unknown stored reason reads as 0, while a known one such as 5 comes back unchanged.
    EXPECT_EQ(importFailedReason(*s), 0u);
    set(s, "importFailedReasonNumber", qint64(5));
    EXPECT_EQ(importFailedReason(*s), 5u);
}

TEST(SongImportState, AnnouncementsOnlyForWhatChanges)
{
    SongContext ctx;
    auto s = attachedSong(ctx, qint64(6), 30.0f);
    const QStringList keys{"importProgress", "configData", "importStatusNumber"};
    // The recorder's list keeps growing over the whole test, so each comparison covers everything
    // announced so far.
    auto rec = KeyRecorder::watch(s, keys);
    // Same status and a progress that stays at 30: nothing changes, so nothing may be announced.
    setImportStatusNumber(*s, qint64(6));
    EXPECT_TRUE(rec->after().isEmpty());
    setImportProgress(*s, 30.0);
    EXPECT_TRUE(rec->after().isEmpty());
    setImportProgress(*s, 31.0);
    EXPECT_EQ(rec->after(), QStringList{"importProgress"});
    setImportStatusNumber(*s, qint64(7));
    // The second "importProgress" comes from status 7 lifting 31 to 100, and it is announced
    // before the status itself.
    EXPECT_EQ(rec->after(), (QStringList{"importProgress", "importProgress", "importStatusNumber"}));
}

namespace {

// Records each announcement on the song in order ("will key" / "did key"); at
// each "did" it also notes the configuration object and status the song holds.
class OrderRecorder : public pf::Object {
public:
    QStringList log;
    void observeValueForKeyPath(const QString &keyPath, pf::Object *object, const QVariantMap &change, void *) override
    {
        // With the prior option an observer is called twice per change, and this flag marks the
        // call before it. Only the later call looks at the song's state.
        if (change.value(pf::kKeyValueChangeNotificationIsPriorKey).toBool()) {
            log.append("will " + keyPath);
            return;
        }
        // The cast holds because this recorder is only ever added to songs.
        auto *song = static_cast<pf::ManagedObject *>(object);
        const bool attached = song->objectForKey(QStringLiteral("configData")) != nullptr;
        log.append(QStringLiteral("did %1 (%2, status %3)")
                       .arg(keyPath, attached ? "attached" : "detached")
                       .arg(song->primitiveValueForKey(QStringLiteral("importStatusNumber")).toLongLong()));
    }
};

} // namespace

// Whoever hears any change of a detach end finds the song wholly detached.
TEST(SongImportState, DetachingAnnouncesAllBeforeStoringAndAllAfter)
{
    SongContext ctx;
    auto s = attachedSong(ctx, qint64(7), 100.0f);
    const QStringList keys{"importProgress", "configData", "importStatusNumber"};
    auto rec = std::make_shared<OrderRecorder>();
    // Collects the results so that every key is tried and reported, before the assertion stops a
    // test whose log would be incomplete.
    bool observing = true;
    for (const QString &k : keys) {
        const pf::Status added = s->addObserver(rec.get(), k, pf::KeyValueObservingOptionPrior);
        EXPECT_TRUE(added.ok()) << k.toStdString();
        observing = observing && added.ok();
    }
    ASSERT_TRUE(observing);
    setConfigData(*s, nullptr);
    // The three changes are nested as a group: each "will" comes before the first "did", and even
    // the first "did" already finds no configuration and status 0.
    EXPECT_EQ(rec->log, (QStringList{"will importProgress", "will configData", "will importStatusNumber",
                                     "did importProgress (detached, status 0)", "did configData (detached, status 0)",
                                     "did importStatusNumber (detached, status 0)"}));
    for (const QString &k : keys)
        s->removeObserver(rec.get(), k);
}

TEST(SongImportState, DetachingAndReattaching)
{
    SongContext ctx;
    auto s = attachedSong(ctx, qint64(7), 100.0f);
    // Keeps hold of the configuration so that the same object can be attached again after the
    // detach.
    auto config = s->objectForKey(QStringLiteral("configData"));
    const QStringList keys{"importProgress", "configData", "importStatusNumber"};
    auto rec = KeyRecorder::watch(s, keys);
    setConfigData(*s, nullptr);
    // One announcement per key, in the same order as `keys`: progress, configuration, status.
    EXPECT_EQ(rec->after(), keys);
    EXPECT_EQ(s->objectForKey(QStringLiteral("configData")), nullptr);
    EXPECT_EQ(value(s, "importStatusNumber").toLongLong(), 0);
    EXPECT_FLOAT_EQ(importProgressAsFloat(*s), -1);

    // Attaching again does not bring back the earlier status 7, because detaching has overwritten
    // it with 0 and the progress with -1.
    setConfigData(*s, config);
    EXPECT_EQ(s->objectForKey(QStringLiteral("configData")), config);
    EXPECT_EQ(importStatus(*s), 0u);
    EXPECT_FLOAT_EQ(importProgressAsFloat(*s), -1);

    // Attaching keeps the stored status and sets the progress it fixes.
    auto other = ctx.song();
    set(other, "importStatusNumber", qint64(7));
    set(other, "importProgress", 12.0f);
    // Status 7 fixes the progress at 100, so the stored 12 is replaced although the status itself
    // does not change.
    setConfigData(*other, config);
    EXPECT_EQ(importStatus(*other), 7u);
    EXPECT_FLOAT_EQ(importProgressAsFloat(*other), 100);

    // A song without configuration has status 0 whatever is set.
    auto loose = ctx.song();
    setImportStatus(*loose, ImportStatusReadyToPlay);
    EXPECT_EQ(importStatus(*loose), 0u);
}

TEST(SongImportState, ClassOperations)
{
    EXPECT_EQ(stringFromImportStatus(0), "uninitialized");
    EXPECT_EQ(stringFromImportStatus(7), "ready to play");
    EXPECT_EQ(stringFromImportStatus(9), "denied permissions");
    EXPECT_EQ(stringFromImportStatus(10), "analysis paused");
    EXPECT_EQ(stringFromImportStatus(11), "unknown");

    // The status decides what becomes of a progress: 33 passes through for 2 and 10 and for the
    // unknown 11, but turns into -1 for 4, which has none.
    EXPECT_FLOAT_EQ(importProgressForImportProgress(33, 2), 33);
    EXPECT_FLOAT_EQ(importProgressForImportProgress(33, 10), 33);
    EXPECT_FLOAT_EQ(importProgressForImportProgress(33, 11), 33);
    EXPECT_FLOAT_EQ(importProgressForImportProgress(33, 4), -1);
    EXPECT_EQ(importStatusFromConfigData(nullptr, 7), 0u);

    struct Bpm {
        float bpm, change, heard;
    };
    // The change is in percent: 120 at -50 is heard as 120 * 0.5 = 60, and 100 at 20 as 120. A
    // tempo of zero or below gives 0.
    for (const Bpm &b : {Bpm{120, -50, 60}, Bpm{-5, 0, 0}, Bpm{0, 20, 0}, Bpm{100, 20, 120}}) {
        SCOPED_TRACE(b.bpm);
        EXPECT_FLOAT_EQ(bpmForBPM(b.bpm, b.change), b.heard);
    }
    // Rounded to the nearest whole number, not cut off.
    EXPECT_EQ(stringValueForBPM(119.6f), "120");
    EXPECT_EQ(stringForBPM(119.6f), "120 BPM");
}

TEST(SongImportState, DurationTexts)
{
    SongContext ctx;
    auto s = ctx.song();
    EXPECT_FALSE(hasPlaybackDuration(*s));
    EXPECT_EQ(playbackDurationDisplayString(*s), "Analysis Required");
    // A stored 0 counts as no duration, just like a missing value.
    setPlaybackDurationAsInterval(*s, 0.0);
    EXPECT_FALSE(hasPlaybackDuration(*s));
    struct Case {
        double seconds;
        const char *text;
    };
    // Fractions are dropped, not rounded: 65.9 shows as 1:05. The hour appears only when needed,
    // and the minutes are then padded: 3723 = 3600 + 2 * 60 + 3 gives 1:02:03.
    for (const Case &c : {Case{5, "0:05"}, Case{65.9, "1:05"}, Case{3723, "1:02:03"}}) {
        SCOPED_TRACE(c.text);
        setPlaybackDurationAsInterval(*s, c.seconds);
        EXPECT_TRUE(hasPlaybackDuration(*s));
        // Only the text loses the fraction; the stored duration keeps it.
        EXPECT_DOUBLE_EQ(playbackDurationAsInterval(*s), c.seconds);
        EXPECT_EQ(playbackDurationDisplayString(*s), QString::fromLatin1(c.text));
    }
}

TEST(SongImportState, KeyValueCodingRunsTheRules)
{
    SongContext ctx;
    auto s = attachedSong(ctx, qint64(1), -1.0f);
    // Writing by key must have the same effects as the setters: going from 1 to 2 replaces the
    // progress of -1 with 0, and the 500 written next is limited to 99.
    ASSERT_TRUE(s->setValueForKey(QStringLiteral("importStatusNumber"), 2).ok());
    EXPECT_FLOAT_EQ(importProgressAsFloat(*s), 0);
    ASSERT_TRUE(s->setValueForKey(QStringLiteral("importProgress"), 500).ok());
    EXPECT_FLOAT_EQ(importProgressAsFloat(*s), 99);
}

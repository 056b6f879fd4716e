// The settings summary of the playback controller: its texts for a song, the
// pan labels, the effects lines, re-binding on a global switch, its caches and
// announcements, and the summary of a song that is not playing.
#include "CVLEqualizerData.h"
#include "CVLMediaItemSettingsSummary.h"
#include "CVLModelEffect.h"
#include "CVLModelEffectList.h"
#include "CVLModelEffectParameter.h"
#include "PlaybackControllerFixture.h"

#include <QTextBlock>
#include <QTextDocument>

namespace settingssummarytest {

using namespace playbacktest;

// Drives the settings summary and compares its finished strings. Summary::load fills a song from a
// Values and waits until its texts exist; a test then changes parameters, effect lists or the
// configuration and either spins until the expected text appears or settles the song's queue
// before asserting that nothing changed. That settling matters because refreshes run
// asynchronously, and an early check could pass without proving anything. The last two tests build
// a summary of their own instead of asking the controller.
struct Values {
    // These defaults and kExpected belong together. Tempo is an offset in percent, so 0 reads as
    // 1.00x. A changed gain also alters the lines expected by the pan cases.
    float tempo = 0, pitch = -2, gainDb = 3, pan = 0.5f;
    uint panMode = 2;
    bool stereoBypassed = false;
    float inputGainDb = 0, inputPan = 0;
    uint inputPanMode = 0;
};

struct Summary {
    ControllerFixture f;
    std::shared_ptr<CVLMediaItemLocalData> song;
    // The lists of the song loaded last. Each load overwrites both, so a test that still needs the
    // earlier song's list has to copy the pointer first.
    std::shared_ptr<CVLModelEffectList> inputEffects, mediaEffects;

    std::shared_ptr<CVLMediaItemSettingsSummary> summary() { return f.controller->settingsSummary(); }
    QString plain() { return summary()->settingsSummary()->plainText(); }

    // Works on the song it is handed and not on the member, because load passes it to loadSong as
    // a callback and the member is assigned only once loadSong has returned.
    void fill(CVLMediaItemLocalData &s, const Values &v)
    {
        auto p = s.playbackParams();
        p->setTempoAsFloat(v.tempo);
        p->setPitchAsFloat(v.pitch);
        p->setFileGainDbAsFloat(v.gainDb);
        p->setFilePanModeAsEnum(v.panMode);
        p->setFilePanAsFloat(v.pan);
        p->setStereoSeparationBypassAsBool(v.stereoBypassed);
        p->setLineGainDbAsFloat(v.inputGainDb);
        p->setLinePanModeAsEnum(v.inputPanMode);
        p->setLinePanAsFloat(v.inputPan);
        // New equalizers are bypassed.
        EXPECT_TRUE(s.setPlaybackEQ(CVLEqualizerData::createInContext(f.store.context)).ok());
        EXPECT_TRUE(s.setLineEQ(CVLEqualizerData::createInContext(f.store.context)).ok());
        inputEffects = f.store.insert<CVLModelEffectList>();
        mediaEffects = f.store.insert<CVLModelEffectList>();
        EXPECT_TRUE(s.setInputEffects(inputEffects).ok());
        EXPECT_TRUE(s.setMediaEffects(mediaEffects).ok());
    }

    void load(const Values &v = {})
    {
        song = loadSong(f, 60, {}, nullptr, [&](CVLMediaItemLocalData &s) { fill(s, v); });
        EXPECT_TRUE(pftest::spinUntil([&] { return !summary()->tempoDetails().isNull(); }));
        // The full recomputation is queued on the song's queue.
        settleSongQueue();
    }
    // Posts a marker block and spins until it has run; work queued on the song earlier is then
    // finished, provided the queue runs its blocks in order. Tests call it before asserting that
    // something did not happen. It needs a loaded song.
    void settleSongQueue()
    {
        bool done = false;
        song->cvlPerformBlock([&] { done = true; });
        EXPECT_TRUE(pftest::spinUntil([&] { return done; }));
    }
    // Sets the name and the switch before the effect joins the list, so whoever observes the list
    // meets a complete effect. The switch is stored as a number, 1.0 or 0.0.
    std::shared_ptr<CVLModelEffect> addEffect(const std::shared_ptr<CVLModelEffectList> &list, const QString &name,
                                              bool enabled)
    {
        auto effect = CVLModelEffect::createInContext(f.store.context);
        EXPECT_NE(effect->parameterForKey(QStringLiteral("name"), true, name), nullptr);
        EXPECT_NE(effect->parameterForKey(QStringLiteral("enabled"), true, enabled ? 1.0 : 0.0), nullptr);
        EXPECT_TRUE(list->addEffectsObject(effect).ok());
        return effect;
    }
};

// Counts the announcements of one key.
class Announcements : public pf::Object {
public:
    int count = 0;
    void observeValueForKeyPath(const QString &, pf::Object *, const QVariantMap &, void *) override { ++count; }
};

const QString kExpected = QStringLiteral("Music: \tTempo: 1.00x, Pitch: -2.00 semi\n"
                                         "Gain: +3.0dB, Pan: 0.50 Right\n"
                                         "Equalizer: Bypassed\n"
                                         "Trimfit: Active\n"
                                         "Fusebox: \tGain: 0.0dB, Balance: Center\n"
                                         "Equalizer: Bypassed");

TEST(SettingsSummary, TextsOfASongAndTheirLayout)
{
    Summary t;
    t.load();
    EXPECT_EQ(t.plain(), kExpected);
    EXPECT_EQ(t.summary()->inputSettingsSummary(), QStringLiteral("Gain: 0.0dB, Balance: Center, Equalizer: Bypassed"));

    // Laid out: a paragraph per line, the headings' first lines out at 0, the
    // others at the 55-point indent; values bold.
    QTextDocument document;
    t.summary()->settingsSummary()->layInto(document);
    EXPECT_EQ(document.toPlainText(), kExpected);
    ASSERT_EQ(document.blockCount(), 6);
    const QList<bool> headings{true, false, false, false, true, false};
    for (int i = 0; i < document.blockCount(); ++i) {
        const QTextBlockFormat format = document.findBlockByNumber(i).blockFormat();
        // A hanging indent: the margin of 55 holds for the whole paragraph, and -55 pulls a
        // heading's first line back to 0. The tab stop at 55 lines up the text after the heading's
        // tab with the lines below.
        EXPECT_EQ(format.leftMargin(), 55) << i;
        EXPECT_EQ(format.textIndent(), headings[i] ? -55 : 0) << i;
        ASSERT_EQ(format.tabPositions().size(), 1) << i;
        EXPECT_EQ(format.tabPositions().first().position, 55) << i;
    }
    const QTextBlock first = document.firstBlock();
    // Qt splits a block into fragments where the character format changes, so a bold value between
    // plain labels is a fragment of its own and can be matched by its whole text.
    for (auto it = first.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const bool value =
            fragment.text() == QStringLiteral("1.00x") || fragment.text() == QStringLiteral("-2.00 semi");
        EXPECT_EQ(fragment.charFormat().font().bold(), value) << qPrintable(fragment.text());
        EXPECT_EQ(fragment.charFormat().foreground().color(), QColor(Qt::white));
    }
}

TEST(SettingsSummary, PanLabelsFollowThePanMode)
{
    struct Case {
        uint mode;
        float pan;
        const char *line;
    };
    // The mode picks the label and the sign picks the side: -0.3 becomes 0.30 Left, 0.5 becomes
    // 0.50 Right, and 0 becomes Center without a number.
    const Case cases[] = {
        {0, -0.3f, "Gain: +3.0dB, Balance: 0.30 Left"},
        {1, 0.5f, "Gain: +3.0dB, Balance (Mono): 0.50 Right"},
        {2, 0.0f, "Gain: +3.0dB, Pan: Center"},
    };
    for (const Case &c : cases) {
        Summary t;
        Values v;
        v.panMode = c.mode;
        v.pan = c.pan;
        t.load(v);
        // Index 1 is the gain and pan line below the Music heading. If it is missing, value()
        // yields an empty string and the comparison fails instead of indexing out of range.
        EXPECT_EQ(t.plain().split(u'\n').value(1), QString::fromLatin1(c.line)) << c.mode;
        EXPECT_EQ(t.summary()->mediaPanLabel(), CVLPlaybackParams::stringForPanMode(int(c.mode)));
    }
}

TEST(SettingsSummary, EffectLinesFollowTheEnabledSwitches)
{
    Summary t;
    t.load();
    EXPECT_FALSE(t.plain().contains(QStringLiteral("Effects")));

    auto echo = t.addEffect(t.mediaEffects, QStringLiteral("Echo"), true);
    // Matching the end of the text also pins the place: an effect of the media list goes under the
    // music lines, before the Fusebox heading.
    EXPECT_TRUE(pftest::spinUntil([&] {
        return t.plain().endsWith(QStringLiteral("Trimfit: Active\nEffects: Echo\n"
                                                 "Fusebox: \tGain: 0.0dB, Balance: "
                                                 "Center\nEqualizer: Bypassed"));
    })) << qPrintable(t.plain());

    // Switching an effect off through its parameter refreshes the text of
    // either list at once.
    echo->setEnabled(false);
    EXPECT_TRUE(pftest::spinUntil([&] { return !t.plain().contains(QStringLiteral("Effects")); }))
        << qPrintable(t.plain());

    // Added switched off and switched on afterwards, so the text has to reflect the later change
    // and not the state at insertion.
    auto gate = t.addEffect(t.inputEffects, QStringLiteral("Gate"), false);
    gate->setEnabled(true);
    EXPECT_TRUE(pftest::spinUntil([&] {
        return t.summary()->inputSettingsSummary() ==
               QStringLiteral("Gain: 0.0dB, Balance: Center, Equalizer: Bypassed, Effects: Gate");
    })) << qPrintable(t.summary()->inputSettingsSummary());
    EXPECT_TRUE(t.plain().endsWith(QStringLiteral("Equalizer: Bypassed\nEffects: Gate")));
}

TEST(SettingsSummary, AGlobalSwitchRebindsTempoAtOnceAndPitchAtItsNextChange)
{
    Summary t;
    t.load();
    auto global = t.f.newSet();
    global->setTempoAsFloat(-25);
    global->setPitchAsFloat(3);
    t.f.setConfig(QStringLiteral("globalPlaybackParams"), pf::toVariant(global));
    t.f.setConfig(QStringLiteral("globalTempoPitch"), true);
    EXPECT_TRUE(pftest::spinUntil([&] { return t.summary()->tempoDetails() == QStringLiteral("0.75x"); }))
        << qPrintable(t.summary()->tempoDetails());
    t.settleSongQueue();
    EXPECT_EQ(t.summary()->pitchDetails(), QStringLiteral("-2.00 semi")) << "the pitch text waits for a change";
    // The binding has already moved to the global set; only the text lags, still showing the
    // song's -2 while the set holds 3.
    EXPECT_EQ(t.summary()->pitchPlaybackParams(), global);

    global->setPitchAsFloat(4);
    EXPECT_TRUE(pftest::spinUntil([&] { return t.summary()->pitchDetails() == QStringLiteral("4.00 semi"); }))
        << qPrintable(t.summary()->pitchDetails());
    // The song's own pitch no longer reaches the text.
    t.song->playbackParams()->setPitchAsFloat(-7);
    t.settleSongQueue();
    EXPECT_EQ(t.summary()->pitchDetails(), QStringLiteral("4.00 semi"));
}

// Across a switch the global sets stay observed while the song left lets go.
TEST(SettingsSummary, ASwitchStillFollowsTheGlobalSetsAndNoLongerTheSongLeft)
{
    Summary t;
    t.load();
    auto global = t.f.newSet();
    global->setPitchAsFloat(3);
    t.f.setConfig(QStringLiteral("globalPlaybackParams"), pf::toVariant(global));
    t.f.setConfig(QStringLiteral("globalTempoPitch"), true);
    // The rebinding has to be in place before the second load, otherwise the test would not cover
    // a switch made with the global set in force.
    ASSERT_TRUE(pftest::spinUntil([&] { return t.summary()->pitchPlaybackParams() == global; }));
    const auto leftEffects = t.mediaEffects;
    t.load();
    EXPECT_EQ(t.summary()->pitchPlaybackParams(), global);
    global->setPitchAsFloat(5);
    EXPECT_TRUE(pftest::spinUntil([&] { return t.summary()->pitchDetails() == QStringLiteral("5.00 semi"); }))
        << qPrintable(t.summary()->pitchDetails());

    // Echo goes into the old list first, Gate into the new one second. Gate turning up shows that
    // changes do get through, and settling the queue gives a stray Echo time to appear before its
    // absence is checked.
    EXPECT_NE(t.addEffect(leftEffects, QStringLiteral("Echo"), true), nullptr);
    EXPECT_NE(t.addEffect(t.mediaEffects, QStringLiteral("Gate"), true), nullptr);
    EXPECT_TRUE(pftest::spinUntil([&] { return t.plain().contains(QStringLiteral("Effects: Gate")); }))
        << qPrintable(t.plain());
    t.settleSongQueue();
    EXPECT_FALSE(t.plain().contains(QStringLiteral("Echo"))) << qPrintable(t.plain());
}

TEST(SettingsSummary, CachesAreReusedAndAnnouncedOnlyWhenTheyDiffer)
{
    Summary t;
    t.load();
    const auto summary = t.summary();
    const auto first = summary->settingsSummary();
    EXPECT_EQ(summary->settingsSummary(), first) << "two reads without a change give the same text";

    // The observers are registered by raw pointer, so these shared pointers must outlive the
    // registration; both are removed at the end of the test before they go.
    auto watcher = std::make_shared<Announcements>();
    auto inputWatcher = std::make_shared<Announcements>();
    ASSERT_TRUE(summary->addObserver(watcher.get(), CVLMediaItemSettingsSummary::kSettingsSummaryKey, 0, nullptr).ok());
    ASSERT_TRUE(
        summary->addObserver(inputWatcher.get(), CVLMediaItemSettingsSummary::kInputSettingsSummaryKey, 0, nullptr)
            .ok());

    summary->setSettingsSummary(std::make_shared<CVLSettingsSummaryText>(first->runs(), first->color()));
    EXPECT_EQ(watcher->count, 0) << "an equal text is no change";
    summary->setInputSettingsSummary(summary->inputSettingsSummary());
    EXPECT_EQ(inputWatcher->count, 0);

    // A change drops both caches of the input path, each announced once; a
    // second drop of a dropped cache announces nothing.
    t.song->playbackParams()->setLineGainDbAsFloat(-6);
    EXPECT_TRUE(pftest::spinUntil([&] { return watcher->count == 1 && inputWatcher->count == 1; }));
    // The wait above looks only at the counters. Reading a summary there would rebuild its cache,
    // and this second change would then be announced too.
    t.song->playbackParams()->setLineGainDbAsFloat(-5);
    t.settleSongQueue();
    EXPECT_EQ(watcher->count, 1);
    EXPECT_EQ(inputWatcher->count, 1);
    // These two reads also refill both caches. Without the first, the next change would have
    // nothing to drop and the wait for a count of 2 would fail; without the second, the unchanged
    // input count would prove nothing.
    EXPECT_NE(summary->settingsSummary(), first);
    EXPECT_EQ(summary->inputSettingsSummary(), QStringLiteral("Gain: -5.0dB, Balance: Center, Equalizer: Bypassed"));

    // A music-only change leaves the input cache in place.
    t.song->playbackParams()->setFileGainDbAsFloat(1);
    EXPECT_TRUE(pftest::spinUntil([&] { return watcher->count == 2; }));
    EXPECT_EQ(inputWatcher->count, 1);
    EXPECT_TRUE(summary->settingsSummary()->plainText().contains(QStringLiteral("Gain: +1.0dB")));

    summary->removeObserver(watcher.get(), CVLMediaItemSettingsSummary::kSettingsSummaryKey, nullptr);
    summary->removeObserver(inputWatcher.get(), CVLMediaItemSettingsSummary::kInputSettingsSummaryKey, nullptr);
}

TEST(SettingsSummary, WithoutASongOnlyTheHeadingAndTheInputLineRemain)
{
    // No controller, configuration or song is set, so the labels of the first line stand without
    // values and no further line follows.
    auto summary = std::make_shared<CVLMediaItemSettingsSummary>();
    EXPECT_EQ(summary->settingsSummary()->plainText(), QStringLiteral("Music: \tTempo: , Pitch: "));
    EXPECT_EQ(summary->inputSettingsSummary(), QString());
    // A null QString compares equal to an empty one, so the comparison above cannot tell the two
    // apart.
    EXPECT_FALSE(summary->inputSettingsSummary().isNull()) << "a built cache is empty, not nil";
}

TEST(SettingsSummary, ASongThatIsNotPlayingReadsItsOwnParameters)
{
    Summary t;
    t.load();
    // A decoy: if the global set were used, its tempo of 50 would read 1.50x instead of the 0.50x
    // that the other song's -50 gives.
    auto global = t.f.newSet();
    global->setTempoAsFloat(50);
    t.f.setConfig(QStringLiteral("globalPlaybackParams"), pf::toVariant(global));
    t.f.setConfig(QStringLiteral("globalTempoPitch"), true);

    auto other = t.f.store.template insert<CVLMediaItemLocalData>();
    ASSERT_TRUE(other->setPlaybackParams(t.f.newSet()).ok());
    ASSERT_TRUE(other->setConfigData(t.f.config).ok());
    other->playbackParams()->setTempoAsFloat(-50);
    other->playbackParams()->setPitchAsFloat(1);

    auto info = std::make_shared<CVLMediaItemSettingsSummary>();
    info->setPlaybackController(t.f.controller);
    info->setConfigData(t.f.config);
    info->setSummaryColor(Qt::black);
    info->setMild(other);
    EXPECT_TRUE(pftest::spinUntil([&] { return !info->pitchDetails().isNull(); }));
    EXPECT_EQ(info->tempoPlaybackParams(), other->playbackParams());
    EXPECT_TRUE(info->settingsSummary()->plainText().startsWith(
        QStringLiteral("Music: \tTempo: 0.50x, Pitch: 1.00 semi\nGain: 0.0dB")))
        << qPrintable(info->settingsSummary()->plainText());
    EXPECT_EQ(info->settingsSummary()->color(), QColor(Qt::black));
    info->setPlaybackController(nullptr);
    info->setConfigData(nullptr);
}

} // namespace settingssummarytest

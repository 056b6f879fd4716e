// One preset slot: what it mirrors of its preset and writes back, its titles,
// colours and detail texts, and what it stands for.
#include "PractyxPresetProxy.h"

#include "CVLPlaybackParams.h"
#include "NSColor_AppColors.h"
#include "PresetSongFixture.h"
#include "TestSupport.h"

#include <QLocale>

using namespace presettest;

namespace {

// Runs the main queue until what the preset's context has queued so far ran.
void settle(const std::shared_ptr<CVLModelPractyxPreset> &preset)
{
    // Captured by reference, so the function has to stay until the block has run. Blocks queued
    // earlier on the same context run first, which is why this one serves as an end marker.
    bool done = false;
    preset->cvlPerformBlock([&] { done = true; });
    EXPECT_TRUE(pftest::spinUntil([&] { return done; }));
}

} // namespace

TEST(PresetProxy, TheThirteenKeysFollowThePresetAndWriteThrough)
{
    PresetSong s;
    auto preset = s.preset(qint64(2));
    auto proxy = PractyxPresetProxy::proxyForPreset(preset);
    // The table below has twelve rows; the button title gets its own checks after the loop because
    // it follows the name.
    ASSERT_EQ(PractyxPresetProxy::modifiableKeys().size(), 13);

    const struct {
        const char *key;
        QVariant value; // written into the preset, then back through the proxy
        QVariant other;
    } rows[] = {
        {"name", QStringLiteral("Verse"), QStringLiteral("Chorus")},
        {"buttonIndex", qint64(4), qint64(1)},
        {"backgroundColorName", QStringLiteral("Blue"), QStringLiteral("Green")},
        {"setInputEq", true, false},
        {"setMediaEq", true, false},
        {"setPitch", true, false},
        {"setTempo", true, false},
        {"setInputGainPan", true, false},
        {"setMediaGainPan", true, false},
        {"setInputEffects", true, false},
        {"setMediaEffects", true, false},
        {"holdDown", true, false},
    };
    // Each row goes both ways. The value is written to the preset and read from the slot, then a
    // different one is written to the slot and read from the preset, so neither direction can pass
    // on a leftover.
    for (const auto &row : rows) {
        const QString key = QString::fromLatin1(row.key);
        SCOPED_TRACE(row.key);
        ASSERT_TRUE(preset->setValueForKey(key, row.value).ok());
        EXPECT_EQ(proxy->valueForKey(key).valueOr(QVariant()), row.value) << "the mirror follows the preset";
        ASSERT_TRUE(proxy->setValueForKey(key, row.other).ok());
        // Compared as text, so the two sides need to read the same but may hold the value as
        // different types.
        EXPECT_EQ(preset->valueForKey(key).valueOr(QVariant()).toString(), row.other.toString())
            << "an edit of the slot reaches the preset";
        EXPECT_EQ(proxy->valueForKey(key).valueOr(QVariant()), row.other);
    }
    // The title is the name; a title typed into the slot names the preset.
    proxy->setButtonName(QStringLiteral("Intro"));
    EXPECT_EQ(preset->name(), QStringLiteral("Intro"));
    EXPECT_EQ(proxy->buttonName(), QStringLiteral("Intro"));

    // Writing what the slot already shows announces and writes nothing.
    auto slotSeen = recordtest::Announcements::watch(proxy, PractyxPresetProxy::modifiableKeys());
    // The watches begin after the edits above, so they start empty.
    auto presetSeen = recordtest::Announcements::watch(preset, {"setTempo", "name"});
    // False is what the loop last wrote to this key, and "Intro" is the present name, so both sets
    // are without effect.
    proxy->setSetTempo(false);
    proxy->setName(QStringLiteral("Intro"));
    EXPECT_TRUE(slotSeen->seen().isEmpty());
    EXPECT_TRUE(presetSeen->seen().isEmpty());
    proxy->setSetTempo(true);
    EXPECT_EQ(presetSeen->count("setTempo"), 1);
    // Writing through changes the preset, and the slot follows the preset; still, the slot may
    // announce the edit only once and must not echo it.
    EXPECT_EQ(slotSeen->seen(), QStringList{"setTempo"});
}

TEST(PresetProxy, TitlesOfEmptyUnnamedAndNamedSlots)
{
    PresetSong s;
    // Slot numbers are formatted by the locale, and the expected text is built the same way. The
    // number is shown as it is: slot 4 reads 4, not 5.
    const QString four = QLocale().toString(4);
    auto empty = PractyxPresetProxy::proxyForSlot(4);
    EXPECT_EQ(empty->buttonName(), QStringLiteral("-"));
    EXPECT_EQ(empty->defaultButtonName(), four);
    EXPECT_EQ(empty->buttonIndex(), QVariant(qint64(4)));
    empty->setButtonName(QStringLiteral("Typed"));
    EXPECT_EQ(empty->buttonName(), QStringLiteral("-")) << "an empty slot is always titled \"-\"";
    empty->setButtonIndex(qint64(2));
    EXPECT_TRUE(empty->representsSlot(2)) << "an empty slot moved stands for its new number";

    auto preset = s.preset(qint64(4));
    auto proxy = PractyxPresetProxy::proxyForPreset(preset);
    // A preset without a name is titled with its slot number, while a slot without a preset shows
    // a dash.
    EXPECT_EQ(proxy->buttonName(), four);
    proxy->setName(QStringLiteral("Solo"));
    EXPECT_EQ(proxy->buttonName(), QStringLiteral("Solo"));
    // A null name brings the number back as the title.
    proxy->setName(QString());
    EXPECT_EQ(proxy->buttonName(), four);
    preset->setName(QStringLiteral("Solo"));
    // Clearing the title differs from clearing the name: it stores the text of the slot number as
    // the preset's name instead of leaving the preset unnamed.
    proxy->setButtonName(QString());
    EXPECT_EQ(preset->name(), four) << "clearing the title names the preset after its slot";
}

TEST(PresetProxy, EmptyingASlotLeavesNothingOfItsPreset)
{
    PresetSong s;
    auto preset = s.preset(qint64(1));
    // The preset is filled in before the proxy exists, so the proxy has to take these values over
    // when it is made, not only follow later changes.
    preset->setName(QStringLiteral("Held"));
    preset->setBackgroundColorName(QStringLiteral("Red"));
    preset->setHoldDown(true);
    preset->setSetTempo(true);
    auto proxy = PractyxPresetProxy::proxyForPreset(preset);
    ASSERT_TRUE(proxy->holdDown());

    // Given a number in place of a preset, the proxy turns into an empty slot. Mirrored values
    // have to be cleared along with it, or the slot would go on showing the name, colour and
    // hold-down state of a preset it no longer holds.
    proxy->setRepresentedObject(qint64(1));
    EXPECT_FALSE(proxy->preset());
    EXPECT_EQ(proxy->buttonName(), QStringLiteral("-"));
    EXPECT_FALSE(proxy->holdDown());
    EXPECT_FALSE(proxy->setTempo());
    // Null rather than merely empty: no name is present at all.
    EXPECT_TRUE(proxy->name().isNull());
    EXPECT_TRUE(proxy->backgroundColorName().isNull());
    EXPECT_TRUE(proxy->tempoDetails().isNull() && proxy->mediaEffectsDetails().isNull());
    // The local pointer keeps the preset alive, so this edit would show up in the slot if the
    // observation had not been ended.
    preset->setName(QStringLiteral("Elsewhere"));
    EXPECT_TRUE(proxy->name().isNull()) << "the preset is no longer followed";
}

TEST(PresetProxy, DetailTextsDescribeEachGroup)
{
    PresetSong s;
    auto m1 = s.effect(false, "m1", true);
    auto m2 = s.effect(false, "m2", true);
    auto preset = s.preset(qint64(0));
    EXPECT_OK(preset->playbackParams()->setValueForKey("tempo", 12.0));
    EXPECT_OK(preset->playbackParams()->setValueForKey("pitch", -1.5));
    EXPECT_OK(preset->playbackParams()->setValueForKey("fileGain", 0.5));
    EXPECT_OK(preset->playbackParams()->setValueForKey("linePan", -0.25));
    // Bypass off and one band make the media equalizer's text differ from the input's. Without
    // such a difference a mix-up of the two would go unnoticed; the gain and pan values above
    // serve the same end.
    preset->mediaEqData()->setBypass(false);
    PresetSong::band(preset->mediaEqData(), 100, 3);
    // The second effect is added first, and the text below lists them in the order they were
    // added, not the order they were made.
    EXPECT_OK(preset->addMediaEnabledEffectsObject(m2));
    EXPECT_OK(preset->addMediaEnabledEffectsObject(m1));
    auto proxy = PractyxPresetProxy::proxyForPreset(preset);
    settle(preset);

    EXPECT_EQ(proxy->mediaEffectsDetails(), QStringLiteral("FX m2, FX m1"));
    EXPECT_EQ(proxy->inputEffectsDetails(), QStringLiteral("None"));
    // The expectation comes from the same formatter, with 0 for tempo and 1 for pitch, so the
    // wording is free to change. The check for an empty text further down keeps two empty strings
    // from passing as equal.
    EXPECT_EQ(proxy->tempoDetails(), CVLPlaybackParams::stringForParamType(0, 12.0f, false, 0, 1, 0));
    EXPECT_EQ(proxy->pitchDetails(), CVLPlaybackParams::stringForParamType(1, -1.5f, false, 0, 1, 0));
    EXPECT_FALSE(proxy->tempoDetails().isEmpty());
    EXPECT_EQ(proxy->mediaGainPanDetails(), preset->playbackParams()->settingsDetailsForInput(false));
    EXPECT_EQ(proxy->inputGainPanDetails(), preset->playbackParams()->settingsDetailsForInput(true));
    EXPECT_NE(proxy->mediaGainPanDetails(), proxy->inputGainPanDetails());
    EXPECT_EQ(proxy->mediaEqDetails(), preset->mediaEqData()->settingsDetailsWithConfigData(s.config.get()));
    EXPECT_EQ(proxy->inputEqDetails(), preset->inputEqData()->settingsDetailsWithConfigData(s.config.get()));
    EXPECT_NE(proxy->mediaEqDetails(), proxy->inputEqDetails());

    // The texts follow the preset.
    EXPECT_OK(preset->playbackParams()->setValueForKey("tempo", -20.0));
    // Read without waiting: tempo and effect texts have to follow at once, whereas the gain and
    // equalizer checks below first let the context's queue run.
    EXPECT_EQ(proxy->tempoDetails(), CVLPlaybackParams::stringForParamType(0, -20.0f, false, 0, 1, 0));
    EXPECT_OK(preset->removeMediaEnabledEffectsObject(m2));
    EXPECT_EQ(proxy->mediaEffectsDetails(), QStringLiteral("FX m1"));
    EXPECT_OK(preset->playbackParams()->setValueForKey("lineGain", 0.25));
    settle(preset);
    EXPECT_EQ(proxy->inputGainPanDetails(), preset->playbackParams()->settingsDetailsForInput(true));
    preset->inputEqData()->setBypass(false);
    settle(preset);
    EXPECT_EQ(proxy->inputEqDetails(), preset->inputEqData()->settingsDetailsWithConfigData(s.config.get()));
}

TEST(PresetProxy, ColoursByNameWithTheDarkGreyFallback)
{
    PresetSong s;
    // The two lists run in parallel: a fill and its title colour share one index.
    const QList<QColor> fills = NSColor_AppColors::simpleColors();
    const QList<QColor> titles = NSColor_AppColors::simpleColorTextColors();
    auto preset = s.preset(qint64(0));
    auto proxy = PractyxPresetProxy::proxyForPreset(preset);
    const struct {
        QString name;
        int index;
    } rows[] = {{QStringLiteral("Black"), 0},
                {QStringLiteral("Red"), 9},
                {QStringLiteral("Green"), 14},
                {QStringLiteral("Mauve"), 2},
                {QString(), 2},
                {QStringLiteral("White"), 5}};
    // "Mauve" is not a known name and the last but one row has none; both fall back to index 2.
    // White comes after them to show that the fallback does not stick.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        proxy->setBackgroundColorName(row.name);
        EXPECT_EQ(proxy->backgroundColor(), fills[row.index]);
        EXPECT_EQ(proxy->textColor(), titles[row.index]);
    }
    auto empty = PractyxPresetProxy::proxyForSlot(0);
    EXPECT_EQ(empty->backgroundColor(), fills[2]);
    // An empty slot takes its title colour from the list of fills, index 3, and not from the title
    // colours as a slot with a preset does.
    EXPECT_EQ(empty->textColor(), fills[3]);
}

TEST(PresetProxy, RepresentsTheSameStoredPresetOrTheSameSlotNumber)
{
    PresetSong s;
    auto preset = s.preset(qint64(3));
    auto other = s.preset(qint64(4));
    auto withPreset = PractyxPresetProxy::proxyForPreset(preset);
    auto slot3 = PractyxPresetProxy::proxyForSlot(3);
    auto alsoSlot3 = PractyxPresetProxy::proxyForSlot(3);
    auto slot4 = PractyxPresetProxy::proxyForSlot(4);
    const auto sameFetchedElsewhere = s.store.reloaded(preset);
    // The same stored preset must be present as two separate objects, or the identity checks below
    // would only compare a pointer with itself.
    ASSERT_TRUE(sameFetchedElsewhere && sameFetchedElsewhere != preset);

    EXPECT_TRUE(slot3->represents(*alsoSlot3));
    EXPECT_TRUE(alsoSlot3->represents(*slot3));
    EXPECT_FALSE(slot3->represents(*slot4));
    // Both concern number 3, yet they differ: one stands for the place, the other for the preset
    // in it.
    EXPECT_FALSE(slot3->represents(*withPreset)) << "a slot holding a preset is not its number";
    EXPECT_FALSE(withPreset->represents(*slot3));
    EXPECT_TRUE(withPreset->representsPreset(preset.get()));
    // Identity follows the stored record, so a copy fetched separately counts as the same preset.
    EXPECT_TRUE(withPreset->representsPreset(sameFetchedElsewhere.get()));
    EXPECT_FALSE(withPreset->representsPreset(other.get()));
    EXPECT_FALSE(withPreset->representsSlot(3));
    auto samePreset = PractyxPresetProxy::proxyForPreset(sameFetchedElsewhere);
    EXPECT_TRUE(withPreset->represents(*samePreset));
    EXPECT_TRUE(samePreset->represents(*withPreset));
}

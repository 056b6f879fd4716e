// A preset's dictionary, and the transfers between a song and its presets:
// storing, the hold-down snapshot, applying (to the song or to the
// configuration's global objects) and reading a dictionary back.
#include "CVLMediaItemLocalData_Dictionary.h"
#include "PresetSongFixture.h"

#include <QJsonDocument>

using namespace presettest;

namespace {

// Both QVariantMap and Qt's JSON objects keep their keys sorted, so equal dictionaries give equal
// bytes and the tests can compare nested content as text.
QByteArray json(const QVariantMap &dictionary)
{
    return QJsonDocument::fromVariant(dictionary).toJson(QJsonDocument::Compact);
}

QVariantMap fromJson(const QByteArray &text)
{
    return QJsonDocument::fromJson(text).toVariant().toMap();
}

// Every value that applying may change, by a label naming the object.
QMap<QString, QVariant> observed(PresetSong &s)
{
    QMap<QString, QVariant> values;
    const QStringList keys = {
        "tempo", "pitch", "fileGain", "filePan", "lineGain", "linePan", "filePanModeCombined", "linePanModeCombined"};
    // The song's and the global parameters are read under separate prefixes, so a write that lands
    // on the wrong object shows up as the wrong label. A key that cannot be read is recorded as an
    // invalid QVariant.
    for (const QString &key : keys) {
        values.insert("song." + key, s.song->playbackParams()->valueForKey(key).valueOr(QVariant()));
        values.insert("global." + key, s.config->globalPlaybackParams()->valueForKey(key).valueOr(QVariant()));
    }
    values.insert("song.playbackEQ", json(s.song->playbackEQ()->asDictionary()));
    values.insert("song.lineEQ", json(s.song->lineEQ()->asDictionary()));
    values.insert("global.playbackEQ", json(s.config->globalPlaybackEQData()->asDictionary()));
    values.insert("global.lineEQ", json(s.config->globalLineEQData()->asDictionary()));
    // Effects are labelled by uuid, so uuids must differ within a list; a duplicate would
    // overwrite the earlier entry.
    for (const auto &fx : s.song->mediaEffects()->effects())
        values.insert("media." + fx->uuid(), fx->enabled());
    for (const auto &fx : s.song->inputEffects()->effects())
        values.insert("input." + fx->uuid(), fx->enabled());
    return values;
}

QStringList changedLabels(const QMap<QString, QVariant> &before, const QMap<QString, QVariant> &after)
{
    // Walks the labels of the earlier snapshot only: a label that vanished compares as an invalid
    // value, while one that is new afterwards goes unreported. The result is in label order
    // because QMap iterates sorted.
    QStringList changed;
    for (auto it = before.begin(); it != before.end(); ++it)
        if (after.value(it.key()) != it.value())
            changed << it.key();
    return changed;
}

// A song with two effects on each list (the first of each on) and equalizers
// and parameters that differ from the dictionary applied below.
void prepare(PresetSong &s)
{
    // One effect on and one off per list lets a switch to the second effect change both: m1 goes
    // off and m2 goes on.
    s.effect(false, "m1", true);
    s.effect(false, "m2", false);
    s.effect(true, "i1", true);
    s.effect(true, "i2", false);
    // Song and global objects get the same start, each number different from the one applied
    // later, for example tempo -10 against 25. Were one equal, writing it would not register as a
    // change. The pan modes are left as created, and rows that expect them to change rely on that
    // start not being 1.
    for (const auto &params : {s.song->playbackParams(), s.config->globalPlaybackParams()})
        for (const auto &[key, value] : QList<std::pair<QString, QVariant>>{{"tempo", -10.0},
                                                                            {"pitch", 0.5},
                                                                            {"fileGain", 0.9},
                                                                            {"filePan", 0.0},
                                                                            {"lineGain", 0.8},
                                                                            {"linePan", 0.0}})
            ASSERT_TRUE(params->setValueForKey(key, value).ok()) << qPrintable(key);
}

QVariantMap appliedDictionary(const QStringList &flags)
{
    QVariantMap eq{{"bypass", false},
                   {"equalizerFilters", QVariantList{QVariantMap{{"frequency", 250.0}, {"gain", 4.0}}}}};
    QVariantMap d{{"playbackParams", QVariantMap{{"tempo", 25.0},
                                                 {"pitch", 2.0},
                                                 {"fileGain", 0.5},
                                                 {"filePan", 0.3},
                                                 {"filePanModeCombined", 1},
                                                 {"lineGain", 0.25},
                                                 {"linePan", -0.4},
                                                 {"linePanModeCombined", 1}}},
                  {"mediaEqData", eq},
                  {"inputEqData", eq},
                  {"mediaEnabledEffects", QStringList{"m2"}},
                  {"inputEnabledEffects", QStringList{"i2"}},
                  // Identity keys never reach the song.
                  {"uuid", "X"},
                  {"name", "Other"}};
    // Flags not asked for stay absent instead of false, so a test with one flag also covers absent
    // flags reading as off.
    for (const QString &flag : flags)
        d.insert(flag, true);
    return d;
}

} // namespace

TEST(PresetDictionary, SurvivesJsonIntoASecondStoreWithEverythingItCarries)
{
    PresetSong first;
    // The effects are off here and on in the second song. The preset's enabled lists must
    // therefore come from the preset's own relationships, as neither state matches m1 and m3 on
    // with m2 off.
    for (const char *uuid : {"m1", "m2", "m3"})
        first.effect(false, uuid, false);
    for (const char *uuid : {"i1", "i2"})
        first.effect(true, uuid, false);
    auto preset = first.preset(qint64(4));
    preset->setName("Bridge");
    preset->setBackgroundColorName("Red");
    preset->setHoldDown(true);
    preset->setSetTempo(true);
    preset->setSetMediaEffects(true);
    for (const auto &fx : first.song->mediaEffects()->effects())
        if (fx->uuid() != "m2") {
            EXPECT_OK(preset->addMediaEnabledEffectsObject(fx));
        }
    EXPECT_OK(preset->addInputEnabledEffectsObject(first.song->inputEffects()->effects().at(1)));
    preset->mediaEqData()->setBypass(false);
    PresetSong::band(preset->mediaEqData(), 120, 3);
    PresetSong::band(preset->inputEqData(), 800, -2);
    EXPECT_OK(preset->playbackParams()->setValueForKey("tempo", -25.0));
    EXPECT_OK(preset->playbackParams()->setValueForKey("lineGain", 0.4));

    const QVariantMap written = preset->asDictionary();
    EXPECT_EQ(written.value("mediaEnabledEffects").toStringList(), (QStringList{"m1", "m3"}));
    EXPECT_EQ(written.value("inputEnabledEffects").toStringList(), (QStringList{"i2"}));
    EXPECT_FALSE(written.contains("buttonName")) << "derived, not carried";
    const QByteArray text = json(written);

    PresetSong second;
    for (const char *uuid : {"m1", "m2", "m3"})
        second.effect(false, uuid, true);
    for (const char *uuid : {"i1", "i2"})
        second.effect(true, uuid, true);
    auto copy = second.preset();
    copy->updateWithDictionary(fromJson(text));
    const auto loaded = second.store.reloaded(copy);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(json(loaded->asDictionary()), text);
    // The name wins over button index 4 as the derived label; without a name the index is used, as
    // another test here shows with "2".
    EXPECT_EQ(loaded->buttonName(), "Bridge");
}

TEST(PresetDictionary, SnapshotHoldsTheSongsOwnValuesAndOnlyWhatApplyingNeeds)
{
    PresetSong s;
    s.effect(false, "m1", true);
    s.effect(false, "m2", false);
    s.effect(false, "", true); // enabled, but nameless: not in the list
    s.effect(true, "i1", false);
    // Song tempo -10, global tempo 30 and the global switch on: the snapshot has to give -10,
    // where updateFromMILD would take 30 in the same state.
    EXPECT_OK(s.song->playbackParams()->setValueForKey("tempo", -10.0));
    EXPECT_OK(s.config->globalPlaybackParams()->setValueForKey("tempo", 30.0));
    s.config->setGlobalTempoPitchAsBool(true);
    s.preset(qint64(0))->setName("Not in it");

    const QVariantMap snapshot = CVLModelPractyxPreset::presetDictionaryFromMILD(*s.song);
    // inputEnabledEffects is not among the expected keys: the only input effect is off, and a side
    // with nothing enabled leaves its key out. Applying still works from that, since
    // setInputEffects with no identifiers turns each input effect off.
    QStringList expectedKeys = CVLModelPractyxPreset::flagKeys();
    expectedKeys << "mediaEnabledEffects"
                 << "inputEqData"
                 << "mediaEqData"
                 << "playbackParams";
    QStringList keys = snapshot.keys();
    keys.sort();
    expectedKeys.sort();
    EXPECT_EQ(keys, expectedKeys);
    for (const QString &flag : CVLModelPractyxPreset::flagKeys())
        EXPECT_EQ(snapshot.value(flag), QVariant(true)) << qPrintable(flag);
    EXPECT_EQ(snapshot.value("mediaEnabledEffects").toStringList(), QStringList{"m1"});
    EXPECT_EQ(snapshot.value("playbackParams").toMap().value("tempo").toDouble(), -10.0)
        << "the song's own tempo, whatever the global switch";
}

TEST(PresetDictionary, ReadingResetsAbsentAttributesAndLeavesAbsentEffectSidesAlone)
{
    PresetSong s;
    auto m1 = s.effect(false, "m1", true);
    auto i1 = s.effect(true, "i1", true);
    [[maybe_unused]] auto i2 = s.effect(true, "i2", true);
    auto preset = s.preset(qint64(1));
    preset->setName("Old");
    preset->setBackgroundColorName("Red");
    preset->setHoldDown(true);
    preset->setSetTempo(true);
    EXPECT_OK(preset->addMediaEnabledEffectsObject(m1));
    EXPECT_OK(preset->addInputEnabledEffectsObject(i1));
    EXPECT_OK(preset->playbackParams()->setValueForKey("tempo", 12.0));
    const QString uuid = preset->uuid();

    // Name, colour and flags have no key here and are cleared; mediaEnabledEffects has none either
    // but keeps m1; inputEnabledEffects is given, so i1 is replaced by i2. The identifier gone
    // matches no effect of the song and is dropped without failing the rest.
    preset->updateWithDictionary(
        QVariantMap{{"uuid", uuid}, {"buttonIndex", 2}, {"inputEnabledEffects", QStringList{"i2", "gone"}}});
    EXPECT_TRUE(preset->name().isNull());
    EXPECT_EQ(preset->buttonName(), "2");
    EXPECT_TRUE(preset->backgroundColorName().isNull());
    EXPECT_FALSE(preset->holdDown().toBool());
    EXPECT_FALSE(preset->setTempo().toBool());
    EXPECT_EQ(PresetSong::uuids(preset->mediaEnabledEffects()), QStringList{"m1"}) << "absent side kept";
    EXPECT_EQ(PresetSong::uuids(preset->inputEnabledEffects()), QStringList{"i2"});
    EXPECT_EQ(preset->playbackParams()->tempoAsFloat(), 12.0f) << "no parameters given: none changed";

    // A preset of no song has no lists to find effects in.
    auto orphan = s.preset({}, false);
    // The identifier m1 exists in the fixture's song, but the lookup goes through the preset's own
    // song, so nothing is found.
    orphan->updateWithDictionary(QVariantMap{{"mediaEnabledEffects", QStringList{"m1"}}});
    EXPECT_TRUE(orphan->mediaEnabledEffects().isEmpty());
}

TEST(PresetApply, EachFlagWritesItsGroupToTheSongOrToTheGlobalObjects)
{
    using L = QStringList;
    // Each flag appears twice, with the switches off and on, and lists the complete set of labels
    // that may change. The two effect flags expect the same labels in both rows, because effects
    // have no global counterpart and stay with the song.
    const struct Row {
        const char *flag;
        bool global;
        L changed;
    } rows[] = {
        {"setTempo", false, {"song.tempo"}},
        {"setTempo", true, {"global.tempo"}},
        {"setPitch", false, {"song.pitch"}},
        {"setPitch", true, {"global.pitch"}},
        {"setMediaGainPan", false, {"song.fileGain", "song.filePan", "song.filePanModeCombined"}},
        {"setMediaGainPan", true, {"global.fileGain", "global.filePan", "global.filePanModeCombined"}},
        {"setInputGainPan", false, {"song.lineGain", "song.linePan", "song.linePanModeCombined"}},
        {"setInputGainPan", true, {"global.lineGain", "global.linePan", "global.linePanModeCombined"}},
        {"setMediaEq", false, {"song.playbackEQ"}},
        {"setMediaEq", true, {"global.playbackEQ"}},
        {"setInputEq", false, {"song.lineEQ"}},
        {"setInputEq", true, {"global.lineEQ"}},
        {"setMediaEffects", false, {"media.m1", "media.m2"}},
        {"setMediaEffects", true, {"media.m1", "media.m2"}},
        {"setInputEffects", false, {"input.i1", "input.i2"}},
        {"setInputEffects", true, {"input.i1", "input.i2"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.flag << (row.global ? " with every global switch on" : " alone"));
        PresetSong s;
        prepare(s);
        s.config->setGlobalTempoPitchAsBool(row.global);
        s.config->setGlobalPlaybackGainPanAsBool(row.global);
        s.config->setGlobalLineGainPanAsBool(row.global);
        s.config->setGlobalPlaybackEQAsBool(row.global);
        s.config->setGlobalLineEQAsBool(row.global);
        const auto before = observed(s);
        // The dictionary holds data for all groups but only one true flag. A group written without
        // its flag would add labels: with setTempo alone, song.pitch moving from 0.5 to 2 would
        // fail the row.
        CVLModelPractyxPreset::applyPresetDictionary(appliedDictionary({QString::fromLatin1(row.flag)}), *s.song);
        L changed = changedLabels(before, observed(s));
        L expected = row.changed;
        changed.sort();
        expected.sort();
        EXPECT_EQ(changed, expected);
    }
}

TEST(PresetApply, ParametersNeedTheirDictionaryAndMissingKeysWriteNothing)
{
    PresetSong s;
    prepare(s);
    // All flags are on, but the parameter group has no source. Tempo, pitch, gain and pan keep
    // their values, while equalizers and effects, which have keys of their own, are still written.
    QVariantMap d = appliedDictionary(CVLModelPractyxPreset::flagKeys());
    d.remove("playbackParams");
    auto before = observed(s);
    CVLModelPractyxPreset::applyPresetDictionary(d, *s.song);
    QStringList changed = changedLabels(before, observed(s));
    changed.sort();
    EXPECT_EQ(changed, (QStringList{"input.i1", "input.i2", "media.m1", "media.m2", "song.lineEQ", "song.playbackEQ"}))
        << "equalizers and effects only";

    // A flagged group whose key is missing writes nothing for that key.
    before = observed(s);
    // Of the flagged tempo, gain, pan and pan mode only filePan has a value, so it goes from 0 to
    // 0.7 and the others stay, instead of being reset to a default.
    CVLModelPractyxPreset::applyPresetDictionary(
        QVariantMap{{"setTempo", true}, {"setMediaGainPan", true}, {"playbackParams", QVariantMap{{"filePan", 0.7}}}},
        *s.song);
    EXPECT_EQ(changedLabels(before, observed(s)), QStringList{"song.filePan"});

    // A preset's own dictionary carries the pan modes as their stored parts.
    auto preset = s.preset(qint64(0));
    preset->setSetMediaGainPan(true);
    preset->setSetInputGainPan(true);
    // Setting the combined key stores the pan mode in parts, and the parts are what asDictionary
    // writes. Applying has to rebuild the mode from them, not only accept the combined key that
    // appliedDictionary uses.
    EXPECT_OK(preset->playbackParams()->setValueForKey("filePanModeCombined", int(CVLPanModeBalanceMono)));
    EXPECT_OK(preset->playbackParams()->setValueForKey("linePanModeCombined", int(CVLPanModePan)));
    ASSERT_FALSE(preset->asDictionary().value("playbackParams").toMap().contains("filePanModeCombined"));
    preset->applyToMILD();
    EXPECT_EQ(s.song->playbackParams()->filePanModeAsEnum(), uint(CVLPanModeBalanceMono));
    EXPECT_EQ(s.song->playbackParams()->linePanModeAsEnum(), uint(CVLPanModePan));

    // Flags given as false, or as something that is not true, are off.
    before = observed(s);
    // Data for both groups is present and differs from the song's tempo -10 and pitch 0.5, so only
    // the flag values, false and 0, can hold the writes back.
    CVLModelPractyxPreset::applyPresetDictionary(
        QVariantMap{
            {"setTempo", false}, {"setPitch", 0}, {"playbackParams", QVariantMap{{"tempo", 40.0}, {"pitch", 3.0}}}},
        *s.song);
    EXPECT_TRUE(changedLabels(before, observed(s)).isEmpty());
}

TEST(PresetApply, EffectsAreSwitchedOffThenOnInListOrder)
{
    PresetSong s;
    for (const auto &[uuid, on] :
         QList<std::pair<QString, bool>>{{"m1", true}, {"m2", false}, {"m3", true}, {"m4", false}})
        s.effect(false, uuid, on);
    s.effect(true, "i1", true);
    QStringList switched;
    auto token = pf::NotificationCenter::defaultCenter().addObserverForName(
        CVLModelEffectParameter::kEnableChangeNotification, nullptr, nullptr, [&](const pf::Notification &n) {
            const auto fx = pf::objectFromVariant<CVLModelEffect>(n.userInfo.value("effect"));
            if (fx)
                switched << fx->uuid() + (n.userInfo.value(pf::kKeyValueChangeNewKey).toBool() ? "+" : "-");
        });
    // m4 is given before m2 to tell the two orders apart: the switch-on pass follows the song's
    // list, giving m2 and then m4. The identifier unknown matches nothing.
    CVLModelPractyxPreset::applyPresetDictionary(
        QVariantMap{{"setMediaEffects", true},
                    {"setInputEffects", true},
                    {"mediaEnabledEffects", QStringList{"m4", "m2", "unknown"}}},
        *s.song);
    // The callback holds switched by reference, so it is unregistered before the list is edited
    // and goes out of scope.
    pf::NotificationCenter::defaultCenter().removeObserver(token.get());
    // Whether the first pass also announces m2 and m4, which start off, does not matter to the
    // comparison, as such entries are left out. What remains shows each switch-off ahead of the
    // first switch-on.
    switched.removeIf([](const QString &e) { return e == "m2-" || e == "m4-" || e == "m1+" || e == "m3+"; });
    EXPECT_EQ(switched, (QStringList{"i1-", "m1-", "m3-", "m2+", "m4+"}))
        << "input first; no identifiers given: every input effect goes off";
}

TEST(PresetStore, GlobalGroupsAreCapturedFromTheConfiguration)
{
    PresetSong s;
    prepare(s);
    EXPECT_OK(s.config->globalPlaybackParams()->setValueForKey("tempo", 30.0));
    EXPECT_OK(s.config->globalPlaybackParams()->setValueForKey("pitch", -1.0));
    EXPECT_OK(s.config->globalPlaybackParams()->setValueForKey("fileGain", 0.2));
    // The two bands go to different owners, the global music equalizer and the song's line
    // equalizer, so taking either from the wrong place gives different text.
    PresetSong::band(s.config->globalPlaybackEQData(), 60, 5);
    PresetSong::band(s.song->lineEQ(), 900, 1);
    // Only these two switches are on. Tempo, pitch and the music equalizer come from the global
    // objects, the music gain and the line equalizer from the song.
    s.config->setGlobalTempoPitchAsBool(true);
    s.config->setGlobalPlaybackEQAsBool(true);
    auto preset = s.preset(qint64(0));
    preset->setName("Kept");
    preset->setSetPitch(true);
    // Storing is not governed by the set flags: tempo is captured as 30 although setTempo is off,
    // and the flags and name are left as they were.
    preset->updateFromMILD();

    const auto params = preset->playbackParams();
    EXPECT_EQ(params->tempoAsFloat(), 30.0f);
    EXPECT_EQ(params->pitchAsFloat(), -1.0f);
    EXPECT_FLOAT_EQ(params->fileGainAsFloat(), 0.9f) << "music gain is not global: the song's";
    EXPECT_EQ(json(preset->mediaEqData()->asDictionary()), json(s.config->globalPlaybackEQData()->asDictionary()));
    EXPECT_EQ(json(preset->inputEqData()->asDictionary()), json(s.song->lineEQ()->asDictionary()));
    EXPECT_EQ(PresetSong::uuids(preset->mediaEnabledEffects()), QStringList{"m1"});
    EXPECT_EQ(PresetSong::uuids(preset->inputEnabledEffects()), QStringList{"i1"});
    EXPECT_EQ(preset->name(), "Kept");
    EXPECT_TRUE(preset->setPitch().toBool());
    EXPECT_FALSE(preset->setTempo().toBool()) << "flags stay";
}

TEST(PresetStore, PresetsStoringOverlappingEffectsEachKeepTheirs)
{
    PresetSong s;
    auto m1 = s.effect(false, "m1", true);
    auto m2 = s.effect(false, "m2", true);
    [[maybe_unused]] auto i1 = s.effect(true, "i1", true);
    auto a = s.preset(qint64(0));
    auto b = s.preset(qint64(1));
    // The state is copied at the time of each call: a is stored with m1 and m2 on, b after m2 went
    // off. Turning m2 off does not take it out of a.
    a->updateFromMILD();
    m2->setEnabled(false);
    b->updateFromMILD();
    EXPECT_EQ(PresetSong::uuids(a->mediaEnabledEffects()), (QStringList{"m1", "m2"}));
    EXPECT_EQ(PresetSong::uuids(b->mediaEnabledEffects()), QStringList{"m1"});
    // m1 belongs to both presets, so its inverse holds two. Were the relationship to-one on this
    // side, storing b would take m1 away from a.
    EXPECT_EQ(m1->presetMedia().size(), 2);

    const auto loadedA = s.store.reloaded(a);
    ASSERT_TRUE(loadedA);
    EXPECT_EQ(PresetSong::uuids(loadedA->mediaEnabledEffects()), (QStringList{"m1", "m2"}));
    EXPECT_EQ(PresetSong::uuids(loadedA->inputEnabledEffects()), QStringList{"i1"});
    const auto loadedB = s.store.reloaded(b);
    ASSERT_TRUE(loadedB);
    EXPECT_EQ(PresetSong::uuids(loadedB->mediaEnabledEffects()), QStringList{"m1"});
    EXPECT_EQ(PresetSong::uuids(loadedB->inputEnabledEffects()), QStringList{"i1"});
}

TEST(PresetStore, SongSettingsFillParametersEqualizersAndEnabledEffects)
{
    PresetSong s;
    s.effect(false, "m1", false);
    s.effect(false, "m2", false);
    s.effect(true, "i1", false);
    auto preset = s.preset(qint64(2));
    preset->setName("Named");
    // Builds an effect as settings carry it, where the enabled state is an entry in a params list
    // with paramKey and paramNumber, not a plain key.
    auto enabledEffect = [](const char *uuid, bool on) {
        return QVariantMap{{"uuid", uuid},
                           {"params", QVariantList{QVariantMap{{"paramKey", "enabled"}, {"paramNumber", on}}}}};
    };
    // Settings use other names than a preset's dictionary: audioFilePan feeds filePan, the music
    // equalizer's fields lie at the top level, and the line equalizer is nested under lineEQ. The
    // song's own effects are all off, so m2 being enabled can only come from here. With no
    // inputEffects key the input side ends up empty.
    preset->updateFromMILDConfig(QVariantMap{
        {"tempo", 15.0},
        {"pitch", -2.0},
        {"audioFilePan", 0.5},
        {"equalizerPresetBasis", "Rock"},
        {"equalizerFilters", QVariantList{QVariantMap{{"frequency", 100.0}, {"gain", 2.0}}}},
        {"lineEQ", QVariantMap{{"bypass", false}}},
        {"mediaEffects", QVariantMap{{"effects", QVariantList{enabledEffect("m2", true), enabledEffect("m1", false)}}}},
    });
    EXPECT_EQ(preset->playbackParams()->tempoAsFloat(), 15.0f);
    EXPECT_EQ(preset->playbackParams()->pitchAsFloat(), -2.0f);
    EXPECT_EQ(preset->playbackParams()->filePanAsFloat(), 0.5f);
    EXPECT_TRUE(preset->mediaEqData()->bypass().toBool()) << "no bypass given: bypassed";
    EXPECT_EQ(preset->mediaEqData()->presetBasis(), "Rock");
    EXPECT_EQ(preset->mediaEqData()->equalizerFilters().size(), 1);
    EXPECT_FALSE(preset->inputEqData()->bypass().toBool());
    EXPECT_EQ(PresetSong::uuids(preset->mediaEnabledEffects()), QStringList{"m2"});
    EXPECT_TRUE(preset->inputEnabledEffects().isEmpty());
    EXPECT_EQ(preset->name(), "Named");
}

TEST(PresetDictionary, PresetsASettingsDictionaryDoesNotNameLeaveTheStore)
{
    PresetSong s;
    auto kept = s.preset(qint64(0));
    auto dropped = s.preset(qint64(1));
    // Only kept's dictionary is passed. The existing object stays in the song rather than being
    // replaced by a copy, and dropped, which no dictionary names, is removed from the song and
    // deleted.
    CVLMediaItemLocalData_Dictionary::updatePresetsFromArrayOfDictionaries(*s.song, QVariantList{kept->asDictionary()});
    ASSERT_EQ(s.song->presets().size(), 1);
    EXPECT_EQ(s.song->presets().first(), kept);
    EXPECT_FALSE(kept->isDeleted());
    EXPECT_TRUE(dropped->isDeleted());
}

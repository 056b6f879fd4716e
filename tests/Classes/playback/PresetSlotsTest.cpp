// The six preset slots of the current song: where presets are shown, adding,
// removing and moving them, selecting (which applies), hold-down presses,
// copy and paste.
#include "PractyxPresetController.h"

#include "CVLMediaItemLocalData_Dictionary.h"
#include "PractyxPresetProxy.h"
#include "PresetSongFixture.h"
#include "TestSupport.h"

using namespace presettest;
using Controller = PractyxPresetController;

namespace {

// Stands in for the playback controller: the current song, observable.
class SongSource : public pf::Object {
    PF_KEY_TABLE
public:
    std::shared_ptr<CVLMediaItemLocalData> currentItemLocalData() const { return m_song; }
    void setCurrentItemLocalData(const std::shared_ptr<CVLMediaItemLocalData> &song)
    {
        // Going through changeValue() under the key's name lets observers hear of the new song;
        // assigning the member directly would leave the controller on the old one.
        changeValue(u"currentItemLocalData", m_song, song);
    }

private:
    std::shared_ptr<CVLMediaItemLocalData> m_song;
};

} // namespace

const pf::KeyTable &SongSource::classKeyTable()
{
    // Built once, on first use, and extended from the base table so that inherited keys can still
    // be looked up.
    static const pf::KeyTable table =
        pf::KeyTable::extending(pf::Object::classKeyTable())
            .add("currentItemLocalData", &SongSource::currentItemLocalData, &SongSource::setCurrentItemLocalData);
    return table;
}

namespace {

constexpr quint64 kNone = Controller::kNoSlot;

// The changes of one key of an object: kind and indexes, in order.
class ChangeLog : public pf::Object {
public:
    static std::shared_ptr<ChangeLog> watch(const pf::ObjectRef &object, const QString &key)
    {
        auto log = std::make_shared<ChangeLog>();
        // Held weakly, so the log does not keep the watched object alive.
        log->m_object = object;
        log->m_key = key;
        EXPECT_OK(object->addObserver(log.get(), key));
        return log;
    }
    ~ChangeLog() override
    {
        // An object that is already gone has nothing to be removed from; one that still lives must
        // not keep a pointer to a destroyed log.
        if (const auto o = m_object.lock())
            o->removeObserver(this, m_key);
    }
    void observeValueForKeyPath(const QString &, pf::Object *, const QVariantMap &change, void *) override
    {
        // Both lists grow together, so an entry in one belongs to the entry at the same position
        // in the other. A change without indexes adds an empty set.
        kinds << change.value(pf::kKeyValueChangeKindKey).toInt();
        indexes << change.value(pf::kKeyValueChangeIndexesKey).value<pf::IndexSet>();
    }
    QList<int> kinds;
    QList<pf::IndexSet> indexes;

private:
    std::weak_ptr<pf::Object> m_object;
    QString m_key;
};

struct Slots : PresetSong {
    std::shared_ptr<SongSource> source = std::make_shared<SongSource>();
    Controller::Ref controller = Controller::create(source);

    // Presets named P0, P1, … with these stored slot numbers (nil: none),
    // each applying its own tempo (10 × its number + 10).
    QList<std::shared_ptr<CVLModelPractyxPreset>> presetsAt(const QVariantList &indexes)
    {
        QList<std::shared_ptr<CVLModelPractyxPreset>> made;
        for (const QVariant &index : indexes) {
            auto p = preset(index);
            // Counts the presets made so far, so names follow the order of the list and not the
            // slots: for slots 0, 2, 2 the names are P0, P1, P2 and the tempos 10, 20, 30.
            const int n = int(made.size());
            p->setName(QStringLiteral("P%1").arg(n));
            // Without this flag selecting the preset would leave the song's tempo alone, and the
            // tempo is how the tests see that a preset was applied.
            p->setSetTempo(true);
            EXPECT_OK(p->playbackParams()->setValueForKey("tempo", 10.0 * n + 10));
            made.append(p);
        }
        return made;
    }
    void show() { source->setCurrentItemLocalData(song); }
    // What each slot shows: the preset's name, or "-".
    QStringList shown() const
    {
        QStringList names;
        for (const auto &proxy : controller->presets())
            names << (proxy->preset() ? proxy->preset()->name() : proxy->buttonName());
        return names;
    }
    // Runs what the song's context queued so far (applying, storing, removing).
    void settle()
    {
        bool done = false;
        song->cvlPerformBlock([&] { done = true; });
        EXPECT_TRUE(pftest::spinUntil([&] { return done; }));
    }
    float tempo() const { return song->playbackParams()->tempoAsFloat(); }
    // Zero is a tempo none of the presets made by presetsAt() carries, so any later application
    // shows.
    void resetTempo() { EXPECT_OK(song->playbackParams()->setValueForKey("tempo", 0.0)); }
};

// Stored and expected slot numbers are both made this way, so they hold the same type.
QVariant at(int slot)
{
    return QVariant::fromValue<qint64>(slot);
}

} // namespace

TEST(PresetSlots, PresetsTakeTheirStoredSlotOrTheFirstFreeOne)
{
    // Presets whose stored slot is valid and free are seated first, then the rest fill the gaps
    // from the front. In the collision row P1 keeps slot 2 and P2 goes to slot 1. With no slot, 5
    // and 9 stored, P1 takes 5, P0 gets 0 and P2 gets 1. A seventh preset finds no place and is
    // not shown.
    const struct {
        const char *what;
        QVariantList stored;
        QStringList shown;
    } rows[] = {
        {"no presets", {}, {"-", "-", "-", "-", "-", "-"}},
        {"a collision", {at(0), at(2), at(2)}, {"P0", "P2", "P1", "-", "-", "-"}},
        {"no slot and a slot past the last", {QVariant(), at(5), at(9)}, {"P0", "P2", "-", "-", "-", "P1"}},
        {"a seventh preset", {at(0), at(1), at(2), at(3), at(4), at(5), at(0)}, {"P0", "P1", "P2", "P3", "P4", "P5"}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        Slots s;
        const auto presets = s.presetsAt(row.stored);
        s.show();
        EXPECT_EQ(s.shown(), row.shown);
        // Bringing a song into view selects nothing, so none of its presets is applied unasked.
        EXPECT_EQ(s.controller->selectedIndex(), kNone);
        // The place shown may differ from the number stored; merely looking at a song must not
        // change its data.
        for (qsizetype i = 0; i < presets.size(); ++i)
            EXPECT_EQ(presets[i]->buttonIndex(), row.stored[i]) << "placing writes no slot number";
    }
}

TEST(PresetSlots, AddingFillsTheAskedOrFirstFreeSlot)
{
    // Index 6, one past the last slot, asks for the first free one, while 7 or a taken slot is
    // refused. When the slots are full, addPreset() adds nothing, but index 6 still gives the song
    // a seventh preset that no slot shows.
    const struct {
        const char *what;
        QVariantList stored;
        quint64 index; // kNone: addPreset
        QStringList shown;
        int presetsAfter;
    } rows[] = {
        {"first free", {at(0), at(2)}, kNone, {"P0", "new", "P1", "-", "-", "-"}, 3},
        {"a free slot", {at(0), at(2)}, 4, {"P0", "-", "P1", "-", "new", "-"}, 3},
        {"a taken slot", {at(0), at(2)}, 2, {"P0", "-", "P1", "-", "-", "-"}, 2},
        {"six: the first free", {at(0), at(2)}, 6, {"P0", "new", "P1", "-", "-", "-"}, 3},
        {"above six", {at(0), at(2)}, 7, {"P0", "-", "P1", "-", "-", "-"}, 2},
        {"all taken", {at(0), at(1), at(2), at(3), at(4), at(5)}, kNone, {"P0", "P1", "P2", "P3", "P4", "P5"}, 6},
        {"all taken, six", {at(0), at(1), at(2), at(3), at(4), at(5)}, 6, {"P0", "P1", "P2", "P3", "P4", "P5"}, 7},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        Slots s;
        s.presetsAt(row.stored);
        s.show();
        if (row.index == kNone)
            s.controller->addPreset();
        else
            s.controller->addPresetAtIndex(row.index);
        QStringList shown = s.shown();
        // A new preset has a null name, which the expected rows write as "new".
        for (QString &name : shown)
            if (name.isNull())
                name = QStringLiteral("new");
        EXPECT_EQ(shown, row.shown);
        EXPECT_EQ(s.song->presets().size(), row.presetsAfter);
        for (qsizetype slot = 0; slot < 6; ++slot) {
            if (const auto p = s.controller->presets()[slot]->preset()) {
                // Unlike placing, adding stores the slot number in the preset.
                EXPECT_EQ(p->buttonIndex(), at(int(slot))) << "slot " << slot;
            }
        }
    }
    // Without a song nothing is added.
    Slots none;
    // show() was not called, so the controller has no current song although the fixture owns one.
    none.controller->addPreset();
    EXPECT_TRUE(none.song->presets().isEmpty());
}

TEST(PresetSlots, RemovingEmptiesTheSlotDeletesThePresetAndClearsOnlyItsSelection)
{
    for (const bool removeSelected : {true, false}) {
        SCOPED_TRACE(removeSelected ? "the selected slot" : "another slot");
        Slots s;
        const auto presets = s.presetsAt({at(0), at(1), at(2)});
        s.show();
        s.controller->setSelectedIndex(1);
        // Selecting applies the preset through the song's context; letting that finish keeps it
        // apart from the removal.
        s.settle();
        const quint64 removed = removeSelected ? 1 : 2;
        s.controller->removePresetsAtIndexes(pf::IndexSet(qsizetype(removed)));
        s.settle();
        // The other presets stay where they are: a removal leaves a gap and does not close up the
        // slots.
        QStringList expected{"P0", "P1", "P2", "-", "-", "-"};
        expected[qsizetype(removed)] = QStringLiteral("-");
        EXPECT_EQ(s.shown(), expected);
        EXPECT_EQ(s.controller->selectedIndex(), removeSelected ? kNone : 1);
        // The list made above still holds the object, which is why it can be asked after its
        // deletion.
        EXPECT_TRUE(presets[qsizetype(removed)]->isDeleted()) << "a preset of no song leaves the store";
        EXPECT_EQ(s.song->presets().size(), 2);
    }
    // Removing through a slot object, and an empty slot, which has nothing to remove.
    Slots s;
    s.presetsAt({at(0)});
    s.show();
    // The empty slot goes first, so the one preset is still in place if this call were to remove
    // something.
    s.controller->removePreset(s.controller->presets()[1]);
    s.controller->removePreset(s.controller->presets()[0]);
    s.settle();
    EXPECT_TRUE(s.song->presets().isEmpty());
}

TEST(PresetSlots, MovesKeepTheSelectionWriteTheSlotsAndStopAtTheEnd)
{
    // The target counts in the list as it is once the moved slots are taken out, and is cut back
    // so that they fit into six places. Moving slots 0 and 1 to 6 or to 5 therefore starts at 4
    // both times. The selection stays with P1: when P3 moves in front of it, its slot goes from 1
    // to 2.
    const struct {
        const char *what;
        pf::IndexSet moved;
        quint64 to;
        QStringList shown;
        quint64 selected; // P1 was selected
        pf::IndexSet inserted;
    } rows[] = {
        {"the selected one down", pf::IndexSet{1}, 3, {"P0", "P2", "P3", "P1", "-", "-"}, 3, pf::IndexSet{3}},
        {"two to the end", pf::IndexSet{0, 1}, 6, {"P2", "P3", "-", "-", "P0", "P1"}, 5, pf::IndexSet{4, 5}},
        {"past the end", pf::IndexSet{0, 1}, 5, {"P2", "P3", "-", "-", "P0", "P1"}, 5, pf::IndexSet{4, 5}},
        {"another one before it", pf::IndexSet{3}, 0, {"P3", "P0", "P1", "P2", "-", "-"}, 2, pf::IndexSet{0}},
        {"an empty one first", pf::IndexSet{5}, 0, {"-", "P0", "P1", "P2", "P3", "-"}, 2, pf::IndexSet{0}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        Slots s;
        const auto presets = s.presetsAt({at(0), at(1), at(2), at(3)});
        s.show();
        s.controller->setSelectedIndex(1);
        s.settle();
        // Selecting P1 set the tempo to 20. Back at zero, a second application during the move
        // would be seen.
        s.resetTempo();
        // Attached after the setup, so the log holds nothing but the notices of the move.
        const auto changes = ChangeLog::watch(s.controller, QStringLiteral("presets"));
        s.controller->movePresetsAtIndexes(row.moved, row.to);
        s.settle();
        EXPECT_EQ(s.shown(), row.shown);
        // Announced as the removal of the moved slots and their insertion.
        EXPECT_EQ(changes->kinds, (QList<int>{pf::KeyValueChangeInsertion, pf::KeyValueChangeRemoval}));
        // The insertion is reported before the removal, so the first entry carries the new places
        // and the second the old ones.
        EXPECT_EQ(changes->indexes.value(0), row.inserted);
        EXPECT_EQ(changes->indexes.value(1), row.moved);
        EXPECT_EQ(s.controller->selectedIndex(), row.selected);
        EXPECT_EQ(s.tempo(), 0.0f) << "the selected preset is not applied again";
        EXPECT_TRUE(s.controller->movedPresets().isEmpty());
        const auto proxies = s.controller->presets();
        for (qsizetype slot = 0; slot < proxies.size(); ++slot) {
            // Empty slots are renumbered too, since their number is what they stand for.
            EXPECT_EQ(proxies[slot]->buttonIndex(), at(int(slot))) << "slot " << slot;
            if (const auto p = proxies[slot]->preset()) {
                EXPECT_EQ(p->buttonIndex(), at(int(slot))) << "the slot number is stored, slot " << slot;
            }
        }
    }
}

TEST(PresetSlots, SelectingAppliesOnceAndOnlyAPresetsSlot)
{
    Slots s;
    s.presetsAt({at(0), at(1)});
    s.show();
    // The tempo is reset before each row, so it tells whether this very selection applied
    // something. Selecting slot 1 twice gives 20, then 0. An empty slot (3) and one out of range
    // (9) clear the selection, which is why slot 0 applies again in the last row.
    const struct {
        quint64 select;
        quint64 selected;
        float tempo; // after the song's tempo was set to 0
    } rows[] = {
        {1, 1, 20.0f}, {1, 1, 0.0f}, {0, 0, 10.0f}, {3, kNone, 0.0f}, {9, kNone, 0.0f}, {0, 0, 10.0f},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::Message() << "select " << row.select);
        s.resetTempo();
        s.controller->setSelectedIndex(row.select);
        s.settle();
        EXPECT_EQ(s.controller->selectedIndex(), row.selected);
        EXPECT_EQ(s.tempo(), row.tempo);
    }
}

TEST(PresetSlots, HoldDownActsWhileHeldAndRestoresTheSettingsOfThePress)
{
    Slots s;
    const auto presets = s.presetsAt({at(0), at(1)});
    presets[0]->setHoldDown(true);
    // The preset governs the media effects but lists none, so pressing it has to switch the song's
    // enabled effect off.
    presets[0]->setSetMediaEffects(true);
    auto fx = s.effect(false, "m1", true);
    s.show();
    // This and the enabled effect are the state of the song that the release has to bring back.
    EXPECT_OK(s.song->playbackParams()->setValueForKey("tempo", -5.0));

    s.controller->buttonDownPresetAtIndex(0);
    s.settle();
    EXPECT_EQ(s.tempo(), 10.0f);
    EXPECT_FALSE(fx->enabled()) << "the held preset enables no effect";
    EXPECT_EQ(s.controller->selectedIndex(), kNone) << "holding is not selecting";
    // Other slots do nothing while one is held.
    s.controller->buttonDownPresetAtIndex(1);
    s.controller->buttonUpPresetAtIndex(1);
    s.settle();
    EXPECT_EQ(s.tempo(), 10.0f);
    EXPECT_EQ(s.controller->selectedIndex(), kNone);
    s.controller->buttonUpPresetAtIndex(0);
    // There is no settle() before this check, so the settings must be back by the time the call
    // returns.
    EXPECT_EQ(s.tempo(), -5.0f) << "restored at once";
    EXPECT_TRUE(fx->enabled());
    EXPECT_EQ(s.controller->selectedIndex(), kNone);

    // A slot without hold-down acts on release, once.
    s.resetTempo();
    // With no hold-down the press changes nothing yet; applying and selecting wait for the
    // release.
    s.controller->buttonDownPresetAtIndex(1);
    s.settle();
    EXPECT_EQ(s.tempo(), 0.0f);
    s.controller->buttonUpPresetAtIndex(1);
    s.settle();
    EXPECT_EQ(s.tempo(), 20.0f);
    EXPECT_EQ(s.controller->selectedIndex(), 1u);
    s.resetTempo();
    // A full press on the slot already selected applies nothing, so adjustments made since then
    // survive a second click.
    s.controller->buttonDownPresetAtIndex(1);
    s.controller->buttonUpPresetAtIndex(1);
    s.settle();
    EXPECT_EQ(s.tempo(), 0.0f) << "already selected";
}

TEST(PresetSlots, ASongChangeBetweenPressAndReleaseSelectsInTheNewSong)
{
    Slots s;
    const auto first = s.presetsAt({at(0)});
    first[0]->setHoldDown(true);
    // Kept aside because the fixture's own pointer is switched to the second song further down.
    const auto firstSong = s.song;
    auto secondSong = s.newSong();
    s.show();
    s.controller->buttonDownPresetAtIndex(0);
    s.settle();
    ASSERT_EQ(s.tempo(), 10.0f);

    // Put together by hand because it has to belong to the second song. Its tempo of -30 differs
    // from the 10 of the first song's preset, so the result shows which one was applied.
    auto other = CVLModelPractyxPreset::createInContext(s.store.context);
    other->setButtonIndex(at(0));
    other->setSetTempo(true);
    EXPECT_OK(other->playbackParams()->setValueForKey("tempo", -30.0));
    ASSERT_TRUE(secondSong->addPresetsObject(other).ok());
    s.source->setCurrentItemLocalData(secondSong);
    // The change of song drops the hold together with the settings it would have restored, since
    // those belong to the first song.
    EXPECT_EQ(s.controller->holdDownIndex(), kNone);
    // With no hold left this is an ordinary release: it selects slot 0 of the song now current.
    s.controller->buttonUpPresetAtIndex(0);
    // settle() waits on the context of the fixture's song, which therefore has to be the one being
    // changed.
    s.song = secondSong;
    s.settle();
    EXPECT_EQ(s.controller->selectedIndex(), 0u);
    EXPECT_EQ(secondSong->playbackParams()->tempoAsFloat(), -30.0f);
    EXPECT_EQ(firstSong->playbackParams()->tempoAsFloat(), 10.0f) << "nothing is restored";
}

TEST(PresetSlots, APressOnAnEmptiedHoldDownSlotDoesNothing)
{
    Slots s;
    const auto presets = s.presetsAt({at(0)});
    presets[0]->setHoldDown(true);
    s.show();
    s.controller->removePresetsAtIndexes(pf::IndexSet(0));
    s.settle();
    ASSERT_EQ(s.shown().value(0), QStringLiteral("-"));
    // The hold-down flag came from the removed preset; had it stayed with the slot, the press
    // below would start a hold with nothing to apply.
    EXPECT_FALSE(s.controller->presets()[0]->holdDown());
    s.resetTempo();
    s.controller->buttonDownPresetAtIndex(0);
    EXPECT_EQ(s.controller->holdDownIndex(), kNone);
    s.controller->buttonUpPresetAtIndex(0);
    s.settle();
    EXPECT_EQ(s.controller->selectedIndex(), kNone);
    EXPECT_EQ(s.tempo(), 0.0f);
}

TEST(PresetSlots, PasteTakesTheSettingsButKeepsTheTargetsIdentity)
{
    Slots s;
    const auto presets = s.presetsAt({at(0), at(3)});
    s.show();
    const auto source = presets[0], target = presets[1];
    source->setBackgroundColorName(QStringLiteral("Red"));
    source->setHoldDown(true);
    const QString targetUuid = target->uuid();

    // A dictionary of the preset's settings taken beforehand shows in a single comparison that
    // pasting with nothing copied leaves them as they were.
    const QVariantMap before = target->asDictionary();
    s.controller->pasteSettingsIntoPreset(target);
    EXPECT_EQ(target->asDictionary(), before) << "nothing copied, nothing pasted";

    s.controller->copySettingsFromPreset(source);
    s.controller->pasteSettingsIntoPreset(target);
    // The uuid and the slot number make up the target's identity and stay. Name, colour, hold-down
    // and tempo come from the source, so the tempo goes from 20 to 10.
    EXPECT_EQ(target->uuid(), targetUuid);
    EXPECT_EQ(target->buttonIndex(), at(3));
    EXPECT_EQ(target->name(), QStringLiteral("P0"));
    EXPECT_EQ(target->backgroundColorName(), QStringLiteral("Red"));
    EXPECT_TRUE(target->holdDown().toBool());
    EXPECT_EQ(target->playbackParams()->tempoAsFloat(), 10.0f);
    EXPECT_EQ(s.shown(), (QStringList{"P0", "-", "-", "P0", "-", "-"}));

    // Both presets survive the song's settings being read back.
    CVLMediaItemLocalData_Dictionary::updateWithDictionary(*s.song,
                                                           CVLMediaItemLocalData_Dictionary::asDictionary(*s.song));
    // Had the paste carried the uuid over, two presets would share one identity when the song's
    // settings are read back.
    EXPECT_EQ(s.song->presets().size(), 2);
}

// The two processing paths: the table walk of the render callbacks with the
// deferred release of removed bands, a soak of the walk against every list
// change, and the parameter events of the N-band unit.
#include "EqualizerControllerFixture.h"
#include "EqualizerUnit.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

using namespace eqtest;

namespace {

// Two channels of noise, owned.
struct Stereo {
    // Both channels draw in turn from one generator, left before right, so they differ from each
    // other, while two objects built with the same frame count and seed hold identical audio. The
    // path comparisons rest on this: they give each path its own copy, because processing works in
    // place.
    explicit Stereo(uint32_t frames, unsigned seed = 1) : left(frames), right(frames)
    {
        std::mt19937 rng(seed);
        for (uint32_t i = 0; i < frames; ++i) {
            left[i] = std::uniform_real_distribution<float>(-0.5f, 0.5f)(rng);
            right[i] = std::uniform_real_distribution<float>(-0.5f, 0.5f)(rng);
        }
        // The list borrows the vectors' memory, so it is valid only while this object lives and
        // neither vector is resized. A copy of the object would still point at the first one's
        // samples. The byte size is four per float sample: 512 frames give 2048 bytes a channel.
        list.count = 2;
        list.buffers[0] = {1, frames * 4, left.data()};
        list.buffers[1] = {1, frames * 4, right.data()};
    }
    std::vector<float> left, right;
    pf::AudioBufferList list;
};

// The unit's parameter writes, in order, as (parameter id, value).
class RecordingUnit : public pf::EqualizerUnit {
public:
    // The band count has to be set before a controller reads it from the unit. The record is
    // cleared afterwards, so whatever this set-up wrote does not count towards a test's expected
    // events.
    explicit RecordingUnit(uint32_t bands = 9)
    {
        EXPECT_EQ(setProperty(pf::UnitProperty::NumberOfBands, pf::Scope::Global, 0, &bands, sizeof bands), 0);
        written.clear();
    }
    std::vector<std::pair<pf::AudioParameterId, float>> written;

protected:
    // The notification carries no value, so the override reads it back from the unit and records
    // what is in force at that moment. The base class is called last and still gets each change,
    // so the recorder remains a working unit.
    void parameterChanged(pf::AudioParameterId id, pf::AudioScope scope, uint32_t element) override
    {
        float value = 0;
        (void)getParameter(id, scope, element, &value); // the id was just accepted
        written.emplace_back(id, value);
        pf::EqualizerUnit::parameterChanged(id, scope, element);
    }
};

// Drops the values but keeps order and duplicates, so one comparison with an expected list checks
// which parameters were sent, how often and in what sequence.
QList<uint32_t> ids(const RecordingUnit &unit)
{
    QList<uint32_t> out;
    for (const auto &[id, value] : unit.written)
        out << id;
    return out;
}

} // namespace

TEST(EqualizerInProcess, TheWalkDropsRemovedEntriesResetsAndRunsBandsInTableOrder)
{
    Fixture f;
    const auto c = f.controller();
    c->setEqualizerData(f.equalizer({{0, 200, 9}, {7, 1000, -6}, {8, 5000, 4}}));
    c->setEqualizerActive(true);
    const auto bands = c->equalizerFilters();

    // Bypassed: the audio passes untouched, but marks and resets are still handled.
    c->setEqualizerBypassed(true);
    settle();
    // Entry 0 now carries both a reset request and a removal mark, the other two just the request.
    // The checks after the walk show which is handled first: entry 0 loses its filter with its
    // request still set, while entries 1 and 2 have theirs cleared.
    c->resetFilters();
    // The local list of bands holds shared pointers, so band 0 outlives the loss of its entry and
    // can be added again below.
    c->removeFilterEntryForEqFilter(bands.at(0).get());
    Stereo bypassed(256);
    // The walk writes into the buffers it is given, so the input must be copied beforehand to have
    // something to compare with.
    const std::vector<float> input = bypassed.left;
    equalizerProcessFilterEntries(c.get(), &bypassed.list, 256);
    EXPECT_EQ(bypassed.left, input);
    EXPECT_EQ(c->filterEntry(0).filter.load(), nullptr) << "a marked entry is dropped";
    EXPECT_TRUE(c->filterEntry(0).needsReset.load()) << "a dropped entry is not reset";
    EXPECT_FALSE(c->filterEntry(1).needsReset.load());
    EXPECT_FALSE(c->filterEntry(2).needsReset.load());

    // A band added now takes the first free entry: table order is not list order.
    c->setEqualizerBypassed(false);
    settle();
    c->addFilterEntryForEqFilter(bands.at(0).get());
    EXPECT_EQ(c->filterEntry(0).filter.load(), bands.at(0).get());
    // A mark left over from the earlier removal would make the next walk drop the band that has
    // just been put back.
    EXPECT_FALSE(c->filterEntry(0).pendingRemoval.load());

    // Active: the output is the three bands' own filters run in turn.
    Stereo active(512, 7), bare(512, 7);
    // Both sides must start with the same filter state, as a filter's memory of earlier samples
    // would change its first outputs. The bands are reset here, and the copies below are newly
    // built.
    for (const auto &band : bands)
        eqFilterReset(band.get());
    std::vector<std::unique_ptr<CVLDspFilter>> copies;
    for (const auto &band : bands) {
        auto copy = CVLDspFilter::dspFilterForType(band->type(), band.get());
        // Each copy works on the previous one's output, since all of them process the same buffer
        // in place. That is the chain the table walk is expected to produce.
        dspFilterProcess(copy.get(), &bare.list, 512);
        copies.push_back(std::move(copy));
    }
    equalizerProcessFilterEntries(c.get(), &active.list, 512);
    for (uint32_t i = 0; i < 512; ++i) {
        ASSERT_NEAR(active.left[i], bare.left[i], 1e-6) << i;
        ASSERT_NEAR(active.right[i], bare.right[i], 1e-6) << i;
    }
    c->setEqualizerActive(false);
}

// Walks the table on the test's own thread, so the number of passes between a removal and a
// release is exact. The sequence checked is mark, pass, release without effect, second pass,
// release that frees.
TEST(EqualizerInProcess, RemovedBandsLiveUntilTheAudioThreadHasPassedTwice)
{
    const struct {
        const char *what;
        // Stands for a running audio thread. When it is false no pass can be under way, so nothing
        // has to be deferred.
        bool active;
        bool rebind; // else a single removal
    } cases[] = {
        {"a removal without an audio thread frees the entry and the band at once", false, false},
        {"re-binding without an audio thread frees everything at once", false, true},
        {"a removal while the audio thread runs only marks", true, false},
        {"re-binding while the audio thread runs only marks", true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        const auto controller = f.controller();
        controller->setEqualizerData(f.equalizer({{0, 200, 3}, {0, 2000, -3}}));
        controller->setEqualizerActive(c.active);
        // A weak pointer watches the band without keeping it alive. The lock() in the removal
        // below yields a temporary that ends with its statement, so expired() then depends on the
        // controller alone.
        std::weak_ptr<CVLEqualizerFilter> first = controller->equalizerFilters().first();
        if (c.rebind)
            controller->setEqualizerData(f.equalizer({{7, 100, 1}}));
        else
            controller->equalizerFilterRemove(first.lock());
        // Re-binding takes out both bands of the first equalizer, so two wait for release. The
        // band of the new equalizer is not among them.
        const int removed = c.rebind ? 2 : 1;
        if (!c.active) {
            EXPECT_EQ(controller->equalizerFiltersDeletedCount(), 0);
            EXPECT_TRUE(first.expired());
            continue;
        }
        EXPECT_EQ(controller->equalizerFiltersDeletedCount(), removed);
        EXPECT_TRUE(controller->filterEntry(0).pendingRemoval.load());
        Stereo audio(64);
        equalizerProcessFilterEntries(controller.get(), &audio.list, 64);
        // Passing and releasing are separate steps: the walk stands for the audio thread, and the
        // freeing is done by this call. It has to come after each pass for the count to be able to
        // change.
        controller->releaseDeletedFilters();
        EXPECT_EQ(controller->equalizerFiltersDeletedCount(), removed) << "one pass may have begun before the mark";
        EXPECT_FALSE(first.expired());
        // A second finished pass must have begun after the mark, so no walk can still hold the
        // removed band and the next release may free it.
        equalizerProcessFilterEntries(controller.get(), &audio.list, 64);
        controller->releaseDeletedFilters();
        EXPECT_EQ(controller->equalizerFiltersDeletedCount(), 0);
        EXPECT_TRUE(first.expired());
        controller->setEqualizerActive(false);
    }
}

// One thread renders through the table as the render callbacks do while the
// main thread re-binds songs, adds and removes bands and changes their types
// and gains. The sanitizer runs hold that no band or filter is used after it
// is freed and that no table entry is read torn.
TEST(EqualizerInProcess, SoakRenderingWhileTheListChanges)
{
    Fixture f;
    const auto controller = f.controller();
    // The songs hold three, two and four bands, so re-binding both shrinks and grows the list. The
    // same three objects are bound again and again during the soak.
    const std::shared_ptr<CVLEqualizerData> songs[] = {
        f.equalizer({{0, 100, 6}, {7, 300, -6}, {8, 6000, 3}}),
        f.equalizer({{1, 8000, 0}, {2, 60, 0}}),
        f.equalizer({{9, 500, 4}, {10, 4000, -4}, {6, 1000, 0}, {3, 2000, 0}}),
    };
    controller->setEqualizerData(songs[0]);
    controller->setEqualizerActive(true);

    // These are shared by both threads, hence atomic. The thread's lambda captures them by
    // reference, so it must be joined before they go out of scope.
    std::atomic<bool> stop{false}, finite{true};
    std::atomic<uint64_t> passes{0};
    std::thread render([&] {
        Stereo audio(512, 3);
        while (!stop.load()) {
            // The buffer is refilled for each pass because the walk works in place: without it,
            // gains would pile up from pass to pass and the samples could overflow with no fault
            // in the walk. The phase runs on, so pass 2 starts at sample 1024 and the sine has no
            // jump between passes.
            for (uint32_t i = 0; i < 512; ++i)
                audio.left[i] = audio.right[i] = float(std::sin(double(passes.load() * 512 + i) * 0.05)) * 0.5f;
            equalizerProcessFilterEntries(controller.get(), &audio.list, 512);
            // The flag can only go from true to false, so one bad sample in any pass is still seen
            // when the main thread checks it after the join.
            for (uint32_t i = 0; i < 512; ++i)
                if (!std::isfinite(audio.left[i]) || !std::isfinite(audio.right[i]))
                    finite = false;
            // Counted after the walk has returned, so the main thread sees finished passes only.
            passes.fetch_add(1);
        }
    });

    // The fixed seed repeats the same random draws on each run. How they interleave with the
    // render thread still varies.
    std::mt19937 rng(11);
    auto pick = [&rng](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    for (int round = 0; round < 300; ++round) {
        switch (pick(5)) {
        case 0:
            controller->setEqualizerData(songs[pick(3)]);
            break;
        case 1:
            // Adds only below nine bands, so the list does not grow past nine. The draws give
            // types 0 to 10, frequencies from 40 to 12039 and gains from -12 to 11. Type 5, which
            // the comparison with the real unit leaves out for want of an in-process filter, can
            // come up too.
            if (controller->equalizerFilters().size() < 9)
                controller->equalizerFilterAdd(pick(11), 40.0 + pick(12000), pick(24) - 12.0);
            break;
        case 2:
            if (const auto bands = controller->equalizerFilters(); !bands.isEmpty())
                controller->equalizerFilterRemove(bands.at(pick(int(bands.size()))));
            break;
        case 3:
            // This change takes another way in than the gain change below: the type is written to
            // the band stored with the song and then announced, so it has to reach the controller
            // through the notification.
            if (const auto data = controller->equalizerData(); data && !data->equalizerFilters().isEmpty()) {
                const auto stored = data->equalizerFilters().first();
                stored->setTypeAsEnum(quint64(pick(11)));
                stored->notifyOfChanges(CVLEqualizerFilterChangeType, nullptr);
            }
            break;
        default:
            if (const auto bands = controller->equalizerFilters(); !bands.isEmpty())
                bands.at(pick(int(bands.size())))->setGain(pick(40) - 20.0);
            break;
        }
        settle(2);
        // Twelve of the 300 rounds, starting with round 0, pause to give the render thread a
        // chance to run between list changes.
        if (round % 25 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Let the walk run a little longer, then stop it as the player does.
    const uint64_t seen = passes.load();
    // Waits for at least five more finished passes. A removed band needs two before it can be
    // released, so those removed in the last rounds get their passes as well.
    settleUntil([&] { return passes.load() > seen + 4; });
    stop = true;
    // The thread must have ended before the controller is made inactive: from then on removed
    // bands are freed at once, and a walk still running could reach one.
    render.join();
    controller->setEqualizerActive(false);
    EXPECT_TRUE(finite.load());
    EXPECT_EQ(controller->equalizerFiltersDeletedCount(), 0);
    controller->setEqualizerData(nullptr);
    settle();
}

// Each case makes three updates on a fresh controller and unit: the first sends everything, the
// second only what changed in between, the third nothing. An id is a base plus the band's index; a
// band's five go out as 2000, 3000, 5000, 4000 and 1000, where 4000 is the gain and 1000 the
// bypass.
TEST(EqualizerUnitPath, EventsCountedAndWrittenForChangesAndSpareBands)
{
    const struct {
        const char *what;
        int bands;
        uint32_t unitBands;
        int removeAt;          // a band removed after the first update (-1: none)
        bool changeGain;       // the first band's gain changed after the first update
        // An empty list here means the first update is not checked. An empty second list is
        // checked and means that nothing may be sent.
        QList<uint32_t> first; // parameters of the first update
        QList<uint32_t> second;
        uint64_t filtersAfter;
    } cases[] = {
        {"three bands on a nine-band unit: their five values, then bands 3 to 8 bypassed",
         3,
         9,
         -1,
         false,
         {2000, 3000, 5000, 4000, 1000, 2001, 3001, 5001, 4001, 1001, 2002,
          3002, 5002, 4002, 1002, 1003, 1004, 1005, 1006, 1007, 1008},
         {},
         3},
        {"the middle band removed: the last moves to index 1, band 2 is bypassed",
         3,
         9,
         1,
         false,
         {},
         {2001, 3001, 5001, 4001, 1001, 1002},
         2},
        {"one changed gain sends one event", 2, 9, -1, true, {}, {4000}, 2},
        {"no bands: every band of the unit bypassed once",
         0,
         9,
         -1,
         false,
         {1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008},
         {},
         0},
        {"two bands on a four-band unit: bands 2 and 3 bypassed",
         2,
         4,
         -1,
         false,
         {2000, 3000, 5000, 4000, 1000, 2001, 3001, 5001, 4001, 1001, 1002, 1003},
         {},
         2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        const auto controller = f.controller();
        const auto data = f.equalizer({});
        controller->setEqualizerData(data);
        // Bands get different frequencies and gains, 100 with 1, then 200 with 2 and so on, so a
        // band that moves to another index brings new values with it.
        for (int i = 0; i < c.bands; ++i)
            controller->equalizerFilterAdd(0, 100.0 * (i + 1), 1.0 + i);
        RecordingUnit unit(c.unitBands);
        EXPECT_EQ(controller->audioUnitFiltersApplyChanges(&unit, 0, 0), 0);
        if (!c.first.isEmpty()) {
            EXPECT_EQ(ids(unit), c.first);
        }
        EXPECT_EQ(controller->auNumberOfBands(), c.unitBands);
        unit.written.clear();
        // With bands 0, 1 and 2, removing band 1 moves the last one to index 1. That costs five
        // events there plus one to bypass index 2, six in all. Band 0 has not changed, and bands 3
        // to 8 were already bypassed by the first update, so they send nothing.
        if (c.removeAt >= 0)
            controller->equalizerFilterRemove(controller->equalizerFilters().at(c.removeAt));
        if (c.changeGain)
            controller->equalizerFilters().first()->setGain(-5);
        EXPECT_EQ(controller->audioUnitFiltersApplyChanges(&unit, 0, 0), 0);
        EXPECT_EQ(ids(unit), c.second);
        EXPECT_EQ(controller->auNumberOfFilters(), c.filtersAfter);
        unit.written.clear();
        EXPECT_EQ(controller->audioUnitFiltersApplyChanges(&unit, 0, 0), 0);
        EXPECT_TRUE(unit.written.empty()) << "nothing changed, nothing sent";
        settle();
    }
}

TEST(EqualizerUnitPath, BypassResetAndErrors)
{
    Fixture f;
    const auto controller = f.controller();
    const auto data = f.equalizer({{0, 100, 1}, {7, 1000, 2}, {8, 5000, 3}});
    controller->setEqualizerData(data);
    RecordingUnit unit;
    // Gets the initial values and the bypassing of the six spare bands out of the way, so the
    // counts below show only what each later step causes.
    EXPECT_EQ(controller->audioUnitFiltersApplyChanges(&unit, 0, 0), 0);

    // The equalizer-wide bypass reaches the unit as one bypass event per band.
    for (const bool bypassed : {true, false}) {
        SCOPED_TRACE(bypassed);
        unit.written.clear();
        controller->setEqualizerBypassed(bypassed);
        settle();
        EXPECT_EQ(controller->audioUnitFiltersApplyChanges(&unit, 0, 0), 0);
        // Three events, not nine: the spare bands of the nine-band unit are bypassed already and
        // stay so whichever way the switch goes.
        ASSERT_EQ(unit.written.size(), 3u);
        for (uint32_t b = 0; b < 3; ++b) {
            EXPECT_EQ(unit.written[b].first, 1000 + b);
            EXPECT_EQ(unit.written[b].second, bypassed ? 1.0f : 0.0f);
        }
    }

    // After a reset every parameter of every band goes again; the unit's size is not read again.
    controller->audioUnitResetAllFilters();
    unit.written.clear();
    EXPECT_EQ(controller->audioUnitFiltersApplyChanges(&unit, 0, 0), 0);
    // Three bands with five values each. The six spare bands are not bypassed again, which would
    // have made it 21.
    EXPECT_EQ(unit.written.size(), 15u);

    // A unit whose size cannot be read: the status comes back, the count stays unknown.
    const auto fresh = f.controller();
    fresh->setEqualizerData(f.equalizer({{0, 100, 1}}));
    pf::EqualizerUnit *none = nullptr;
    EXPECT_NE(fresh->audioUnitFiltersApplyChanges(none, 0, 0), 0);
    EXPECT_EQ(fresh->auNumberOfBands(), 0u);
    // The number of bands is noted even though the update failed, whereas the unit's size stays at
    // 0 because it could not be read.
    EXPECT_EQ(fresh->auNumberOfFilters(), 1u);
}

// The difference between the unit's output and the in-process output, both
// fed the same noise, after one immediate update of the unit.
double unitAgainstInProcess(Fixture &f, std::initializer_list<Band> bands)
{
    const auto controller = f.controller();
    controller->setEqualizerData(f.equalizer(bands));
    settle();
    pf::EqualizerUnit unit;
    const uint32_t count = 9;
    EXPECT_EQ(unit.setProperty(pf::UnitProperty::NumberOfBands, pf::Scope::Global, 0, &count, sizeof count), 0);
    // Starts with the whole unit bypassed, so a band takes part only if the update switches it on.
    // Bands the test does not use then cannot colour the result.
    for (uint32_t b = 0; b < count; ++b)
        EXPECT_EQ(unit.setParameter(pf::EqualizerParameter::BypassBand + b, pf::Scope::Global, 0, 1.0f), 0);
    struct Source {
        Stereo *audio;
        uint32_t at = 0;
        // The unit pulls its input through this function, which has to be static because the
        // callback is a plain function pointer with the source passed as its reference. Each call
        // hands out the next stretch of noise, so together the calls must not ask for more than
        // the 4096 frames there are.
        static pf::AudioStatus render(void *ref, pf::AudioRenderFlags *, const pf::AudioTimeStamp *, uint32_t,
                                      uint32_t frames, pf::AudioBufferList *data)
        {
            auto *s = static_cast<Source *>(ref);
            std::copy_n(s->audio->left.data() + s->at, frames, data->channel(0));
            std::copy_n(s->audio->right.data() + s->at, frames, data->channel(1));
            s->at += frames;
            return 0;
        }
    };
    // Eight blocks instead of one, so the filters' state has to carry across block borders on both
    // paths for the outputs to agree.
    const uint32_t frames = 4096, step = 512;
    Stereo viaUnit(frames, 9), inProcess(frames, 9);
    Source source{&viaUnit};
    const pf::RenderCallbackInfo callback{&Source::render, &source};
    // The unit gets a pointer to the source, so the source has to stay in scope until the last
    // render. The callback is set before the unit is initialized.
    EXPECT_EQ(unit.setProperty(pf::UnitProperty::SetRenderCallback, pf::Scope::Input, 0, &callback, sizeof callback),
              0);
    EXPECT_EQ(unit.initialize(), 0);
    EXPECT_EQ(controller->audioUnitFiltersApplyChanges(&unit, 0, 0), 0);
    double worst = 0;
    for (uint32_t at = 0; at < frames; at += step) {
        pf::AudioBufferList list;
        // The list goes in with no buffers and is read after the render, so the unit has to fill
        // in where its output lies.
        list.count = 0;
        if (unit.render(nullptr, nullptr, 0, step, &list) != 0)
            return 1e9;
        // The block's own noise is overwritten with the next stretch of input. A separate block is
        // needed as the walk processes in place.
        Stereo block(step);
        std::copy_n(inProcess.left.data() + at, step, block.left.data());
        std::copy_n(inProcess.right.data() + at, step, block.right.data());
        equalizerProcessFilterEntries(controller.get(), &block.list, step);
        for (uint32_t i = 0; i < step; ++i)
            worst = std::max(worst, double(std::abs(list.channel(0)[i] - block.left[i])));
    }
    return worst;
}

TEST(EqualizerUnitPath, ARealUnitUpdatedThisWayRendersLikeTheInProcessPath)
{
    Fixture f;
    // Band Pass is left out: it has no in-process filter.
    for (const int type : {0, 1, 2, 3, 4, 6, 7, 8, 9, 10}) {
        SCOPED_TRACE(type);
        EXPECT_LT(unitAgainstInProcess(f, {{type, 700, 6}}), 1e-4);
    }
    // Five bands at once check that each lands at an index of its own with its own values, while
    // the unit's other four stay bypassed.
    EXPECT_LT(unitAgainstInProcess(f, {{0, 250, 6}, {7, 120, -4}, {8, 6000, 5}, {6, 3000, 0}, {10, 9000, 3}}), 1e-4);
}

// A test hook limits the room for events, so an update can be made to fail at a chosen point. Each
// case then checks what the controller still believes was sent, by counting the events of a second
// update that has all the room it needs.
TEST(EqualizerUnitPath, FailedUpdatesLeaveTheStateAsStated)
{
    const struct {
        const char *what;
        // The first band uses five places. Room for 5 therefore stops the second band before its
        // first value, and room for 7 stops it after two. The two cases return different statuses,
        // but in both the next update sends the second band's five values.
        uint64_t room; // of the 11 events counted: two bands' five values and band 2 bypassed
        pf::AudioStatus status;
        uint64_t filtersAfter;
        size_t nextUpdate; // events the next, unhindered update sends
    } cases[] = {
        {"no memory for the events: nothing sent, the bands keep their changes", 0, -12, 3, 11},
        {"the second band finds no room left", 5, -22, 2, 5},
        // A band that ran out keeps its old index as sent, so it sends all five again.
        {"the second band runs out of room after two values", 7, -28, 2, 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        const auto controller = f.controller();
        controller->setEqualizerData(f.equalizer({{0, 100, 1}, {7, 1000, 2}, {8, 5000, 3}}));
        RecordingUnit unit;
        ASSERT_EQ(controller->audioUnitFiltersApplyChanges(&unit, 0, 0), 0);
        // After one good update of three bands, the removal and the reset leave two bands to send
        // in full and index 2 to bypass: 2 × 5 + 1 = 11. The count of 3 expected in the first case
        // is the one from the good update, so that failure did not touch it.
        controller->equalizerFilterRemove(controller->equalizerFilters().at(2));
        controller->audioUnitResetAllFilters();
        unit.written.clear();
        EqualizerController::setParameterEventRoomForTesting([&](uint64_t counted) {
            EXPECT_EQ(counted, 11u);
            return c.room;
        });
        EXPECT_EQ(controller->audioUnitFiltersApplyChanges(&unit, 0, 0), c.status);
        // The hook is set on the class, not on this controller, so it would limit the next update
        // and later cases too if it were not taken out here.
        EqualizerController::setParameterEventRoomForTesting(nullptr);
        EXPECT_TRUE(unit.written.empty()) << "a failed update schedules nothing";
        EXPECT_EQ(controller->auNumberOfFilters(), c.filtersAfter);
        EXPECT_EQ(controller->audioUnitFiltersApplyChanges(&unit, 0, 0), 0);
        EXPECT_EQ(unit.written.size(), c.nextUpdate);
        settle();
    }
}

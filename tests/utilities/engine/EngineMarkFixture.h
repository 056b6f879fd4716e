#pragma once
// Stored marks in a store of their own, for the engine's records and timeline.
#include "CVLAudioMark.h"
#include "CVLPlaybackParams.h"

#include "../store/StoreRecordFixture.h"

#include <utility>
#include <vector>

namespace enginetest {

struct StoredMarks {
    recordtest::Store store;

    CVLAudioMarkRef storedMark(int type, double time, double loopTime = 0.0)
    {
        auto m = CVLAudioMark::createInContext(store.context);
        m->setType(type);
        m->setTimeAsInterval(time);
        m->setLoopTimeAsInterval(loopTime);
        return m;
    }
    // A mark with changes: flags, incremental bits and the values by parameter type.
    CVLAudioMarkRef changingMark(int type, double time, double period, uint64_t flags, uint64_t incremental,
                                 const std::vector<std::pair<int, float>> &values)
    {
        auto m = storedMark(type, time);
        m->setChangePeriodAsInterval(period);
        m->setChangeFlagsAsBits(flags);
        m->setChangeIncrementalAsBits(incremental);
        for (const auto &[paramType, value] : values)
            EXPECT_TRUE(m->changePlaybackParams()->setValueNoRoundingForParamType(value, paramType).ok());
        return m;
    }
};

} // namespace enginetest

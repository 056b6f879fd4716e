#pragma once
// The player's processing graph. For now: naming a port of a unit, and making
// a list of ports hold a property value, setting it only where it differs.
#include "AudioTypes.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace pf {
class AudioUnit;
}

// One port (scope and element) of one unit, named for log lines.
class CVLAudioUnitPortDescription {
public:
    static CVLAudioUnitPortDescription portDescriptionForAudioUnit(pf::AudioUnit *unit, const QString &name,
                                                                   pf::AudioScope scope, uint32_t element);
    pf::AudioScope scope = 0;
    uint32_t element = 0;
    pf::AudioUnit *audioUnit = nullptr;
    QString name;
};

class CVLPlaybackAudioGraph {
public:
    // Makes every port hold `value` (`size` bytes): each port's value is read
    // first and set only when it differs. Answers 0, the first failing read's
    // or set's status, or -10851 when a port's value has another size. The
    // ports before a failure keep what they were given.
    [[nodiscard]] static pf::AudioStatus checkProperty(pf::AudioPropertyId property,
                                                       const std::vector<CVLAudioUnitPortDescription> &ports,
                                                       const void *value, uint32_t size);
    [[nodiscard]] static pf::AudioStatus checkStreamFormat(const pf::StreamDescription &format,
                                                           const std::vector<CVLAudioUnitPortDescription> &ports);
};

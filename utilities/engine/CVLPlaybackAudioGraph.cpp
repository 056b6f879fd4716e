#include "CVLPlaybackAudioGraph.h"

#include "AudioProcessor.h"
#include "AudioUnit.h"

#include <array>
#include <cstring>

namespace {

// Larger than any property value the graph checks.
constexpr uint32_t kPropertyBufferBytes = 256;

} // namespace

CVLAudioUnitPortDescription CVLAudioUnitPortDescription::portDescriptionForAudioUnit(pf::AudioUnit *unit,
                                                                                     const QString &name,
                                                                                     pf::AudioScope scope,
                                                                                     uint32_t element)
{
    CVLAudioUnitPortDescription port;
    port.audioUnit = unit;
    port.name = name;
    port.scope = scope;
    port.element = element;
    return port;
}

pf::AudioStatus CVLPlaybackAudioGraph::checkProperty(pf::AudioPropertyId property,
                                                     const std::vector<CVLAudioUnitPortDescription> &ports,
                                                     const void *value, uint32_t size)
{
    for (const CVLAudioUnitPortDescription &port : ports) {
        const QString what = QStringLiteral("%1 checkProperty %2").arg(port.name).arg(property);
        if (!port.audioUnit || !value || size == 0 || size > kPropertyBufferBytes) {
            (void)checkAudioStatus(pf::AudioError::InvalidPropertyValue, what);
            return pf::AudioError::InvalidPropertyValue;
        }
        std::array<uint8_t, kPropertyBufferBytes> held{};
        uint32_t heldSize = uint32_t(held.size());
        pf::AudioStatus status = port.audioUnit->getProperty(property, port.scope, port.element, held.data(), &heldSize);
        if (status == pf::AudioError::None && heldSize != size)
            status = pf::AudioError::InvalidPropertyValue;
        if (status == pf::AudioError::None && std::memcmp(held.data(), value, size) != 0)
            status = port.audioUnit->setProperty(property, port.scope, port.element, value, size);
        if (!checkAudioStatus(status, what))
            return status;
    }
    return pf::AudioError::None;
}

pf::AudioStatus CVLPlaybackAudioGraph::checkStreamFormat(const pf::StreamDescription &format,
                                                         const std::vector<CVLAudioUnitPortDescription> &ports)
{
    return checkProperty(pf::UnitProperty::StreamFormat, ports, &format, uint32_t(sizeof(format)));
}

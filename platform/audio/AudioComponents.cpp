// Which components exist, and making units of them.
#include "AudioUnit.h"
#include "ConverterUnit.h"
#include "DeviceUnit.h"
#include "DistortionUnit.h"
#include "EqualizerUnit.h"
#include "StandardUnits.h"

namespace pf {

namespace {
// A new kind needs both a test in kindOf() and a case in create(). Without the case,
// componentExists() would say yes while create() answers ComponentNotFound.
enum class Kind { None, GenericOutput, DeviceOutput, Mixer, Converter, Equalizer, Distortion };

Kind kindOf(const ComponentDescription &d)
{
    // Manufacturer 0 works as a wildcard; a different foreign code rules the component out
    // whatever its type.
    if (d.manufacturer != kSystemManufacturer && d.manufacturer != 0)
        return Kind::None;
    // Type and subtype must both match. An Output with the mixer's subtype passes each test below
    // and ends as None.
    if (d.type == ComponentType::Output && d.subType == ComponentSubType::GenericOutput)
        return Kind::GenericOutput;
    if (d.type == ComponentType::Output && d.subType == ComponentSubType::DeviceOutput)
        return Kind::DeviceOutput;
    if (d.type == ComponentType::Mixer && d.subType == ComponentSubType::MultiChannelMixer)
        return Kind::Mixer;
    if (d.type == ComponentType::FormatConverter && d.subType == ComponentSubType::Converter)
        return Kind::Converter;
    if (d.type == ComponentType::Effect && d.subType == ComponentSubType::NBandEqualizer)
        return Kind::Equalizer;
    if (d.type == ComponentType::Effect && d.subType == ComponentSubType::Distortion)
        return Kind::Distortion;
    return Kind::None;
}
} // namespace

bool AudioUnit::componentExists(const ComponentDescription &description)
{
    return kindOf(description) != Kind::None;
}

// The caller owns the unit. The status pointer may be null, and then a null unit is the one sign
// of failure.
std::unique_ptr<AudioUnit> AudioUnit::create(const ComponentDescription &description, AudioStatus *status)
{
    std::unique_ptr<AudioUnit> unit;
    switch (kindOf(description)) {
    case Kind::GenericOutput:
        unit = std::make_unique<GenericOutputUnit>();
        break;
    case Kind::DeviceOutput:
        unit = std::make_unique<DeviceUnit>();
        break;
    case Kind::Mixer:
        unit = std::make_unique<MixerUnit>();
        break;
    case Kind::Converter:
        unit = std::make_unique<ConverterUnit>();
        break;
    case Kind::Equalizer:
        unit = std::make_unique<EqualizerUnit>();
        break;
    case Kind::Distortion:
        unit = std::make_unique<DistortionUnit>();
        break;
    // Leaves the unit null, which the status below turns into ComponentNotFound.
    case Kind::None:
        break;
    }
    if (status)
        *status = unit ? AudioError::None : AudioError::ComponentNotFound;
    return unit;
}

} // namespace pf

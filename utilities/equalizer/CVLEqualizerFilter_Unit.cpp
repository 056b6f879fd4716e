// The band's side of the N-band unit: its values as unit parameters and the
// parameter events of the ones that changed since they were last sent.
#include "CVLEqualizerFilter.h"

#include "Log.h"

namespace {

constexpr int kErrorNoRoom = -22; // no array, or no slot in it
constexpr int kErrorRanOutOfRoom = -28;

// The unit's parameter ids, by band: type, frequency, bandwidth, gain, bypass (the order they are sent in).
constexpr pf::AudioParameterId kParameterBase[5] = {2000, 3000, 5000, 4000, 1000};

} // namespace

// A type outside 0 to 10 is sent as parametric so that the unit gets a type from the known range;
// auBypass switches such a band off.
float CVLEqualizerFilter::auType() const
{
    return m_type >= 0 && m_type <= 10 ? float(m_type) : float(CVLEqualizerFilterTypeParametric);
}

// Octaves and resonance share one unit parameter. Bandwidth is tested first, and setAuBandwidth
// must keep the same order so that a value is written back to the property it came from.
float CVLEqualizerFilter::auBandwidth() const
{
    if (bandwidthSupported())
        return float(m_octaves);
    if (resonanceSupported())
        return float(m_resonance);
    return 0.0f;
}

// The band is off if it is bypassed itself, if the data source bypasses the whole equalizer, or if
// its type is out of range. Without a data source only the other two count.
float CVLEqualizerFilter::auBypass() const
{
    const bool off = bypass() || (m_dataSource && m_dataSource->equalizerBypassed()) || m_type < 0 || m_type > 10;
    return off ? 1.0f : 0.0f;
}

void CVLEqualizerFilter::setAuBandwidth(float value)
{
    if (bandwidthSupported())
        setOctaves(value);
    else if (resonanceSupported())
        setResonance(value);
}

// Tells how many events parameterEvents would write now, and so how large its array has to be.
uint64_t CVLEqualizerFilter::auNumberOfParametersChanged() const
{
    const uint32_t index = uint32_t(m_index);
    // The parameter ids include the index, so after a move none of the new ids has been sent and
    // all five count.
    if (m_auPreviousIndex != index)
        return 5;
    const float current[5] = {auType(), auFrequency(), auBandwidth(), auGain(), auBypass()};
    uint64_t changed = 0;
    for (int p = 0; p < 5; ++p)
        changed += current[p] != m_auPrevious[p];
    return changed;
}

int CVLEqualizerFilter::auImmediateParameterEvents(pf::AudioUnitParameterEvent *events, uint32_t size,
                                                   uint32_t bufferOffset)
{
    return parameterEvents(pf::ParameterEventType::Immediate, events, size, bufferOffset, 0);
}

int CVLEqualizerFilter::auRampedParameterEvents(pf::AudioUnitParameterEvent *events, uint32_t size,
                                                uint32_t startBufferOffset, uint32_t durationInFrames)
{
    return parameterEvents(pf::ParameterEventType::Ramped, events, size, startBufferOffset, durationInFrames);
}

// Writes one event for each changed value and returns their number, 0 if nothing changed, or a
// negative error.
int CVLEqualizerFilter::parameterEvents(uint32_t eventType, pf::AudioUnitParameterEvent *events, uint32_t size,
                                        uint32_t offset, uint32_t duration)
{
    const uint32_t index = uint32_t(m_index);
    if (!events || size == 0)
        return kErrorNoRoom;
    const bool indexChanged = m_auPreviousIndex != index;
    // Each value is read once.
    const float current[5] = {auType(), auFrequency(), auBandwidth(), auGain(), auBypass()};
    int written = 0;
    for (int p = 0; p < 5; ++p) {
        if (!indexChanged && current[p] == m_auPrevious[p])
            continue;
        // Checked only once a value needs a slot, so an array with exactly as many slots as
        // changes is enough.
        if (size == 0) {
            PF_LOG(QStringLiteral("%1 not enough space in events.").arg(QLatin1String(__PRETTY_FUNCTION__)));
            return kErrorRanOutOfRoom;
        }
        pf::AudioUnitParameterEvent &e = events[written];
        e = {};
        e.scope = pf::Scope::Global;
        e.element = 0;
        // The band's index is added to the base: the frequency of index 2 has the id 3002.
        e.parameter = kParameterBase[p] + index;
        e.eventType = eventType;
        if (eventType == pf::ParameterEventType::Immediate) {
            e.values.immediate.bufferOffset = offset;
            e.values.immediate.value = current[p];
        } else if (eventType == pf::ParameterEventType::Ramped) {
            e.values.ramp.startBufferOffset = offset;
            e.values.ramp.durationInFrames = duration;
            // A ramp starts from the value last sent, so this must be read before m_auPrevious is
            // overwritten below.
            e.values.ramp.startValue = m_auPrevious[p];
            e.values.ramp.endValue = current[p];
        }
        m_auPrevious[p] = current[p];
        ++written;
        --size;
    }
    // Reached only when the loop completes; a run cut short after an index change still counts as
    // moved, and the next call begins again with all five values.
    m_auPreviousIndex = index;
    return written;
}

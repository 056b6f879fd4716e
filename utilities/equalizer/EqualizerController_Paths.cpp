// The two ways an equalizer reaches the sound: the table walk of the render
// callbacks (in process) and the parameter events of the N-band unit.
#include "EqualizerController.h"

#include "AudioStatusCheck.h"
#include "AudioUnit.h"
#include "Format.h"
#include "Log.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace {

// Guards the replaceable function below, which is set by one call and read during
// audioUnitFiltersApplyChanges.
std::mutex &roomLock()
{
    static std::mutex lock;
    return lock;
}

EqualizerController::EventRoom &eventRoom()
{
    static EqualizerController::EventRoom room;
    return room;
}

} // namespace

void EqualizerController::setParameterEventRoomForTesting(EventRoom room)
{
    std::lock_guard lock(roomLock());
    eventRoom() = std::move(room);
}

// Runs without the band list lock and works through the table's atomics. The first pass settles
// removals and resets, the second processes the sound. A slot is read again in the second pass
// because the first may have emptied it.
void equalizerProcessFilterEntries(EqualizerController *controller, pf::AudioBufferList *list, uint32_t frames)
{
    if (!controller)
        return;
    filter_entry *table = controller->m_filterTable;
    for (int i = 0; i < EqualizerController::kMaximumNumberOfFilters; ++i) {
        filter_entry &entry = table[i];
        CVLEqualizerFilter *band = entry.filter.load();
        if (!band)
            continue;
        if (entry.pendingRemoval.load()) {
            // Only the mark's band is dropped; a band stored meanwhile stays.
            (void)entry.filter.compare_exchange_strong(band, nullptr);
        } else if (entry.needsReset.load()) {
            // The band is reset before its flag is cleared and before the second pass feeds it any
            // frames. An empty slot is skipped earlier, so its flag stays set.
            eqFilterReset(band);
            entry.needsReset.store(false);
        }
    }
    // Bypass or a missing buffer list skips just the sound. Removals, resets and the epoch below
    // still advance, so a removed band does not have to wait for the bypass to end.
    if (!controller->m_equalizerBypassed.load() && list) {
        for (int i = 0; i < EqualizerController::kMaximumNumberOfFilters; ++i) {
            CVLEqualizerFilter *band = table[i].filter.load();
            if (band)
                eqFilterProcess(band, list, frames);
        }
    }
    // The pass is over: bands removed before it began are no longer in use.
    controller->m_filterTableEpoch.fetch_add(1);
}

pf::AudioStatus EqualizerController::audioUnitFiltersApplyChanges(pf::AudioUnit *unit, int32_t offset,
                                                                  uint32_t duration)
{
    // Held for the whole call, so the band list, the two counts and the events collected from the
    // bands belong to the same state.
    std::lock_guard lock(m_equalizerFiltersLock);
    const uint64_t n = uint64_t(m_equalizerFilters.size());
    pf::AudioStatus readStatus = pf::AudioError::None;
    uint64_t count = 0;
    // The unit's size is asked for while the cached count is 0. A failed read leaves it at 0, so
    // the next call asks again.
    if (m_auNumberOfBands == 0) {
        uint32_t bands = 0;
        uint32_t size = sizeof(bands);
        readStatus = unit ? unit->getProperty(pf::UnitProperty::NumberOfBands, pf::Scope::Global, 0, &bands, &size)
                          : pf::AudioError::InvalidParameter;
        if (pf::checkAudioStatus(readStatus, QStringLiteral("Getting nBandEQ number of bands."), __func__))
            m_auNumberOfBands = bands;
        // On the first successful read the unit's surplus bands need a bypass event each: with 10
        // bands on the unit and 3 in the list, 7 events.
        if (m_auNumberOfBands > n)
            count = m_auNumberOfBands - n;
    }
    // Room for bands dropped since the last call: going from 5 bands to 3 adds 2 events, which the
    // loop further down fills with bypasses for bands 3 and 4.
    if (m_auNumberOfFilters > n)
        count += m_auNumberOfFilters - n;
    for (const auto &band : m_equalizerFilters)
        count += band->auNumberOfParametersChanged();
    // Nothing to send is not necessarily success: a failed size read is still reported here.
    if (count == 0)
        return readStatus;

    uint64_t room = count;
    {
        std::lock_guard lock(roomLock());
        if (eventRoom())
            room = eventRoom()(count);
    }
    // The buffer is obtained before any band is asked for its events, so a failed allocation
    // leaves the bands untouched.
    std::vector<pf::AudioUnitParameterEvent> events;
    try {
        if (room == 0)
            throw std::bad_alloc();
        events.resize(room);
    } catch (const std::bad_alloc &) {
        // Nothing is sent: the bands keep their changes and the count its old value.
        return -ENOMEM;
    }
    pf::AudioStatus status = pf::AudioError::None;
    uint64_t written = 0;
    const uint32_t start = uint32_t(std::max<int32_t>(offset, 0));
    for (const auto &band : m_equalizerFilters) {
        // A band is told how many events still fit, and gets a null pointer once the buffer is
        // full.
        const uint32_t left = uint32_t(room - written);
        pf::AudioUnitParameterEvent *at = left ? events.data() + written : nullptr;
        const int result = duration == 0 ? band->auImmediateParameterEvents(at, left, start)
                                         : band->auRampedParameterEvents(at, left, start, duration);
        // A band reports failure as a negated errno value, hence the sign change before strerror.
        // No further band is asked, and the events collected so far are not scheduled.
        if (result < 0) {
            status = result;
            pf::log(__func__, pf::format("CVLEqualizerControl parameter events error: %s",
                                         QString::fromLocal8Bit(std::strerror(-result))));
            break;
        }
        written += uint64_t(result);
        if (written == count)
            break;
    }
    // Bands the list no longer uses are bypassed on the unit.
    for (uint64_t b = n; written < room && b < m_auNumberOfBands; ++b) {
        pf::AudioUnitParameterEvent &event = events[written++];
        event = {};
        event.scope = pf::Scope::Global;
        event.element = 0;
        event.parameter = pf::EqualizerParameter::BypassBand + pf::AudioParameterId(b);
        event.eventType = pf::ParameterEventType::Immediate;
        event.values.immediate.bufferOffset = 0;
        event.values.immediate.value = 1.0f;
    }
    m_auNumberOfFilters = n;
    if (status < 0)
        return status;
    status = unit ? unit->scheduleParameters(events.data(), uint32_t(written)) : pf::AudioError::InvalidParameter;
    // A scheduling error takes precedence; otherwise the result of the size read is passed on.
    return status != pf::AudioError::None ? status : readStatus;
}

// Leaves both counts alone, so the unit is not asked for its size again because of this call.
void EqualizerController::audioUnitResetAllFilters()
{
    std::lock_guard lock(m_equalizerFiltersLock);
    for (const auto &band : m_equalizerFilters)
        band->auResetPreviousParameterValues();
}

// 0 means that no size has been read from a unit yet, or that the unit reported none.
uint32_t EqualizerController::auNumberOfBands() const
{
    std::lock_guard lock(m_equalizerFiltersLock);
    return m_auNumberOfBands;
}

uint64_t EqualizerController::auNumberOfFilters() const
{
    std::lock_guard lock(m_equalizerFiltersLock);
    return m_auNumberOfFilters;
}

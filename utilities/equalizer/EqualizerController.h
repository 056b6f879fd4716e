#pragma once
// The song and input equalizer as the playback engine drives it: the stored
// equalizer it follows, the N-band unit it writes, and the in-process path
// used when the graph has no such unit.
//
// This controller has no bands yet: it follows its stored equalizer's
// bypass flag, writes nothing to a unit and leaves audio unchanged.
#include "AudioTypes.h"
#include "Object.h"

#include <QVariantList>
#include <memory>
#include <mutex>

class CVLEqualizerData;
namespace pf {
class AudioUnit;
}

class EqualizerController : public pf::Object {
public:
    EqualizerController() = default;

    // The stored equalizer; a different one rebuilds the bands.
    std::shared_ptr<CVLEqualizerData> equalizerData() const;
    void setEqualizerData(const std::shared_ptr<CVLEqualizerData> &data);
    bool equalizerBypassed() const;
    // The bands, in order.
    QVariantList equalizerFilters() const { return {}; }

    // The graph's N-band unit, or none for the in-process path.
    void setEqualizerAudioUnit(pf::AudioUnit *unit);
    pf::AudioUnit *equalizerAudioUnit() const;
    void setSampleRate(double sampleRate);
    double sampleRate() const;

    // Writes the changed band parameters to `unit` from `offset` over
    // `duration` frames (0 and 0: at once); 0 on success.
    pf::AudioStatus audioUnitFiltersApplyChanges(pf::AudioUnit *unit, uint32_t offset, uint32_t duration);
    // The next audioUnitFiltersApplyChanges writes every band again.
    void audioUnitResetAllFilters();
    // The in-process bands forget their filter state at their next run.
    void resetFilters();

private:
    mutable std::mutex m_bandLock;
    std::shared_ptr<CVLEqualizerData> m_equalizerData;
    pf::AudioUnit *m_audioUnit = nullptr;
    double m_sampleRate = 44100.0;
};

// Runs the active bands in place over two non-interleaved float channels, on
// the render thread: no lock, no allocation. Only when the graph has no N-band unit.
void equalizerProcessFilterEntries(EqualizerController *controller, pf::AudioBufferList *list, uint32_t frames);

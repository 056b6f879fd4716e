#pragma once
// The player's processing graph: the song path (media mixer, the song's
// audio-unit effects, the song equalizer, a converter) and, outside export,
// the live-input path, mixed and sent to the output unit (the device, or the
// generic output when rendering offline in the export mode).
#include "AudioGraph.h"
#include "AudioTypes.h"
#include "CVLAudioPlayerModes.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

class CVLFXBase;
class CVLTimeStretchAudioPlayer;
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
    static constexpr uint32_t kMaxFramesPerSlice = 4096;
    static constexpr uint32_t kEqualizerBands = 9;

    CVLPlaybackAudioGraph(const std::weak_ptr<CVLTimeStretchAudioPlayer> &tsap, const QString &name);
    ~CVLPlaybackAudioGraph();
    CVLPlaybackAudioGraph(const CVLPlaybackAudioGraph &) = delete;
    CVLPlaybackAudioGraph &operator=(const CVLPlaybackAudioGraph &) = delete;

    // Builds, opens and initializes the graph: the export mode has the export layout,
    // every other mode the playback layout. A failure leaves it closed.
    [[nodiscard]] bool openGraphForMode(CVLPlayerMode mode);
    // Bus switches, gains, formats and effect resets for the mode; false for a
    // graph that is not open.
    [[nodiscard]] bool alignGraphWithMode(CVLPlayerMode mode);
    void closeGraph();

    // Refuses the nodes whose log text it answers true for (a node the system
    // cannot make); for showing the fallbacks.
    void setNodeRefusal(std::function<bool(const QString &what)> refuse) { m_refuse = std::move(refuse); }
    // Makes the units of every later opening (AudioUnit::create when unset).
    void setUnitMaker(pf::AudioGraph::UnitMaker maker) { m_unitMaker = std::move(maker); }

    const QString &name() const { return m_name; }
    pf::AudioGraph *graph() const { return m_graph.get(); }
    pf::AudioUnit *ioUnit() const { return m_ioUnit; }
    pf::AudioUnit *mixerUnit() const { return m_mixerUnit; }
    pf::AudioUnit *mediaMixerUnit() const { return m_mediaMixerUnit; }
    pf::AudioUnit *mediaConverterUnit() const { return m_mediaConverterUnit; }
    pf::AudioUnit *inputMixerUnit() const { return m_inputMixerUnit; }
    pf::AudioUnit *mediaEqUnit() const { return m_mediaEqUnit; }
    pf::AudioUnit *inputEqUnit() const { return m_inputEqUnit; }
    pf::AudioUnit *lastInputEffectUnit() const { return m_lastInputEffectUnit; }
    pf::AudioUnit *lastMediaEffectUnit() const { return m_lastMediaEffectUnit; }
    bool useNBandEqAudioUnit() const { return m_useNBandEqAudioUnit; }
    // Takes effect at the next opening.
    void setUseNBandEqAudioUnit(bool use) { m_useNBandEqAudioUnit = use; }
    bool inputIsSetup() const { return m_inputIsSetup; }
    const std::vector<CVLAudioUnitPortDescription> &portsToCheckFormat() const { return m_portsToCheckFormat; }
    const std::vector<pf::AudioUnit *> &mediaEffectUnits() const { return m_mediaEffectUnits; }
    const std::vector<pf::AudioUnit *> &inputEffectUnits() const { return m_inputEffectUnits; }
    // Last gains given to the mixer; infinity asks the render side to give them again.
    float mixerMediaGain() const { return m_mixerMediaGain; }
    float mixerInputGain() const { return m_mixerInputGain; }
    float mixerOutputGain() const { return m_mixerOutputGain; }
    // The render side's record of what it gave the mixer.
    void setMixerMediaGain(float gain) { m_mixerMediaGain = gain; }
    void setMixerInputGain(float gain) { m_mixerInputGain = gain; }
    void setMixerOutputGain(float gain) { m_mixerOutputGain = gain; }

    // Makes every port hold `value` (`size` bytes): each port's value is read
    // first and set only when it differs. Answers 0, the first failing read's
    // or set's status, or -10851 when a port's value has another size. The
    // ports before a failure keep what they were given.
    [[nodiscard]] static pf::AudioStatus checkProperty(pf::AudioPropertyId property,
                                                       const std::vector<CVLAudioUnitPortDescription> &ports,
                                                       const void *value, uint32_t size);
    [[nodiscard]] static pf::AudioStatus checkStreamFormat(const pf::StreamDescription &format,
                                                           const std::vector<CVLAudioUnitPortDescription> &ports);

private:
    void cleanup();
    // Adds a node unless refused; logs `what` on failure.
    bool addNode(const pf::ComponentDescription &description, const QString &what, pf::AudioNode *node);
    bool unitOf(pf::AudioNode node, const QString &what, pf::AudioUnit **unit);

    // The steps of opening, in order; each logs what failed and leaves the
    // closing to the caller. The export mode has no live-input path.
    struct GraphBuild;
    bool addMixingNodes(GraphBuild &build);
    bool addEffectNodes(GraphBuild &build, const std::vector<std::shared_ptr<CVLFXBase>> &mediaEffects,
                        const std::vector<std::shared_ptr<CVLFXBase>> &inputEffects);
    // Equalizers the system cannot make run in process instead, for good.
    void addEqualizerNodes(GraphBuild &build);
    bool fetchMixingUnits(GraphBuild &build);
    // An effect whose unit cannot be fetched is left out of its chain.
    void fetchEffectUnits(GraphBuild &build);
    bool fetchEqualizerUnits(GraphBuild &build);
    bool setUpSliceSizeAndRenderCallbacks(const GraphBuild &build);
    bool setUpEqualizerBands(const GraphBuild &build);
    bool connectEffectChains(const GraphBuild &build);
    bool initializeUnits(const GraphBuild &build);

    std::weak_ptr<CVLTimeStretchAudioPlayer> m_tsap;
    QString m_name;
    std::function<bool(const QString &)> m_refuse;
    pf::AudioGraph::UnitMaker m_unitMaker;
    std::unique_ptr<pf::AudioGraph> m_graph;
    pf::AudioUnit *m_ioUnit = nullptr, *m_mixerUnit = nullptr, *m_mediaMixerUnit = nullptr,
                  *m_mediaConverterUnit = nullptr, *m_inputMixerUnit = nullptr, *m_mediaEqUnit = nullptr,
                  *m_inputEqUnit = nullptr, *m_lastInputEffectUnit = nullptr, *m_lastMediaEffectUnit = nullptr;
    float m_mixerMediaGain = std::numeric_limits<float>::infinity();
    float m_mixerInputGain = std::numeric_limits<float>::infinity();
    float m_mixerOutputGain = std::numeric_limits<float>::infinity();
    bool m_useNBandEqAudioUnit = true;
    bool m_inputIsSetup = false;
    std::vector<CVLAudioUnitPortDescription> m_portsToCheckFormat;
    std::vector<std::shared_ptr<CVLFXBase>> m_inputEffectCVLFX, m_mediaEffectCVLFX;
    std::vector<pf::AudioUnit *> m_inputEffectUnits, m_mediaEffectUnits;
};

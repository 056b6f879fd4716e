/*
 * Builds, sets up and tears down the graph of audio units that mixes the song with the live input.
 * Audio is pulled from the output: the IO unit renders the final mixer, whose bus 0 pulls the
 * media converter, the media effects and the media mixer, and whose bus 1 pulls the input effects
 * and the input mixer. openGraphForMode() runs the build steps over one GraphBuild and closes
 * everything if a required step fails; alignGraphWithMode() then sets gains, buses, formats and
 * device for a mode. An export graph has no input side.
 */
#include "CVLPlaybackAudioGraph.h"

#include "CVLAudioDevice.h"

#include "AudioProcessor.h"
#include "AudioUnit.h"
#include "CVLFXList.h"
#include "CVLTimeStretchAudioPlayer.h"
#include "DeviceUnit.h"

#include <array>
#include <cstring>

namespace {

// Larger than any property value the graph checks.
constexpr uint32_t kPropertyBufferBytes = 256;
// Parameter id of band 0's bypass; the band number is added to it, so band 1 has 1001.
constexpr pf::AudioParameterId kEqualizerBypassBand = 1000;

pf::ComponentDescription component(uint32_t type, uint32_t subType)
{
    pf::ComponentDescription d;
    d.type = type;
    d.subType = subType;
    d.manufacturer = pf::kSystemManufacturer;
    return d;
}

// The graph's own links: each renders the unit that feeds the bus it serves.
// The song ring is read by the render side; until it exists its bus carries
// silence, as does the input's bus of a graph that has no player.
pf::AudioStatus renderUnit(pf::AudioUnit *unit, pf::AudioRenderFlags *flags, const pf::AudioTimeStamp *timeStamp,
                           uint32_t frames, pf::AudioBufferList *data)
{
    // A null unit is answered with silence and success, so that the unit that pulls goes on
    // rendering instead of failing.
    if (!unit) {
        data->zero();
        return pf::AudioError::None;
    }
    return unit->render(flags, timeStamp, 0, frames, data);
}

// This callback and the next three expect the graph itself as the reference. They ask it for the
// unit at each render, not when they are installed, so a unit set after the installation is still
// found.
pf::AudioStatus outputRenderCallback(void *reference, pf::AudioRenderFlags *flags, const pf::AudioTimeStamp *timeStamp,
                                     uint32_t, uint32_t frames, pf::AudioBufferList *data)
{
    return renderUnit(static_cast<CVLPlaybackAudioGraph *>(reference)->mixerUnit(), flags, timeStamp, frames, data);
}

pf::AudioStatus mixerRenderCallback(void *reference, pf::AudioRenderFlags *flags, const pf::AudioTimeStamp *timeStamp,
                                    uint32_t, uint32_t frames, pf::AudioBufferList *data)
{
    return renderUnit(static_cast<CVLPlaybackAudioGraph *>(reference)->mediaConverterUnit(), flags, timeStamp, frames,
                      data);
}

pf::AudioStatus mediaConverterRenderCallback(void *reference, pf::AudioRenderFlags *flags,
                                             const pf::AudioTimeStamp *timeStamp, uint32_t, uint32_t frames,
                                             pf::AudioBufferList *data)
{
    return renderUnit(static_cast<CVLPlaybackAudioGraph *>(reference)->lastMediaEffectUnit(), flags, timeStamp, frames,
                      data);
}

pf::AudioStatus mixerInputRenderCallback(void *reference, pf::AudioRenderFlags *flags,
                                         const pf::AudioTimeStamp *timeStamp, uint32_t, uint32_t frames,
                                         pf::AudioBufferList *data)
{
    return renderUnit(static_cast<CVLPlaybackAudioGraph *>(reference)->lastInputEffectUnit(), flags, timeStamp, frames,
                      data);
}

// Heads both chains when there is no player. It also tells setUpSliceSizeAndRenderCallbacks() that
// the media mixer's link is meant, for which a player has a callback of its own.
pf::AudioStatus ringRenderCallback(void *, pf::AudioRenderFlags *, const pf::AudioTimeStamp *, uint32_t, uint32_t,
                                   pf::AudioBufferList *data)
{
    data->zero();
    return pf::AudioError::None;
}

// Copies the list without its null entries, so that later steps may dereference each effect; no
// list gives an empty vector. The shared pointers keep the effects alive during the build.
std::vector<std::shared_ptr<CVLFXBase>> effectsOf(const std::shared_ptr<CVLFXList> &list)
{
    std::vector<std::shared_ptr<CVLFXBase>> out;
    if (!list)
        return out;
    for (const auto &fx : list->effectList())
        if (fx)
            out.push_back(fx);
    return out;
}

CVLAudioUnitPortDescription globalPort(pf::AudioUnit *unit, const char *name)
{
    return CVLAudioUnitPortDescription::portDescriptionForAudioUnit(unit, QString::fromLatin1(name), pf::Scope::Global,
                                                                    0);
}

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

// Makes the ports hold the given value, writing only where the bytes differ, so a unit that has it
// already is not touched. Ports are handled in order and the first failure ends the walk, with the
// earlier ports already changed. An empty list succeeds.
pf::AudioStatus CVLPlaybackAudioGraph::checkProperty(pf::AudioPropertyId property,
                                                     const std::vector<CVLAudioUnitPortDescription> &ports,
                                                     const void *value, uint32_t size)
{
    for (const CVLAudioUnitPortDescription &port : ports) {
        const QString what = QStringLiteral("%1 checkProperty %2").arg(port.name).arg(property);
        // The limit of 256 bytes keeps the comparison below within the held buffer.
        if (!port.audioUnit || !value || size == 0 || size > kPropertyBufferBytes) {
            // logged there
            (void)checkAudioStatus(pf::AudioError::InvalidPropertyValue, what);
            return pf::AudioError::InvalidPropertyValue;
        }
        std::array<uint8_t, kPropertyBufferBytes> held{};
        uint32_t heldSize = uint32_t(held.size());
        pf::AudioStatus status =
            port.audioUnit->getProperty(property, port.scope, port.element, held.data(), &heldSize);
        // A held value of another size is not the kind of value the caller means, so it is an
        // error and not a difference to overwrite.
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

// ---- the graph ----

CVLPlaybackAudioGraph::CVLPlaybackAudioGraph(const std::weak_ptr<CVLTimeStretchAudioPlayer> &tsap, const QString &name)
    : m_tsap(tsap), m_name(name)
{
}

// Closing here lets the effects give up their units while the graph still exists.
CVLPlaybackAudioGraph::~CVLPlaybackAudioGraph()
{
    closeGraph();
}

// When set, m_refuse can make a node fail as if its component did not exist. It decides by the
// step's text, so the texts passed in are more than log messages.
bool CVLPlaybackAudioGraph::addNode(const pf::ComponentDescription &description, const QString &what,
                                    pf::AudioNode *node)
{
    const pf::AudioStatus status =
        m_refuse && m_refuse(what) ? pf::AudioError::ComponentNotFound : m_graph->addNode(description, node);
    return checkAudioStatus(status, what);
}

// A success status with a null unit counts as a failure too, one that checkAudioStatus() does not
// see.
bool CVLPlaybackAudioGraph::unitOf(pf::AudioNode node, const QString &what, pf::AudioUnit **unit)
{
    return checkAudioStatus(m_graph->nodeInfo(node, nullptr, unit), what) && *unit;
}

// What one opening of the graph builds up before the graph keeps it.
struct CVLPlaybackAudioGraph::GraphBuild {
    struct EffectNode {
        std::shared_ptr<CVLFXBase> fx;
        pf::AudioNode node;
    };
    // When true, nothing of the input side is added, fetched, connected or initialized, and its
    // nodes stay 0.
    bool exporting = false;
    // The owner, which outlives the graph: the live input's ring is its.
    CVLTimeStretchAudioPlayer *player = nullptr;
    pf::AudioNode ioNode = 0, mediaMixerNode = 0, inputMixerNode = 0, mixerNode = 0, converterNode = 0;
    std::vector<EffectNode> mediaNodes, inputNodes;
    bool withEqualizers = false;
    pf::AudioNode mediaEqNode = 0, inputEqNode = 0;
    // The ports each property is checked on, and the effect chains in order, once the graph is open.
    std::vector<CVLAudioUnitPortDescription> sliceSize, formats, equalizers;
    // Chains and units run in parallel: entry i of a chain is the node whose unit is entry i of
    // its units. The mixers at the head are not in them.
    std::vector<pf::AudioNode> mediaChain, inputChain;
    std::vector<pf::AudioUnit *> mediaUnits, inputUnits;
};

// Rebuilds the graph from nothing for the mode, closing the one there was. True means that the
// chains are connected and initialized, false that everything was closed again.
bool CVLPlaybackAudioGraph::openGraphForMode(CVLPlayerMode mode)
{
    // Held until the function returns, so the player lasts through the build. If it is gone, the
    // graph gets no effects and links its units with its own callbacks.
    const auto tsap = m_tsap.lock();
    GraphBuild build;
    build.exporting = mode == CVLPlayerMode::Export;
    std::vector<std::shared_ptr<CVLFXBase>> inputEffects, mediaEffects;
    if (tsap) {
        inputEffects = effectsOf(tsap->inputEffects());
        mediaEffects = effectsOf(tsap->mediaEffects());
    }
    closeGraph();
    m_graph = std::make_unique<pf::AudioGraph>();
    m_graph->setUnitMaker(m_unitMaker);
    build.player = tsap.get();

    auto fail = [this] {
        closeGraph();
        return false;
    };
    // The order matters: nodes first, then open(), then the units behind the nodes, then
    // properties and connections, and initialization last. Equalizers are optional, so adding them
    // cannot fail the opening.
    if (!addMixingNodes(build) || !addEffectNodes(build, mediaEffects, inputEffects))
        return fail();
    addEqualizerNodes(build);

    if (!checkAudioStatus(m_graph->open(), QStringLiteral("open media graph")) || !fetchMixingUnits(build))
        return fail();
    // Runs before fetchEqualizerUnits(), which appends to the same chains; that puts each
    // equalizer after the effects.
    fetchEffectUnits(build);
    if (!fetchEqualizerUnits(build) || !setUpSliceSizeAndRenderCallbacks(build) || !setUpEqualizerBands(build) ||
        !connectEffectChains(build) || !initializeUnits(build))
        return fail();

    // Kept only now that no step can fail any more; alignGraphWithMode() works from these members.
    m_portsToCheckFormat = std::move(build.formats);
    m_inputIsSetup = !build.exporting;
    m_mediaEffectUnits = std::move(build.mediaUnits);
    m_inputEffectUnits = std::move(build.inputUnits);
    return true;
}

// Stops at the first node that cannot be added. An export ends in a generic output instead of a
// device and has no input mixer, so its inputMixerNode stays 0.
bool CVLPlaybackAudioGraph::addMixingNodes(GraphBuild &build)
{
    using namespace pf;
    const bool exporting = build.exporting;
    return addNode(component(ComponentType::Output,
                             exporting ? ComponentSubType::GenericOutput : ComponentSubType::DeviceOutput),
                   QStringLiteral("add remote IO node to processing graph"), &build.ioNode) &&
           addNode(component(ComponentType::Mixer, ComponentSubType::MultiChannelMixer),
                   QStringLiteral("add media mixer node"), &build.mediaMixerNode) &&
           (exporting || addNode(component(ComponentType::Mixer, ComponentSubType::MultiChannelMixer),
                                 QStringLiteral("add input mixer node"), &build.inputMixerNode)) &&
           addNode(component(ComponentType::Mixer, ComponentSubType::MultiChannelMixer),
                   QStringLiteral("add mixer node"), &build.mixerNode) &&
           addNode(component(ComponentType::FormatConverter, ComponentSubType::Converter),
                   QStringLiteral("add mediaConverter node"), &build.converterNode);
}

// Adds a node for each effect that runs as an audio unit; effects of another base type are passed
// over and get no place in the chain. A node that cannot be added fails the whole opening, unlike
// an equalizer's.
bool CVLPlaybackAudioGraph::addEffectNodes(GraphBuild &build,
                                           const std::vector<std::shared_ptr<CVLFXBase>> &mediaEffects,
                                           const std::vector<std::shared_ptr<CVLFXBase>> &inputEffects)
{
    auto addEffects = [this](const std::vector<std::shared_ptr<CVLFXBase>> &effects,
                             std::vector<GraphBuild::EffectNode> &nodes) {
        for (const auto &fx : effects) {
            if (fx->baseType() != CVLFXBase::AudioUnitEffect)
                continue;
            pf::AudioNode node = 0;
            if (!addNode(fx->auComponentDescription(), QStringLiteral("add au for effect"), &node))
                return false;
            nodes.push_back({fx, node});
        }
        return true;
    };
    return addEffects(mediaEffects, build.mediaNodes) &&
           (build.exporting || addEffects(inputEffects, build.inputNodes));
}

// A live graph takes both equalizers or none: if the input's node cannot be added, the media's is
// taken out again. An export needs only the media's. A failure clears m_useNBandEqAudioUnit, which
// cleanup() leaves alone, so the next opening does not try again unless the flag is set in
// between.
void CVLPlaybackAudioGraph::addEqualizerNodes(GraphBuild &build)
{
    using namespace pf;
    build.withEqualizers = m_useNBandEqAudioUnit;
    if (!build.withEqualizers)
        return;
    const ComponentDescription eq = component(ComponentType::Effect, ComponentSubType::NBandEqualizer);
    if (!addNode(eq, QStringLiteral("%1: add NBand EQ for media").arg(m_name), &build.mediaEqNode)) {
        build.withEqualizers = false;
    } else if (!build.exporting &&
               !addNode(eq, QStringLiteral("%1: add NBand EQ for input").arg(m_name), &build.inputEqNode)) {
        // Both equalizers run in process then, so neither has a unit.
        build.withEqualizers = false;
        // logged there
        (void)checkAudioStatus(m_graph->removeNode(build.mediaEqNode), QStringLiteral("remove NBand EQ for media"));
    }
    // From now on this graph is built without them.
    m_useNBandEqAudioUnit = build.withEqualizers;
}

bool CVLPlaybackAudioGraph::fetchMixingUnits(GraphBuild &build)
{
    using namespace pf;
    const bool exporting = build.exporting;
    if (!unitOf(build.ioNode, QStringLiteral("get IO audio unit"), &m_ioUnit) ||
        !unitOf(build.mediaMixerNode, QStringLiteral("get media mixer audio unit"), &m_mediaMixerUnit) ||
        !unitOf(build.converterNode, QStringLiteral("get media converter audio unit"), &m_mediaConverterUnit) ||
        (!exporting &&
         !unitOf(build.inputMixerNode, QStringLiteral("get input mixer audio unit"), &m_inputMixerUnit)) ||
        !unitOf(build.mixerNode, QStringLiteral("get mixer audio unit"), &m_mixerUnit))
        return false;
    // Assigned, not appended: fetchEffectUnits() and fetchEqualizerUnits() add their ports
    // afterwards, so they must stay behind this step.
    build.sliceSize = {globalPort(m_ioUnit, "ioUnit"), globalPort(m_mediaMixerUnit, "mediaMixerUnit"),
                       globalPort(m_mediaConverterUnit, "mediaConverterUnit"), globalPort(m_mixerUnit, "mixerUnit")};
    if (!exporting)
        build.sliceSize.push_back(globalPort(m_inputMixerUnit, "inputMixerUnit"));
    if (!exporting) {
        // The device unit resamples what it is given: its client side takes the player's format.
        // Captured audio stays at the device's rate; the live input's converter takes it from there.
        build.formats.push_back(CVLAudioUnitPortDescription::portDescriptionForAudioUnit(
            m_ioUnit, QStringLiteral("ioUnit"), Scope::Input, 0));
    }
    // An export checks the format of this port alone. A live graph checks four: the IO unit's
    // input, both source mixers' inputs and bus 1 of the final mixer. Bus 0 of that mixer, which
    // the converter feeds, is not among them.
    build.formats.push_back(CVLAudioUnitPortDescription::portDescriptionForAudioUnit(
        m_mediaMixerUnit, QStringLiteral("mediaMixerUnit"), Scope::Input, 0));
    if (!exporting) {
        build.formats.push_back(CVLAudioUnitPortDescription::portDescriptionForAudioUnit(
            m_inputMixerUnit, QStringLiteral("inputMixerUnit"), Scope::Input, 0));
        build.formats.push_back(CVLAudioUnitPortDescription::portDescriptionForAudioUnit(
            m_mixerUnit, QStringLiteral("mixerUnit"), Scope::Input, 1));
    }
    return true;
}

// Hands the effects their units and extends the chains in the order of the effect lists.
void CVLPlaybackAudioGraph::fetchEffectUnits(GraphBuild &build)
{
    using namespace pf;
    std::vector<std::shared_ptr<CVLFXBase>> mediaFx, inputFx;
    auto fetchEffects = [&](const std::vector<GraphBuild::EffectNode> &nodes, const char *port,
                            std::vector<AudioNode> &chain, std::vector<AudioUnit *> &units,
                            std::vector<std::shared_ptr<CVLFXBase>> &fxs) {
        for (const GraphBuild::EffectNode &e : nodes) {
            AudioUnit *unit = nullptr;
            // An effect whose unit cannot be had is left out and its neighbours are later
            // connected to each other; the opening does not fail.
            if (!unitOf(e.node, QStringLiteral("get effect unit for node %1").arg(e.node), &unit))
                continue;
            // The graph's address is what closeGraph() later passes to take the units back from
            // the effect, so both places must use the same pointer.
            if (auto *au = dynamic_cast<CVLFXAudioUnit *>(e.fx.get()))
                au->addAudioUnit(unit, m_graph.get());
            chain.push_back(e.node);
            units.push_back(unit);
            fxs.push_back(e.fx);
            build.sliceSize.push_back(globalPort(unit, port));
        }
    };
    fetchEffects(build.mediaNodes, "mediaEffectUnit", build.mediaChain, build.mediaUnits, mediaFx);
    if (!build.exporting)
        fetchEffects(build.inputNodes, "inputEffectUnit", build.inputChain, build.inputUnits, inputFx);
    // Recorded now, so that closing after a failure later on tells them their units are gone.
    m_mediaEffectCVLFX = mediaFx;
    m_inputEffectCVLFX = inputFx;
}

// Succeeds at once when the graph has no equalizers. Otherwise each one must yield its unit, which
// becomes the last link of its chain and is listed for the slice size as well as for the band
// count.
bool CVLPlaybackAudioGraph::fetchEqualizerUnits(GraphBuild &build)
{
    if (!build.withEqualizers)
        return true;
    if (!unitOf(build.mediaEqNode, QStringLiteral("get media EQ audio unit"), &m_mediaEqUnit))
        return false;
    build.mediaChain.push_back(build.mediaEqNode);
    build.mediaUnits.push_back(m_mediaEqUnit);
    build.sliceSize.push_back(globalPort(m_mediaEqUnit, "mediaEqUnit"));
    build.equalizers.push_back(globalPort(m_mediaEqUnit, "mediaEqUnit"));
    if (!build.exporting) {
        if (!unitOf(build.inputEqNode, QStringLiteral("get input EQ audio unit"), &m_inputEqUnit))
            return false;
        build.inputChain.push_back(build.inputEqNode);
        build.inputUnits.push_back(m_inputEqUnit);
        build.sliceSize.push_back(globalPort(m_inputEqUnit, "inputEqUnit"));
        build.equalizers.push_back(globalPort(m_inputEqUnit, "inputEqUnit"));
    }
    return true;
}

// Gives all listed units the same slice size, then sets the mixers' bus counts and the callbacks
// through which each stage pulls the one before it.
bool CVLPlaybackAudioGraph::setUpSliceSizeAndRenderCallbacks(const GraphBuild &build)
{
    using namespace pf;
    const bool exporting = build.exporting;
    const uint32_t slice = kMaxFramesPerSlice;
    if (!checkAudioStatus(checkProperty(UnitProperty::MaximumFramesPerSlice, build.sliceSize, &slice, sizeof(slice)),
                          QStringLiteral("set max frames per slice")))
        return false;
    // With a player the song side is its render side; a graph on its own links its units.
    auto callback = [this, &build](AudioNode node, uint32_t bus, AudioRenderCallback proc, const QString &what) {
        RenderCallbackInfo info;
        info.proc = proc;
        info.reference = this;
        // The proc passed in names a link; with a player, the player's function for that link is
        // installed instead, and the reference changes with it. A further callback of the graph's
        // own would need a branch here, or it would end up as the media mixer's.
        if (build.player) {
            info.reference = build.player;
            if (proc == outputRenderCallback)
                info.proc = &CVLTimeStretchAudioPlayer::outputRenderCallback;
            else if (proc == mixerRenderCallback)
                info.proc = &CVLTimeStretchAudioPlayer::mixerRenderCallback;
            else if (proc == mediaConverterRenderCallback)
                info.proc = &CVLTimeStretchAudioPlayer::mediaConverterRenderCallback;
            else if (proc == mixerInputRenderCallback)
                info.proc = &CVLTimeStretchAudioPlayer::mixerInputRenderCallback;
            else
                info.proc = &CVLTimeStretchAudioPlayer::mediaMixerRenderCallback;
        }
        return checkAudioStatus(m_graph->setNodeInputCallback(node, bus, info), what);
    };
    // The live input comes from the player's input ring, at the player's rate.
    auto inputCallback = [this](const GraphBuild &b, const QString &what) {
        RenderCallbackInfo info;
        info.proc = b.player ? &CVLTimeStretchAudioPlayer::inputMixerRenderCallback : ringRenderCallback;
        info.reference = b.player ? static_cast<void *>(b.player) : static_cast<void *>(this);
        return checkAudioStatus(m_graph->setNodeInputCallback(b.inputMixerNode, 0, info), what);
    };
    auto busCount = [](AudioUnit *unit, uint32_t count, const QString &what) {
        return checkAudioStatus(unit->setProperty(UnitProperty::ElementCount, Scope::Input, 0, &count, sizeof(count)),
                                what.arg(count));
    };
    // Each mixer gets its bus count before the callbacks on its buses. The final mixer has 2 buses
    // in a live graph, song on 0 and input on 1, and 1 in an export. The tests of exporting come
    // first in their pairs, so the input mixer, null in an export, is not touched.
    if (!callback(build.ioNode, 0, outputRenderCallback,
                  QStringLiteral("Setup final output processing callback on ioUnit.")) ||
        !busCount(m_mediaMixerUnit, 1, QStringLiteral("set media mixer bus count to %1")) ||
        !callback(build.mediaMixerNode, 0, ringRenderCallback, QStringLiteral("set media mixer render callback")) ||
        (!exporting && !busCount(m_inputMixerUnit, 1, QStringLiteral("set input mixer bus count to %1"))) ||
        (!exporting && !inputCallback(build, QStringLiteral("set input mixer render callback"))) ||
        !busCount(m_mixerUnit, exporting ? 1 : 2, QStringLiteral("set mixer bus count to %1")) ||
        !callback(build.mixerNode, 0, mixerRenderCallback, QStringLiteral("set mixer render callback")) ||
        !callback(build.converterNode, 0, mediaConverterRenderCallback,
                  QStringLiteral("set mediaConverterUnit render callback")) ||
        (!exporting &&
         !callback(build.mixerNode, 1, mixerInputRenderCallback, QStringLiteral("set mixer input render callback"))))
        return false;
    // Without effects the source mixers are the ends of their chains; connectEffectChains() moves
    // these pointers along when there are links to make.
    m_lastInputEffectUnit = exporting ? nullptr : m_inputMixerUnit;
    m_lastMediaEffectUnit = m_mediaMixerUnit;
    return true;
}

// Gives each equalizer the same number of bands, and only then bypasses them one by one, so that
// no band shapes the sound yet. In an export graph the input equalizer is null and is skipped.
bool CVLPlaybackAudioGraph::setUpEqualizerBands(const GraphBuild &build)
{
    using namespace pf;
    if (build.equalizers.empty())
        return true;
    const uint32_t bands = kEqualizerBands;
    if (!checkAudioStatus(checkProperty(UnitProperty::NumberOfBands, build.equalizers, &bands, sizeof(bands)),
                          QStringLiteral("setup %1 EQ bands").arg(bands)))
        return false;
    // The equalizer controllers switch bands on when they have them.
    for (AudioUnit *eq : {m_mediaEqUnit, m_inputEqUnit}) {
        if (!eq)
            continue;
        for (uint32_t band = 0; band < kEqualizerBands; ++band)
            if (!checkAudioStatus(eq->setParameter(kEqualizerBypassBand + band, Scope::Global, 0, 1.0f),
                                  QStringLiteral("%1 EQ bypass band %2")
                                      .arg(eq == m_mediaEqUnit ? QStringLiteral("media") : QStringLiteral("input"))
                                      .arg(band)))
                return false;
    }
    return true;
}

// Links each source mixer and its effects in series, output 0 to input 0. For a chain of nodes 5
// and 6 behind mixer 2, the links are 2 to 5 and 5 to 6, and the last unit is that of 6, the one
// the callbacks pull. An empty chain makes no link and leaves the mixer's unit as the last.
bool CVLPlaybackAudioGraph::connectEffectChains(const GraphBuild &build)
{
    using namespace pf;
    auto connect = [this](AudioNode head, AudioUnit *headUnit, const std::vector<AudioNode> &chain,
                          const std::vector<AudioUnit *> &units, AudioUnit **last) {
        AudioNode previous = head;
        *last = headUnit;
        for (size_t i = 0; i < chain.size(); ++i) {
            if (!checkAudioStatus(m_graph->connectNodeInput(previous, 0, chain[i], 0),
                                  QStringLiteral("connect node %1 to effect node %2").arg(previous).arg(chain[i])))
                return false;
            previous = chain[i];
            *last = units[i];
        }
        return true;
    };
    return connect(build.mediaMixerNode, m_mediaMixerUnit, build.mediaChain, build.mediaUnits,
                   &m_lastMediaEffectUnit) &&
           (build.exporting || connect(build.inputMixerNode, m_inputMixerUnit, build.inputChain, build.inputUnits,
                                       &m_lastInputEffectUnit));
}

// Goes along each side from its mixer towards the output and takes the graph itself last, when
// slice size, bus counts, bands and connections are in place. The IO unit gets no call of its own
// here and is left to the graph.
bool CVLPlaybackAudioGraph::initializeUnits(const GraphBuild &build)
{
    using namespace pf;
    auto init = [](AudioUnit *unit, const QString &what) { return checkAudioStatus(unit->initialize(), what); };
    if (!init(m_mediaMixerUnit, QStringLiteral("initialize media mixer unit")))
        return false;
    for (AudioUnit *unit : build.mediaUnits)
        if (!init(unit, QStringLiteral("initialize media effect unit")))
            return false;
    if (!build.exporting) {
        if (!init(m_inputMixerUnit, QStringLiteral("initialize input mixer unit")))
            return false;
        for (AudioUnit *unit : build.inputUnits)
            if (!init(unit, QStringLiteral("initialize input effect unit")))
                return false;
    }
    return init(m_mediaConverterUnit, QStringLiteral("initialize _mediaConverterUnit")) &&
           init(m_mixerUnit, QStringLiteral("initialize _mixerUnit")) &&
           checkAudioStatus(m_graph->initialize(), QStringLiteral("initialize _graph"));
}

// Fits an open graph to a mode without rebuilding it. Nothing is undone when a step fails, so
// after false the graph may hold part of the new settings. Whether there is an input side was
// decided at the opening, not by this mode.
bool CVLPlaybackAudioGraph::alignGraphWithMode(CVLPlayerMode mode)
{
    using namespace pf;
    if (!m_graph || !m_graph->isOpen())
        return false;
    auto param = [](AudioUnit *unit, AudioParameterId id, AudioScope scope, uint32_t element, float value,
                    const QString &what) {
        return checkAudioStatus(unit->setParameter(id, scope, element, value), what);
    };
    if (!param(m_mediaMixerUnit, MixerParameter::Enable, Scope::Input, 0, 1.0f,
               QStringLiteral("set media mixer bus 0 on")) ||
        !param(m_mediaMixerUnit, MixerParameter::Volume, Scope::Input, 0, 1.0f,
               QStringLiteral("set media mixer input gain to 1.0")) ||
        !param(m_mediaMixerUnit, MixerParameter::Volume, Scope::Output, 0, 1.0f,
               QStringLiteral("set media mixer output gain to 1.0")) ||
        !param(m_mixerUnit, MixerParameter::Enable, Scope::Input, 0, 1.0f, QStringLiteral("set media bus on")))
        return false;
    // Live input passes two switches, bus 0 of the input mixer and bus 1 of the final mixer. Both
    // are on in the two Fusebox modes and off in the others, while the song's buses are on in
    // every mode.
    if (m_inputIsSetup) {
        const bool live = mode == CVLPlayerMode::FuseboxAsked || mode == CVLPlayerMode::Fusebox;
        const QString onOff = live ? QStringLiteral("on") : QStringLiteral("off");
        if (!param(m_inputMixerUnit, MixerParameter::Volume, Scope::Input, 0, 1.0f,
                   QStringLiteral("set input mixer input gain to 1.0")) ||
            !param(m_inputMixerUnit, MixerParameter::Volume, Scope::Output, 0, 1.0f,
                   QStringLiteral("set input mixer output gain to 1.0")) ||
            !param(m_mixerUnit, MixerParameter::Enable, Scope::Input, 1, live ? 1.0f : 0.0f,
                   QStringLiteral("set mixer input bus %1").arg(onOff)) ||
            !param(m_inputMixerUnit, MixerParameter::Enable, Scope::Input, 0, live ? 1.0f : 0.0f,
                   QStringLiteral("set input mixer input bus %1").arg(onOff)))
            return false;
    }
    // The player's ring buffer decides the format of the listed ports; without a player it is
    // 44100 Hz with two channels of non-interleaved floats. Ports that have it already are not
    // written.
    const auto tsap = m_tsap.lock();
    const StreamDescription format =
        tsap ? tsap->circularAudioBufferFormat() : StreamDescription::floatNonInterleaved(44100.0, 2);
    if (!checkAudioStatus(checkStreamFormat(format, m_portsToCheckFormat),
                          QStringLiteral("setup port audio buffer format")))
        return false;
    // The device is set only if the unit is not on it already. Without a player or a chosen
    // device, and in an export, the unit keeps the one it has.
    if (tsap && tsap->outputDevice() && mode != CVLPlayerMode::Export && m_ioUnit) {
        uint32_t current = 0, size = sizeof current;
        if (!checkAudioStatus(m_ioUnit->getProperty(UnitProperty::CurrentDevice, Scope::Global, 0, &current, &size),
                              QStringLiteral("get output audio device ID")))
            return false;
        const uint32_t wanted = tsap->outputDevice()->devID();
        if (current != wanted && !checkAudioStatus(m_ioUnit->setProperty(UnitProperty::CurrentDevice, Scope::Global, 0,
                                                                         &wanted, sizeof wanted),
                                                   QStringLiteral("set output audio device to: %1").arg(wanted)))
            return false;
    }
    if (m_ioUnit && mode != CVLPlayerMode::Export) {
        // Live input played through keeps the device's shortest latency; the
        // song alone takes the device's safe one. An output other than a
        // device has no latency to choose and refuses the property.
        const uint32_t low = mode == CVLPlayerMode::FuseboxAsked || mode == CVLPlayerMode::Fusebox ? 1 : 0;
        (void)m_ioUnit->setProperty(UnitProperty::PrefersLowLatency, Scope::Global, 0, &low, sizeof low);
    }
    // These lists hold the equalizers too, since they were appended to the same chains.
    for (AudioUnit *unit : m_mediaEffectUnits)
        if (!checkAudioStatus(unit->reset(Scope::Global, 0), QStringLiteral("reset media effect unit")))
            return false;
    for (AudioUnit *unit : m_inputEffectUnits)
        if (!checkAudioStatus(unit->reset(Scope::Global, 0), QStringLiteral("reset input effect unit")))
            return false;
    // Infinity equals no finite gain, so none of the recorded gains matches a real one after this.
    m_mixerMediaGain = m_mixerInputGain = m_mixerOutputGain = std::numeric_limits<float>::infinity();
    return true;
}

// Works for a graph in whatever state the opening left it, and for none at all. Failures are
// logged and the closing goes on, so the members are cleared in the end either way.
void CVLPlaybackAudioGraph::closeGraph()
{
    // Effects come first, while m_graph still has the address under which they got their units.
    // Their lists are filled by fetchEffectUnits(), so an opening that failed before that step has
    // nothing to take back.
    for (const auto *list : {&m_inputEffectCVLFX, &m_mediaEffectCVLFX})
        for (const auto &fx : *list)
            if (auto *au = dynamic_cast<CVLFXAudioUnit *>(fx.get()))
                au->removeAudioUnitsForGraph(m_graph.get());
    if (m_graph) {
        if (m_graph->isInitialized())
            // logged there
            (void)checkAudioStatus(m_graph->uninitialize(), QStringLiteral("uninitialize graph"));
        if (m_graph->isOpen())
            // logged there
            (void)checkAudioStatus(m_graph->close(), QStringLiteral("close graph"));
    }
    cleanup();
}

// Forgets what belongs to one opening, including the raw unit pointers, which came from the graph
// released here. It does not tell the effects, so it must follow the loop in closeGraph(), which
// needs the lists emptied below. The unit maker and m_useNBandEqAudioUnit are kept for the next
// opening.
void CVLPlaybackAudioGraph::cleanup()
{
    m_inputIsSetup = false;
    m_graph.reset();
    m_ioUnit = m_mixerUnit = m_mediaMixerUnit = m_mediaConverterUnit = m_inputMixerUnit = m_mediaEqUnit =
        m_inputEqUnit = m_lastInputEffectUnit = m_lastMediaEffectUnit = nullptr;
    m_mixerMediaGain = m_mixerInputGain = m_mixerOutputGain = std::numeric_limits<float>::infinity();
    m_portsToCheckFormat.clear();
    m_inputEffectCVLFX.clear();
    m_mediaEffectCVLFX.clear();
    m_inputEffectUnits.clear();
    m_mediaEffectUnits.clear();
}

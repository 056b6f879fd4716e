// The player's graph control: which graphs each mode runs and when, opening,
// aligning, starting, stopping and rebuilding them, the live-input graph and
// its converter, the reaction to effect-chain changes, and the song's gain,
// pan and pan mode.
#include "CVLTimeStretchAudioPlayer.h"

#include "CVLAudioDevice.h"

#include "CVLFXList.h"
#include "CVLMediaItemLocalData_Enhancements.h"
#include "CVLPlaybackAudioGraph.h"
#include "ConverterUnit.h"
#include "DispatchQueue.h"
#include "EqualizerController.h"
#include "Log.h"

#include <QTimer>

#include <array>

namespace {

using CVLMediaItemLocalData_Enhancements::SegueParamFileGain;
using CVLMediaItemLocalData_Enhancements::SegueParamFilePan;

// The index is the latency choice. latencyForFrames takes the first entry that is large enough, so
// the sizes must stay in ascending order.
constexpr std::array<uint32_t, 5> kFramesForLatency = {128, 256, 512, 1024, 4096};
constexpr uint32_t kFramesForUnknownLatency = 256;
// The render side's buffer while the device plays; the export graph is pulled in blocks of its own.
constexpr int64_t kPlaybackCallbackBufferFrames = 512;

// Both values count as live input, so a check against m_mode gives the same answer whether the
// mode was stored as asked for or as setMode maps it.
bool isLiveInputMode(CVLPlayerMode mode)
{
    return mode == CVLPlayerMode::FuseboxAsked || mode == CVLPlayerMode::Fusebox;
}

// The modes whose graph runs only while the song plays (or in silence mode).
bool stopsWhileIdle(CVLPlayerMode mode)
{
    return mode == CVLPlayerMode::Playback || mode == CVLPlayerMode::PlaybackInputBuffer;
}

bool graphIsRunning(pf::AudioGraph *graph, const QString &what)
{
    // No graph counts as stopped, which lets callers pass the result of graphOf without a test of
    // their own.
    if (!graph)
        return false;
    bool running = false;
    // A graph that cannot say counts as stopped.
    return checkAudioStatus(graph->isRunning(&running), what) && running;
}

// Null covers two cases, no wrapper object yet and a wrapper that has no graph at the moment, so a
// single test is enough for the callers.
pf::AudioGraph *graphOf(const std::unique_ptr<CVLPlaybackAudioGraph> &graph)
{
    return graph ? graph->graph() : nullptr;
}

pf::AudioStatus startGraph(pf::AudioGraph *graph, const QString &what)
{
    // A missing graph reports Uninitialized and so takes the same path as a failed start:
    // startAuGraph reacts to either by rebuilding the graphs.
    const pf::AudioStatus status = graph ? graph->start() : pf::AudioError::Uninitialized;
    (void)checkAudioStatus(status, what); // the caller acts on the status itself
    return status;
}

} // namespace

// ---- modes ----

void CVLTimeStretchAudioPlayer::setMode(CVLPlayerMode requested)
{
    using enum CVLPlayerMode;
    if (requested == m_mode)
        return;
    // The range test relies on the order of the enumerators: Playback must stay the lowest stored
    // value and PlaybackInputBuffer the highest. A value outside is logged and changes nothing,
    // and observers hear nothing of it.
    if (toStored(requested) < toStored(Playback) || toStored(requested) > toStored(PlaybackInputBuffer)) {
        PF_LOG(QStringLiteral("No such mode: %1").arg(toStored(requested)));
        return;
    }
    willChangeValueForKey(u"mode");
    {
        // This lock is held while restartAudioUnitGraphWithBlock, startAuGraph and stopAuGraph
        // take it again on the same thread, so it has to be a recursive one. The notifications
        // stay outside this scope.
        std::lock_guard lock(m_graphChangesLock);
        // The wrapper the requested mode works with. It is null while that wrapper has not been
        // made yet.
        CVLPlaybackAudioGraph *target = requested == Export ? m_exportAudioGraph.get() : m_playbackAudioGraph.get();
        // Two requests are stored as another mode: PlaybackAlwaysOn becomes Playback and
        // FuseboxAsked becomes Fusebox. The switch below therefore sees the mapped value, which
        // can equal the old one; then no graph is touched.
        const CVLPlayerMode mode = requested == PlaybackAlwaysOn ? Playback
                                   : requested == FuseboxAsked   ? Fusebox
                                                                 : requested;
        const CVLPlayerMode old = m_mode;
        if (mode != old) {
            // Stored before any graph work, because stopping, opening, aligning and starting all
            // read m_mode to decide which graphs they need.
            m_mode = mode;
            bool restart = false;
            switch (mode) {
            case Playback:
                // The comparisons use the order of the stored values. Coming from Export, for
                // example, the value lies in this range and the graphs are restarted; coming from
                // PlaybackAlwaysOn, the running graph is merely stopped, unless silence mode keeps
                // it going.
                if (toStored(old) >= toStored(FuseboxAsked) && toStored(old) <= toStored(PlaybackInputBuffer))
                    restart = true;
                else if (old == PlaybackAlwaysOn && !m_silenceMode)
                    stopAuGraph();
                break;
            case PlaybackAlwaysOn:
                if (toStored(old) >= toStored(FuseboxAsked) && toStored(old) <= toStored(Export))
                    restart = true;
                else if (old == Playback || old == PlaybackInputBuffer)
                    (void)startAuGraph(); // a failed start has told the delegate already
                break;
            case FuseboxAsked:
            case Fusebox:
                // A change between the two live-input modes needs no restart, since startAuGraph
                // wants the same pair of graphs, playback and input, for both.
                restart = old == Playback || old == PlaybackAlwaysOn || old == Export || old == PlaybackInputBuffer;
                break;
            case Export:
                restart = true;
                break;
            case PlaybackInputBuffer:
                // PlaybackInputBuffer is the highest valid value, so this holds for a change from
                // any other valid mode.
                restart = toStored(old) < toStored(PlaybackInputBuffer);
                break;
            }
            // The second test catches a mode change that asks for no restart by itself while
            // m_currentAudioGraph is null or names the other graph. alignAudioGraphWithMode would
            // refuse to work in that state.
            if (restart || m_currentAudioGraph != target)
                (void)restartAudioUnitGraphWithBlock({}); // a player that cannot start again is stopped there
        }
    }
    didChangeValueForKey(u"mode");
}

void CVLTimeStretchAudioPlayer::setSilenceMode(bool silenceMode)
{
    if (silenceMode == m_silenceMode)
        return;
    willChangeValueForKey(Keys::silenceMode);
    // Set before startOrStopAuGraphForMode, which reads it: in the modes that stop while idle,
    // silence mode alone is enough to keep the graph running.
    m_silenceMode = silenceMode;
    didChangeValueForKey(Keys::silenceMode);
    (void)startOrStopAuGraphForMode(); // a failed start has told the delegate already
}

bool CVLTimeStretchAudioPlayer::startOrStopAuGraphForMode()
{
    // Held across the decision and the call that follows, so that the mode cannot change through
    // setMode in between.
    std::lock_guard lock(m_graphChangesLock);
    using enum CVLPlayerMode;
    switch (m_mode) {
    case Playback:
    case PlaybackInputBuffer:
        // Stopping is the wanted result here, so it returns true. False is left for a start that
        // failed.
        if (!m_isPlaying && !m_silenceMode) {
            stopAuGraph();
            return true;
        }
        return startAuGraph();
    case Export:
        // Export is stopped and not started from here. Its graph starts when startAuGraph itself
        // is called in Export mode.
        stopAuGraph();
        return true;
    case PlaybackAlwaysOn:
    case FuseboxAsked:
    case Fusebox:
        return startAuGraph();
    default:
        return true;
    }
}

// The caller passes the playing state because restartAndCloseGraph records it before it stops the
// graphs. For an idle player in a mode that stops while idle, true means that nothing had to be
// started, not that a graph runs.
bool CVLTimeStretchAudioPlayer::startAuGraphForModeWasPlaying(bool wasPlaying)
{
    const CVLPlayerMode mode = m_mode;
    if (stopsWhileIdle(mode))
        return wasPlaying || m_silenceMode ? startAuGraph() : true;
    if (mode == CVLPlayerMode::PlaybackAlwaysOn || isLiveInputMode(mode))
        return startAuGraph();
    // Export ends here: the result is true although no graph was started.
    return true;
}

void CVLTimeStretchAudioPlayer::stopAuGraphForMode()
{
    const CVLPlayerMode mode = m_mode;
    // Silence mode protects the two playback modes from the stop, but not Export. In
    // PlaybackAlwaysOn and the live-input modes nothing happens here, and the graphs go on
    // running.
    if ((stopsWhileIdle(mode) && !m_silenceMode) || mode == CVLPlayerMode::Export)
        stopAuGraph();
}

uint32_t CVLTimeStretchAudioPlayer::framesForLatency(int choice)
{
    // The sign is tested before the cast to size_t, which would turn -1 into a huge index. Choice
    // 3 gives 1024 frames; choices -1 and 5 both give 256.
    return choice >= 0 && choice < int(kFramesForLatency.size()) ? kFramesForLatency[size_t(choice)]
                                                                 : kFramesForUnknownLatency;
}

int CVLTimeStretchAudioPlayer::latencyForFrames(uint32_t frames)
{
    // Rounds up to the next listed size: 600 frames give choice 3, which stands for 1024. The loop
    // leaves out the last entry, so everything above 1024, even more than 4096, falls through to
    // choice 4.
    for (size_t choice = 0; choice + 1 < kFramesForLatency.size(); ++choice)
        if (frames <= kFramesForLatency[choice])
            return int(choice);
    return int(kFramesForLatency.size() - 1);
}

// ---- starting and stopping ----

bool CVLTimeStretchAudioPlayer::startAuGraph()
{
    // Covers the whole stop, align and start sequence, so that no other graph change can slip in
    // between two of its steps.
    std::lock_guard lock(m_graphChangesLock);
    const CVLPlayerMode mode = m_mode;
    // The playback graph and the export graph exclude each other. The input graph runs only beside
    // the playback graph, in the live-input modes.
    const bool wantPlayback = mode != CVLPlayerMode::Export;
    const bool wantInput = isLiveInputMode(mode);
    const bool wantExport = mode == CVLPlayerMode::Export;
    pf::AudioGraph *playback = graphOf(m_playbackAudioGraph);
    pf::AudioGraph *exporting = graphOf(m_exportAudioGraph);
    const bool playbackRuns = graphIsRunning(playback, QStringLiteral("processing graph is running"));
    const bool exportRuns = graphIsRunning(exporting, QStringLiteral("processing graph is running"));
    const bool inputRuns = graphIsRunning(m_inputGraph.get(), QStringLiteral("input graph is running"));
    // Only an exact match returns early. The audio then goes on undisturbed, and neither alignment
    // nor the effect resets that come with it take place.
    if (playbackRuns == wantPlayback && exportRuns == wantExport && inputRuns == wantInput)
        return true;

    // Each running graph is stopped, even one that the mode will need again, because the alignment
    // below changes units and converter that a render pass could otherwise be using.
    if (playbackRuns)
        stopAudioUnitGraph(playback, QStringLiteral("playback"));
    if (exportRuns)
        stopAudioUnitGraph(exporting, QStringLiteral("export"));
    // Closing the export graph also points m_currentAudioGraph back at an open playback graph,
    // which the alignment requires outside Export.
    if (!wantExport && exporting)
        closeExportAudioGraph();
    if (inputRuns)
        stopAudioUnitGraph(m_inputGraph.get(), QStringLiteral("input"));
    m_audioGraphStartBuffersPassed =
        mode == CVLPlayerMode::PlaybackAlwaysOn || mode == CVLPlayerMode::FuseboxAsked || mode == CVLPlayerMode::Export
            ? m_audioGraphStartBufferSkipCount
            : 0;

    // False is no final failure. It makes the first pass of the loop rebuild the graphs before it
    // tries to start them.
    bool ok = alignAudioGraphWithMode();
    // Stays so when no graph could be built to start.
    pf::AudioStatus status = pf::AudioError::Uninitialized;
    // At most two starts are tried. If alignment succeeded, the first pass starts the graphs as
    // they are and only the second rebuilds them; if it failed, each pass rebuilds first. A
    // rebuild that fails ends the loop, and status keeps the error of an earlier start if there
    // was one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!ok && !rebuildGraphs(wantExport))
            break;
        status = startGraphsForMode(wantPlayback, wantInput, wantExport);
        if (status == pf::AudioError::None)
            return true;
        // Forces the rebuild in the next pass, since starting the same graphs again would only
        // repeat the failure.
        ok = false;
    }
    PF_LOG(QStringLiteral("auGraphRestartFailed: AUGraphStart failed with: %1: nil:").arg(status));
    // rebuildGraphs leaves the session active even when it fails, so it is given up here once no
    // further attempt follows.
    setAudioSessionActive(false);
    return false;
}

// Starts the graphs that startAuGraph has chosen and returns the first error. It does not stop a
// graph that came up before the error; the rebuild in the next pass closes it.
pf::AudioStatus CVLTimeStretchAudioPlayer::startGraphsForMode(bool wantPlayback, bool wantInput, bool wantExport)
{
    pf::AudioStatus status = pf::AudioError::None;
    if (wantPlayback) {
        // Set before the start, because the render side may be called as soon as the graph runs.
        m_playbackCallbackBufferSize = kPlaybackCallbackBufferFrames;
        status = startGraph(graphOf(m_playbackAudioGraph), QStringLiteral("start playback graph"));
        if (status == pf::AudioError::None && wantInput)
            status = startGraph(m_inputGraph.get(), QStringLiteral("start input graph"));
        // The stream is open now: its delay is known.
        if (status == pf::AudioError::None)
            updateOutputDeviceLatency();
    }
    if (wantExport) {
        // No playback buffer size applies during export, so -1 takes its place. As above, it has
        // to be there before the graph starts.
        m_playbackCallbackBufferSize = -1;
        // The offline render pulls the started export graph from a thread of its own.
        status = startGraph(graphOf(m_exportAudioGraph), QStringLiteral("start export graph"));
    }
    const CVLPlaybackAudioGraph *started = wantExport ? m_exportAudioGraph.get() : m_playbackAudioGraph.get();
    // Without equalizer units the controllers do the work themselves and have to be switched on.
    // stopAudioUnitGraph switches them off again after the last processing graph has stopped.
    if (status == pf::AudioError::None && started && !started->useNBandEqAudioUnit())
        setEqualizersActive(true);
    return status;
}

// The input graph is left out on purpose: it only fills the ring and runs no equalizer, so it does
// not count as processing.
bool CVLTimeStretchAudioPlayer::processingGraphRuns() const
{
    return graphIsRunning(graphOf(m_playbackAudioGraph), QStringLiteral("processing graph is running")) ||
           graphIsRunning(graphOf(m_exportAudioGraph), QStringLiteral("processing graph is running"));
}

void CVLTimeStretchAudioPlayer::setEqualizersActive(bool active)
{
    std::lock_guard lock(m_graphChangesLock);
    // One flag stands for both controllers. Repeated calls, such as those from stopping three
    // graphs in a row, therefore reach the controllers once.
    if (active == m_equalizersActive)
        return;
    m_equalizersActive = active;
    for (const auto &controller : {m_equalizerControllerForMediaEQ, m_equalizerControllerForInputEQ})
        if (controller)
            controller->setEqualizerActive(active);
}

void CVLTimeStretchAudioPlayer::setEqualizerControllerForMediaEQ(const std::shared_ptr<EqualizerController> &c)
{
    handOverEqualizerController(m_equalizerControllerForMediaEQ, c, true);
}

void CVLTimeStretchAudioPlayer::setEqualizerControllerForInputEQ(const std::shared_ptr<EqualizerController> &c)
{
    handOverEqualizerController(m_equalizerControllerForInputEQ, c, false);
}

// The field is passed by reference, so one routine serves both controllers; media only selects
// which equalizer unit of the playback graph the new controller receives.
void CVLTimeStretchAudioPlayer::handOverEqualizerController(std::shared_ptr<EqualizerController> &field,
                                                            const std::shared_ptr<EqualizerController> &controller,
                                                            bool media)
{
    std::lock_guard lock(m_graphChangesLock);
    // Returning here spares the listener a restart, and so a gap in the sound, when the same
    // controller is set again.
    if (controller == field)
        return;
    const auto swap = [this, &field, &controller, media] {
        // The graph is stopped here: no render pass holds the old controller.
        if (field)
            field->setEqualizerAudioUnit(nullptr);
        // The old controller has let go of its unit before the field changes, so two controllers
        // never hold the same unit.
        field = controller;
        // With no open graph there is no unit to hand over yet. openPlaybackGraph does it later
        // for whichever controller is set by then.
        if (controller && m_playbackAudioGraph && m_playbackAudioGraph->graph())
            controller->setEqualizerAudioUnit(media ? m_playbackAudioGraph->mediaEqUnit()
                                                    : m_playbackAudioGraph->inputEqUnit());
    };
    // The restart also carries the active state over. Its stop switches the old controller off,
    // swap runs in the middle, and its start switches the new controller on if the bands run in
    // process.
    if (processingGraphRuns())
        (void)restartAudioUnitGraphWithBlock(swap); // a player that cannot start again is stopped there
    else
        swap();
}

// The full recovery: close both graphs, take the audio session down and up again, then open and
// align. The session has to be active before the graphs open.
bool CVLTimeStretchAudioPlayer::rebuildGraphs(bool wantExport)
{
    closePlaybackGraph();
    closeExportAudioGraph();
    setAudioSessionActive(false);
    setAudioSessionActive(true);
    // The playback graph is opened for Export too, because alignAudioGraphWithMode refuses to work
    // without it. The steps stop at the first failure, and cleaning up is left to the caller.
    return openPlaybackGraph() && (!wantExport || openExportAudioGraph()) && alignAudioGraphWithMode();
}

void CVLTimeStretchAudioPlayer::stopAuGraph()
{
    std::lock_guard lock(m_graphChangesLock);
    // Null graphs are passed on deliberately: stopAudioUnitGraph then skips the stop but still
    // resets the stereo separation and updates the equalizers' state.
    stopAudioUnitGraph(graphOf(m_playbackAudioGraph), QStringLiteral("playback"));
    stopAudioUnitGraph(graphOf(m_exportAudioGraph), QStringLiteral("export"));
    stopAudioUnitGraph(m_inputGraph.get(), QStringLiteral("input"));
    // Both sides of the input ring are stopped now.
    m_inputAudioBuffer->clear();
    // Zero makes the next call of inputRingFramesAvailable do its full backlog check at once
    // instead of counting down first.
    m_inputAudioCheckBuffers = 0;
}

void CVLTimeStretchAudioPlayer::stopAudioUnitGraph(pf::AudioGraph *graph, const QString &name)
{
    // The update is only asked for after a successful stop. A null graph or a failed stop goes
    // straight on to the resets.
    if (graph && graph->stop() == pf::AudioError::None)
        (void)checkAudioStatus(graph->update(),
                               QStringLiteral("AUGraphUpdate %1").arg(name)); // logged; nothing to undo
    // After the stop, so that no render pass is inside the effect while it resets.
    resetStereoSeparationEffect();
    // Asked anew after each stop. If the playback graph stops while the export graph still runs,
    // the equalizers stay active until that one has stopped as well.
    if (!processingGraphRuns())
        setEqualizersActive(false);
}

// The common path of reset and restart: stop, optionally close, run the block while nothing
// renders, then reopen what is missing and start if the mode and the former playing state call for
// it.
bool CVLTimeStretchAudioPlayer::restartAndCloseGraph(bool close, const std::function<void()> &block)
{
    bool wasPlaying = false;
    bool ok = false;
    {
        std::lock_guard lock(m_graphChangesLock);
        const CVLPlayerMode mode = m_mode;
        // Read before anything is stopped. The later steps need to know whether the song was
        // playing when the restart began.
        wasPlaying = m_isPlaying;
        stopAuGraph();
        if (close) {
            closePlaybackGraph();
            closeExportAudioGraph();
        } else if (mode != CVLPlayerMode::Export) {
            // Even when the playback graph is kept, the export graph is dropped outside Export, as
            // no other mode uses it.
            closeExportAudioGraph();
        }
        changeAudioSessionForMode();
        // Runs with the lock held and the graphs stopped, after the closing and before the
        // opening, so the block may exchange objects that the graphs use.
        if (block)
            block();
        // The playback graph is the base in every mode. If it survived, only a missing export
        // graph may still have to be opened.
        if (graphOf(m_playbackAudioGraph)) {
            if (mode != CVLPlayerMode::Export || graphOf(m_exportAudioGraph))
                ok = startAuGraphForModeWasPlaying(wasPlaying);
            else
                ok = openExportAudioGraph() && startAuGraphForModeWasPlaying(wasPlaying);
        } else {
            // In Export mode this opens the playback graph alone. When startAuGraph is called
            // later, alignment finds the export graph is not the current one, and the rebuild then
            // opens it.
            ok = openPlaybackGraph() && startAuGraphForModeWasPlaying(wasPlaying);
        }
    }
    // A player that was idle only gets false back. One that was playing must be stopped, or it
    // would count as playing with no graph behind it.
    if (wasPlaying && !ok)
        stop();
    return ok;
}

bool CVLTimeStretchAudioPlayer::restartAudioUnitGraphWithBlock(const std::function<void()> &block)
{
    // Stopping resets the stereo-separation effect, once no render pass can be inside it.
    return restartAndCloseGraph(false, block);
}

// Closes both graphs and opens the playback graph again, for changes that alter which units a
// graph holds. restart keeps an open playback graph and is the lighter choice.
void CVLTimeStretchAudioPlayer::reset()
{
    (void)restartAndCloseGraph(true, {}); // a player that cannot start again is stopped there
}

void CVLTimeStretchAudioPlayer::restart()
{
    (void)restartAudioUnitGraphWithBlock({}); // a player that cannot start again is stopped there
}

void CVLTimeStretchAudioPlayer::changeAudioSessionForMode()
{
    // Activation is requested the same way for every mode and repeated on each restart, so the
    // delegate has to accept it while the session is already active.
    setAudioSessionActive(true);
}

void CVLTimeStretchAudioPlayer::setAudioSessionActive(bool active)
{
    // The delegate is held weakly. If it is gone, the request is dropped without an error and the
    // graph work continues.
    if (const auto delegate = m_delegate.lock())
        delegate->cvlTimeStretchAudioPlayerSetAudioSessionActive(active);
}

// ---- graph lifetime ----

std::unique_ptr<CVLPlaybackAudioGraph> CVLTimeStretchAudioPlayer::makeGraph(const QString &name)
{
    // shared_from_this needs a player that is already owned by a shared_ptr, so no graph can be
    // made from the player's constructor.
    auto graph = std::make_unique<CVLPlaybackAudioGraph>(
        std::static_pointer_cast<CVLTimeStretchAudioPlayer>(shared_from_this()), name);
    graph->setUnitMaker(m_unitMaker);
    return graph;
}

void CVLTimeStretchAudioPlayer::setAudioUnitMaker(pf::AudioGraph::UnitMaker maker)
{
    std::lock_guard lock(m_graphChangesLock);
    m_unitMaker = std::move(maker);
    // Wrappers live on when their graphs are closed, so existing ones are told here; later ones
    // get the maker in makeGraph. The input graph takes it when openInputGraph next builds it.
    for (const auto *graph : {&m_playbackAudioGraph, &m_exportAudioGraph})
        if (*graph)
            (*graph)->setUnitMaker(m_unitMaker);
}

bool CVLTimeStretchAudioPlayer::openPlaybackGraph()
{
    std::lock_guard lock(m_graphChangesLock);
    // The wrapper is made once and kept, since closePlaybackGraph closes only the graph inside it.
    // Pointers to it, such as m_currentAudioGraph, stay usable across a reopening.
    if (!m_playbackAudioGraph)
        m_playbackAudioGraph = makeGraph(QStringLiteral("playback"));
    // Opened for Playback whatever the current mode is. alignAudioGraphWithMode brings in the real
    // mode before a start.
    if (!m_playbackAudioGraph->openGraphForMode(CVLPlayerMode::Playback))
        return false;
    // closePlaybackGraph took the units away from the controllers, so every opening has to hand
    // them out again.
    if (m_equalizerControllerForMediaEQ)
        m_equalizerControllerForMediaEQ->setEqualizerAudioUnit(m_playbackAudioGraph->mediaEqUnit());
    if (m_equalizerControllerForInputEQ)
        m_equalizerControllerForInputEQ->setEqualizerAudioUnit(m_playbackAudioGraph->inputEqUnit());
    // The input graph is opened in all modes, so that a change to live input finds it ready. If it
    // fails, the playback graph is closed too, and no half-open state remains.
    if (!openInputGraph()) {
        closePlaybackGraph();
        return false;
    }
    // Band changes reach the units through their own thread; without units the
    // render side runs the bands in process and there is nothing to carry.
    if (m_playbackAudioGraph->useNBandEqAudioUnit())
        equalizerChangeThreadStart();
    // In Export the current graph must be the export graph, which openExportAudioGraph names
    // itself.
    if (m_mode != CVLPlayerMode::Export)
        m_currentAudioGraph = m_playbackAudioGraph.get();
    return true;
}

bool CVLTimeStretchAudioPlayer::openInputGraph()
{
    using namespace pf;
    // Makes the method repeatable: whatever an earlier or failed opening left behind is removed
    // first.
    closeInputGraph();
    m_inputGraph = std::make_unique<AudioGraph>();
    m_inputGraph->setUnitMaker(m_unitMaker);
    ComponentDescription device;
    device.type = ComponentType::Output;
    device.subType = ComponentSubType::DeviceOutput;
    device.manufacturer = kSystemManufacturer;
    AudioNode node = 0;
    // The order matters, as the node's unit can only be fetched once the graph is open. An early
    // return leaves the partly built graph in place; openPlaybackGraph then removes it through
    // closePlaybackGraph.
    if (!checkAudioStatus(m_inputGraph->addNode(device, &node), QStringLiteral("add HAL node to input graph")) ||
        !checkAudioStatus(m_inputGraph->open(), QStringLiteral("open input graph")) ||
        !checkAudioStatus(m_inputGraph->nodeInfo(node, nullptr, &m_inputUnit),
                          QStringLiteral("get input audio unit")) ||
        !m_inputUnit)
        return false;
    const uint32_t slice = CVLPlaybackAudioGraph::kMaxFramesPerSlice;
    const uint32_t off = 0, on = 1;
    // The callback gets a plain pointer to the player. The player owns the input graph, and
    // closing that graph ends the use of the pointer.
    const RenderCallbackInfo callback{&CVLTimeStretchAudioPlayer::inputUnitInputCallback, this};
    // On a device unit element 0 is the output side and element 1 the input side, so this turns
    // the unit into a pure recorder. Input and output have to be enabled or disabled before
    // initialize, which is why that comes last.
    return checkAudioStatus(
               CVLPlaybackAudioGraph::checkProperty(UnitProperty::MaximumFramesPerSlice,
                                                    {CVLAudioUnitPortDescription::portDescriptionForAudioUnit(
                                                        m_inputUnit, QStringLiteral("inputUnit"), Scope::Global, 0)},
                                                    &slice, sizeof(slice)),
               QStringLiteral("set max frames per slice")) &&
           checkAudioStatus(m_inputUnit->setProperty(UnitProperty::EnableIO, Scope::Output, 0, &off, sizeof(off)),
                            QStringLiteral("disable inputUnit output")) &&
           checkAudioStatus(m_inputUnit->setProperty(UnitProperty::EnableIO, Scope::Input, 1, &on, sizeof(on)),
                            QStringLiteral("enable inputUnit input")) &&
           checkAudioStatus(
               m_inputUnit->setProperty(UnitProperty::SetInputCallback, Scope::Output, 1, &callback, sizeof(callback)),
               QStringLiteral("set input unit callback")) &&
           checkAudioStatus(m_inputGraph->initialize(), QStringLiteral("initialize _inputGraph"));
}

void CVLTimeStretchAudioPlayer::closeInputGraph()
{
    if (m_inputGraph) {
        // A graph whose setup broke off before initialize also ends up here, and it must not be
        // uninitialized.
        if (m_inputGraph->isInitialized())
            (void)checkAudioStatus(m_inputGraph->uninitialize(),
                                   QStringLiteral("uninitialize input graph")); // logged
        (void)m_inputGraph->close();                                            // closing cannot fail
    }
    m_inputGraph.reset();
    // The unit belongs to the graph just destroyed. Null tells alignLiveInput and the input
    // callback that there is nothing to use.
    m_inputUnit = nullptr;
}

void CVLTimeStretchAudioPlayer::closePlaybackGraph()
{
    std::lock_guard lock(m_graphChangesLock);
    // Before the units go: the thread hands band changes to them.
    equalizerChangeThreadStop();
    // The controllers must let go of the units before closeGraph, or they would keep pointers to
    // units that no longer belong to an open graph.
    if (m_equalizerControllerForMediaEQ)
        m_equalizerControllerForMediaEQ->setEqualizerAudioUnit(nullptr);
    if (m_equalizerControllerForInputEQ)
        m_equalizerControllerForInputEQ->setEqualizerAudioUnit(nullptr);
    if (m_playbackAudioGraph)
        m_playbackAudioGraph->closeGraph();
    setEqualizersActive(false);
    closeInputGraph();
    // The next alignLiveInput makes a new converter if the device's rate calls for one, and sets
    // the matching ratio with it.
    m_inputAudioConverter.reset();
    // Only the current graph's name is cleared. While it is null, alignAudioGraphWithMode fails
    // and startAuGraph goes on to rebuild.
    if (m_currentAudioGraph == m_playbackAudioGraph.get())
        m_currentAudioGraph = nullptr;
}

bool CVLTimeStretchAudioPlayer::openExportAudioGraph()
{
    std::lock_guard lock(m_graphChangesLock);
    if (!m_exportAudioGraph)
        m_exportAudioGraph = makeGraph(QStringLiteral("export"));
    if (!m_exportAudioGraph->openGraphForMode(CVLPlayerMode::Export))
        return false;
    // Opening the export graph ahead of time, in another mode, must not take the place of the
    // playback graph.
    if (m_mode == CVLPlayerMode::Export)
        m_currentAudioGraph = m_exportAudioGraph.get();
    return true;
}

void CVLTimeStretchAudioPlayer::closeExportAudioGraph()
{
    std::lock_guard lock(m_graphChangesLock);
    if (!m_exportAudioGraph)
        return;
    m_exportAudioGraph->closeGraph();
    // Outside export the playback graph, while it is open, is the one the mode
    // uses: naming none would only make the next start rebuild every graph.
    if (m_currentAudioGraph == m_exportAudioGraph.get())
        m_currentAudioGraph =
            m_mode != CVLPlayerMode::Export && graphOf(m_playbackAudioGraph) ? m_playbackAudioGraph.get() : nullptr;
}

// Reopens just the current graph for the given mode and keeps its wrapper. It neither aligns nor
// starts it, and the input graph is left alone. Without a current graph it returns false.
bool CVLTimeStretchAudioPlayer::reopenGraphForMode(CVLPlayerMode mode)
{
    std::lock_guard lock(m_graphChangesLock);
    if (!m_currentAudioGraph)
        return false;
    m_currentAudioGraph->closeGraph();
    resetStereoSeparationEffect();
    return m_currentAudioGraph->openGraphForMode(mode);
}

// ---- alignment ----

bool CVLTimeStretchAudioPlayer::alignAudioGraphWithMode()
{
    std::lock_guard lock(m_graphChangesLock);
    const CVLPlayerMode mode = m_mode;
    const bool exporting = mode == CVLPlayerMode::Export;
    CVLPlaybackAudioGraph *needed = exporting ? m_exportAudioGraph.get() : m_playbackAudioGraph.get();
    // The needed graph must exist and already be the current one. False here means that the graphs
    // have to be rebuilt, not that the mode is impossible.
    if (!needed || needed != m_currentAudioGraph)
        return false;
    // During export the playback graph is still aligned, but as for Playback, since the Export
    // setup belongs to the export graph alone.
    if (!m_playbackAudioGraph || !m_playbackAudioGraph->alignGraphWithMode(exporting ? CVLPlayerMode::Playback : mode))
        return false;
    if (isLiveInputMode(mode) && !alignLiveInput())
        return false;
    if (exporting && !m_exportAudioGraph->alignGraphWithMode(mode))
        return false;
    // Nothing from before the change rings on.
    equalizerResetInputEQ();
    equalizerResetMediaEQ();
    // Effects hold sound in delays and reverbs. Without these resets the tail of the old audio
    // would come out at the next start.
    m_mediaEffects->reset();
    m_inputEffects->reset();
    resetStereoSeparationEffect();
    return true;
}

// Prepares the path from input device to ring and mixer: choose the device, read its rate, set the
// unit's output format, then make or keep a converter if the rates differ. The graphs must be
// stopped.
bool CVLTimeStretchAudioPlayer::alignLiveInput()
{
    using namespace pf;
    if (!m_inputGraph || !m_inputGraph->isOpen() || !m_inputUnit) {
        (void)checkAudioStatus(AudioError::Uninitialized,
                               QStringLiteral("AUGraphIsOpen")); // logged; the caller gives up
        return false;
    }
    // Without a chosen device the unit stays on the one it already has.
    if (m_inputDevice) {
        uint32_t current = 0, size = sizeof current;
        if (!checkAudioStatus(m_inputUnit->getProperty(UnitProperty::CurrentDevice, Scope::Global, 1, &current, &size),
                              QStringLiteral("get inputUnit device ID")))
            return false;
        const uint32_t wanted = m_inputDevice->devID();
        // The device is set only if it differs, so that an alignment with the same device leaves
        // the unit's setup untouched.
        if (current != wanted && !checkAudioStatus(m_inputUnit->setProperty(UnitProperty::CurrentDevice, Scope::Global,
                                                                            1, &wanted, sizeof wanted),
                                                   QStringLiteral("set input audio device to: %1").arg(wanted)))
            return false;
    }
    // Read after the device has been set, because the format on this side is the hardware's own
    // and changes with the device.
    StreamDescription device;
    uint32_t size = sizeof(device);
    if (!checkAudioStatus(m_inputUnit->getProperty(UnitProperty::StreamFormat, Scope::Input, 1, &device, &size),
                          QStringLiteral("get input device input ASBD")))
        return false;
    // The unit delivers the ring's sample layout at the device's own rate. The ring therefore
    // holds frames at the device rate, and the change of rate is left to the converter on the
    // reading side.
    StreamDescription client = m_circularAudioBufferFormat;
    client.sampleRate = device.sampleRate;
    m_inputAudioBufferFormat = client;
    if (!checkAudioStatus(CVLPlaybackAudioGraph::checkStreamFormat(
                              client, {CVLAudioUnitPortDescription::portDescriptionForAudioUnit(
                                          m_inputUnit, QStringLiteral("input"), Scope::Output, 1)}),
                          QStringLiteral("check input device output ASBD")))
        return false;

    if (device.sampleRate != kFramesPerSecond) {
        // An existing converter fits only if both its formats are still the wanted ones. Client
        // carries the sample rate, so a kept converter also means that m_inputConversionRatio is
        // still right.
        const bool keep = m_inputAudioConverter && m_inputAudioConverter->inputFormat(0) == client &&
                          m_inputAudioConverter->outputFormat(0) == m_circularAudioBufferFormat;
        if (keep) {
            // The ring is cleared below: no history from before may come out.
            (void)checkAudioStatus(m_inputAudioConverter->reset(),
                                   QStringLiteral("reset audio converter")); // cannot fail
        } else {
            // Made here, while the graphs are stopped, so that no render call ever allocates one.
            m_inputAudioConverter.reset();
            // Built in a local and moved to the member only after initialize succeeds. After a
            // failure the member stays null, so the render side cannot meet a half-configured
            // converter.
            auto converter = std::make_unique<ConverterUnit>();
            const uint32_t slice = CVLPlaybackAudioGraph::kMaxFramesPerSlice;
            // The converter pulls its input: when the mixer callback asks it for output, it calls
            // inputConverterInputProc for as many ring frames as it needs.
            const RenderCallbackInfo source{&CVLTimeStretchAudioPlayer::inputConverterInputProc, this};
            AudioStatus status =
                converter->setProperty(UnitProperty::StreamFormat, Scope::Input, 0, &client, sizeof(client));
            if (status == AudioError::None)
                status = converter->setProperty(UnitProperty::StreamFormat, Scope::Output, 0,
                                                &m_circularAudioBufferFormat, sizeof(m_circularAudioBufferFormat));
            if (status == AudioError::None)
                status = converter->setProperty(UnitProperty::MaximumFramesPerSlice, Scope::Global, 0, &slice,
                                                sizeof(slice));
            if (status == AudioError::None)
                status =
                    converter->setProperty(UnitProperty::SetRenderCallback, Scope::Input, 0, &source, sizeof(source));
            if (status == AudioError::None)
                status = converter->initialize();
            if (!checkAudioStatus(status, QStringLiteral("Create audio converter")))
                return false;
            m_inputAudioConverter = std::move(converter);
            // Device frames per output frame: a device at twice kFramesPerSecond gives 2.0.
            // inputRingFramesAvailable uses it to judge how much backlog is normal.
            m_inputConversionRatio = device.sampleRate / kFramesPerSecond;
        }
    } else {
        // The input is read as it is.
        m_inputAudioConverter.reset();
        m_inputConversionRatio = 1.0;
    }
    // Frames still queued may come from another device or rate, and would play at the wrong speed
    // through the new setup.
    m_inputAudioBuffer->clear();
    m_inputAudioCheckBuffers = 0;
    return true;
}

// ---- effect-chain changes ----

void CVLTimeStretchAudioPlayer::effectListChanged(const std::shared_ptr<CVLFXList> &list, const QVariantMap &change)
{
    if (!list)
        return;
    // The removal half of a move: the insertion half follows.
    if (change.value(pf::kKeyValueChangeKindKey).toInt() == pf::KeyValueChangeRemoval &&
        !list->effectsBeingMoved().isEmpty())
        return;
    // Both the new and the old objects are looked at, so removing or replacing an audio unit
    // effect counts just like adding one.
    bool touchesGraph = false;
    for (const QString &key : {pf::kKeyValueChangeNewKey, pf::kKeyValueChangeOldKey})
        for (const QVariant &value : change.value(key).toList())
            if (const auto fx = pf::objectFromVariant<CVLFXBase>(value))
                touchesGraph = touchesGraph || fx->baseType() == CVLFXBase::AudioUnitEffect;
    // The timer and the change flags have no lock of their own. They are touched only on the main
    // thread, and changes from other threads are passed on to it.
    if (pf::DispatchQueue::isMainThread()) {
        noteEffectsChange(touchesGraph);
        return;
    }
    // A weak reference, so that a queued change does not keep the player alive; if it is gone by
    // then, the change is dropped.
    std::weak_ptr<pf::Object> weak = weak_from_this();
    pf::DispatchQueue::main()->async([weak, touchesGraph] {
        if (const auto player = weak.lock())
            static_cast<CVLTimeStretchAudioPlayer &>(*player).noteEffectsChange(touchesGraph);
    });
}

void CVLTimeStretchAudioPlayer::noteEffectsChange(bool touchesGraph)
{
    // The first change acts at once and starts the timer; those that come while it runs are only
    // noted. Of three quick changes the first causes one rebuild right away, and the other two
    // share a single one at expiry.
    if (m_effectsChangeTimer) {
        m_effectsChanged = true;
        // Only ever set here, never cleared, so one audio unit change among several is enough to
        // make the later rebuild a full reset.
        if (touchesGraph)
            m_effectsChangeAffectsAudioUnitGraph = true;
        return;
    }
    // The timer has no parent and deletes itself in its own handler, which also works when the
    // player has gone in the meantime.
    auto *timer = new QTimer;
    timer->setSingleShot(true);
    timer->setInterval(kEffectsChangeDebounceMs);
    std::weak_ptr<pf::Object> weak = weak_from_this();
    QObject::connect(timer, &QTimer::timeout, timer, [weak, timer] {
        if (const auto player = weak.lock())
            static_cast<CVLTimeStretchAudioPlayer &>(*player).effectsChangeTimerExpired(timer);
        timer->deleteLater();
    });
    // Stored before the rebuild below, so that a change reported while it is under way is noted
    // instead of starting a second one.
    m_effectsChangeTimer = timer;
    timer->start();
    if (touchesGraph)
        reset();
    else
        restart();
}

void CVLTimeStretchAudioPlayer::effectsChangeTimerExpired(QTimer *timer)
{
    // A timer that is no longer the current one must not consume the flags of its successor.
    if (!timer || timer != m_effectsChangeTimer)
        return;
    // Cleared first: the next change after this point counts as a first one again and acts at
    // once. The rebuild below starts no new timer.
    m_effectsChangeTimer = nullptr;
    if (!m_effectsChanged)
        return;
    m_effectsChanged = false;
    if (m_effectsChangeAffectsAudioUnitGraph) {
        m_effectsChangeAffectsAudioUnitGraph = false;
        reset();
    } else {
        restart();
    }
}

bool CVLTimeStretchAudioPlayer::equalizerUseNBandEQAudioUnit() const
{
    // Equalizer units are the assumed choice until a playback graph exists to say otherwise.
    return m_playbackAudioGraph ? m_playbackAudioGraph->useNBandEqAudioUnit() : true;
}

void CVLTimeStretchAudioPlayer::setEqualizerUseNBandEQAudioUnit(bool use)
{
    {
        std::lock_guard lock(m_graphChangesLock);
        if (m_playbackAudioGraph)
            m_playbackAudioGraph->setUseNBandEqAudioUnit(use);
    }
    // A restart would not do, because openPlaybackGraph decides whether the equalizer change
    // thread runs, and only a close stops it.
    reset();
}

// ---- song gain, pan and pan mode ----

void CVLTimeStretchAudioPlayer::setMixerAudioFileInputGain(float gain)
{
    // While the segue flags mark the file gain as changed, the plain setter also goes through the
    // segments, as the Async one does. The new value then takes its turn at the same positions as
    // the audio.
    setMixerAudioFileInputGain(gain, false, (m_segueChangedParamFlags & SegueParamFileGain) != 0);
}

void CVLTimeStretchAudioPlayer::setMixerAudioFileInputGainAsync(float gain)
{
    setMixerAudioFileInputGain(gain, false, true);
}

void CVLTimeStretchAudioPlayer::setMixerAudioFileInputGain(float gain, bool forceNoLocks, bool async)
{
    // forceNoLocks also skips the comparison, so such a call applies the value again even if it is
    // equal. It further rules out the deferred path, whatever async says.
    if (!forceNoLocks && gain == m_mixerAudioFileInputGain)
        return;
    willChangeValueForKey(u"mixerAudioFileInputGain");
    m_mixerAudioFileInputGain = gain;
    setSongMixParam(CVLAudioSegmentParamGain, gain, forceNoLocks, async);
    didChangeValueForKey(u"mixerAudioFileInputGain");
}

void CVLTimeStretchAudioPlayer::setMixerAudioFileInputPan(float pan)
{
    // Pan follows the same rules as gain but has its own segue flag, so a segue that changes only
    // the gain leaves pan changes immediate.
    setMixerAudioFileInputPan(pan, false, (m_segueChangedParamFlags & SegueParamFilePan) != 0);
}

void CVLTimeStretchAudioPlayer::setMixerAudioFileInputPanAsync(float pan)
{
    setMixerAudioFileInputPan(pan, false, true);
}

void CVLTimeStretchAudioPlayer::setMixerAudioFileInputPan(float pan, bool forceNoLocks, bool async)
{
    if (!forceNoLocks && pan == m_mixerAudioFileInputPan)
        return;
    willChangeValueForKey(u"mixerAudioFileInputPan");
    m_mixerAudioFileInputPan = pan;
    setSongMixParam(CVLAudioSegmentParamPan, pan, forceNoLocks, async);
    didChangeValueForKey(u"mixerAudioFileInputPan");
}

void CVLTimeStretchAudioPlayer::setSongMixParam(int param, float value, bool forceNoLocks, bool async)
{
    // Deferring makes sense only while the song plays, as otherwise no processing would reach the
    // segments. All other cases set the value directly below.
    if (!forceNoLocks && async && m_isPlaying) {
        // Heard where the processing reaches it: the render side applies the
        // second segment at its ring position.
        std::lock_guard lock(m_audioProcessLock);
        // Two nodes, because processing runs ahead of what is heard: one carries the value to the
        // processing position, the other to the playback position. Both are filled before either
        // is pushed, under one lock, so the pair stays together.
        auto processing = getPlaybackSegmentNode();
        auto playback = getPlaybackSegmentNode();
        processing->segment()->setupParamAtProcessing(param, value);
        playback->segment()->setupParamAtPlayback(param, value);
        playbackSegmentsPushNode(processing);
        playbackSegmentsPushNode(playback);
        return;
    }
    // Everything that is not gain is taken as pan, so a third parameter would need a branch of its
    // own here.
    if (param == CVLAudioSegmentParamGain) {
        m_mixerCurrentMediaGain = value;
        setOutputFileGain(value);
    } else {
        m_mixerCurrentMediaPan = value;
        setOutputFilePan(value);
    }
}

void CVLTimeStretchAudioPlayer::setAudioFilePanMode(int panMode)
{
    // Only a real change is announced. The mode is just stored, and no graph is stopped or
    // restarted for it.
    if (panMode == m_audioFilePanMode)
        return;
    willChangeValueForKey(Keys::audioFilePanMode);
    m_audioFilePanMode = panMode;
    didChangeValueForKey(Keys::audioFilePanMode);
}

void CVLTimeStretchAudioPlayer::setMixerLineInputGain(float gain)
{
    if (gain != m_mixerLineInputGain)
        changeValue(u"mixerLineInputGain", m_mixerLineInputGain, gain);
}

void CVLTimeStretchAudioPlayer::setMixerLineInputPan(float pan)
{
    // inputMixerRenderCallback reads the pan and the pan mode on each pass, so a change is heard
    // without a restart.
    if (pan != m_mixerLineInputPan)
        changeValue(u"mixerLineInputPan", m_mixerLineInputPan, pan);
}

void CVLTimeStretchAudioPlayer::setLineInputPanMode(int panMode)
{
    if (panMode != m_lineInputPanMode)
        changeValue(u"lineInputPanMode", m_lineInputPanMode, panMode);
}

void CVLTimeStretchAudioPlayer::setMixerOutputGain(float gain)
{
    if (gain != m_mixerOutputGain)
        changeValue(u"mixerOutputGain", m_mixerOutputGain, gain);
}

// ---- the live input's render side ----

uint32_t CVLTimeStretchAudioPlayer::inputRingFramesAvailable(pf::BlockRing &ring, uint32_t frames,
                                                             uint32_t deviceBufferFrames, int &checkBuffers,
                                                             double ratio)
{
    // The full look at the backlog happens on every 41st call. The 40 calls between only ask
    // whether enough frames are there. The counter belongs to the caller, and stopAuGraph and
    // alignLiveInput set it back to zero.
    if (checkBuffers > 0) {
        --checkBuffers;
        return ring.framesQueued(frames);
    }
    checkBuffers = 40;
    const uint32_t queued = ring.framesQueued();
    // Too little is returned as it is, and the caller answers with silence. Nothing is dropped in
    // this case.
    if (queued < frames)
        return queued;
    // With 512 frames asked, a device buffer of 256 and a ratio of 1.0, the threshold is 512; 1000
    // queued frames exceed 256 by 744, so 744 are to be dropped to shorten the delay. At a ratio
    // of 2.0 the threshold is 1536, since a converter draws more unevenly.
    const double threshold = ratio == 1.0 ? double(frames) : std::floor(frames + 2.0 * deviceBufferFrames * ratio);
    // The first comparison protects the unsigned subtraction, which would wrap to a huge number if
    // less than one device buffer were queued.
    if (queued > deviceBufferFrames && double(queued - deviceBufferFrames) >= threshold)
        (void)ring.dropFrames(queued - deviceBufferFrames); // drops what it can; the rest stays queued
    return frames;
}

pf::AudioStatus CVLTimeStretchAudioPlayer::inputUnitInputCallback(void *reference, pf::AudioRenderFlags *flags,
                                                                  const pf::AudioTimeStamp *timeStamp, uint32_t,
                                                                  uint32_t frames, pf::AudioBufferList *)
{
    auto *player = static_cast<CVLTimeStretchAudioPlayer *>(reference);
    pf::AudioUnit *unit = player->m_inputUnit;
    pf::BlockRing *ring = player->m_inputAudioBuffer.get();
    pf::AudioBufferList block;
    // Without room this input is dropped: the ring is already a full backlog.
    if (!unit || !ring || !ring->reserve(frames, &block))
        return pf::AudioError::None;
    // The input unit writes straight into the reserved ring block, with no copy between. Element 1
    // is its input side.
    const pf::AudioStatus status = unit->render(flags, timeStamp, 1, frames, &block);
    // Only a block that was rendered successfully is committed, so the reading side never gets to
    // see the contents of a failed one.
    if (status == pf::AudioError::None)
        ring->commit(timeStamp);
    return status;
}

pf::AudioStatus CVLTimeStretchAudioPlayer::inputConverterInputProc(void *reference, pf::AudioRenderFlags *,
                                                                   const pf::AudioTimeStamp *, uint32_t,
                                                                   uint32_t frames, pf::AudioBufferList *data)
{
    auto *player = static_cast<CVLTimeStretchAudioPlayer *>(reference);
    pf::BlockRing &ring = *player->m_inputAudioBuffer;
    // Here frames counts input at the device's rate, not output frames, and the backlog limit is
    // widened by the conversion ratio.
    if (inputRingFramesAvailable(ring, frames, player->m_deviceBufferFrames, player->m_inputAudioCheckBuffers,
                                 player->m_inputConversionRatio) < frames) {
        data->zero();
        return pf::AudioError::NoDataYet;
    }
    // Checked again although the count was sufficient, because trimming the backlog may leave
    // fewer frames than were asked for.
    if (ring.dequeue(data, frames) < frames) {
        data->zero();
        return pf::AudioError::NoDataYet;
    }
    return pf::AudioError::None;
}

pf::AudioStatus CVLTimeStretchAudioPlayer::inputMixerRenderCallback(void *reference, pf::AudioRenderFlags *flags,
                                                                    const pf::AudioTimeStamp *timeStamp, uint32_t,
                                                                    uint32_t frames, pf::AudioBufferList *data)
{
    auto *player = static_cast<CVLTimeStretchAudioPlayer *>(reference);
    // Outside live input the mixer still gets a valid, silent buffer and no error, and the ring is
    // not touched.
    if (!isLiveInputMode(player->m_mode)) {
        data->zero();
        return pf::AudioError::None;
    }
    pf::AudioStatus status = pf::AudioError::None;
    pf::BlockRing &ring = *player->m_inputAudioBuffer;
    // A converter exists only if the device's rate differs from kFramesPerSecond. Otherwise the
    // ring is read directly, with a ratio of 1.0, and dequeue runs only after the count has shown
    // enough frames.
    if (pf::ConverterUnit *converter = player->m_inputAudioConverter.get())
        status = converter->render(flags, timeStamp, 0, frames, data);
    else if (inputRingFramesAvailable(ring, frames, player->m_deviceBufferFrames, player->m_inputAudioCheckBuffers,
                                      1.0) < frames ||
             ring.dequeue(data, frames) < frames)
        status = pf::AudioError::NoDataYet;
    if (status != pf::AudioError::None) {
        // A short or failed read may have left part of the buffer filled, so all of it is silenced
        // before the status goes back.
        data->zero();
        return status;
    }
    (void)audioBufferApplyPanMode(player->m_inputEffectsState, data, frames, player->m_lineInputPanMode,
                                  player->m_mixerLineInputPan); // two channels always: nothing to refuse
    // The effects come after the pan and see only complete input; a pass that failed has returned
    // before this point.
    fxListProcessEffects(player->m_inputEffects.get(), player->m_inputEffectsState, data, frames);
    return pf::AudioError::None;
}

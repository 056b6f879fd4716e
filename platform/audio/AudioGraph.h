#pragma once
// A graph of units: nodes made from component descriptions, connections from
// an output bus of one node to an input bus of another, input buses fed by
// render callbacks, and one output node that drives (or is driven by) the
// caller. The graph owns its units; they exist while the graph is open.
//
// All graph calls come from control threads while the graph is stopped,
// except isRunning and rendering the output unit.
#include "AudioUnit.h"
#include <functional>
#include <memory>
#include <vector>

namespace pf {

using AudioNode = int32_t;

class AudioGraph {
public:
    AudioGraph();
    ~AudioGraph();
    AudioGraph(const AudioGraph &) = delete;
    AudioGraph &operator=(const AudioGraph &) = delete;

    // Makes the units of the nodes in place of AudioUnit::create (nullptr with a
    // status for a component it cannot make); set before the graph opens. Lets a
    // caller put units of its own where the system's would go.
    using UnitMaker = std::function<std::unique_ptr<AudioUnit>(const ComponentDescription &, AudioStatus *)>;
    void setUnitMaker(UnitMaker maker) { m_unitMaker = std::move(maker); }

    // Answers ComponentNotFound for a component that does not exist.
    [[nodiscard]] AudioStatus addNode(const ComponentDescription &description, AudioNode *node);
    [[nodiscard]] AudioStatus removeNode(AudioNode node);
    uint32_t nodeCount() const;
    // The node's description and, while the graph is open, its unit.
    [[nodiscard]] AudioStatus nodeInfo(AudioNode node, ComponentDescription *description, AudioUnit **unit) const;

    [[nodiscard]] AudioStatus connectNodeInput(AudioNode source, uint32_t sourceOutput, AudioNode destination,
                                               uint32_t destinationInput);
    [[nodiscard]] AudioStatus setNodeInputCallback(AudioNode destination, uint32_t destinationInput,
                                                   const RenderCallbackInfo &callback);
    [[nodiscard]] AudioStatus disconnectNodeInput(AudioNode destination, uint32_t destinationInput);

    [[nodiscard]] AudioStatus open();
    [[nodiscard]] AudioStatus close();
    bool isOpen() const { return m_open; }
    [[nodiscard]] AudioStatus initialize();
    [[nodiscard]] AudioStatus uninitialize();
    bool isInitialized() const { return m_initialized; }
    [[nodiscard]] AudioStatus start();
    [[nodiscard]] AudioStatus stop();
    [[nodiscard]] AudioStatus isRunning(bool *running) const;
    // Applies pending connection changes (they already apply at once here).
    [[nodiscard]] AudioStatus update() { return AudioError::None; }

private:
    struct Node {
        AudioNode id;
        ComponentDescription description;
        std::unique_ptr<AudioUnit> unit;
    };
    struct Interaction {
        AudioNode destination;
        uint32_t input;
        AudioNode source; // 0 with a callback
        uint32_t sourceOutput;
        RenderCallbackInfo callback;
    };
    Node *find(AudioNode node);
    const Node *find(AudioNode node) const;
    AudioStatus apply(const Interaction &interaction);
    AudioUnit *outputUnit() const;
    std::unique_ptr<AudioUnit> makeUnit(const ComponentDescription &description, AudioStatus *status) const;

    std::vector<Node> m_nodes;
    std::vector<Interaction> m_interactions;
    UnitMaker m_unitMaker;
    AudioNode m_nextId = 1;
    bool m_open = false;
    bool m_initialized = false;
};

} // namespace pf

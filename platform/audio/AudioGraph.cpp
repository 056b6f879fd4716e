/*
 * Keeps a list of nodes and a list of what feeds their inputs, and turns both into live units when
 * opened. While the graph is closed, edits are just recorded; open() makes the units and applies
 * the records, and initialize() applies them again, this time reporting failures, before it
 * initializes the units. The order is open, initialize, start; close() undoes it in reverse but
 * keeps nodes and records, so the graph can be opened again.
 */
#include "AudioGraph.h"
#include <algorithm>

namespace pf {

AudioGraph::AudioGraph() = default;

AudioGraph::~AudioGraph()
{
    (void)close(); // closing a graph cannot fail, and nobody is left to tell
}

// The pointer goes into m_nodes, so it is good just until a node is added or removed. Id 0 finds
// nothing, since ids count up from 1.
AudioGraph::Node *AudioGraph::find(AudioNode node)
{
    for (Node &n : m_nodes)
        if (n.id == node)
            return &n;
    return nullptr;
}

const AudioGraph::Node *AudioGraph::find(AudioNode node) const
{
    // The cast lets both overloads share one search, which itself writes nothing.
    return const_cast<AudioGraph *>(this)->find(node);
}

std::unique_ptr<AudioUnit> AudioGraph::makeUnit(const ComponentDescription &description, AudioStatus *status) const
{
    if (!m_unitMaker)
        return AudioUnit::create(description, status);
    std::unique_ptr<AudioUnit> unit = m_unitMaker(description, status);
    // A maker may return no unit and leave the status at None. Callers pass that status on as
    // their own result, so without this a failed addNode() would pass for success.
    if (!unit && status && *status == AudioError::None)
        *status = AudioError::ComponentNotFound;
    return unit;
}

AudioStatus AudioGraph::addNode(const ComponentDescription &description, AudioNode *node)
{
    // Checked even when a unit maker is set, so a maker can replace known components but not add
    // new ones.
    if (!AudioUnit::componentExists(description))
        return AudioError::ComponentNotFound;
    if (description.type == ComponentType::Output)
        for (const Node &n : m_nodes)
            if (n.description.type == ComponentType::Output)
                return AudioError::GraphOutputNode; // one output node per graph
    // The id is used up even if making the unit fails below, so an id is not handed out twice.
    Node n{m_nextId++, description, nullptr};
    if (m_open) {
        AudioStatus st = AudioError::None;
        n.unit = makeUnit(description, &st);
        if (!n.unit)
            return st;
    }
    if (node)
        *node = n.id;
    m_nodes.push_back(std::move(n));
    return AudioError::None;
}

AudioStatus AudioGraph::removeNode(AudioNode node)
{
    Node *n = find(node);
    if (!n)
        return AudioError::NodeNotFound;
    // Disconnect everything that touches it.
    std::vector<Interaction> keep;
    // Records that feed the node are dropped with it. Where the node is the source, the receiving
    // unit is first given an empty connection, because it was handed a raw pointer to the unit
    // about to be destroyed. Callback records have source 0 and so match no node here.
    for (const Interaction &i : m_interactions) {
        if (i.destination == node)
            continue;
        if (i.source == node) {
            if (Node *d = find(i.destination); d && d->unit) {
                const UnitConnection none{};
                // The node goes whatever the unit answers: there is nothing to undo.
                (void)d->unit->setProperty(UnitProperty::MakeConnection, Scope::Input, i.input, &none, sizeof none);
            }
            continue;
        }
        keep.push_back(i);
    }
    m_interactions = std::move(keep);
    if (n->unit)
        (void)n->unit->uninitialize(); // the unit goes: how it ended changes nothing
    // The pointer difference turns n back into an index: the third node gives 2. This needs
    // m_nodes unchanged since find().
    m_nodes.erase(m_nodes.begin() + (n - m_nodes.data()));
    return AudioError::None;
}

uint32_t AudioGraph::nodeCount() const
{
    return uint32_t(m_nodes.size());
}

AudioStatus AudioGraph::nodeInfo(AudioNode node, ComponentDescription *description, AudioUnit **unit) const
{
    const Node *n = find(node);
    if (!n)
        return AudioError::NodeNotFound;
    if (description)
        *description = n->description;
    if (unit)
        *unit = n->unit.get();
    return AudioError::None;
}

// Turns one record into one property call on the receiving unit. A callback, if set, wins over the
// source fields.
AudioStatus AudioGraph::apply(const Interaction &i)
{
    Node *d = find(i.destination);
    if (!d || !d->unit)
        return AudioError::None; // applied at open
    if (i.callback.proc)
        return d->unit->setProperty(UnitProperty::SetRenderCallback, Scope::Input, i.input, &i.callback,
                                    sizeof i.callback);
    Node *s = find(i.source);
    if (!s || !s->unit)
        return AudioError::NodeNotFound;
    const UnitConnection c{s->unit.get(), i.sourceOutput, i.input};
    return d->unit->setProperty(UnitProperty::MakeConnection, Scope::Input, i.input, &c, sizeof c);
}

AudioStatus AudioGraph::connectNodeInput(AudioNode source, uint32_t sourceOutput, AudioNode destination,
                                         uint32_t destinationInput)
{
    if (!find(source) || !find(destination))
        return AudioError::NodeNotFound;
    if (source == destination)
        return AudioError::InvalidConnection;
    // The bus may be held by a connection or by a callback, since both are records here. It has to
    // be disconnected first, whereas setNodeInputCallback() replaces what was there.
    for (const Interaction &i : m_interactions)
        if (i.destination == destination && i.input == destinationInput)
            return AudioError::InvalidConnection;
    Interaction i{destination, destinationInput, source, sourceOutput, {}};
    // Applied before it is recorded, so a refused connection leaves no trace. While the graph is
    // closed nothing is tried, and a bad bus number first shows up in initialize().
    const AudioStatus st = apply(i);
    if (st != AudioError::None)
        return st;
    m_interactions.push_back(i);
    return AudioError::None;
}

AudioStatus AudioGraph::setNodeInputCallback(AudioNode destination, uint32_t destinationInput,
                                             const RenderCallbackInfo &callback)
{
    if (!find(destination))
        return AudioError::NodeNotFound;
    if (!callback.proc)
        return AudioError::Param;
    Interaction i{destination, destinationInput, 0, 0, callback};
    const AudioStatus st = apply(i);
    if (st != AudioError::None)
        return st;
    m_interactions.erase(std::remove_if(m_interactions.begin(), m_interactions.end(),
                                        [&](const Interaction &o) {
                                            return o.destination == destination && o.input == destinationInput;
                                        }),
                         m_interactions.end());
    m_interactions.push_back(i);
    return AudioError::None;
}

AudioStatus AudioGraph::disconnectNodeInput(AudioNode destination, uint32_t destinationInput)
{
    Node *d = find(destination);
    if (!d)
        return AudioError::NodeNotFound;
    // The record goes before the unit is told, so even if the unit refuses, the next open() does
    // not restore the input.
    m_interactions.erase(std::remove_if(m_interactions.begin(), m_interactions.end(),
                                        [&](const Interaction &o) {
                                            return o.destination == destination && o.input == destinationInput;
                                        }),
                         m_interactions.end());
    if (d->unit) {
        const UnitConnection none{};
        return d->unit->setProperty(UnitProperty::MakeConnection, Scope::Input, destinationInput, &none, sizeof none);
    }
    return AudioError::None;
}

AudioStatus AudioGraph::open()
{
    if (m_open)
        return AudioError::None;
    for (Node &n : m_nodes) {
        AudioStatus st = AudioError::None;
        n.unit = makeUnit(n.description, &st);
        if (!n.unit) {
            // All or nothing: the units made so far are dropped and m_open stays false, so open()
            // can be tried again.
            for (Node &m : m_nodes)
                m.unit.reset();
            return st;
        }
    }
    m_open = true;
    for (const Interaction &i : m_interactions) {
        const AudioStatus st = apply(i);
        if (st != AudioError::None) {
            // A bus that does not exist yet (a mixer's count is set later) is
            // applied again at initialization.
            continue;
        }
    }
    return AudioError::None;
}

AudioStatus AudioGraph::close()
{
    if (!m_open)
        return AudioError::None;
    // Tearing down: each step goes ahead whatever the one before answered.
    (void)stop();
    (void)uninitialize(); // closing goes on
    for (Node &n : m_nodes)
        n.unit.reset();
    m_open = false;
    return AudioError::None;
}

AudioStatus AudioGraph::initialize()
{
    if (!m_open)
        return AudioError::CannotDoInCurrentContext;
    if (m_initialized)
        return AudioError::None;
    for (const Interaction &i : m_interactions) {
        const AudioStatus st = apply(i);
        if (st != AudioError::None)
            return st;
    }
    for (Node &n : m_nodes) {
        const AudioStatus st = n.unit->initialize();
        if (st != AudioError::None) {
            // Covers the nodes that were not reached as well. m_initialized stays false, so a
            // later call starts from the first node again.
            for (Node &m : m_nodes)
                (void)m.unit->uninitialize(); // undoing: the first failure is the one to report
            return st;
        }
    }
    m_initialized = true;
    return AudioError::None;
}

AudioStatus AudioGraph::uninitialize()
{
    if (!m_initialized)
        return AudioError::None;
    // Each unit is taken down whatever the one before answered.
    (void)stop();
    for (Node &n : m_nodes)
        if (n.unit)
            (void)n.unit->uninitialize(); // closing goes on
    m_initialized = false;
    return AudioError::None;
}

// Null without an output node, and also while the graph is closed, when the node has no unit.
// addNode() allows one output node, so the first match is the one.
AudioUnit *AudioGraph::outputUnit() const
{
    for (const Node &n : m_nodes)
        if (n.description.type == ComponentType::Output)
            return n.unit.get();
    return nullptr;
}

AudioStatus AudioGraph::start()
{
    if (!m_initialized)
        return AudioError::Uninitialized;
    AudioUnit *out = outputUnit();
    if (!out)
        return AudioError::GraphOutputNode;
    return out->start();
}

AudioStatus AudioGraph::stop()
{
    AudioUnit *out = outputUnit();
    if (!out || !out->isRunning())
        return AudioError::None;
    return out->stop();
}

AudioStatus AudioGraph::isRunning(bool *running) const
{
    if (!running)
        return AudioError::Param;
    AudioUnit *out = outputUnit();
    *running = out && out->isRunning();
    return AudioError::None;
}

} // namespace pf

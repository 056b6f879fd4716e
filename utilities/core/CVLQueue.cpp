/*
 * Implements the queue in two layers: the `do` helpers relink nodes and adjust the count silently,
 * and the public operations wrap them in one willChangeEnds/didChangeEnds pair, so a bulk edit is
 * announced once instead of per node. Each node holds its successor strongly but its predecessor
 * and its queue weakly, so the chain is owned from the head and forms no ownership cycle. The
 * parent link decides whether a node may be pushed; popping clears it, which is what lets the same
 * node move on to another queue.
 */
#include "CVLQueue.h"

#include <QHash>
#include <vector>

namespace {

const QString kCount = QStringLiteral("count");
const QString kHead = QStringLiteral("head");
const QString kTail = QStringLiteral("tail");

QString objectDescription(const QVariant &object)
{
    if (!object.isValid())
        return QStringLiteral("(null)");
    if (pf::isObject(object)) {
        const pf::ObjectRef o = pf::objectFromVariant(object);
        return o ? o->description() : QStringLiteral("(null)");
    }
    return object.toString();
}

// Formats the address in base 16 without padding, so 255 gives "0xff" and a null pointer gives
// "0x0".
QString queuePointerText(const void *p)
{
    return QStringLiteral("0x%1").arg(quintptr(p), 0, 16);
}

} // namespace

CVLQueueNode::CVLQueueNode(QVariant object) : m_obj(std::move(object)) {}

std::shared_ptr<CVLQueueNode> CVLQueueNode::initWithObject(const QVariant &object)
{
    if (!object.isValid())
        return nullptr;
    return std::make_shared<CVLQueueNode>(object);
}

std::shared_ptr<CVLQueueNode> CVLQueueNode::nodeForObject(const QVariant &object)
{
    return initWithObject(object);
}

bool CVLQueueNode::isEqual(const CVLQueueNode &other) const
{
    return isEqual(other.m_obj);
}

bool CVLQueueNode::isEqual(const QVariant &object) const
{
    if (!m_obj.isValid() || !object.isValid())
        return m_obj.isValid() == object.isValid();
    return m_obj == object;
}

size_t CVLQueueNode::hash() const
{
    if (!m_obj.isValid())
        return std::hash<const void *>()(this);
    if (pf::isObject(m_obj))
        return std::hash<const void *>()(pf::objectFromVariant(m_obj).get());
    return qHash(m_obj.toString()) ^ qHash(m_obj.metaType().id());
}

QString CVLQueueNode::description() const
{
    // The parent is printed as an address, not through its own description: the queue's
    // description prints its nodes, so the two would call each other without end.
    return QStringLiteral("%1: parent: %2, obj: %3")
        .arg(pf::Object::description(), queuePointerText(m_parent.lock().get()), objectDescription(m_obj));
}

CVLQueue::CVLQueue()
{
    setupCVLQueue();
}

CVLQueue::~CVLQueue()
{
    // Runs before the members are destroyed, so that the chain is taken apart by the loop there
    // and not by nested node destructors. Nothing is announced.
    doRemoveAllObjects();
}

void CVLQueue::setupCVLQueue() {}

std::shared_ptr<CVLQueue> CVLQueue::queue()
{
    return std::make_shared<CVLQueue>();
}

std::shared_ptr<CVLQueue> CVLQueue::queueWithContentsOfArray(const QVariantList &array)
{
    auto q = queue();
    q->setWithContentsOfArray(array);
    return q;
}

const pf::KeyTable &CVLQueueNode::classKeyTable()
{
    static const pf::KeyTable table = pf::KeyTable::extending(pf::Object::classKeyTable())
                                          .add("obj", &CVLQueueNode::obj, &CVLQueueNode::setObj)
                                          .add("next", &CVLQueueNode::next, &CVLQueueNode::setNext)
                                          .add("prev", &CVLQueueNode::prev, &CVLQueueNode::setPrev)
                                          .add("parent", &CVLQueueNode::parent, &CVLQueueNode::setParent);
    return table;
}

const pf::KeyTable &CVLQueue::classKeyTable()
{
    // head, tail and array have no setter because they are computed from the nodes; through the
    // table they can be read but not written.
    static const pf::KeyTable table = pf::KeyTable::extending(pf::Object::classKeyTable())
                                          .add("count", &CVLQueue::count, &CVLQueue::setCount)
                                          .add("headNode", &CVLQueue::headNode, &CVLQueue::setHeadNode)
                                          .add("tailNode", &CVLQueue::tailNode, &CVLQueue::setTailNode)
                                          .add("head", &CVLQueue::head)
                                          .add("tail", &CVLQueue::tail)
                                          .add("array", &CVLQueue::array);
    return table;
}

bool CVLQueue::automaticallyNotifiesObserversForKey(const QString &key) const
{
    // These three are announced by hand in willChangeEnds and didChangeEnds, so automatic
    // announcements are turned off for them.
    if (key == kCount || key == kHead || key == kTail)
        return false;
    return pf::Object::automaticallyNotifiesObserversForKey(key);
}

void CVLQueue::setCount(quint64 count)
{
    changeValue(u"count", m_count, count);
}

// Replaces this one field. The count, the tail and the links between nodes stay as they are, so
// the caller has to keep them consistent.
void CVLQueue::setHeadNode(std::shared_ptr<CVLQueueNode> node)
{
    changeValue(u"headNode", m_headNode, std::move(node));
}

void CVLQueue::setTailNode(std::shared_ptr<CVLQueueNode> node)
{
    changeValue(u"tailNode", m_tailNode, std::move(node));
}

// Announcements in a fixed order: count, tail, head before; the reverse after.
void CVLQueue::willChangeEnds(bool head, bool tail)
{
    willChangeValueForKey(kCount);
    if (tail)
        willChangeValueForKey(kTail);
    if (head)
        willChangeValueForKey(kHead);
}

void CVLQueue::didChangeEnds(bool head, bool tail)
{
    if (head)
        didChangeValueForKey(kHead);
    if (tail)
        didChangeValueForKey(kTail);
    didChangeValueForKey(kCount);
}

// Appends a node at the tail without announcing it. A null node, or one that still sits in a
// living queue, is ignored: linking it here would break the other queue's chain.
void CVLQueue::doPushNode(const std::shared_ptr<CVLQueueNode> &node)
{
    if (!node || node->hasParent())
        return;
    if (m_tailNode) {
        m_tailNode->m_next = node;
        node->m_prev = m_tailNode;
        // The new tail must end the chain. A link left over from elsewhere would make walks run
        // past it into nodes that the count does not include.
        node->m_next.reset();
        m_tailNode = node;
        ++m_count;
    } else {
        node->m_next.reset();
        node->m_prev.reset();
        m_headNode = node;
        m_tailNode = node;
        m_count = 1;
    }
    // Needs the queue to be owned by a shared_ptr, as queue() creates it; shared_from_this()
    // throws otherwise, so nodes cannot be pushed from the constructor.
    node->m_parent = std::static_pointer_cast<CVLQueue>(shared_from_this());
}

// Unlinks the given node, or the head when null is passed, and returns it; an empty queue returns
// null. The node must belong to this queue, since that is not checked. Removing B from A, B, C
// takes the last branch: A's next becomes C, C's prev becomes A, and the count goes from 3 to 2.
std::shared_ptr<CVLQueueNode> CVLQueue::doPopNode(std::shared_ptr<CVLQueueNode> node)
{
    if (!node) {
        node = m_headNode;
        if (!node) {
            m_count = 0;
            return nullptr;
        }
    }
    // This branch also handles a queue of one node: its next is null, so the tail is cleared
    // together with the head.
    if (node == m_headNode) {
        m_headNode = node->m_next;
        if (m_headNode)
            m_headNode->m_prev.reset();
        else
            m_tailNode.reset();
    } else if (node == m_tailNode) {
        m_tailNode = node->m_prev.lock();
        if (m_tailNode)
            m_tailNode->m_next.reset();
        else
            m_headNode.reset();
    } else {
        auto prev = node->m_prev.lock();
        auto next = node->m_next;
        if (prev)
            prev->m_next = next;
        if (next)
            next->m_prev = prev;
    }
    // The count is unsigned, so decrementing it at zero would wrap to a huge number.
    if (m_count > 0)
        --m_count;
    // Cleared last, after the neighbours have been read from these links. With no parent left, the
    // returned node can be pushed again.
    node->m_next.reset();
    node->m_prev.reset();
    node->m_parent.reset();
    return node;
}

void CVLQueue::doRemoveAllObjects()
{
    m_count = 0;
    // Drops the tail's own reference first, so that the last node can reach a use count of 1 in
    // the loop below.
    m_tailNode.reset();
    // Release the chain node by node: letting the head's destructor release
    // its successor recursively would overflow the stack on long queues. A
    // node somebody else still holds keeps its links (and the rest of the chain).
    std::shared_ptr<CVLQueueNode> node = std::move(m_headNode);
    while (node && node.use_count() == 1) {
        std::shared_ptr<CVLQueueNode> next = std::move(node->m_next);
        node = std::move(next);
    }
}

void CVLQueue::pushNode(const std::shared_ptr<CVLQueueNode> &node)
{
    if (!node)
        return;
    // Read before the push, which sets m_headNode. The head changes only when the first node
    // arrives, while the tail changes with each appended node.
    const bool wasEmpty = !m_headNode;
    willChangeEnds(wasEmpty, true);
    doPushNode(node);
    didChangeEnds(wasEmpty, true);
}

void CVLQueue::push(const QVariant &object)
{
    if (!object.isValid())
        return;
    pushNode(CVLQueueNode::nodeForObject(object));
}

std::shared_ptr<CVLQueueNode> CVLQueue::popNode()
{
    // Popping changes the tail only when the sole node leaves, so this has to be known before the
    // pop.
    const bool single = m_headNode && m_headNode == m_tailNode;
    willChangeEnds(true, single);
    auto node = doPopNode(nullptr);
    didChangeEnds(true, single);
    return node;
}

QVariant CVLQueue::pop()
{
    auto node = popNode();
    return node ? node->m_obj : QVariant();
}

// Moves the other queue's nodes to the end of this one without copying: 1, 2 followed by 3, 4
// gives 1, 2, 3, 4 and leaves the other empty. Passing the queue itself does nothing; otherwise
// the loop would pop and re-append its own nodes forever.
void CVLQueue::pushAndClearQueue(const std::shared_ptr<CVLQueue> &other)
{
    if (!other || other.get() == this || !other->m_headNode)
        return;
    const bool wasEmpty = !m_headNode;
    willChangeEnds(wasEmpty, true);
    other->willChangeEnds(true, true);
    while (auto node = other->doPopNode(nullptr))
        doPushNode(node);
    other->didChangeEnds(true, true);
    didChangeEnds(wasEmpty, true);
}

// Appends new nodes holding the same objects and leaves the other queue unchanged. Passing the
// receiver doubles it: 1, 2 becomes 1, 2, 1, 2, whereas appending during the walk would keep
// extending the chain being walked.
void CVLQueue::pushCopyOfQueue(const std::shared_ptr<CVLQueue> &other)
{
    if (!other || !other->m_headNode)
        return;
    // Collect first: the other queue may be the receiver itself.
    std::vector<QVariant> objects;
    for (auto node = other->m_headNode; node; node = node->m_next)
        objects.push_back(node->m_obj);
    const bool wasEmpty = !m_headNode;
    willChangeEnds(wasEmpty, true);
    for (const QVariant &object : objects)
        doPushNode(std::make_shared<CVLQueueNode>(object));
    didChangeEnds(wasEmpty, true);
}

void CVLQueue::setWithContentsOfArray(const QVariantList &array)
{
    willChangeEnds(true, true);
    doRemoveAllObjects();
    // An invalid entry produces a null node, which doPushNode skips, so an array of 1, invalid, 3
    // gives a count of 2.
    for (const QVariant &object : array)
        doPushNode(CVLQueueNode::nodeForObject(object));
    didChangeEnds(true, true);
}

// Takes matching nodes out of this queue in both modes: they move to the returned queue, or are
// dropped with a null result when `remove` is true. With 1, 2, 3, 4 and a test for even numbers,
// this queue keeps 1, 3 and the result holds 2, 4. No changes are announced here; the callers do
// that.
std::shared_ptr<CVLQueue> CVLQueue::queueWithObjectsPassingTest(const Test &test, bool remove)
{
    if (!test)
        return nullptr;
    auto result = remove ? nullptr : queue();
    bool stop = false;
    auto node = m_headNode;
    while (node) {
        // Saved before the test because doPopNode clears the node's next link, which would end the
        // walk at the first match.
        auto following = node->m_next;
        if (test(node->m_obj, &stop)) {
            doPopNode(node);
            if (result)
                result->doPushNode(node);
        }
        // Checked after the match is handled, so the object on which the test sets the flag is
        // still moved or dropped if it passed.
        if (stop)
            break;
        node = std::move(following);
    }
    return result;
}

std::shared_ptr<CVLQueue> CVLQueue::queueWithObjectsPassingTest(const Test &test)
{
    // Which ends will change is not known until the tests have run, so both are announced, even if
    // nothing matches.
    willChangeEnds(true, true);
    auto result = queueWithObjectsPassingTest(test, false);
    didChangeEnds(true, true);
    return result;
}

void CVLQueue::removeObjectsPassingTest(const Test &test)
{
    willChangeEnds(true, true);
    queueWithObjectsPassingTest(test, true);
    didChangeEnds(true, true);
}

void CVLQueue::removeAllObjects()
{
    willChangeEnds(true, true);
    doRemoveAllObjects();
    didChangeEnds(true, true);
}

QVariant CVLQueue::head() const
{
    return m_headNode ? m_headNode->m_obj : QVariant();
}

QVariant CVLQueue::tail() const
{
    return m_tailNode ? m_tailNode->m_obj : QVariant();
}

QVariantList CVLQueue::array() const
{
    QVariantList out;
    for (auto node = m_headNode; node; node = node->m_next)
        out.append(node->m_obj);
    return out;
}

QString CVLQueue::description() const
{
    QString text = QStringLiteral("%1: %2 objects:\n").arg(pf::Object::description()).arg(m_count);
    for (auto node = m_headNode; node; node = node->m_next)
        text += QStringLiteral("    %1\n").arg(node->description());
    return text;
}

void queueEnumerateNodes(const CVLQueue *queue,
                         const std::function<void(const std::shared_ptr<CVLQueueNode> &node, bool *stop)> &block)
{
    if (!queue || !block)
        return;
    bool stop = false;
    // The next link is read after the block returns, so a block that pops the visited node ends
    // the walk, because popping clears that link.
    for (auto node = queueHeadNode(*queue); node && !stop; node = node->next())
        block(node, &stop);
}

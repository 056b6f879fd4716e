#include "CVLQueue.h"

#include <QHash>
#include <vector>

namespace {

const QString kCount = QStringLiteral("count");
const QString kHead = QStringLiteral("head");
const QString kTail = QStringLiteral("tail");

QString objectDescription(const QVariant &object)
{
    return object.isValid() ? object.toString() : QStringLiteral("(null)");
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
    return qHash(m_obj.toString()) ^ qHash(m_obj.metaType().id());
}

QString CVLQueueNode::description() const
{
    return QStringLiteral("<CVLQueueNode: %1>: parent: %2, obj: %3")
        .arg(QString::asprintf("%p", static_cast<const void *>(this)))
        .arg(QString::asprintf("%p", static_cast<const void *>(m_parent.lock().get())))
        .arg(objectDescription(m_obj));
}

CVLQueue::CVLQueue()
{
    setupCVLQueue();
}

CVLQueue::~CVLQueue()
{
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

void CVLQueue::willChange(const QString &) {}
void CVLQueue::didChange(const QString &) {}

void CVLQueue::doPushNode(const std::shared_ptr<CVLQueueNode> &node)
{
    if (!node || node->hasParent())
        return;
    if (m_tailNode) {
        m_tailNode->m_next = node;
        node->m_prev = m_tailNode;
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
    node->m_parent = weak_from_this();
}

std::shared_ptr<CVLQueueNode> CVLQueue::doPopNode(std::shared_ptr<CVLQueueNode> node)
{
    if (!node) {
        node = m_headNode;
        if (!node) {
            m_count = 0;
            return nullptr;
        }
    }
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
    if (m_count > 0)
        --m_count;
    node->m_next.reset();
    node->m_prev.reset();
    node->m_parent.reset();
    return node;
}

void CVLQueue::doRemoveAllObjects()
{
    m_count = 0;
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
    const bool wasEmpty = !m_headNode;
    willChange(kCount);
    willChange(kTail);
    if (wasEmpty)
        willChange(kHead);
    doPushNode(node);
    if (wasEmpty)
        didChange(kHead);
    didChange(kTail);
    didChange(kCount);
}

void CVLQueue::push(const QVariant &object)
{
    if (!object.isValid())
        return;
    pushNode(CVLQueueNode::nodeForObject(object));
}

std::shared_ptr<CVLQueueNode> CVLQueue::popNode()
{
    const bool single = m_headNode && m_headNode == m_tailNode;
    willChange(kCount);
    willChange(kHead);
    if (single)
        willChange(kTail);
    auto node = doPopNode(nullptr);
    if (single)
        didChange(kTail);
    didChange(kHead);
    didChange(kCount);
    return node;
}

QVariant CVLQueue::pop()
{
    auto node = popNode();
    return node ? node->m_obj : QVariant();
}

void CVLQueue::pushAndClearQueue(const std::shared_ptr<CVLQueue> &other)
{
    if (!other || other.get() == this || !other->m_headNode)
        return;
    const bool wasEmpty = !m_headNode;
    willChange(kCount);
    willChange(kTail);
    if (wasEmpty)
        willChange(kHead);
    other->willChange(kCount);
    other->willChange(kHead);
    other->willChange(kTail);
    while (auto node = other->doPopNode(nullptr))
        doPushNode(node);
    other->didChange(kTail);
    other->didChange(kHead);
    other->didChange(kCount);
    if (wasEmpty)
        didChange(kHead);
    didChange(kTail);
    didChange(kCount);
}

void CVLQueue::pushCopyOfQueue(const std::shared_ptr<CVLQueue> &other)
{
    if (!other || !other->m_headNode)
        return;
    // Collect first: the other queue may be the receiver itself.
    std::vector<QVariant> objects;
    for (auto node = other->m_headNode; node; node = node->m_next)
        objects.push_back(node->m_obj);
    const bool wasEmpty = !m_headNode;
    willChange(kCount);
    willChange(kTail);
    if (wasEmpty)
        willChange(kHead);
    for (const QVariant &object : objects)
        doPushNode(std::make_shared<CVLQueueNode>(object));
    if (wasEmpty)
        didChange(kHead);
    didChange(kTail);
    didChange(kCount);
}

void CVLQueue::setWithContentsOfArray(const QVariantList &array)
{
    willChange(kCount);
    willChange(kHead);
    willChange(kTail);
    doRemoveAllObjects();
    for (const QVariant &object : array)
        doPushNode(CVLQueueNode::nodeForObject(object));
    didChange(kTail);
    didChange(kHead);
    didChange(kCount);
}

std::shared_ptr<CVLQueue> CVLQueue::queueWithObjectsPassingTest(const Test &test, bool remove)
{
    if (!test)
        return nullptr;
    auto result = remove ? nullptr : queue();
    bool stop = false;
    auto node = m_headNode;
    while (node) {
        auto following = node->m_next;
        if (test(node->m_obj, &stop)) {
            doPopNode(node);
            if (result)
                result->doPushNode(node);
        }
        if (stop)
            break;
        node = std::move(following);
    }
    return result;
}

std::shared_ptr<CVLQueue> CVLQueue::queueWithObjectsPassingTest(const Test &test)
{
    willChange(kCount);
    willChange(kHead);
    willChange(kTail);
    auto result = queueWithObjectsPassingTest(test, false);
    didChange(kTail);
    didChange(kHead);
    didChange(kCount);
    return result;
}

void CVLQueue::removeObjectsPassingTest(const Test &test)
{
    willChange(kCount);
    willChange(kHead);
    willChange(kTail);
    queueWithObjectsPassingTest(test, true);
    didChange(kTail);
    didChange(kHead);
    didChange(kCount);
}

void CVLQueue::removeAllObjects()
{
    willChange(kCount);
    willChange(kHead);
    willChange(kTail);
    doRemoveAllObjects();
    didChange(kTail);
    didChange(kHead);
    didChange(kCount);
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
    QString text = QStringLiteral("<CVLQueue: %1>: %2 objects:\n")
                       .arg(QString::asprintf("%p", static_cast<const void *>(this)))
                       .arg(m_count);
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
    for (auto node = queueHeadNode(*queue); node && !stop; node = node->next())
        block(node, &stop);
}

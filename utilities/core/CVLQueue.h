#pragma once
// A first-in-first-out queue over a doubly linked list of nodes. Nodes move
// between queues without copying, and a real-time reader can walk a queue
// through plain field reads (queueHeadNode, CVLQueueNode::next/obj).
#include "Object.h"

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <memory>

class CVLQueue;

class CVLQueueNode : public pf::Object {
    PF_KEY_TABLE

public:
    explicit CVLQueueNode(QVariant object);
    virtual ~CVLQueueNode() = default;

    // A node holding `object`, or none when the object is nil (invalid).
    static std::shared_ptr<CVLQueueNode> initWithObject(const QVariant &object);
    static std::shared_ptr<CVLQueueNode> nodeForObject(const QVariant &object);

    const QVariant &obj() const { return m_obj; }
    void setObj(const QVariant &object) { changeValue(u"obj", m_obj, object); }
    const std::shared_ptr<CVLQueueNode> &next() const { return m_next; }
    void setNext(std::shared_ptr<CVLQueueNode> node) { changeValue(u"next", m_next, std::move(node)); }
    std::shared_ptr<CVLQueueNode> prev() const { return m_prev.lock(); }
    void setPrev(const std::shared_ptr<CVLQueueNode> &node) { changeValue(u"prev", m_prev, node); }
    std::shared_ptr<CVLQueue> parent() const { return m_parent.lock(); }
    void setParent(const std::shared_ptr<CVLQueue> &queue) { changeValue(u"parent", m_parent, queue); }
    // Whether the node sits in a queue that still exists.
    bool hasParent() const { return !m_parent.expired(); }

    // Equal when both objects are equal (two empty objects count as equal).
    bool isEqual(const CVLQueueNode &other) const;
    // A node against a plain object compares its own object.
    bool isEqual(const QVariant &object) const;
    size_t hash() const;
    QString description() const override;

private:
    friend class CVLQueue;
    std::shared_ptr<CVLQueueNode> m_next;
    std::weak_ptr<CVLQueueNode> m_prev;
    QVariant m_obj;
    std::weak_ptr<CVLQueue> m_parent;
};

class CVLQueue : public pf::Object {
    PF_KEY_TABLE

public:
    using Test = std::function<bool(const QVariant &object, bool *stop)>;

    CVLQueue();
    virtual ~CVLQueue();

    static std::shared_ptr<CVLQueue> queue();
    static std::shared_ptr<CVLQueue> queueWithContentsOfArray(const QVariantList &array);

    void pushNode(const std::shared_ptr<CVLQueueNode> &node);
    void push(const QVariant &object);
    std::shared_ptr<CVLQueueNode> popNode();
    QVariant pop();
    void pushAndClearQueue(const std::shared_ptr<CVLQueue> &other);
    void pushCopyOfQueue(const std::shared_ptr<CVLQueue> &other);
    void setWithContentsOfArray(const QVariantList &array);
    std::shared_ptr<CVLQueue> queueWithObjectsPassingTest(const Test &test);
    void removeObjectsPassingTest(const Test &test);
    void removeAllObjects();

    QVariant head() const;
    QVariant tail() const;
    QVariantList array() const;

    quint64 count() const { return m_count; }
    void setCount(quint64 count);
    const std::shared_ptr<CVLQueueNode> &headNode() const { return m_headNode; }
    void setHeadNode(std::shared_ptr<CVLQueueNode> node);
    const std::shared_ptr<CVLQueueNode> &tailNode() const { return m_tailNode; }
    void setTailNode(std::shared_ptr<CVLQueueNode> node);

    QString description() const override;
    // count, head and tail are announced by the operations that change them.
    bool automaticallyNotifiesObserversForKey(const QString &key) const override;

protected:
    void setupCVLQueue();
    void doPushNode(const std::shared_ptr<CVLQueueNode> &node);
    std::shared_ptr<CVLQueueNode> doPopNode(std::shared_ptr<CVLQueueNode> node);
    void doRemoveAllObjects();
    std::shared_ptr<CVLQueue> queueWithObjectsPassingTest(const Test &test, bool remove);

private:
    friend const std::shared_ptr<CVLQueueNode> &queueHeadNode(const CVLQueue &queue);
    void willChangeEnds(bool head, bool tail);
    void didChangeEnds(bool head, bool tail);

    quint64 m_count = 0;
    std::shared_ptr<CVLQueueNode> m_headNode;
    std::shared_ptr<CVLQueueNode> m_tailNode;
};

// The first node, read straight from the field (for the audio thread).
inline const std::shared_ptr<CVLQueueNode> &queueHeadNode(const CVLQueue &queue)
{
    return queue.m_headNode;
}

// Walks the nodes from the head along `next` until `block` sets the stop flag.
void queueEnumerateNodes(const CVLQueue *queue,
                         const std::function<void(const std::shared_ptr<CVLQueueNode> &node, bool *stop)> &block);

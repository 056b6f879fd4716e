/*
 * Exercises a doubly linked queue of QVariant objects: pushing, popping, moving, copying,
 * filtering, emptying, and the key-value announcements that go with them. The tests of contents
 * build queues from short lists and hand the results to expectConsistent, which compares both link
 * directions, the count and both ends with the expected objects. Node ownership is the recurring
 * rule: a node knows its parent queue, and another queue takes it only once that parent is gone.
 * The last part attaches an ObservationRecorder to three keys and compares what each operation
 * announces.
 */
#include "CVLQueue.h"

#include "ObservationRecorder.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

QVariantList list(std::initializer_list<const char *> items)
{
    QVariantList out;
    for (const char *s : items)
        out.append(QString::fromLatin1(s));
    return out;
}

// Walks the links both ways and checks every invariant of a queue.
void expectConsistent(const std::shared_ptr<CVLQueue> &q, const QVariantList &expected)
{
    EXPECT_EQ(q->array(), expected);
    EXPECT_EQ(q->count(), quint64(expected.size()));
    QVariantList backwards;
    // Trails one node behind n so that each prev link can be compared. It starts null because the
    // head has no predecessor, and for an empty queue it stays null and has to match a null
    // tailNode.
    std::shared_ptr<CVLQueueNode> last;
    for (auto n = q->headNode(); n; n = n->next()) {
        EXPECT_EQ(n->parent(), q);
        EXPECT_EQ(n->prev(), last);
        last = n;
    }
    EXPECT_EQ(last, q->tailNode());
    // Prepending while walking from the tail restores the front-to-back order, so c, b, a is
    // collected as a, b, c and can be compared with the same list.
    for (auto n = q->tailNode(); n; n = n->prev())
        backwards.prepend(n->obj());
    EXPECT_EQ(backwards, expected);
    EXPECT_EQ(q->head(), expected.isEmpty() ? QVariant() : expected.first());
    EXPECT_EQ(q->tail(), expected.isEmpty() ? QVariant() : expected.last());
}

} // namespace

TEST(CVLQueueTest, PushAndPopInOrder)
{
    auto q = CVLQueue::queue();
    // Popping an empty queue gives an invalid QVariant and leaves the count at 0.
    EXPECT_FALSE(q->pop().isValid());
    EXPECT_EQ(q->count(), 0u);
    q->push(QVariant()); // nil is not queued
    q->push("a");
    q->push("b");
    q->push("c");
    expectConsistent(q, list({"a", "b", "c"}));
    EXPECT_EQ(q->pop(), "a");
    expectConsistent(q, list({"b", "c"}));
    // popNode hands out the node itself. It has to come back without parent and next, because a
    // node that still has a parent is refused by other queues.
    auto node = q->popNode();
    EXPECT_EQ(node->obj(), "b");
    EXPECT_FALSE(node->parent());
    EXPECT_FALSE(node->next());
    EXPECT_EQ(q->pop(), "c");
    expectConsistent(q, {});
    EXPECT_FALSE(q->popNode());
}

TEST(CVLQueueTest, ANodeLivesInOneQueueAtATime)
{
    auto a = CVLQueue::queueWithContentsOfArray(list({"x"}));
    auto b = CVLQueue::queueWithContentsOfArray(list({"y"}));
    // The head of a still has a as its parent, so the push is refused silently and neither queue
    // changes.
    b->pushNode(a->headNode());
    expectConsistent(a, list({"x"}));
    expectConsistent(b, list({"y"}));

    // Popping clears the parent, so b now accepts the very same node and links it behind y.
    auto popped = a->popNode();
    b->pushNode(popped);
    expectConsistent(b, list({"y", "x"}));
    EXPECT_FALSE(CVLQueueNode::nodeForObject(QVariant()));
}

TEST(CVLQueueTest, MovingAndCopyingQueues)
{
    auto receiver = CVLQueue::queueWithContentsOfArray(list({"c"}));
    auto other = CVLQueue::queueWithContentsOfArray(list({"a", "b"}));
    // Taken before the move to tell relinked nodes from fresh copies: the contents would be equal
    // either way, but only a relinked node reports receiver as its parent.
    auto nodeA = other->headNode();
    receiver->pushAndClearQueue(other);
    expectConsistent(receiver, list({"c", "a", "b"}));
    expectConsistent(other, {});
    EXPECT_EQ(nodeA->parent(), receiver); // moved, not copied

    auto source = CVLQueue::queueWithContentsOfArray(list({"p", "q"}));
    auto sourceHead = source->headNode();
    receiver->pushCopyOfQueue(source);
    expectConsistent(receiver, list({"c", "a", "b", "p", "q"}));
    expectConsistent(source, list({"p", "q"}));
    // The source keeps its own nodes, and the two tails hold equal objects in different nodes, so
    // the copy made new ones.
    EXPECT_EQ(source->headNode(), sourceHead);
    EXPECT_NE(receiver->tailNode(), source->tailNode());

    // A queue copied or moved onto itself stays sound.
    source->pushCopyOfQueue(source);
    // The copy covers just the two nodes present at the start. A walk that also met its own
    // additions would never reach an end.
    expectConsistent(source, list({"p", "q", "p", "q"}));
    // Here the queue to be emptied is also the receiver, so clearing it after the move would lose
    // all four objects.
    source->pushAndClearQueue(source);
    expectConsistent(source, list({"p", "q", "p", "q"}));
}

TEST(CVLQueueTest, FilteringMovesOrDropsPassingNodes)
{
    // The test gets a running index instead of the object, so a case can choose by position. Both
    // taken and left keep the original order: for odd indexes, b and d are taken while a, c and e
    // stay.
    struct Case {
        const char *what;
        std::function<bool(int index, bool *stop)> test;
        QVariantList taken;
        QVariantList left;
    } cases[] = {
        {"every second", [](int i, bool *) { return i % 2 == 1; }, list({"b", "d"}), list({"a", "c", "e"})},
        {"stop at first",
         [](int, bool *stop) {
             *stop = true;
             // Setting stop does not cancel the answer of the same call: a is taken, and b to e
             // stay because the walk ends before them.
             return true;
         },
         list({"a"}), list({"b", "c", "d", "e"})},
        {"stop without taking",
         [](int i, bool *stop) {
             *stop = i == 1;
             return false;
         },
         {},
         list({"a", "b", "c", "d", "e"})},
        {"all", [](int, bool *) { return true; }, list({"a", "b", "c", "d", "e"}), {}},
        {"last only", [](int i, bool *) { return i == 4; }, list({"e"}), list({"a", "b", "c", "d"})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto q = CVLQueue::queueWithContentsOfArray(list({"a", "b", "c", "d", "e"}));
        // Counts calls, not nodes, so it equals the position only while the queue asks once per
        // node from head to tail. It must return to 0 before the second filter.
        int index = 0;
        auto taken =
            q->queueWithObjectsPassingTest([&](const QVariant &, bool *stop) { return c.test(index++, stop); });
        expectConsistent(taken, c.taken);
        expectConsistent(q, c.left);

        auto r = CVLQueue::queueWithContentsOfArray(list({"a", "b", "c", "d", "e"}));
        index = 0;
        r->removeObjectsPassingTest([&](const QVariant &, bool *stop) { return c.test(index++, stop); });
        expectConsistent(r, c.left);
    }
    // Without a test the result is a null pointer, not an empty queue.
    EXPECT_FALSE(CVLQueue::queue()->queueWithObjectsPassingTest(nullptr));
}

TEST(CVLQueueTest, EmptyingKeepsNodesHeldElsewhereLinked)
{
    auto q = CVLQueue::queueWithContentsOfArray(list({"a", "b", "c"}));
    // This strong reference keeps b alive through the emptying, and b in turn keeps c alive
    // through its next link.
    auto held = q->headNode()->next();
    q->removeAllObjects();
    expectConsistent(q, {});
    EXPECT_EQ(held->parent(), q);
    ASSERT_TRUE(held->next());
    EXPECT_EQ(held->next()->obj(), "c");
    // Still parented while the old queue lives; afterwards it is free again.
    auto other = CVLQueue::queue();
    // Refused, since q still exists and is the parent of held. After q.reset() the parent is gone
    // and the same push succeeds.
    other->pushNode(held);
    expectConsistent(other, {});
    q.reset();
    other->pushNode(held);
    // Only b arrives; its old link to c must not bring c along.
    expectConsistent(other, list({"b"}));

    q = CVLQueue::queueWithContentsOfArray(list({"x"}));
    q->setWithContentsOfArray(list({"1", "2"}));
    expectConsistent(q, list({"1", "2"}));
}

TEST(CVLQueueTest, LongQueuesAreReleasedWithoutDeepRecursion)
{
    auto q = CVLQueue::queue();
    for (int i = 0; i < 200000; ++i)
        q->push(i);
    EXPECT_EQ(q->count(), 200000u);
    // Nodes own their successors, so releasing just the head would destroy each node inside the
    // destructor of the one before, 200000 levels deep, and could exhaust the stack. The chain has
    // to be taken apart step by step; surviving this line is the check.
    q.reset();
}

TEST(CVLQueueTest, NodeEqualityFollowsTheObject)
{
    auto a = CVLQueueNode::nodeForObject("x");
    auto b = CVLQueueNode::nodeForObject("x");
    auto c = CVLQueueNode::nodeForObject("y");
    EXPECT_TRUE(a->isEqual(*b));
    EXPECT_EQ(a->hash(), b->hash());
    EXPECT_FALSE(a->isEqual(*c));
    EXPECT_TRUE(a->isEqual(QVariant("x")));
    // Constructed directly because nodeForObject returns null for an invalid QVariant.
    CVLQueueNode empty1{QVariant()}, empty2{QVariant()};
    EXPECT_TRUE(empty1.isEqual(empty2));
    EXPECT_TRUE(empty1.isEqual(QVariant()));
    EXPECT_FALSE(empty1.isEqual(*a));
}

TEST(CVLQueueTest, RealTimeWalkAndDescription)
{
    auto q = CVLQueue::queueWithContentsOfArray(list({"a", "b", "c"}));
    QVariantList seen;
    // Stop takes effect after the current node, so b is still seen and c is not.
    queueEnumerateNodes(q.get(), [&](const std::shared_ptr<CVLQueueNode> &n, bool *stop) {
        seen.append(n->obj());
        *stop = n->obj() == "b";
    });
    EXPECT_EQ(seen, list({"a", "b"}));
    queueEnumerateNodes(nullptr, [&](auto &, bool *) { FAIL(); });
    EXPECT_EQ(queueHeadNode(*q)->obj(), "a");
    const QString text = q->description();
    EXPECT_TRUE(text.contains(": 3 objects:\n    ")) << text.toStdString();
    // One break follows the header, which leaves three for the three objects.
    EXPECT_EQ(text.count(QLatin1Char('\n')), 4);
}

namespace {

// Observes count, head and tail of a queue and answers which changed, sorted.
struct QueueWatch {
    std::shared_ptr<CVLQueue> queue;
    std::shared_ptr<ObservationRecorder> recorder = ObservationRecorder::create();
    explicit QueueWatch(std::shared_ptr<CVLQueue> q) : queue(std::move(q))
    {
        // The prior option asks for a notice before each change as well as after it, which is why
        // the loop over changes() further down has to skip the prior ones.
        for (const char *key : {"count", "head", "tail"})
            EXPECT_OK(queue->addObserver(recorder.get(), key,
                                         pf::KeyValueObservingOptionNew | pf::KeyValueObservingOptionPrior));
    }
    // The destructor body runs before the members are released, so queue and recorder both still
    // exist while the observers are removed.
    ~QueueWatch()
    {
        for (const char *key : {"count", "head", "tail"})
            queue->removeObserver(recorder.get(), key);
    }
    // Sorting makes the result independent of the order of announcements, and clearing limits the
    // next call to what happens after this one.
    QStringList changed()
    {
        QStringList keys = recorder->keyPaths();
        keys.sort();
        recorder->clear();
        return keys;
    }
};

} // namespace

TEST(CVLQueueTest, ChangesAreAnnouncedPerOperation)
{
    const QStringList all{"count", "head", "tail"};
    const QStringList countTail{"count", "tail"};
    const QStringList countHead{"count", "head"};
    // The keys are those announced, not those whose value differs: popping an empty queue still
    // announces count and head, and a filter that takes nothing announces all three. An empty
    // source or an invalid object announces nothing.
    struct Case {
        const char *what;
        QVariantList start;
        std::function<void(CVLQueue &)> op;
        QStringList keys;
    } cases[] = {
        {"push onto empty", {}, [](CVLQueue &q) { q.push("a"); }, all},
        {"push onto filled", list({"a"}), [](CVLQueue &q) { q.push("b"); }, countTail},
        {"push a queued node", list({"a"}), [](CVLQueue &q) { q.pushNode(q.headNode()); }, countTail},
        {"pop of several", list({"a", "b"}), [](CVLQueue &q) { q.pop(); }, countHead},
        {"pop of the last", list({"a"}), [](CVLQueue &q) { q.pop(); }, all},
        {"pop of none", {}, [](CVLQueue &q) { q.pop(); }, countHead},
        {"set contents", list({"a"}),
         [](CVLQueue &q) {
             q.setWithContentsOfArray(list({"x", "y"}));
         },
         all},
        {"remove all", list({"a"}), [](CVLQueue &q) { q.removeAllObjects(); }, all},
        {"filter", list({"a"}),
         [](CVLQueue &q) { q.queueWithObjectsPassingTest([](auto &, bool *) { return false; }); }, all},
        {"remove passing", list({"a"}),
         [](CVLQueue &q) { q.removeObjectsPassingTest([](auto &, bool *) { return true; }); }, all},
        {"copy onto filled", list({"a"}),
         [](CVLQueue &q) { q.pushCopyOfQueue(CVLQueue::queueWithContentsOfArray(list({"b"}))); }, countTail},
        {"copy of empty", list({"a"}), [](CVLQueue &q) { q.pushCopyOfQueue(CVLQueue::queue()); }, {}},
        {"move of empty", list({"a"}), [](CVLQueue &q) { q.pushAndClearQueue(CVLQueue::queue()); }, {}},
        {"nil push", list({"a"}), [](CVLQueue &q) { q.push(QVariant()); }, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QueueWatch watch(CVLQueue::queueWithContentsOfArray(c.start));
        c.op(*watch.queue);
        EXPECT_EQ(watch.changed(), c.keys);
    }

    // Moving announces on both queues; the values seen after the change are final.
    QueueWatch receiver(CVLQueue::queue());
    QueueWatch other(CVLQueue::queueWithContentsOfArray(list({"a", "b"})));
    receiver.queue->pushAndClearQueue(other.queue);
    EXPECT_EQ(receiver.changed(), all);
    EXPECT_EQ(other.changed(), all);

    QueueWatch q(CVLQueue::queueWithContentsOfArray(list({"a"})));
    q.queue->push("b");
    const auto changes = q.recorder->changes();
    // With no changes recorded, the loop below would pass without checking anything.
    ASSERT_FALSE(changes.empty());
    for (const auto &c : changes) {
        if (c.keyPath == "count" && !c.prior()) {
            EXPECT_EQ(c.change.value(pf::kKeyValueChangeNewKey).toULongLong(), 2u);
        }
        if (c.keyPath == "tail" && !c.prior()) {
            EXPECT_EQ(c.change.value(pf::kKeyValueChangeNewKey), "b");
        }
    }
}

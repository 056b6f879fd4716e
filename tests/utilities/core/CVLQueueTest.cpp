#include "CVLQueue.h"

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
    std::shared_ptr<CVLQueueNode> last;
    for (auto n = q->headNode(); n; n = n->next()) {
        EXPECT_EQ(n->parent(), q);
        EXPECT_EQ(n->prev(), last);
        last = n;
    }
    EXPECT_EQ(last, q->tailNode());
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
    EXPECT_FALSE(q->pop().isValid());
    EXPECT_EQ(q->count(), 0u);
    q->push(QVariant()); // nil is not queued
    q->push("a");
    q->push("b");
    q->push("c");
    expectConsistent(q, list({"a", "b", "c"}));
    EXPECT_EQ(q->pop(), "a");
    expectConsistent(q, list({"b", "c"}));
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
    b->pushNode(a->headNode());
    expectConsistent(a, list({"x"}));
    expectConsistent(b, list({"y"}));

    auto popped = a->popNode();
    b->pushNode(popped);
    expectConsistent(b, list({"y", "x"}));
    EXPECT_FALSE(CVLQueueNode::nodeForObject(QVariant()));
}

TEST(CVLQueueTest, MovingAndCopyingQueues)
{
    auto receiver = CVLQueue::queueWithContentsOfArray(list({"c"}));
    auto other = CVLQueue::queueWithContentsOfArray(list({"a", "b"}));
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
    EXPECT_EQ(source->headNode(), sourceHead);
    EXPECT_NE(receiver->tailNode(), source->tailNode());

    // A queue copied or moved onto itself stays sound.
    source->pushCopyOfQueue(source);
    expectConsistent(source, list({"p", "q", "p", "q"}));
    source->pushAndClearQueue(source);
    expectConsistent(source, list({"p", "q", "p", "q"}));
}

TEST(CVLQueueTest, FilteringMovesOrDropsPassingNodes)
{
    struct Case {
        const char *what;
        std::function<bool(int index, bool *stop)> test;
        QVariantList taken;
        QVariantList left;
    } cases[] = {
        {"every second", [](int i, bool *) { return i % 2 == 1; }, list({"b", "d"}), list({"a", "c", "e"})},
        {"stop at first", [](int, bool *stop) { *stop = true; return true; }, list({"a"}), list({"b", "c", "d", "e"})},
        {"stop without taking", [](int i, bool *stop) { *stop = i == 1; return false; }, {}, list({"a", "b", "c", "d", "e"})},
        {"all", [](int, bool *) { return true; }, list({"a", "b", "c", "d", "e"}), {}},
        {"last only", [](int i, bool *) { return i == 4; }, list({"e"}), list({"a", "b", "c", "d"})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto q = CVLQueue::queueWithContentsOfArray(list({"a", "b", "c", "d", "e"}));
        int index = 0;
        auto taken = q->queueWithObjectsPassingTest([&](const QVariant &, bool *stop) { return c.test(index++, stop); });
        expectConsistent(taken, c.taken);
        expectConsistent(q, c.left);

        auto r = CVLQueue::queueWithContentsOfArray(list({"a", "b", "c", "d", "e"}));
        index = 0;
        r->removeObjectsPassingTest([&](const QVariant &, bool *stop) { return c.test(index++, stop); });
        expectConsistent(r, c.left);
    }
    EXPECT_FALSE(CVLQueue::queue()->queueWithObjectsPassingTest(nullptr));
}

TEST(CVLQueueTest, EmptyingKeepsNodesHeldElsewhereLinked)
{
    auto q = CVLQueue::queueWithContentsOfArray(list({"a", "b", "c"}));
    auto held = q->headNode()->next();
    q->removeAllObjects();
    expectConsistent(q, {});
    EXPECT_EQ(held->parent(), q);
    ASSERT_TRUE(held->next());
    EXPECT_EQ(held->next()->obj(), "c");
    // Still parented while the old queue lives; afterwards it is free again.
    auto other = CVLQueue::queue();
    other->pushNode(held);
    expectConsistent(other, {});
    q.reset();
    other->pushNode(held);
    expectConsistent(other, list({"b"}));

    q = CVLQueue::queueWithContentsOfArray(list({"x"}));
    q->setWithContentsOfArray(list({"1", "2"}));
    expectConsistent(q, list({"1", "2"}));
}

TEST(CVLQueueTest, LongQueuesAreReleasedWithoutDeepRecursion)
{
    auto q = CVLQueue::queue();
    for (int i = 0; i < 500000; ++i)
        q->push(i);
    EXPECT_EQ(q->count(), 500000u);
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
    CVLQueueNode empty1{QVariant()}, empty2{QVariant()};
    EXPECT_TRUE(empty1.isEqual(empty2));
    EXPECT_TRUE(empty1.isEqual(QVariant()));
    EXPECT_FALSE(empty1.isEqual(*a));
}

TEST(CVLQueueTest, RealTimeWalkAndDescription)
{
    auto q = CVLQueue::queueWithContentsOfArray(list({"a", "b", "c"}));
    QVariantList seen;
    queueEnumerateNodes(q.get(), [&](const std::shared_ptr<CVLQueueNode> &n, bool *stop) {
        seen.append(n->obj());
        *stop = n->obj() == "b";
    });
    EXPECT_EQ(seen, list({"a", "b"}));
    queueEnumerateNodes(nullptr, [&](auto &, bool *) { FAIL(); });
    EXPECT_EQ(queueHeadNode(*q)->obj(), "a");
    const QString text = q->description();
    EXPECT_TRUE(text.contains(": 3 objects:\n    ")) << text.toStdString();
    EXPECT_EQ(text.count(QLatin1Char('\n')), 4);
}

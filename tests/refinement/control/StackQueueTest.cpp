// The refinement's stack (last in, first out, with number helpers) and queue
// (first in, first out).
#include "refinement/control/VLStack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(StackQueue, EmptyContainersAnswerNoneAndZero) {
    VLStack<std::string> stack;
    EXPECT_TRUE(stack.isEmpty());
    // Popping or peeking at an empty stack gives an empty result rather than an error, so callers
    // test it before they dereference it.
    EXPECT_FALSE(stack.pop());
    EXPECT_FALSE(stack.peek());
    VLStack<double> numbers;
    // The number helper returns a plain double, so an empty stack looks the same as a stored 0;
    // isEmpty tells them apart.
    EXPECT_EQ(numbers.popDouble(), 0.0);
    VLQueue<std::string> queue = VLQueue<std::string>::queue();
    EXPECT_FALSE(queue.dequeue());
    EXPECT_EQ(queue.count(), 0u);
}

TEST(StackQueue, StackPopsInReverseAndQueueDequeuesInOrder) {
    const std::vector<std::string> abc{"a", "b", "c"};
    auto stack = VLStack<std::string>::stackWithObjects(abc);
    // Peeking leaves the element in place: all three are still there for the pops below.
    EXPECT_EQ(*stack.peek(), "c");
    // Index 0 is the bottom of the stack, the element pushed first.
    EXPECT_EQ(stack.objectAtIndex(0), "a");
    EXPECT_EQ(stack.objects(), abc);
    EXPECT_EQ(*stack.pop(), "c");
    EXPECT_EQ(*stack.pop(), "b");
    EXPECT_EQ(*stack.pop(), "a");
    EXPECT_TRUE(stack.isEmpty());

    auto queue = VLQueue<std::string>::queueWithObjects(abc);
    // New objects join behind those already waiting.
    queue.enqueueObjects({"d"});
    EXPECT_EQ(queue.objects(), (std::vector<std::string>{"a", "b", "c", "d"}));
    for (const char* expected : {"a", "b", "c", "d"}) EXPECT_EQ(*queue.dequeue(), expected);
    EXPECT_TRUE(queue.isEmpty());

    // pushObjects leaves the list's last element on top.
    VLStack<std::string> pushed;
    pushed.push("x");
    pushed.pushObjects(abc);
    EXPECT_EQ(pushed.count(), 4u);
    EXPECT_EQ(*pushed.peek(), "c");
}

TEST(StackQueue, CopiesAreIndependentAndMissingSourcesGiveNone) {
    auto original = VLStack<int>::stackWithObjects({1, 2});
    // The source is passed by pointer, so it may be null; the result is then empty instead of an
    // empty stack.
    auto copy = VLStack<int>::withStack(&original);
    ASSERT_TRUE(copy);
    copy->push(3);
    EXPECT_EQ(original.count(), 2u);
    EXPECT_EQ(copy->count(), 3u);
    EXPECT_FALSE(VLStack<int>::withStack(nullptr));
    EXPECT_FALSE(VLStack<int>::withArray(nullptr));
    EXPECT_FALSE(VLQueue<int>::withQueue(nullptr));
    EXPECT_FALSE(VLQueue<int>::withArray(nullptr));
    auto queue = VLQueue<int>::queueWithObjects({1, 2});
    auto queueCopy = VLQueue<int>::withQueue(&queue);
    ASSERT_TRUE(queueCopy);
    // Taking from the copy must leave the original's count as it was.
    queueCopy->dequeue();
    EXPECT_EQ(queue.count(), 2u);
}

TEST(StackQueue, NumbersCopyIntoTheCallersBuffer) {
    VLStack<double> stack;
    for (double v : {3.5, -1.0, 2.25}) stack.pushDouble(v);
    EXPECT_EQ(stack.doubleAtIndex(1), -1.0);
    // One slot more than the stack holds: it is left untouched.
    double buffer[4] = {9, 9, 9, 9};
    // No size is passed, so the caller has to provide at least count() slots. The order is from
    // the bottom up.
    stack.copyToDoublesArray(buffer);
    EXPECT_EQ(buffer[0], 3.5);
    EXPECT_EQ(buffer[1], -1.0);
    EXPECT_EQ(buffer[2], 2.25);
    EXPECT_EQ(buffer[3], 9.0);
    // A null buffer is ignored.
    stack.copyToDoublesArray(nullptr);
    EXPECT_EQ(stack.popDouble(), 2.25);
    // Copying took nothing off: of three numbers only the popped one is gone.
    EXPECT_EQ(stack.count(), 2u);
}

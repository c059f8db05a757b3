// The refinement's two plain containers: VLStack, last in first out, with
// helpers for numbers, and VLQueue, first in first out. Both hold values of
// one type (parameters by pointer, saved cycles, numbers); neither locks, each
// belongs to one task at a time.
#pragma once

#include <cstddef>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

template <class T>
class VLStack {
public:
    VLStack() = default;
    // Bottom to top in the order of the list.
    explicit VLStack(std::vector<T> objects) : mObjects(std::move(objects)) {}
    virtual ~VLStack() = default;
    VLStack(const VLStack&) = default;
    VLStack& operator=(const VLStack&) = default;

    // A stack holding the same objects in the same order; none for none.
    static std::optional<VLStack> withStack(const VLStack* stack) {
        if (!stack) return std::nullopt;
        return VLStack(stack->mObjects);
    }
    static std::optional<VLStack> withArray(const std::vector<T>* objects) {
        if (!objects) return std::nullopt;
        return VLStack(*objects);
    }
    static VLStack stackWithObjects(std::vector<T> objects) { return VLStack(std::move(objects)); }

    void push(T object) { mObjects.push_back(std::move(object)); }
    // The elements pushed in list order: the last one ends on top.
    void pushObjects(const std::vector<T>& objects) { mObjects.insert(mObjects.end(), objects.begin(), objects.end()); }

    std::optional<T> peek() const {
        if (mObjects.empty()) return std::nullopt;
        return mObjects.back();
    }
    std::optional<T> pop() {
        if (mObjects.empty()) return std::nullopt;
        T top = std::move(mObjects.back());
        mObjects.pop_back();
        return top;
    }

    bool isEmpty() const { return mObjects.empty(); }
    std::size_t count() const { return mObjects.size(); }
    // Counted from the bottom.
    const T& objectAtIndex(std::size_t index) const { return mObjects.at(index); }
    // A copy, bottom first.
    std::vector<T> objects() const { return mObjects; }

    // Number helpers.
    void pushDouble(double value)
        requires std::is_convertible_v<double, T>
    {
        mObjects.push_back(static_cast<T>(value));
    }
    // The popped number, 0 when empty.
    double popDouble()
        requires std::is_convertible_v<T, double>
    {
        auto top = pop();
        return top ? static_cast<double>(*top) : 0.0;
    }
    double doubleAtIndex(std::size_t index) const
        requires std::is_convertible_v<T, double>
    {
        return static_cast<double>(mObjects.at(index));
    }
    // Element i of the buffer := the number at index i, for every element; the
    // caller gives room for count() numbers. Nothing for none or an empty stack.
    void copyToDoublesArray(double* buffer) const
        requires std::is_convertible_v<T, double>
    {
        if (!buffer) return;
        for (std::size_t i = 0; i < mObjects.size(); ++i) buffer[i] = doubleAtIndex(i);
    }

protected:
    std::vector<T> mObjects; // index 0 the bottom, the last element the top
};

template <class T>
class VLQueue {
public:
    VLQueue() = default;
    // Head first in the order of the list.
    explicit VLQueue(std::vector<T> objects) : mObjects(std::move(objects)) {}

    static VLQueue queue() { return VLQueue(); }
    static std::optional<VLQueue> withQueue(const VLQueue* queue) {
        if (!queue) return std::nullopt;
        return VLQueue(queue->mObjects);
    }
    static std::optional<VLQueue> withArray(const std::vector<T>* objects) {
        if (!objects) return std::nullopt;
        return VLQueue(*objects);
    }
    static VLQueue queueWithObjects(std::vector<T> objects) { return VLQueue(std::move(objects)); }

    void enqueue(T object) { mObjects.push_back(std::move(object)); }
    void enqueueObjects(const std::vector<T>& objects) {
        mObjects.insert(mObjects.end(), objects.begin(), objects.end());
    }
    // The head, removed; none when empty.
    std::optional<T> dequeue() {
        if (mObjects.empty()) return std::nullopt;
        T head = std::move(mObjects.front());
        mObjects.erase(mObjects.begin());
        return head;
    }

    bool isEmpty() const { return mObjects.empty(); }
    std::size_t count() const { return mObjects.size(); }
    // A copy, head first.
    std::vector<T> objects() const { return mObjects; }

private:
    std::vector<T> mObjects; // index 0 the head
};

// The undo and redo stacks: where a registration goes while undoing or
// redoing, and an action that fails staying where it was.
#include "document/UndoManager.h"

#include <gtest/gtest.h>

namespace {

using velmora::UndoManager;

// A value that every action sets and whose inverse each registers, as the
// snapshot undo does with its files.
struct Editor {
    UndoManager manager;
    int value = 0;
    bool failNext = false;
    void set(int v) {
        const int old = value;
        value = v;
        manager.registerUndo(std::to_string(old), [this, old] { return restore(old); });
    }
    bool restore(int v) {
        if (failNext) {
            failNext = false;
            return false;
        }
        set(v);
        return true;
    }
};

TEST(UndoManagerTest, RegistrationsWhileUndoingBecomeRedosAndWhileRedoingUndos) {
    Editor e;
    e.set(1);
    e.set(2);
    e.set(3);
    EXPECT_EQ(e.manager.undoTags(), (std::vector<std::string>{"0", "1", "2"}));
    ASSERT_TRUE(e.manager.undo());
    ASSERT_TRUE(e.manager.undo());
    EXPECT_EQ(e.value, 1);
    EXPECT_EQ(e.manager.redoTags(), (std::vector<std::string>{"3", "2"}));
    ASSERT_TRUE(e.manager.redo());
    EXPECT_EQ(e.value, 2);
    EXPECT_EQ(e.manager.undoTags(), (std::vector<std::string>{"0", "1"}));
    // A new registration outside undo and redo forgets the redo stack.
    e.set(7);
    EXPECT_FALSE(e.manager.canRedo());
    EXPECT_FALSE(e.manager.redo());
    ASSERT_TRUE(e.manager.undo());
    EXPECT_EQ(e.value, 2);
}

TEST(UndoManagerTest, AFailedActionStaysOnItsStack) {
    Editor e;
    e.set(1);
    e.set(2);
    e.failNext = true;
    EXPECT_FALSE(e.manager.undo());
    EXPECT_EQ(e.value, 2);
    EXPECT_EQ(e.manager.undoCount(), 2u);
    EXPECT_FALSE(e.manager.canRedo());
    ASSERT_TRUE(e.manager.undo());
    EXPECT_EQ(e.value, 1);
    e.failNext = true;
    EXPECT_FALSE(e.manager.redo());
    EXPECT_EQ(e.manager.redoCount(), 1u);
    EXPECT_FALSE(e.manager.isUndoing());
    EXPECT_FALSE(e.manager.isRedoing());
}

TEST(UndoManagerTest, ActionsAreRemovedByTag) {
    Editor e;
    e.set(1);
    e.set(2);
    e.set(3);
    e.manager.undo();
    e.manager.removeActionsWithTag("0");
    e.manager.removeActionsWithTag("3");
    EXPECT_EQ(e.manager.undoTags(), (std::vector<std::string>{"1"}));
    EXPECT_TRUE(e.manager.redoTags().empty());
    e.manager.removeAllActions();
    EXPECT_FALSE(e.manager.canUndo());
}

} // namespace

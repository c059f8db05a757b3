// The settings that the preferences window edits: one entry per user-defaults
// key, with the pane it sits in, its label and how it is edited. The window
// makes its controls from this table, so every control is bound to its key
// in the same way: it shows the key's value (the stored one, else the factory
// one) and stores every change at once.
#pragma once

#include "platform/Value.h"

#include <string>
#include <utility>
#include <vector>

namespace velmora {

// The panes, in toolbar order: identifier and label.
struct PreferencePane {
    const char* identifier;
    const char* label;
};
const std::vector<PreferencePane>& preferencePanes();

struct PreferenceItem {
    enum class Kind { Bool, Integer, Double, Choice, Text, Color };
    const char* pane;
    std::string key;
    const char* label;
    Kind kind;
    double minimum = 0.0;
    double maximum = 0.0;
    int decimals = 0;
    // Choice: the stored integer and its title.
    std::vector<std::pair<int, const char*>> choices = {};
    // Shown when no value is registered for the key (a class whose factory
    // values are not registered yet).
    platform::Value fallback = {};
    // A group heading in the pane that the item starts.
    const char* group = nullptr;
};

// Every item, pane by pane in toolbar order.
const std::vector<PreferenceItem>& preferenceItems();
std::vector<const PreferenceItem*> preferenceItemsOfPane(const std::string& identifier);

// The value the item shows: the stored or registered value of its key, else its fallback.
platform::Value preferenceValue(const PreferenceItem& item);

} // namespace velmora

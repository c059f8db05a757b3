// The document window's toolbar as the user arranged it: which of the
// allowed items it shows, in what order, and whether it shows icons, text or
// both. Kept in the user defaults, so every window and the next start show
// the same toolbar; a stored list is checked against the allowed items, and
// a list equal to the default set is not stored at all.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class UserDefaults;
}

namespace velmora {

enum class ToolbarDisplayMode { IconAndText = 1, IconOnly = 2, TextOnly = 3 };

class ToolbarConfiguration {
public:
    // The user defaults: an array of item identifiers, and the display mode's code.
    static constexpr const char* kItemsKey = "DocumentToolbarItemIdentifiers";
    static constexpr const char* kDisplayModeKey = "DocumentToolbarDisplayMode";

    // The default set with icons and text.
    ToolbarConfiguration();
    // A stored arrangement: identifiers of no allowed item and second copies
    // are dropped (the flexible space may come more than once); none, or an
    // unknown mode, gives the default.
    ToolbarConfiguration(const std::optional<std::vector<std::string>>& identifiers,
                         std::optional<long long> mode);

    // Every item the toolbar may show, in the order of the allowed list.
    static std::vector<std::string> allowedIdentifiers();
    static bool isAllowed(const std::string& identifier);
    // An item that may stand in the toolbar more than once.
    static bool isRepeatable(const std::string& identifier);

    const std::vector<std::string>& identifiers() const { return identifiers_; }
    ToolbarDisplayMode displayMode() const { return mode_; }
    void setDisplayMode(ToolbarDisplayMode mode) { mode_ = mode; }
    bool isDefault() const;
    // The allowed items that may still be added, in the order of the allowed list.
    std::vector<std::string> availableIdentifiers() const;

    // Each answers false and changes nothing when it cannot apply.
    // Inserts before place `at` (at the end when `at` is past it).
    bool insert(const std::string& identifier, std::size_t at);
    bool remove(std::size_t at);
    // The item at `from` goes to place `to` of the list without it.
    bool move(std::size_t from, std::size_t to);
    // The default set and icons with text.
    void reset();

    // Reads and writes the two user defaults; the default arrangement
    // removes them, so a later default set reaches the user.
    static ToolbarConfiguration load(const platform::UserDefaults& defaults);
    void save(platform::UserDefaults& defaults) const;

    bool operator==(const ToolbarConfiguration&) const = default;

private:
    std::vector<std::string> identifiers_;
    ToolbarDisplayMode mode_ = ToolbarDisplayMode::IconAndText;
};

} // namespace velmora

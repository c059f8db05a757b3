#include "document/ToolbarConfiguration.h"

#include "document/WindowCommands.h"

#include "platform/UserDefaults.h"

#include <algorithm>

namespace velmora {

namespace {

constexpr const char* kFlexibleSpace = "NSToolbarFlexibleSpaceItem";

bool contains(const std::vector<std::string>& list, const std::string& identifier) {
    return std::find(list.begin(), list.end(), identifier) != list.end();
}

} // namespace

ToolbarConfiguration::ToolbarConfiguration() : identifiers_(defaultToolbarIdentifiers()) {}

ToolbarConfiguration::ToolbarConfiguration(const std::optional<std::vector<std::string>>& identifiers,
                                           std::optional<long long> mode) {
    if (identifiers) {
        for (const std::string& id : *identifiers)
            if (isAllowed(id) && (isRepeatable(id) || !contains(identifiers_, id)))
                identifiers_.push_back(id);
    } else {
        identifiers_ = defaultToolbarIdentifiers();
    }
    if (mode && *mode >= 1 && *mode <= 3) mode_ = static_cast<ToolbarDisplayMode>(*mode);
}

std::vector<std::string> ToolbarConfiguration::allowedIdentifiers() {
    std::vector<std::string> ids;
    for (const ToolbarItem& item : toolbarItems()) ids.emplace_back(item.identifier);
    return ids;
}

bool ToolbarConfiguration::isAllowed(const std::string& identifier) {
    const auto& items = toolbarItems();
    return std::any_of(items.begin(), items.end(),
                       [&](const ToolbarItem& i) { return identifier == i.identifier; });
}

bool ToolbarConfiguration::isRepeatable(const std::string& identifier) {
    return identifier == kFlexibleSpace;
}

bool ToolbarConfiguration::isDefault() const {
    return *this == ToolbarConfiguration();
}

std::vector<std::string> ToolbarConfiguration::availableIdentifiers() const {
    std::vector<std::string> ids;
    for (const std::string& id : allowedIdentifiers())
        if (isRepeatable(id) || !contains(identifiers_, id)) ids.push_back(id);
    return ids;
}

bool ToolbarConfiguration::insert(const std::string& identifier, std::size_t at) {
    if (!isAllowed(identifier) || (!isRepeatable(identifier) && contains(identifiers_, identifier)))
        return false;
    identifiers_.insert(identifiers_.begin() + static_cast<long>(std::min(at, identifiers_.size())),
                        identifier);
    return true;
}

bool ToolbarConfiguration::remove(std::size_t at) {
    if (at >= identifiers_.size()) return false;
    identifiers_.erase(identifiers_.begin() + static_cast<long>(at));
    return true;
}

bool ToolbarConfiguration::move(std::size_t from, std::size_t to) {
    if (from >= identifiers_.size() || to >= identifiers_.size() || from == to) return false;
    std::string id = std::move(identifiers_[from]);
    identifiers_.erase(identifiers_.begin() + static_cast<long>(from));
    identifiers_.insert(identifiers_.begin() + static_cast<long>(to), std::move(id));
    return true;
}

void ToolbarConfiguration::reset() {
    *this = ToolbarConfiguration();
}

ToolbarConfiguration ToolbarConfiguration::load(const platform::UserDefaults& defaults) {
    std::optional<std::vector<std::string>> ids;
    if (const std::optional<platform::Array> stored = defaults.arrayForKey(kItemsKey)) {
        ids.emplace();
        for (const platform::Value& v : *stored)
            if (const std::string* s = v.string()) ids->push_back(*s);
    }
    std::optional<long long> mode;
    if (defaults.hasValue(kDisplayModeKey)) mode = defaults.integerForKey(kDisplayModeKey);
    return ToolbarConfiguration(ids, mode);
}

void ToolbarConfiguration::save(platform::UserDefaults& defaults) const {
    if (identifiers_ == defaultToolbarIdentifiers()) {
        defaults.removeObject(kItemsKey);
    } else {
        platform::Array ids;
        for (const std::string& id : identifiers_) ids.emplace_back(id);
        defaults.set(kItemsKey, platform::Value(std::move(ids)));
    }
    if (mode_ == ToolbarDisplayMode::IconAndText)
        defaults.removeObject(kDisplayModeKey);
    else
        defaults.set(kDisplayModeKey, platform::Value(static_cast<int>(mode_)));
}

} // namespace velmora

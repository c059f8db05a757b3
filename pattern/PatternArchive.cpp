#include "pattern/PatternArchive.h"

#include "platform/KeyedArchive.h"

namespace velmora {

namespace {

// The keyed archive's frame: its archiver's name and the root, here an array.
constexpr const char* kRootKey = "$root";
constexpr const char* kArchiverKey = "$archiver";
constexpr const char* kArchiverName = "VelmoraKeyedArchive";

// A mixture holds only leaves: the tree has two levels.
bool fitsTheTree(const VLPattern& p) {
    for (const VLPattern::Ptr& child : p.children())
        if (!child || child->isContainer()) return false;
    return true;
}

} // namespace

platform::Bytes archivedPatterns(const VLPattern::PatternList& patterns) {
    platform::Array roots;
    roots.reserve(patterns.size());
    for (const VLPattern::Ptr& p : patterns)
        if (p) roots.push_back(platform::KeyedArchiver::objectValue(*p));
    platform::Dictionary top;
    top[kArchiverKey] = platform::Value(kArchiverName);
    top[kRootKey] = platform::Value(std::move(roots));
    return platform::encodeValue(platform::Value(std::move(top)));
}

std::optional<VLPattern::PatternList> patternsFromArchivedData(const platform::Bytes& data) {
    if (data.empty() || data.size() > kMaximumPatternArchiveBytes) return std::nullopt;
    std::optional<platform::Value> top = platform::decodeValue(data);
    if (!top) return std::nullopt;
    const platform::Value* archiver = top->find(kArchiverKey);
    if (!archiver || !archiver->string() || *archiver->string() != kArchiverName) return std::nullopt;
    const platform::Value* root = top->find(kRootKey);
    if (!root) return std::nullopt;
    const platform::ArchiveClasses allowed = VLPattern::archiveClasses();
    VLPattern::PatternList out;
    if (const platform::Array* array = root->array()) {
        // Each element decoded under the allow-list; what does not decode is left out.
        for (const platform::Value& v : *array)
            if (auto p = std::dynamic_pointer_cast<VLPattern>(platform::objectFromValue(v, allowed)); p && fitsTheTree(*p))
                out.push_back(std::move(p));
        return out;
    }
    if (auto p = std::dynamic_pointer_cast<VLPattern>(platform::objectFromValue(*root, allowed)); p && fitsTheTree(*p)) {
        out.push_back(std::move(p));
        return out;
    }
    return std::nullopt;
}

} // namespace velmora

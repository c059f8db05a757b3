// The pasteboard data of dragged patterns.
#include "document/PatternDragArchive.h"

#include "platform/KeyedArchive.h"

namespace velmora {

namespace {

constexpr const char* kClassName = "VLPatternDragArray";

// The archive's root: the dragged patterns in order.
class PatternDragArray : public platform::Archivable {
public:
    explicit PatternDragArray(VLPattern::PatternList patterns) : patterns(std::move(patterns)) {}
    explicit PatternDragArray(const platform::KeyedUnarchiver& coder)
        : patterns(coder.decodeObjects<VLPattern>("patterns")) {}
    std::string archiveClassName() const override { return kClassName; }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override { coder.encodeObjects("patterns", patterns); }

    VLPattern::PatternList patterns;
};

} // namespace

platform::Bytes archivedPatternsForDrag(const VLPattern::PatternList& patterns) {
    return platform::KeyedArchiver::archivedData(PatternDragArray(patterns));
}

std::optional<VLPattern::PatternList> patternsFromDragData(const platform::Bytes& data) {
    if (data.empty() || data.size() > kMaximumPatternDragBytes) return std::nullopt;
    static const platform::ArchiveClasses allowed = [] {
        platform::ArchiveClasses classes = VLPattern::archiveClasses();
        classes.push_back({kClassName, [](const platform::KeyedUnarchiver& coder) {
                               return std::make_shared<PatternDragArray>(coder);
                           }});
        return classes;
    }();
    auto root = platform::KeyedUnarchiver::unarchivedObject<PatternDragArray>(data, allowed);
    if (!root || root->patterns.empty()) return std::nullopt;
    // The tree has two levels: a mixture holds only leaves.
    for (const VLPattern::Ptr& p : root->patterns)
        for (const VLPattern::Ptr& child : p->children())
            if (!child || child->isContainer()) return std::nullopt;
    return std::move(root->patterns);
}

} // namespace velmora

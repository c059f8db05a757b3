/*
 * Builds the library tree from a folder on disk and fills in what each entry shows. loadLibrary
 * wraps the top folder in a root node, and readFolder calls itself for subfolders while one Walk
 * object carries the limits and the running entry count through all levels. Each file is offered
 * to the importers; one that finds a reader becomes a leaf summarised by readLibrarySummary. A
 * folder node is made only after its contents are read, since it depends on them.
 */
#include "document/LibraryTree.h"

#include "crystal/VLCrystal.h"
#include "formats/VLFileImporter.h"
#include "pattern/VLCrystalPattern.h"
#include "platform/NumberText.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cmath>

#ifndef VELMORA_RESOURCES_DIR
// Used when the build sets no folder; being relative, it is resolved against the current working
// directory.
#define VELMORA_RESOURCES_DIR "resources"
#endif

namespace velmora {

namespace {

std::string lastPathComponent(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Only the last extension goes, so "a.b.cif" gives "a.b". A name whose only dot comes first is
// kept whole.
std::string withoutExtension(const std::string& name) {
    const std::size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Passed by reference through the recursion, so the entry limit covers the whole walk and not each
// folder.
struct Walk {
    FolderWalkLimits limits;
    std::size_t entries = 0;
};

VLLibraryObject::List readFolder(const std::string& folder, int depth, Walk& walk) {
    VLLibraryObject::List nodes;
    for (const std::string& path : folderEntriesWithoutLinks(folder)) {
        // The count is never lowered, so once it passes the limit the folders above stop at their
        // next entry too. Nodes found so far are kept.
        if (++walk.entries > walk.limits.maxEntries) break;
        if (isPlainFolder(path)) {
            // The starting folder has depth 0. With maxDepth 12, folders at depth 12 are still
            // read and those inside them are skipped.
            if (depth >= walk.limits.maxDepth) continue;
            VLLibraryObject::List below = readFolder(path, depth + 1, walk);
            if (below.empty()) continue;
            auto node = std::make_shared<VLLibraryObject>();
            node->fileURL = path;
            node->title = withoutExtension(lastPathComponent(path));
            node->children = std::move(below);
            // Has to follow the assignment of the children, which descendants() walks.
            node->crystalCount = static_cast<std::int64_t>(node->descendants().size());
            node->notes = platform::format("(%ld crystals)", static_cast<long>(node->crystalCount));
            node->formulaString = "-";
            node->spaceGroup = "-";
            node->image = "folder";
            nodes.push_back(std::move(node));
            continue;
        }
        VLFileImporter::Ptr importer = VLFileImporter::importerForURL(path);
        if (!importer) continue;
        auto leaf = std::make_shared<VLLibraryObject>();
        leaf->image = importer->iconImage();
        // The result is ignored on purpose: a file with a reader but no summary still appears,
        // with its icon and title.
        readLibrarySummary(*importer, *leaf);
        leaf->fileURL = path;
        leaf->title = withoutExtension(lastPathComponent(path));
        nodes.push_back(std::move(leaf));
    }
    VLLibraryObject::sortByChildrenAndTitle(nodes);
    return nodes;
}

bool isStructureReader(VLFileImporter::Kind kind) {
    using K = VLFileImporter::Kind;
    return kind == K::CIF || kind == K::CrystalFile || kind == K::TWDX;
}

// The notes of a crystal without the tags the readers add to them.
std::string plainNotes(const std::string& notes) {
    std::string out;
    bool inTag = false;
    for (char c : notes) {
        // "a<b>c" gives "ac". A "<" that is never closed drops the rest of the text, while a ">"
        // outside a tag is kept.
        if (c == '<') inTag = true;
        if (!inTag) out.push_back(c);
        if (c == '>') inTag = false;
    }
    return out;
}

} // namespace

std::string resourcesFolder() {
    return VELMORA_RESOURCES_DIR;
}

std::string structureLibraryFolder() {
    return resourcesFolder() + "/Structures";
}

bool isPlainFolder(const std::string& path) {
    struct stat st {};
    // lstat looks at the entry itself, where stat would follow a link and report its target.
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> folderEntriesWithoutLinks(const std::string& folder) {
    std::vector<std::string> out;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return out;
    std::string base = folder;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    while (dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        std::string path = base + "/" + e->d_name;
        struct stat st {};
        // An entry that vanished since it was listed fails here and is skipped like a link.
        if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
        // Pipes, sockets and devices are left out, as opening one to find its reader could block.
        // The paths keep the order readdir gives, so callers that need an order must sort.
        if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;
        out.push_back(std::move(path));
    }
    ::closedir(dir);
    return out;
}

VLLibraryObject::List libraryObjectsInDirectoryAtPath(const std::string& folder, FolderWalkLimits limits) {
    Walk walk{limits};
    return readFolder(folder, 0, walk);
}

VLLibraryObject::Ptr loadLibrary(const std::string& folder, FolderWalkLimits limits) {
    auto root = std::make_shared<VLLibraryObject>();
    root->title = "Library";
    root->image = "home";
    root->children = libraryObjectsInDirectoryAtPath(folder, limits);
    return root;
}

std::string spaceDelimitedFormulaString(const VLFormulaDictionary& formula) {
    std::string out;
    for (const std::string& symbol : VLCrystalFormulae::sortedElementsForFormulaDictionary(formula)) {
        if (!out.empty()) out += ' ';
        // %g keeps six significant digits and drops trailing zeros: 2.0 becomes "2" and 0.3333333
        // becomes "0.333333".
        out += symbol + ' ' + platform::format("%g", formula.at(symbol));
    }
    return out;
}

bool readLibrarySummary(VLFileImporter& importer, VLLibraryObject& leaf) {
    std::optional<std::string> formula, notes, spaceGroup;
    double density = 0.0, volume = 0.0;
    // The values land in locals first, so the leaf is written only on success; each way of
    // returning false leaves it unchanged.
    if (importer.readFormula(formula, notes, spaceGroup, density, volume)) {
        leaf.formulaString = formula.value_or(std::string());
        leaf.formulaDictionary = VLCrystalFormulae::dictionaryWithSpaceDelimitedFormulaString(leaf.formulaString);
        leaf.notes = notes.value_or(std::string());
        leaf.spaceGroup = spaceGroup.value_or(std::string());
        leaf.density = density;
        leaf.volume = volume;
        return true;
    }
    if (!isStructureReader(importer.kind())) return false;
    // A walk reads many files, so one that fails must not raise its own alert.
    importer.setShowErrors(false);
    if (!importer.importData()) return false;
    const std::optional<VLPattern::PatternList> patterns = importer.patterns();
    if (!patterns) return false;
    for (const VLPattern::Ptr& pattern : *patterns) {
        const auto* crystalPattern = dynamic_cast<const VLCrystalPattern*>(pattern.get());
        std::shared_ptr<VLCrystal> crystal = crystalPattern ? crystalPattern->crystal() : nullptr;
        // Patterns without a crystal are passed over; the first that has one fills the leaf and
        // ends the search.
        if (!crystal) continue;
        const VLFormulaDictionary dictionary = crystal->formulaDictionary();
        leaf.formulaString = spaceDelimitedFormulaString(dictionary);
        // An empty dictionary leaves the leaf's own as it was.
        if (!dictionary.empty()) leaf.formulaDictionary = dictionary;
        const std::string crystalNotes = plainNotes(crystal->notes());
        leaf.notes = pattern->title() + (crystalNotes.empty() ? "" : "; " + crystalNotes);
        leaf.spaceGroup = crystal->spaceGroupSymbol();
        leaf.volume = VLCrystal::cellVolumeWithA(crystal->a(), crystal->b(), crystal->c(), crystal->alpha(),
                                                 crystal->beta(), crystal->gamma());
        const double gramsPerCm3 = crystal->calculateDensity() / 1000.0; // from kg m⁻³
        // An infinite or undefined density is stored as 0. A finite one of 5250 kg m⁻³ is stored
        // as 5.25.
        leaf.density = std::isfinite(gramsPerCm3) ? gramsPerCm3 : 0.0;
        return true;
    }
    return false;
}

} // namespace velmora

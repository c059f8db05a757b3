// A query typed into the structure library's search field, run as each of the
// six search types over a small tree (the first byte chooses the type and
// whether folders are shown).
#include "FuzzEnvironment.h"

#include "document/LibrarySearch.h"
#include "document/VLLibraryObject.h"

#include <cstdlib>
#include <string_view>

namespace {

VLLibraryObject::Ptr makeTree() {
    auto leaf = [](const char* title, VLFormulaDictionary formula, const char* notes) {
        auto n = std::make_shared<VLLibraryObject>();
        n->title = title;
        n->fileURL = std::string("/library/") + title + ".cif";
        n->formulaDictionary = std::move(formula);
        n->notes = notes;
        return n;
    };
    auto folder = [](const char* title, VLLibraryObject::List children) {
        auto n = std::make_shared<VLLibraryObject>();
        n->title = title;
        n->notes = "(2 crystals)";
        n->children = std::move(children);
        return n;
    };
    auto root = folder("Library", {folder("Oxides", {leaf("Haematite", {{"Fe", 2}, {"O", 3}}, "iron oxide, Blake 1966"),
                                                     leaf("Zero", {{"Fe", 0}, {"O", 0}}, "\u00c9t\u00e9\u2014x")}),
                                   leaf("Halite", {{"Na", 1}, {"Cl", 1}}, "rock salt")});
    return root;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velmora::fuzz::setUpFuzzEnvironment();
    if (size == 0) return 0;
    static const VLLibraryObject::Ptr root = makeTree();
    const int type = 1 + data[0] % 6;
    const bool showFolders = data[0] & 0x80;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto found = velmora::searchLibrary(*root, type, text, showFolders);
    if (!found || found->size() > 8) std::abort();
    for (const auto& node : *found)
        if (!node) std::abort();
    VLLibraryObject::wordsInString(text);
    velmora::fuzz::clearMessages();
    return 0;
}

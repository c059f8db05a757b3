// The structure library's tree, read from the resources' folder "Structures":
// nested folders of structure files, each file a leaf summarised by its
// reader (formula, notes, space group, density, volume), each folder a node
// that counts the structures below it. Folders without a usable entry are
// left out. Walks never follow a link (to a folder or a file) and stop at a
// bounded depth and number of entries, so a loop or a huge tree cannot hold
// the application.
#pragma once

#include "document/VLLibraryObject.h"

#include <cstddef>
#include <string>
#include <vector>

class VLFileImporter;

namespace velmora {

struct FolderWalkLimits {
    int maxDepth = 12;              // folders below the one read
    std::size_t maxEntries = 20000; // entries looked at in the whole walk
};

// The application's resources: the folder of the shipped data files.
std::string resourcesFolder();
// resources/Structures
std::string structureLibraryFolder();

// The root titled "Library" over the folder's nodes; no file and no notes.
// A missing folder gives a root without children.
VLLibraryObject::Ptr loadLibrary(const std::string& folder = structureLibraryFolder(), FolderWalkLimits limits = {});
// The folder's nodes sorted folders first, then by title; never fails.
VLLibraryObject::List libraryObjectsInDirectoryAtPath(const std::string& folder, FolderWalkLimits limits = {});

// The entries of a folder one level deep, as paths: hidden entries (name
// beginning with ".") and links left out; empty when it cannot be listed.
std::vector<std::string> folderEntriesWithoutLinks(const std::string& folder);
// A folder itself, not a link to one.
bool isPlainFolder(const std::string& path);

// A leaf's summary from its reader: the reader's own when it gives one (the
// TWTX reader); otherwise, for the other structure readers, that of the
// first crystal the file holds (its formula, its title and notes, symbol,
// density and volume). False when there is none.
bool readLibrarySummary(VLFileImporter& importer, VLLibraryObject& leaf);

// "Fe 2 O 3": the formula text of a dictionary, elements in the order of
// the formula (carbon, hydrogen, then alphabetical), amounts as numbers.
std::string spaceDelimitedFormulaString(const VLFormulaDictionary& formula);

} // namespace velmora

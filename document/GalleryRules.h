// The gallery's rules without windows: its sections (recent documents, one
// per folder of the resources' "Gallery" folder, the help documents that are
// shipped), the items read from those folders, the "Recent Files" section's
// update, and what opening a selection of items does.
//
// Opening is narrow on purpose: structure and data files are imported,
// documents open in their windows, and only PDF and HTML files of our own
// resources and http(s) addresses go to the desktop's default application.
// Anything else (a program, a desktop entry, a file of unknown kind) is
// refused, whatever the recent-document list holds.
#pragma once

#include "document/LibraryTree.h"
#include "document/VLLibraryObject.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// resources/Gallery
std::string galleryFolder();

// "03 Tutorial Files" gives "Tutorial Files"; "2024" and "3D Examples" stay;
// a leading space goes.
std::string stringByRemovingNumericPrefixFromString(std::string_view text);

// The items of a gallery folder: subfolders with at least one item (folders
// first), then files, ordered by their titles with the numeric prefixes,
// which are then removed. Web-video folders are left out (no web viewer).
VLLibraryObject::List galleryObjectsInDirectoryAtPath(const std::string& folder, FolderWalkLimits limits = {});
// One file as a gallery item: a document's stored preview, a reader's icon,
// a picture's own bytes, or the icon of its type.
VLLibraryObject::Ptr galleryObjectFromFileURL(const std::string& path);
// A recent document as an item; none for a path without an extension.
VLLibraryObject::Ptr newLibraryObjectForURL(const std::string& path);

struct GallerySection {
    std::string title;
    std::string image; // "TWGallery", "TWRecentFile", "TWExampleFile", …
    VLLibraryObject::List items;
};

// The addresses of the maker's web pages that the gallery links to (an
// empty address gives no item).
struct GalleryWebPages {
    std::string releaseNotes, companyNews, softwareUpdates, newsletter, requestSupport;
};

// The sidebar's sections in order: "All" (no items of its own), "Recent
// Files", one per gallery folder with items (titled without its numeric
// prefix, in folder-name order), then "Documentation" and "Support" when
// they have items.
std::vector<GallerySection> buildGallerySections(const std::string& folder,
                                                 const std::vector<std::string>& recentURLs,
                                                 const std::string& helpFolder,
                                                 const GalleryWebPages& pages = {});
VLLibraryObject::List loadRecentFiles(const std::vector<std::string>& recentURLs);
// "Release Notes" (a web page), then the help documents that the folder holds.
VLLibraryObject::List loadDocumentation(const std::string& helpFolder,
                                        const std::string& releaseNotesURL = {});
// "Company News", "Software Updates", "Subscribe to Newsletter", "Request Support".
VLLibraryObject::List loadSupportFiles(const GalleryWebPages& pages);

// "Recent Files" after a document was noted: rebuilt when the list shrank,
// unchanged when it kept its length, the new item first when it grew (the
// list is most recent first). None when nothing changes.
std::optional<VLLibraryObject::List> updatedRecentFiles(const VLLibraryObject::List& current,
                                                        const std::vector<std::string>& recentURLs,
                                                        const std::string& url);

// What opening a selection does.
struct GalleryOpenPlan {
    std::vector<std::string> imports;   // into one new document
    std::vector<std::string> documents; // each in its own window
    std::vector<std::string> external;  // to the default application
    VLLibraryObject::Ptr folder;        // the first folder: shown alone
    std::vector<std::string> refused;   // kinds we do not hand out
};
GalleryOpenPlan planGalleryOpening(const VLLibraryObject::List& items, const std::string& resources);
// An http(s) address, or a PDF or HTML file (no link) inside our resources.
bool mayOpenExternally(const std::string& url, const std::string& resources);

} // namespace velmora

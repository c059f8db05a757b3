#include "document/GalleryRules.h"

#include "formats/VLFileImporter.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace velmora {

namespace {

std::string lastPathComponent(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string pathExtension(const std::string& path) {
    const std::string name = lastPathComponent(path);
    const std::size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
}

std::string withoutExtension(const std::string& name) {
    const std::size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string lowerCasedASCII(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return text;
}

// Pictures the gallery shows as their own thumbnails, up to this size.
constexpr std::size_t kMaxPictureBytes = 16u << 20;

bool isPictureExtension(const std::string& extension) {
    const std::string e = lowerCasedASCII(extension);
    return e == "png" || e == "jpg" || e == "jpeg" || e == "gif" || e == "bmp";
}

std::optional<platform::Bytes> pictureBytes(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) > kMaxPictureBytes)
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    platform::Bytes bytes(static_cast<std::size_t>(st.st_size));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) return std::nullopt;
    return bytes;
}

struct Walk {
    FolderWalkLimits limits;
    std::size_t entries = 0;
};

VLLibraryObject::List readGalleryFolder(const std::string& folder, int depth, Walk& walk) {
    VLLibraryObject::List items;
    for (const std::string& path : folderEntriesWithoutLinks(folder)) {
        if (++walk.entries > walk.limits.maxEntries) break;
        if (isPlainFolder(path)) {
            if (pathExtension(path) == "webvideo" || depth >= walk.limits.maxDepth) continue;
            VLLibraryObject::List below = readGalleryFolder(path, depth + 1, walk);
            if (below.empty()) continue;
            auto item = std::make_shared<VLLibraryObject>();
            item->fileURL = path;
            item->title = withoutExtension(lastPathComponent(path));
            item->children = std::move(below);
            item->crystalCount = static_cast<std::int64_t>(item->descendants().size());
            item->image = "folder";
            items.push_back(std::move(item));
        } else if (VLLibraryObject::Ptr item = galleryObjectFromFileURL(path)) {
            items.push_back(std::move(item));
        }
    }
    // The prefixes order the entries, as text; only then do they go.
    VLLibraryObject::sortByChildrenAndTitle(items);
    for (const VLLibraryObject::Ptr& item : items) item->title = stringByRemovingNumericPrefixFromString(item->title);
    return items;
}

// Real paths, so that "..", links to folders and the like cannot leave the resources.
std::optional<std::string> realPath(const std::string& path) {
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer)) return std::nullopt;
    return std::string(buffer);
}

} // namespace

std::string galleryFolder() {
    return resourcesFolder() + "/Gallery";
}

std::string stringByRemovingNumericPrefixFromString(std::string_view text) {
    const std::size_t space = text.find(' ');
    const std::string_view first = text.substr(0, space);
    if (space == std::string_view::npos) return std::string(text);
    const bool digits = std::all_of(first.begin(), first.end(), [](char c) { return c >= '0' && c <= '9'; });
    return digits ? std::string(text.substr(space + 1)) : std::string(text);
}

VLLibraryObject::Ptr galleryObjectFromFileURL(const std::string& path) {
    auto item = std::make_shared<VLLibraryObject>();
    item->fileURL = path;
    item->title = withoutExtension(lastPathComponent(path));
    if (VLFileImporter::Ptr importer = VLFileImporter::importerForURL(path)) {
        item->previewImage = importer->previewImage();
        item->image = importer->iconImage();
    } else {
        if (isPictureExtension(pathExtension(path))) item->previewImage = pictureBytes(path);
        item->image = VLFileImporter::iconImageForFileURL(path);
    }
    return item;
}

VLLibraryObject::Ptr newLibraryObjectForURL(const std::string& path) {
    if (pathExtension(path).empty()) return nullptr;
    return galleryObjectFromFileURL(path);
}

VLLibraryObject::List galleryObjectsInDirectoryAtPath(const std::string& folder, FolderWalkLimits limits) {
    Walk walk{limits};
    return readGalleryFolder(folder, 0, walk);
}

VLLibraryObject::List loadRecentFiles(const std::vector<std::string>& recentURLs) {
    VLLibraryObject::List items;
    for (const std::string& url : recentURLs)
        if (VLLibraryObject::Ptr item = newLibraryObjectForURL(url)) items.push_back(std::move(item));
    return items;
}

namespace {

// A link item: a web page or a help document; none without an address.
void appendLink(VLLibraryObject::List& items, const char* title, const std::string& url, const char* image) {
    if (url.empty()) return;
    auto item = std::make_shared<VLLibraryObject>();
    item->title = title;
    item->fileURL = url;
    item->image = image;
    items.push_back(std::move(item));
}

} // namespace

VLLibraryObject::List loadDocumentation(const std::string& helpFolder, const std::string& releaseNotesURL) {
    static const char* const kDocuments[][3] = {
        {"What's New?", "Velmora What's New.pdf", "VLWhatsNew"},
        {"User's Guide", "Velmora User's Guide.pdf", "VLUsersGuide"},
        {"Self-Guided Tutorial", "Velmora Tutorial.pdf", "OVTutorials"},
    };
    VLLibraryObject::List items;
    appendLink(items, "Release Notes", releaseNotesURL, "TWReleaseNotes");
    for (const auto& d : kDocuments) {
        const std::string path = helpFolder + "/" + d[1];
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        appendLink(items, d[0], path, d[2]);
    }
    return items;
}

VLLibraryObject::List loadSupportFiles(const GalleryWebPages& pages) {
    VLLibraryObject::List items;
    appendLink(items, "Company News", pages.companyNews, "TWNews");
    appendLink(items, "Software Updates", pages.softwareUpdates, "TWDownload");
    appendLink(items, "Subscribe to Newsletter", pages.newsletter, "TWNewsletter");
    appendLink(items, "Request Support", pages.requestSupport, "TWQuestionBubble");
    return items;
}

std::vector<GallerySection> buildGallerySections(const std::string& folder,
                                                 const std::vector<std::string>& recentURLs,
                                                 const std::string& helpFolder,
                                                 const GalleryWebPages& pages) {
    std::vector<GallerySection> sections;
    sections.push_back({"All", "TWGallery", {}});
    sections.push_back({"Recent Files", "TWRecentFile", loadRecentFiles(recentURLs)});
    std::vector<std::string> entries = folderEntriesWithoutLinks(folder);
    std::stable_sort(entries.begin(), entries.end(), [](const std::string& a, const std::string& b) {
        return lastPathComponent(a) < lastPathComponent(b);
    });
    for (const std::string& entry : entries) {
        if (!isPlainFolder(entry)) continue;
        VLLibraryObject::List items = galleryObjectsInDirectoryAtPath(entry);
        if (items.empty()) continue;
        const std::string title = stringByRemovingNumericPrefixFromString(lastPathComponent(entry));
        const char* image = title == "Video Tutorials" ? "TWFilmStripVertical"
                            : title == "Tutorial Files" ? "TWLearning"
                                                        : "TWExampleFile";
        sections.push_back({title, image, std::move(items)});
    }
    VLLibraryObject::List documentation = loadDocumentation(helpFolder, pages.releaseNotes);
    if (!documentation.empty()) sections.push_back({"Documentation", "TWHelpFile", std::move(documentation)});
    VLLibraryObject::List support = loadSupportFiles(pages);
    if (!support.empty()) sections.push_back({"Support", "TWSupportFile", std::move(support)});
    return sections;
}

std::optional<VLLibraryObject::List> updatedRecentFiles(const VLLibraryObject::List& current,
                                                        const std::vector<std::string>& recentURLs,
                                                        const std::string& url) {
    const std::size_t n = recentURLs.size(), m = current.size();
    if (n < m) return loadRecentFiles(recentURLs);
    if (n == m) return std::nullopt;
    VLLibraryObject::Ptr item = newLibraryObjectForURL(url);
    if (!item) return std::nullopt;
    VLLibraryObject::List items;
    items.push_back(std::move(item));
    items.insert(items.end(), current.begin(), current.end());
    return items;
}

bool mayOpenExternally(const std::string& url, const std::string& resources) {
    if (url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0) return true;
    const std::string extension = lowerCasedASCII(pathExtension(url));
    if (extension != "pdf" && extension != "html" && extension != "htm") return false;
    struct stat st {};
    if (::lstat(url.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const std::optional<std::string> file = realPath(url), folder = realPath(resources);
    return file && folder && file->rfind(*folder + "/", 0) == 0;
}

GalleryOpenPlan planGalleryOpening(const VLLibraryObject::List& items, const std::string& resources) {
    GalleryOpenPlan plan;
    for (const VLLibraryObject::Ptr& item : items) {
        if (!item) continue;
        if (item->children) {
            if (!plan.folder) plan.folder = item;
            continue;
        }
        if (item->fileURL.empty()) continue;
        if (item->isWebVideo()) {
            plan.refused.push_back(item->fileURL);
            continue;
        }
        const bool web = item->fileURL.rfind("https://", 0) == 0 || item->fileURL.rfind("http://", 0) == 0;
        VLFileImporter::Ptr importer = web ? nullptr : VLFileImporter::importerForURL(item->fileURL);
        if (importer && !importer->isDocumentImporter())
            plan.imports.push_back(item->fileURL);
        else if (importer)
            plan.documents.push_back(item->fileURL);
        else if (mayOpenExternally(item->fileURL, resources))
            plan.external.push_back(item->fileURL);
        else
            plan.refused.push_back(item->fileURL);
    }
    return plan;
}

} // namespace velmora

#include "formats/VLFileImporter.h"

#include "services/VLAppController.h"
#include "formats/TextDecoding.h"
#include "formats/VL5DocumentImporter.h"
#include "formats/VL6DocumentImporter.h"
#include "formats/VLASCFileImporter.h"
#include "formats/VLCIFFileImporter.h"
#include "formats/VLCrystalFileImporter.h"
#include "formats/VLDocumentImporter.h"
#include "formats/VLObservedFileImporter.h"
#include "formats/VLTWDXFileImporter.h"
#include "formats/VLTWTXFileImporter.h"
#include "formats/VLXRDMLFileImporter.h"
#include "pattern/VLPlotSpecs.h"
#include "platform/FilePreview.h"
#include "platform/Files.h"
#include "platform/NumberText.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

std::mutex consoleMutex;
std::function<void(const std::string&)> consoleHandler;

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return text;
}

// The extension of the last path component, without the dot; empty for none.
std::string pathExtension(const std::string& path) {
    const std::filesystem::path p(path);
    std::string ext = p.filename().extension().string();
    if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
    return ext;
}

} // namespace

// ---- the importer ---------------------------------------------------------------------------

VLFileImporter::VLFileImporter(platform::Bytes data) : data_(std::move(data)), fileLoader_(data_) {}

VLFileImporter::~VLFileImporter() = default;

void VLFileImporter::takeURL(const std::string& path) {
    saveURL_ = path;
    setFilename(std::filesystem::path(path).filename().stem().string());
    didInitWithURL();
}

std::optional<platform::Bytes> VLFileImporter::readBytesOfURL(const std::string& path) {
    std::string error;
    std::optional<platform::Bytes> bytes = platform::readFile(path, &error);
    if (!bytes) {
        if (!error.empty()) writeToConsole(platform::format("error creating file importer object (%s)", error.c_str()));
        return std::nullopt;
    }
    return bytes;
}

bool VLFileImporter::importData() {
    writeToConsole("importData called for superclass!");
    return false;
}

bool VLFileImporter::readFormula(std::optional<std::string>&, std::optional<std::string>&,
                                 std::optional<std::string>&, double&, double&) {
    return false;
}

std::optional<std::vector<platform::Bytes>> VLFileImporter::splitData(std::span<const std::uint8_t> data) {
    const std::size_t length = data.size();
    if (length == 0) return std::nullopt;
    std::vector<platform::Bytes> blocks;
    std::size_t offset = 0;
    while (offset < length) {
        if (length - offset < 4) {
            writeToConsole(platform::format("Block length field exceeds valid range (%zu bytes left of %zu)",
                                            length - offset, length));
            break;
        }
        std::uint32_t n = 0;
        std::memcpy(&n, data.data() + offset, 4);
        if (n > length - offset - 4) {
            writeToConsole(platform::format("Block length of %ld exceeds valid range (%ld)", static_cast<long>(n),
                                            static_cast<long>(length)));
            break;
        }
        blocks.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(offset + 4),
                            data.begin() + static_cast<std::ptrdiff_t>(offset + 4 + n));
        offset += 4 + static_cast<std::size_t>(n);
    }
    if (blocks.empty()) return std::nullopt;
    return blocks;
}

std::vector<std::string> VLFileImporter::splitString(std::string_view text) {
    std::vector<std::string> out;
    for (std::string_view w : velmora::wordsSeparatedByBlanks(text)) out.emplace_back(w);
    return out;
}

void VLFileImporter::showErrorAlertWithMessage(const std::string& message,
                                               const std::optional<std::string>& info) const {
    {
        std::lock_guard lock(mutex_);
        messages_.push_back({message, info});
    }
    if (showErrors_) VLAppController::showAlertOnMainThreadWithMessage(message, info);
}

std::vector<VLFileImporter::Message> VLFileImporter::messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

std::string VLFileImporter::lastError() const {
    std::lock_guard lock(mutex_);
    if (messages_.empty()) return {};
    const Message& m = messages_.back();
    return m.info && !m.info->empty() ? m.text + "\n" + *m.info : m.text;
}

bool VLFileImporter::isLegacyFormat() const {
    return kind() == Kind::Version5Document || kind() == Kind::Version6Document;
}

bool VLFileImporter::isDocumentImporter() const {
    return kind() == Kind::Document || isLegacyFormat();
}

std::string VLFileImporter::iconImage() const {
    return iconImageForFileURL(saveURL_.value_or(std::string()));
}

std::optional<platform::Bytes> VLFileImporter::previewImage() const {
    if (!saveURL_) return std::nullopt;
    return platform::filePreview(*saveURL_, {300.0, 300.0}, false);
}

std::string VLFileImporter::filename() const {
    std::lock_guard lock(mutex_);
    return filename_;
}

void VLFileImporter::setFilename(std::string name) {
    std::lock_guard lock(mutex_);
    filename_ = std::move(name);
}

platform::AttributedString VLFileImporter::notes() const {
    std::lock_guard lock(mutex_);
    return notes_;
}

void VLFileImporter::setNotes(platform::AttributedString notes) {
    std::lock_guard lock(mutex_);
    notes_ = std::move(notes);
}

std::optional<VLFileImporter::PatternList> VLFileImporter::patterns() const {
    std::lock_guard lock(mutex_);
    return patterns_;
}

void VLFileImporter::setPatterns(std::optional<PatternList> patterns) {
    std::lock_guard lock(mutex_);
    patterns_ = std::move(patterns);
}

std::shared_ptr<VLPlotSpecs> VLFileImporter::plotSpecs() const {
    std::lock_guard lock(mutex_);
    return plotSpecs_;
}

void VLFileImporter::setPlotSpecs(std::shared_ptr<VLPlotSpecs> plotSpecs) {
    std::lock_guard lock(mutex_);
    plotSpecs_ = std::move(plotSpecs);
}

std::shared_ptr<VLWindowState> VLFileImporter::winState() const {
    std::lock_guard lock(mutex_);
    return winState_;
}

void VLFileImporter::setWinState(std::shared_ptr<VLWindowState> winState) {
    std::lock_guard lock(mutex_);
    winState_ = std::move(winState);
}

// ---- console ----------------------------------------------------------------------------------

void VLFileImporter::setConsoleHandler(std::function<void(const std::string&)> handler) {
    std::lock_guard lock(consoleMutex);
    consoleHandler = std::move(handler);
}

void VLFileImporter::writeToConsole(const std::string& line) {
    std::lock_guard lock(consoleMutex);
    if (consoleHandler) {
        consoleHandler(line);
        return;
    }
    std::fputs(line.c_str(), stderr);
    std::fputc('\n', stderr);
}

// ---- the factory -------------------------------------------------------------------------------

const std::vector<VLFileImporter::DocumentType>& VLFileImporter::documentTypes() {
    static const std::vector<DocumentType> types = {
        {"Velmora document", {"vmrx"}, "doc-vmrx"},
        {"Velmora 6 document", {"vmr6", "velmora", "diffract"}, "doc-vmr6"},
        {"Velmora 5 document", {"vmr5", "vmrf"}, "doc-vmr5"},
        {"Crystal structure document", {"twdf", "crystal"}, "doc-twdf"},
        {"Crystal structure exchange file", {"twdx"}, "doc-twdx"},
        {"TWTX crystal structure", {"twtx", "str", "struplo"}, "doc-twtx"},
        {"Crystallographic Information File", {"cif"}, "doc-cif"},
        {"Measured powder data", {"txt", "dat", "xy", "xye", "csv"}, "doc-data"},
        {"Step-scan powder data", {"asc"}, "doc-data"},
        {"XRDML powder data", {"xrdml"}, "doc-xrdml"},
    };
    return types;
}

const std::vector<std::string>& VLFileImporter::importFileTypes() {
    static const std::vector<std::string> types = [] {
        std::vector<std::string> out;
        for (const DocumentType& t : documentTypes())
            out.insert(out.end(), t.extensions.begin(), t.extensions.end());
        out.emplace_back(kGenericTextType);
        return out;
    }();
    return types;
}

std::optional<std::string> VLFileImporter::fileTypeWithURL(const std::string& path) {
    std::error_code ec;
    (void)std::filesystem::status(path, ec);
    if (ec) {
        VLAppController::writeToLog(ec.message());
        return std::nullopt;
    }
    const std::string ext = lowerCase(pathExtension(path));
    const auto& types = importFileTypes();
    if (!ext.empty() && std::find(types.begin(), types.end(), ext) != types.end()) return ext;
    return std::nullopt;
}

std::optional<VLFileImporter::Kind> VLFileImporter::kindForTypeName(const std::string& t) {
    auto is = [&](std::initializer_list<const char*> names) {
        return std::any_of(names.begin(), names.end(), [&](const char* n) { return t == n; });
    };
    if (is({"vmrx"})) return Kind::Document;
    if (is({"velmora", "diffract", "vmr6"})) return Kind::Version6Document;
    if (is({"vmrf", "vmr5"})) return Kind::Version5Document;
    if (is({"twdf", "crystal"})) return Kind::CrystalFile;
    if (is({"twdx"})) return Kind::TWDX;
    if (is({"txt", "dat", "xy", "xye", "csv"})) return Kind::ObservedText;
    if (is({"asc"})) return Kind::StepScanText;
    if (is({"cif"})) return Kind::CIF;
    if (is({"twtx", "str", "struplo"})) return Kind::TWTX;
    if (is({"xrdml"})) return Kind::XRDML;
    return std::nullopt;
}

VLFileImporter::Ptr VLFileImporter::importerForURL(const std::string& path) {
    std::string typeName = fileTypeWithURL(path).value_or(pathExtension(path));
    const std::optional<Kind> kind = kindForTypeName(typeName);
    if (!kind) {
        if (typeName != "webloc")
            VLAppController::writeToLog(
                platform::format("Unable to find an importer for the file '%s' (unknown typename: '%s')",
                                 path.c_str(), typeName.c_str()));
        return nullptr;
    }
    switch (*kind) {
    case Kind::Document:
        return initWithURL<VLDocumentImporter>(path);
    case Kind::Version6Document:
        return initWithURL<VL6DocumentImporter>(path);
    case Kind::Version5Document:
        return initWithURL<VL5DocumentImporter>(path);
    case Kind::ObservedText:
        if (typeName == "txt" && lowerCase(std::filesystem::path(path).filename().string()) == "folder.txt")
            return nullptr;
        return initWithURL<VLObservedFileImporter>(path);
    case Kind::StepScanText:
        return initWithURL<VLASCFileImporter>(path);
    case Kind::TWTX:
        return initWithURL<VLTWTXFileImporter>(path);
    case Kind::CrystalFile:
        return initWithURL<VLCrystalFileImporter>(path);
    case Kind::TWDX:
        return initWithURL<VLTWDXFileImporter>(path);
    case Kind::XRDML:
        return initWithURL<VLXRDMLFileImporter>(path);
    case Kind::CIF:
        return initWithURL<VLCIFFileImporter>(path);
    default:
        VLAppController::writeToLog(platform::format(
            "Unable to find an importer for the file '%s' (no reader of '%s' files in this build)", path.c_str(),
            typeName.c_str()));
        return nullptr;
    }
}

VLFileImporter::Ptr VLFileImporter::importerForData(platform::Bytes data, const std::string& format) {
    std::string upper = format;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); });
    if (upper != "TWTX") return nullptr;
    return std::make_shared<VLTWTXFileImporter>(std::move(data));
}

std::string VLFileImporter::iconImageForFileURL(const std::string& path) {
    const std::string ext = lowerCase(pathExtension(path));
    if (!ext.empty()) {
        for (const DocumentType& t : documentTypes())
            for (const std::string& e : t.extensions)
                if (e == ext) return t.iconFile;
    }
    return "doc-generic";
}

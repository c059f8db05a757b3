// The base of every file reader and its factory. The factory chooses a reader
// class by the file's type name (never by its contents) and makes it over the
// whole file in memory; the caller then calls importData once and, on success,
// takes the patterns and, for documents, the plot settings, the window layout
// and the notes. The base gives its readers the bytes, a bounded cursor over
// them, a title, splitting helpers and error alerts that can be switched off.
#pragma once

#include "formats/TWDataLoader.h"
#include "pattern/VLPattern.h"
#include "platform/AttributedString.h"
#include "platform/Value.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class VLPlotSpecs;
class VLWindowState;

class VLFileImporter {
public:
    using Ptr = std::shared_ptr<VLFileImporter>;
    using PatternList = VLPattern::PatternList;

    // The reader classes of the extension table.
    enum class Kind {
        Base,
        Document,         // vmrx, the current document
        Version6Document, // vmr6, velmora, diffract
        Version5Document, // vmr5, vmrf
        CrystalFile,      // twdf, crystal
        TWDX,
        ObservedText, // txt, dat, xy, xye, csv
        StepScanText, // asc
        CIF,
        TWTX, // twtx, str, struplo
        XRDML,
    };

    // One document type the application registers: its extensions and the
    // name of its icon image.
    struct DocumentType {
        const char* name;
        std::vector<std::string> extensions;
        const char* iconFile;
    };

    // initWithData: keeps the bytes; title "New Pattern", alerts on.
    explicit VLFileImporter(platform::Bytes data);
    virtual ~VLFileImporter();
    // The cursor refers into the bytes: an importer stays where it was made.
    VLFileImporter(const VLFileImporter&) = delete;
    VLFileImporter& operator=(const VLFileImporter&) = delete;

    // initWithURL for any reader class: the whole file read at once, then the
    // reader made over its bytes, the URL and the title (the file name without
    // its extension) set, then the reader's own set-up. None, with a console
    // line, when the file cannot be read.
    template <class T>
    static std::shared_ptr<T> initWithURL(const std::string& path) {
        std::optional<platform::Bytes> bytes = readBytesOfURL(path);
        if (!bytes) return nullptr;
        auto importer = std::make_shared<T>(std::move(*bytes));
        importer->takeURL(path);
        return importer;
    }

    virtual Kind kind() const { return Kind::Base; }
    // Parses the bytes and fills the results; true on success. Called once.
    virtual bool importData();
    // The summary of a structure file without building patterns; only the
    // TWTX reader answers. Outputs of cards that are absent stay as passed.
    virtual bool readFormula(std::optional<std::string>& formula, std::optional<std::string>& notes,
                             std::optional<std::string>& spaceGroup, double& density, double& volume);

    // Blocks of a 32-bit little-endian length and that many bytes, back to
    // back. A length that runs past the end (or fewer than four bytes left for
    // one) ends the list with a console line; none when there are no blocks.
    static std::optional<std::vector<platform::Bytes>> splitData(std::span<const std::uint8_t> data);
    // The words between spaces and tabs (line breaks are no separators).
    static std::vector<std::string> splitString(std::string_view text);

    // An alert with the message and the informative text, unless showErrors
    // is off. On the main thread it is modal and returns when dismissed; from
    // another thread it is queued to the main thread and the caller goes on
    // (a worker never waits for the main thread).
    void showErrorAlertWithMessage(const std::string& message, const std::optional<std::string>& info) const;
    // Every message the reader gave, shown or not, in order: errors that
    // refused the file and remarks on a file it read.
    struct Message {
        std::string text;
        std::optional<std::string> info;
    };
    std::vector<Message> messages() const;
    // The last message ("" for none): its text, then the informative text after a line break.
    std::string lastError() const;

    bool isLegacyFormat() const;
    bool isDocumentImporter() const;
    // The name of the icon image: the registered type's icon, or the image
    // "doc-" plus the extension for the document and structure readers.
    virtual std::string iconImage() const;
    // The desktop's cached thumbnail of the file at saveURL for 300 × 300
    // points, as PNG bytes; none without one (platform/FilePreview.h).
    virtual std::optional<platform::Bytes> previewImage() const;

    // ---- properties ---------------------------------------------------------------------------
    const std::optional<std::string>& saveURL() const { return saveURL_; }
    bool isNativeFormat() const { return isNativeFormat_; }
    void setIsNativeFormat(bool v) { isNativeFormat_ = v; }
    bool showErrors() const { return showErrors_; }
    void setShowErrors(bool v) { showErrors_ = v; }
    std::string filename() const;
    void setFilename(std::string name);
    platform::AttributedString notes() const;
    void setNotes(platform::AttributedString notes);
    const platform::Bytes& data() const { return data_; }
    TWDataLoader& fileLoader() { return fileLoader_; }
    // The imported top-level patterns; none until a reader sets them.
    std::optional<PatternList> patterns() const;
    void setPatterns(std::optional<PatternList> patterns);
    std::shared_ptr<VLPlotSpecs> plotSpecs() const;
    void setPlotSpecs(std::shared_ptr<VLPlotSpecs> plotSpecs);
    std::shared_ptr<VLWindowState> winState() const;
    void setWinState(std::shared_ptr<VLWindowState> winState);

    // ---- the factory ----------------------------------------------------------------------------
    // The reader for the file's type name, made over the file; none for an
    // unknown type (with a log line, except for webloc files and folder.txt),
    // a reader not available in this build (with a log line) or an unreadable file.
    static Ptr importerForURL(const std::string& path);
    // A TWTX reader over text handed over in memory when the format name is
    // "TWTX" in any case; none otherwise.
    static Ptr importerForData(platform::Bytes data, const std::string& format);
    // Every extension of the registered document types, in order, then the
    // generic text type.
    static const std::vector<std::string>& importFileTypes();
    static const std::vector<DocumentType>& documentTypes();
    static constexpr const char* kGenericTextType = "text/plain";
    // The file's type as a lower-case extension when it is an importable
    // type; none otherwise, and none (with a log line) when the file's type
    // cannot be asked (the file does not exist).
    static std::optional<std::string> fileTypeWithURL(const std::string& path);
    // The reader class of a type name, compared exactly; none for no reader.
    static std::optional<Kind> kindForTypeName(const std::string& typeName);
    // The icon of the first registered type with the file's lower-case
    // extension; else the generic document icon "doc-generic".
    static std::string iconImageForFileURL(const std::string& path);

    // Where console lines go (the standard error stream unless replaced;
    // tests read them, fuzzing silences them).
    static void setConsoleHandler(std::function<void(const std::string&)> handler);
    static void writeToConsole(const std::string& line);

protected:
    // The reader's set-up after the URL was taken (initWithURL).
    virtual void didInitWithURL() {}
    static std::optional<platform::Bytes> readBytesOfURL(const std::string& path);

private:
    void takeURL(const std::string& path);

    std::optional<std::string> saveURL_;
    bool isNativeFormat_ = false;
    bool showErrors_ = true;
    mutable std::vector<Message> messages_;
    const platform::Bytes data_;
    TWDataLoader fileLoader_;

    mutable std::mutex mutex_;
    std::string filename_ = "New Pattern";
    platform::AttributedString notes_;
    std::optional<PatternList> patterns_;
    std::shared_ptr<VLPlotSpecs> plotSpecs_;
    std::shared_ptr<VLWindowState> winState_;
};

// The document of one window: the model (notes, window layout, plot
// settings, the pattern tree) with the file it came from. Every file is
// opened through the importer factory and every save writes the current
// document format. A file of another kind opens as a new, edited document
// without a location; a locked file (immutable, or one of the application's
// own resources) is never reported as edited and saving asks for a new place.
#pragma once

#include "formats/VLFileImporter.h"
#include "pattern/DocumentModel.h"

#include <QPointer>

#include <memory>
#include <optional>
#include <string>

class QAction;
class QPrinter;
class VLCrystalPattern;
class VLMixturePattern;
class VLObservedPattern;
class VLWindowController;

class VLDocument : public velmora::DocumentModel {
public:
    using PatternList = VLPattern::PatternList;

    static constexpr const char* kGenericDocumentType = "velmora.document";
    static constexpr const char* kNativeDocumentType = "vmrx";
    static constexpr const char* kAutoReopenURLKey = "DocumentAutoReopenURL";
    // Files inside the application's own resources open locked.
    static constexpr const char* kResourcesMarker = "/resources/";

    VLDocument();
    ~VLDocument() override;

    // ---- the window ----------------------------------------------------------------------------
    // Makes the window controller unless there is one; an untouched new
    // document in the front window gives up its layout and its window.
    void makeWindowControllers();
    VLWindowController* windowController() const { return windowController_; }
    // The window closed: the document forgets it.
    void windowControllerDidClose();

    // ---- opening -----------------------------------------------------------------------------------
    // Imports and shows the file; false when the import failed (then an alert
    // says that the file could not be read, and a shown window keeps its contents).
    bool openURL(const std::string& path, const VLFileImporter::Ptr& importer);
    // The document side of every open and revert.
    void finishImportingDocumentWithImporter(VLFileImporter& importer, const std::string& path);

    // ---- names and state -------------------------------------------------------------------------
    const std::string& fileType() const { return fileType_; }
    void setFileType(std::string type) { fileType_ = std::move(type); }
    // The file's name without its extension, or "Untitled".
    std::string displayName() const;
    void setDisplayName(std::string name) { displayName_ = std::move(name); }
    // False while contents is empty or the document is locked; else the window's edited mark.
    bool isDocumentEdited() const;
    // Sets or clears the window's edited mark.
    void setDocumentEdited(bool edited);

    // ---- saving and reverting ----------------------------------------------------------------------
    // An alert for each measured pattern whose x values cannot lie on the
    // document's x axis (they would show as an empty graph).
    void reportMeasuredDataOutsideAxis(const PatternList& patterns) const;

    // The current document format.
    std::optional<platform::Bytes> dataOfType() const;
    // Save (inPlace) or Save As; asks for a location when there is none or
    // for Save As. Saving in place over a file that another program changed
    // since it was opened or saved asks first (save anyway, revert, cancel).
    // True when the document was written.
    bool saveDocument(bool inPlace);
    // Writes the file; on success the document is unlocked, the file fields
    // are cleared, the file becomes the document's and the edited mark goes.
    bool writeSafelyToURL(const std::string& path, std::string* error = nullptr);
    // The menu action: asks, then reads the file again.
    void revertDocumentToSaved();
    bool revertToContentsOfURL(const std::string& path);
    static void setDefaultRootDirectoryWithFileURL(const std::string& path);
    static void resetDefaultDirectory();
    // The folder the save panel opens in (none: the panel's own choice).
    static std::optional<std::string> defaultRootDirectory();

    // ---- printing ------------------------------------------------------------------------------------
    // The document's page settings: fitted both ways, landscape to begin with.
    QPrinter& printInfo();
    // Prints the window's graph with the printer; false without a window.
    bool printWithPrinter(QPrinter& printer);
    // The menu actions: the print dialog, and the page set-up dialog.
    void printDocument();
    void runPageLayout();
    // The file name that the print dialog proposes for a PDF file: the title
    // with ".pdf", a real extension of the title (one of a file type that
    // Velmora reads, or "pdf") replaced; other dots are part of the name
    // ("PbSO4-neutron-1.909A" gives "PbSO4-neutron-1.909A.pdf").
    static std::string printFileNameForTitle(const std::string& title);

    // The item names the command it sends ("saveDocument:", "revertDocumentToSaved:", "printDocument:").
    bool validateMenuItem(QAction* item) const;
    // Save… without a location, Save with one.
    void updateTitleForSaveMenuItem(QAction* item) const;
    // Imported notes: near-black and near-white text takes the palette's text
    // colour, so that it reads in a light and a dark appearance; other colours stay.
    void updateNoteColorsForDarkMode();
    // The URL kept for reopening at the next launch: the file, else the locked or imported one.
    std::optional<std::string> restorableURL() const;

    // ---- queries over the pattern tree -----------------------------------------------------------
    PatternList patterns() const;
    PatternList crystalPatterns() const;
    PatternList observedPatterns() const;
    PatternList mixturePatterns() const;
    PatternList visiblePatterns() const;
    PatternList selectedPatterns() const;
    PatternList selectedVisiblePatterns() const;
    PatternList selectedCrystalPatterns() const;
    PatternList selectedObservedPatterns() const;
    VLPattern::Ptr firstVisiblePattern() const;
    VLPattern::Ptr firstVisibleSelectedPattern() const;
    VLPattern::Ptr firstVisibleObservedPattern() const;
    VLPattern::Ptr firstVisibleCrystalPattern() const;
    VLPattern::Ptr firstSelectedCrystalPattern() const;
    VLPattern::Ptr firstVisibleSelectedCrystalPattern() const;
    VLPattern::Ptr firstVisibleSelectedObservedPattern() const;
    bool hasVisiblePattern() const;
    bool hasSelectedPattern() const;
    // An equal pattern (the same object) lies in the tree.
    bool containsPattern(const VLPattern* pattern) const;
    // A crystal held by a crystal pattern of the tree, or a pattern of the tree.
    bool containsObject(const void* object) const;
    std::shared_ptr<VLMixturePattern> mixtureForObject(const void* object) const;

    double yMaxInRange() const;
    double yMinInRange() const;
    double yMaxBetweenXMin(double xMin, double xMax) const;
    double yMaxInRangeLimit() const;
    double yMaxForAutoscaleY() const;
    double yMinForAutoscaleY() const;
    double yMaxSimulated() const;

    std::string uniquePatternTitleWithString(const std::string& title) const;
    std::string uniqueTitleForDuplicateOfPattern(const VLPattern& pattern) const;
    std::string description() const;

private:
    double yMinBetween(double xMin, double xMax) const;
    // The device, inode, size and modification time of the document's file
    // as this document last read or wrote it.
    struct DiskState {
        unsigned long long device = 0, inode = 0;
        long long size = -1, modifiedNs = 0;
        bool operator==(const DiskState&) const = default;
    };
    static std::optional<DiskState> diskStateOf(const std::string& path);
    void noteDiskState();
    std::optional<DiskState> diskState_;

    QPointer<VLWindowController> windowController_;
    std::string fileType_ = kGenericDocumentType;
    std::string displayName_;
    std::unique_ptr<QPrinter> printInfo_;
};

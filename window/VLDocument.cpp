#include "window/VLDocument.h"

#include "core/Constants.h"
#include "document/ImportReport.h"
#include "document/MeasuredRange.h"
#include "document/PatternTree.h"
#include "document/UniqueTitles.h"
#include "formats/VLDocumentExporter.h"
#include "formats/VLDocumentImporter.h"
#include "pattern/VLCrystalPattern.h"
#include "pattern/VLMixturePattern.h"
#include "pattern/VLObservedPattern.h"
#include "pattern/VLPlotSpecs.h"
#include "pattern/VLWindowState.h"
#include "platform/Files.h"
#include "platform/NumberText.h"
#include "platform/UserDefaults.h"
#include "services/VLAppController.h"
#include "views/graph/VLDiffractionView.h"
#include "widgets/QtConversions.h"
#include "window/VLDocumentController.h"
#include "window/VLWindowController.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

using velmora::toQString;

namespace {

constexpr const char* kLastRootDirectoryKey = "NSNavLastRootDirectory";
constexpr const char* kLastCurrentDirectoryKey = "NSNavLastCurrentDirectory";
constexpr const char* kEllipsis = "\u2026";

std::string baseNameOf(const std::string& path) {
    return QFileInfo(toQString(path)).completeBaseName().toStdString();
}

// A file inside the application's own resources (a gallery example or a library structure).
bool isApplicationResource(const std::string& path) {
    const QString resources = QFileInfo(QStringLiteral(VELMORA_RESOURCES_DIR)).absoluteFilePath() + "/";
    return QFileInfo(toQString(path)).absoluteFilePath().startsWith(resources);
}

} // namespace

VLDocument::VLDocument() = default;

VLDocument::~VLDocument() {
    if (windowController_) {
        windowController_->detachDocument();
        windowController_->hide();
        windowController_->deleteLater();
    }
}

// ---- the window ----------------------------------------------------------------------------------

void VLDocument::makeWindowControllers() {
    if (windowController_) return;
    // An untouched new document in the front window gives its place to this one.
    QPointer<VLWindowController> blank;
    if (auto* front = dynamic_cast<VLWindowController*>(QApplication::activeWindow())) {
        VLDocument* other = front->doc();
        const bool showsSheet = QApplication::activeModalWidget() != nullptr;
        if (other && other != this && !showsSheet && other->contents().empty()) {
            setWinState(other->winState());
            blank = front;
        }
    }
    windowController_ = new VLWindowController(*this);
    if (blank) {
        QTimer::singleShot(100, qApp, [blank] {
            if (blank) blank->closeWithoutAsking();
        });
    }
}

void VLDocument::windowControllerDidClose() {
    windowController_ = nullptr;
}

// ---- opening -----------------------------------------------------------------------------------------

bool VLDocument::openURL(const std::string& path, const VLFileImporter::Ptr& importer) {
    if (!importer) return false;
    // One alert tells the user, with the reader's own message.
    const bool showErrors = importer->showErrors();
    importer->setShowErrors(false);
    const bool read = importer->importData();
    importer->setShowErrors(showErrors);
    if (!read) {
        VLAppController::writeToLog("File import failed");
        const std::string reason = importer->lastError();
        if (showErrors)
            VLAppController::showAlertWithMessageText(
                "The file \u201c" + QFileInfo(toQString(path)).fileName().toStdString() +
                    "\u201d could not be opened.",
                reason.empty() ? std::string(velmora::kUnreadableFileReason) : reason);
        return false;
    }
    // The reader's remarks on a file it read, as it would have shown them.
    if (showErrors)
        for (const VLFileImporter::Message& m : importer->messages())
            VLAppController::showAlertWithMessageText(m.text, m.info);
    makeWindowControllers();
    finishImportingDocumentWithImporter(*importer, path);
    return true;
}

void VLDocument::finishImportingDocumentWithImporter(VLFileImporter& importer, const std::string& path) {
    VLAppController::writeToLog("Finishing document import...");
    setImportedFileURL(path);

    // Lock state: a file whose owner may not write it (so also for the
    // superuser), or a file of the application's own resources.
    const QFileInfo info(toQString(path));
    setIsLocked(info.exists() && !(info.permissions() & QFileDevice::WriteOwner));
    setLockedFileURL(std::nullopt);
    std::shared_ptr<VLWindowState> importedState = importer.winState();
    if (!isLocked() && isApplicationResource(path)) {
        setIsLocked(true);
        setLockedFileURL(path);
        if (importedState) {
            platform::Size screen{};
            if (QScreen* s = QGuiApplication::primaryScreen())
                screen = {double(s->availableGeometry().width()), double(s->availableGeometry().height())};
            importedState->centreWindowFrame(screen);
        }
    }

    if (auto specs = importer.plotSpecs()) setPlotSpecs(specs);
    if (const platform::AttributedString notes = importer.notes(); !notes.empty()) setNotes(notes);
    if (auto* document = dynamic_cast<VLDocumentImporter*>(&importer)) {
        if (document->documentNotes()) setNotes(*document->documentNotes());
        // Before the patterns, so that the refinement pane has it when their selection arrives.
        setRefinementRecord(document->refinementRecord());
    }
    updateNoteColorsForDarkMode();
    if (importedState) setWinState(importedState);

    VLWindowController* window = windowController();
    if (window) {
        if (auto state = winState()) window->applyWindowState(*state);
        if (auto specs = plotSpecs()) window->applyPlotSpecs(*specs);
    }
    const bool native = importer.isNativeFormat();
    const bool legacy = importer.isLegacyFormat();
    if (window && (native || legacy)) window->show();
    setFileType(native ? kNativeDocumentType : kGenericDocumentType);
    setDisplayName(baseNameOf(path));
    if (isLocked() || !native)
        setFileURL(std::nullopt);
    else
        setFileURL(QFileInfo(toQString(path)).absoluteFilePath().toStdString());
    noteDiskState();
    // Temporaries that saves killed midway left beside the document go.
    if (fileURL()) platform::removeStaleTemporariesBeside(*fileURL());
    if (window) window->synchronizeWindowTitleWithDocumentName();

    setContents(importer.patterns().value_or(PatternList{}));
    if (!native && window) {
        if (!legacy && contents().size() > 1) window->showSidebar(true, false);
    }

    // Simulated patterns never carry an x offset.
    int resets = 0;
    for (const VLPattern::Ptr& p : crystalPatterns()) {
        if (p->xOffset() == 0.0) continue;
        VLAppController::writeErrorToLog(platform::format(
            "Forbidden x-axis offset (%.4f) for simulated pattern '%s'. Offset has been reset to zero.",
            p->xOffset(), p->title().c_str()));
        p->setXOffset(0.0);
        ++resets;
    }
    if (resets > 0)
        VLAppController::showAlertWithMessageText(
            "Forbidden x-axis offset detected",
            "Simulated patterns may not have their x-values changed. Offsets have been reset to zero");

    // A measured scan read from a file without plot settings widens the x
    // range to show the whole scan (within the limits).
    if (!native && !legacy && !importer.plotSpecs())
        if (auto specs = plotSpecs()) {
            double lo = specs->xMin(), hi = specs->xMax();
            for (const VLPattern::Ptr& p : observedPatterns())
                if (auto points = p->points())
                    for (const platform::Point& q : *points) {
                        lo = std::min(lo, std::floor(q.x + p->xOffset()));
                        hi = std::max(hi, std::ceil(q.x + p->xOffset()));
                    }
            lo = std::max(lo, specs->xMinLimit());
            hi = std::min(hi, specs->xMaxLimit());
            if (lo < hi && (lo != specs->xMin() || hi != specs->xMax())) {
                specs->setXMin(lo);
                specs->setXMax(hi);
                if (window) window->applyPlotSpecs(*specs);
            }
        }

    if (!native && !legacy) reportMeasuredDataOutsideAxis(observedPatterns());

    if (window) {
        window->loadDocumentPatternsIntoDiffractionViewFromSessionFile(native || legacy);
        // Loading redraws, which marks the window; a document read as it was stored is unchanged.
        window->setDocumentEdited(!native);
        window->show();
        window->raise();
        window->activateWindow();
    }

    const bool locked = isLocked();
    QPointer<VLWindowController> guard(window);
    QTimer::singleShot(1000, qApp, [path, locked, guard] {
        VLDocumentController::shared().noteNewRecentDocumentURL(path);
        if (guard && locked) guard->setDocumentEdited(false);
        if (guard) guard->saveUndoLevel();
    });
    VLAppController::writeToLog("Successfully created a new document window");
}

// ---- names and state ------------------------------------------------------------------------------------

std::string VLDocument::displayName() const {
    return displayName_.empty() ? std::string("Untitled") : displayName_;
}

bool VLDocument::isDocumentEdited() const {
    if (contents().empty() || isLocked()) return false;
    return windowController_ && windowController_->isDocumentEdited();
}

void VLDocument::setDocumentEdited(bool edited) {
    if (windowController_) windowController_->setDocumentEdited(edited);
}

// ---- saving and reverting ----------------------------------------------------------------------------

std::optional<platform::Bytes> VLDocument::dataOfType() const {
    return VLDocumentExporter::dataForDocument(*this);
}

bool VLDocument::saveDocument(bool inPlace) {
    if (!fileURL()) {
        if (isLocked() && lockedFileURL())
            resetDefaultDirectory();
        else if (importedFileURL())
            setDefaultRootDirectoryWithFileURL(*importedFileURL());
    }
    std::string destination;
    if (inPlace && fileURL()) {
        destination = *fileURL();
    } else {
        const std::optional<std::string> folder = defaultRootDirectory();
        std::optional<std::string> chosen = VLDocumentController::shared().savePanel(
            windowController_, folder.value_or(std::string()), displayName() + ".vmrx");
        // Cancelled: nothing changes, a locked document stays locked.
        if (!chosen) return false;
        destination = *chosen;
    }
    // Another program changed the file since this document read or wrote it.
    if (inPlace && fileURL() && destination == *fileURL() && diskState_) {
        const std::optional<DiskState> now = diskStateOf(destination);
        if (now && *now != *diskState_) {
            switch (VLDocumentController::shared().askAboutChangedFile(windowController_, displayName())) {
            case 0:
                break;
            case 1:
                revertToContentsOfURL(destination);
                return false;
            default:
                return false;
            }
        }
    }
    std::string error;
    if (!writeSafelyToURL(destination, &error)) {
        VLAppController::showAlertWithMessageText(
            "The document \u201c" + displayName() + "\u201d could not be saved.",
            error.empty() ? std::nullopt : std::optional<std::string>(error));
        return false;
    }
    return true;
}

bool VLDocument::writeSafelyToURL(const std::string& path, std::string* error) {
    if (windowController_) windowController_->saveWindowState();
    const std::optional<platform::Bytes> data = dataOfType();
    if (!data) {
        if (error) *error = "The document could not be written in the document format.";
        return false;
    }
    if (!platform::writeFileAtomically(path, *data, error)) return false;
    setIsLocked(false);
    setLockedFileURL(std::nullopt);
    setImportedFileURL(std::nullopt);
    setFileURL(QFileInfo(toQString(path)).absoluteFilePath().toStdString());
    noteDiskState();
    setFileType(kNativeDocumentType);
    setDisplayName(baseNameOf(path));
    if (windowController_) {
        windowController_->setDocumentEdited(false);
        windowController_->synchronizeWindowTitleWithDocumentName();
    }
    VLDocumentController::shared().noteNewRecentDocumentURL(path);
    return true;
}

void VLDocument::reportMeasuredDataOutsideAxis(const PatternList& patterns) const {
    auto specs = plotSpecs();
    if (!specs) return;
    for (const VLPattern::Ptr& p : patterns) {
        double lo = 0.0, hi = 0.0;
        if (!p || p->isCrystal() || p->isContainer() || !p->getDataRange(&lo, &hi)) continue;
        if (auto problem = velmora::measuredRangeProblem(p->title(), lo, hi, specs->axisType())) {
            VLAppController::writeErrorToLog(problem->message);
            VLAppController::showAlertWithMessageText(problem->message, problem->info);
        }
    }
}

std::optional<VLDocument::DiskState> VLDocument::diskStateOf(const std::string& path) {
    struct ::stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    DiskState d;
    d.device = static_cast<unsigned long long>(st.st_dev);
    d.inode = static_cast<unsigned long long>(st.st_ino);
    d.size = static_cast<long long>(st.st_size);
    d.modifiedNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return d;
}

void VLDocument::noteDiskState() {
    diskState_ = fileURL() ? diskStateOf(*fileURL()) : std::nullopt;
}

void VLDocument::revertDocumentToSaved() {
    const std::optional<std::string> locked = lockedFileURL();
    const std::optional<std::string> target = locked ? locked : fileURL();
    if (!target) return;
    if (!VLDocumentController::shared().confirm(
            windowController_,
            "Do you want to revert to the most recently saved version of the document \u201c" +
                displayName() + "\u201d?",
            "Your current changes will be lost.", "Revert"))
        return;
    if (locked && windowController_) windowController_->clearPatternsFromDiffractionView();
    revertToContentsOfURL(*target);
}

bool VLDocument::revertToContentsOfURL(const std::string& path) {
    if (windowController_) windowController_->clearRefinementParameters();
    VLFileImporter::Ptr importer = VLFileImporter::importerForURL(path);
    if (!importer || !importer->importData()) return false;
    finishImportingDocumentWithImporter(*importer, path);
    setDocumentEdited(false);
    if (windowController_) {
        windowController_->showRestoredDocument();
        windowController_->clearUndoBuffers();
    }
    return true;
}

void VLDocument::setDefaultRootDirectoryWithFileURL(const std::string& path) {
    if (path.empty()) return;
    platform::UserDefaults::standard().set(kLastRootDirectoryKey,
                                           QFileInfo(toQString(path)).absolutePath().toStdString());
    platform::UserDefaults::standard().synchronize();
}

void VLDocument::resetDefaultDirectory() {
    platform::UserDefaults::standard().removeObjects({kLastRootDirectoryKey, kLastCurrentDirectoryKey});
    platform::UserDefaults::standard().synchronize();
}

std::optional<std::string> VLDocument::defaultRootDirectory() {
    return platform::UserDefaults::standard().stringForKey(kLastRootDirectoryKey);
}

bool VLDocument::validateMenuItem(QAction* item) const {
    const std::string action = item ? item->objectName().toStdString() : std::string();
    if (action == "saveDocument:") {
        updateTitleForSaveMenuItem(item);
        if (isLocked() || contents().empty()) return false;
        return isDocumentEdited();
    }
    if (action == "revertDocumentToSaved:") {
        if (!fileURL() && !lockedFileURL()) return false;
        return isDocumentEdited();
    }
    if (action == "printDocument:" || action == "runPageLayout:") return hasVisiblePattern();
    return true;
}

QPrinter& VLDocument::printInfo() {
    if (!printInfo_) {
        printInfo_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printInfo_->setPageOrientation(QPageLayout::Landscape);
        printInfo_->setDocName(toQString(displayName()));
    }
    return *printInfo_;
}

bool VLDocument::printWithPrinter(QPrinter& printer) {
    VLWindowController* window = windowController();
    if (!window) return false;
    printer.setDocName(toQString(displayName()));
    return window->printDiffractionView(printer);
}

std::string VLDocument::printFileNameForTitle(const std::string& title) {
    std::string name = title.empty() ? std::string("print") : title;
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) {
        std::string extension = name.substr(dot + 1);
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        const auto& types = VLFileImporter::importFileTypes();
        if (extension == "pdf" || std::find(types.begin(), types.end(), extension) != types.end())
            name.resize(dot);
    }
    return name + ".pdf";
}

void VLDocument::printDocument() {
    if (!hasVisiblePattern()) return;
    QPrinter& printer = printInfo();
    QPrintDialog dialog(&printer, windowController());
    dialog.setWindowTitle(QObject::tr("Print \u201c%1\u201d").arg(toQString(displayName())));
    // The dialog's own proposal for a PDF file cuts the title at its last dot
    // (and only on X11): the proposal is made here, in the folder it chose.
    if (printer.outputFileName().isEmpty())
        if (auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("filename"))) {
            QString folder = field->text();
            if (!folder.endsWith('/')) folder = QFileInfo(folder).path() + '/';
            field->setText(folder + toQString(printFileNameForTitle(displayName())));
        }
    if (dialog.exec() != QDialog::Accepted) return;
    if (!printWithPrinter(printer))
        VLAppController::showAlertWithMessageText("The document \u201c" + displayName() +
                                                      "\u201d could not be printed.",
                                                  "The printer did not accept the page.");
}

void VLDocument::runPageLayout() {
    QPageSetupDialog dialog(&printInfo(), windowController());
    dialog.exec();
}

void VLDocument::updateTitleForSaveMenuItem(QAction* item) const {
    if (!item) return;
    QString title = item->text();
    const QString ellipsis = QString::fromUtf8(kEllipsis);
    if (fileURL() && title.endsWith(ellipsis))
        title.chop(ellipsis.size());
    else if (!fileURL() && !title.endsWith(ellipsis))
        title += ellipsis;
    item->setText(title);
}

void VLDocument::updateNoteColorsForDarkMode() {
    std::optional<platform::AttributedString> text = notes();
    if (!text) return;
    text->modifyAttributes(0, text->length(), [](platform::TextAttributes& a) {
        if (!a.color) return;
        const platform::Color& c = *a.color;
        const bool nearBlack = c.red < 0.05 && c.green < 0.05 && c.blue < 0.05;
        const bool nearWhite = c.red > 0.95 && c.green > 0.95 && c.blue > 0.95;
        if (nearBlack || nearWhite) a.color.reset();
    });
    setNotes(std::move(text));
}

std::optional<std::string> VLDocument::restorableURL() const {
    if (fileURL()) return fileURL();
    if (lockedFileURL()) return lockedFileURL();
    return importedFileURL();
}

// ---- queries over the pattern tree -----------------------------------------------------------------

namespace {

template <class T>
bool isA(const VLPattern& p) {
    return dynamic_cast<const T*>(&p) != nullptr;
}

template <class Pred>
VLPattern::PatternList select(const VLPattern::PatternList& list, Pred pred) {
    VLPattern::PatternList out;
    for (const VLPattern::Ptr& p : list)
        if (p && pred(*p)) out.push_back(p);
    return out;
}

template <class Pred>
VLPattern::Ptr first(const VLPattern::PatternList& list, Pred pred) {
    for (const VLPattern::Ptr& p : list)
        if (p && pred(*p)) return p;
    return nullptr;
}

bool visible(const VLPattern& p) {
    return p.visible();
}
bool selected(const VLPattern& p) {
    return p.selected();
}
bool visibleAndSelected(const VLPattern& p) {
    return p.visible() && p.selected();
}

} // namespace

VLDocument::PatternList VLDocument::patterns() const {
    PatternList out;
    for (const VLPattern::Ptr& p : contents()) {
        if (!p) continue;
        out.push_back(p);
        if (p->isContainer())
            for (const VLPattern::Ptr& d : p->descendants()) out.push_back(d);
    }
    return out;
}

VLDocument::PatternList VLDocument::crystalPatterns() const {
    return select(patterns(), isA<VLCrystalPattern>);
}
VLDocument::PatternList VLDocument::observedPatterns() const {
    return select(patterns(), isA<VLObservedPattern>);
}
VLDocument::PatternList VLDocument::mixturePatterns() const {
    return select(patterns(), isA<VLMixturePattern>);
}
VLDocument::PatternList VLDocument::visiblePatterns() const {
    return select(patterns(), visible);
}
VLDocument::PatternList VLDocument::selectedPatterns() const {
    return select(patterns(), selected);
}
VLDocument::PatternList VLDocument::selectedVisiblePatterns() const {
    return select(patterns(), visibleAndSelected);
}
VLDocument::PatternList VLDocument::selectedCrystalPatterns() const {
    return select(crystalPatterns(), selected);
}
VLDocument::PatternList VLDocument::selectedObservedPatterns() const {
    return select(observedPatterns(), selected);
}
VLPattern::Ptr VLDocument::firstVisiblePattern() const {
    return first(patterns(), visible);
}
VLPattern::Ptr VLDocument::firstVisibleSelectedPattern() const {
    return first(patterns(), visibleAndSelected);
}
VLPattern::Ptr VLDocument::firstVisibleObservedPattern() const {
    return first(observedPatterns(), visible);
}
VLPattern::Ptr VLDocument::firstVisibleCrystalPattern() const {
    return first(crystalPatterns(), visible);
}
VLPattern::Ptr VLDocument::firstSelectedCrystalPattern() const {
    return first(crystalPatterns(), selected);
}
VLPattern::Ptr VLDocument::firstVisibleSelectedCrystalPattern() const {
    return first(crystalPatterns(), visibleAndSelected);
}
VLPattern::Ptr VLDocument::firstVisibleSelectedObservedPattern() const {
    return first(observedPatterns(), visibleAndSelected);
}
bool VLDocument::hasVisiblePattern() const {
    return firstVisiblePattern() != nullptr;
}
bool VLDocument::hasSelectedPattern() const {
    return firstVisibleSelectedPattern() != nullptr;
}

bool VLDocument::containsPattern(const VLPattern* pattern) const {
    if (!pattern) return false;
    const PatternList all = patterns();
    return std::any_of(all.begin(), all.end(), [&](const VLPattern::Ptr& p) { return p.get() == pattern; });
}

bool VLDocument::containsObject(const void* object) const {
    if (!object) return false;
    for (const VLPattern::Ptr& p : crystalPatterns())
        if (p->crystal().get() == object) return true;
    return containsPattern(static_cast<const VLPattern*>(object));
}

std::shared_ptr<VLMixturePattern> VLDocument::mixtureForObject(const void* object) const {
    if (!object) return nullptr;
    for (const VLPattern::Ptr& p : mixturePatterns())
        if (p.get() == object) return std::dynamic_pointer_cast<VLMixturePattern>(p);
    return nullptr;
}

double VLDocument::yMaxBetweenXMin(double xMin, double xMax) const {
    double top = 0.0;
    for (const VLPattern::Ptr& p : visiblePatterns()) {
        const double y = p->yMaxInRange(xMin, xMax);
        if (std::isfinite(y)) top = std::max(top, y);
    }
    return top;
}

double VLDocument::yMinBetween(double xMin, double xMax) const {
    double bottom = 0.0;
    for (const VLPattern::Ptr& p : visiblePatterns()) {
        const double y = p->yMinInRange(xMin, xMax);
        if (std::isfinite(y)) bottom = std::min(bottom, y);
    }
    return bottom;
}

double VLDocument::yMaxInRange() const {
    auto specs = plotSpecs();
    return specs ? yMaxBetweenXMin(specs->xMin(), specs->xMax()) : 0.0;
}

double VLDocument::yMinInRange() const {
    auto specs = plotSpecs();
    return specs ? yMinBetween(specs->xMin(), specs->xMax()) : 0.0;
}

double VLDocument::yMaxInRangeLimit() const {
    auto specs = plotSpecs();
    return specs ? yMaxBetweenXMin(specs->xMinLimit(), specs->xMaxLimit()) : 0.0;
}

double VLDocument::yMaxForAutoscaleY() const {
    if (!hasVisiblePattern()) return 1.0;
    double m = 1.01 * yMaxInRange();
    if (m >= machineEpsilon) return m;
    m = yMaxInRangeLimit();
    return m >= machineEpsilon ? m : 1.0;
}

double VLDocument::yMinForAutoscaleY() const {
    return hasVisiblePattern() ? 1.01 * yMinInRange() : 0.0;
}

double VLDocument::yMaxSimulated() const {
    double top = 0.0;
    for (const VLPattern::Ptr& p : crystalPatterns()) {
        if (!p->visible() || p->relativeScale() == 0.0) continue;
        const double y = p->yMaxInRange(0.0, 0.0) / p->relativeScale();
        if (std::isfinite(y)) top = std::max(top, y);
    }
    return top;
}

std::string VLDocument::uniquePatternTitleWithString(const std::string& title) const {
    return velmora::uniqueTitle(title, velmora::treeTitles(contents()));
}

std::string VLDocument::uniqueTitleForDuplicateOfPattern(const VLPattern& pattern) const {
    return uniquePatternTitleWithString(velmora::duplicateTitleBase(pattern.title()));
}

std::string VLDocument::description() const {
    std::string out = "Window state:\n";
    if (auto state = winState()) out += state->description() + "\n";
    out += "Contents:\n";
    for (const VLPattern::Ptr& p : contents()) out += "  " + p->title() + "\n";
    out += "Plot settings:\n";
    if (auto specs = plotSpecs()) out += specs->description() + "\n";
    return out;
}

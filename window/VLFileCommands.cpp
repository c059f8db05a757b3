/*
 * Turns a command's action name into work on one window's document: importing a file, exporting
 * crystals and tables, or writing the selected crystals to a temporary folder and starting a
 * viewer on them. A menu item finds its window, gets that window's command object and calls
 * perform, which checks canPerform before it dispatches. Exports then follow one path: find the
 * selected pattern, ask for a destination, write, and alert on failure. The panels and the program
 * start go through replaceable function hooks that all windows of the process share, so replacing
 * one affects every window until resetHooks.
 */
#include "window/VLFileCommands.h"

#include "crystal/FormattedError.h"
#include "crystal/VLCrystal.h"
#include "formats/StructureTextWriters.h"
#include "panes/VLReflexionsController.h"
#include "pattern/VLPlotSpecs.h"
#include "platform/Files.h"
#include "platform/NumberText.h"
#include "platform/UserDefaults.h"
#include "services/VLAppController.h"
#include "widgets/QtConversions.h"
#include "window/VLDocument.h"
#include "window/VLDocumentController.h"
#include "window/VLWindowCommands.h"
#include "window/VLWindowController.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>

#include <cstdlib>
#include <filesystem>

using velmora::LaunchCommand;
using velmora::toQString;

namespace {

// In bytes, and it bounds both the size check and the read: an entry of 65536 bytes is still
// taken, one of 65537 is refused.
constexpr qint64 kLargestDesktopEntry = 64 * 1024;
constexpr const char* kViewerName = "tarnwick";

// Reads a desktop entry and has it parsed into the commands that open the files. An empty file
// list is a valid input: the hand-off uses it to learn whether the viewer can be used before any
// file exists.
std::optional<std::vector<LaunchCommand>> commandsOfDesktopEntry(const QString& path,
                                                                 const std::vector<std::string>& files,
                                                                 std::string* whyNot = nullptr) {
    const QFileInfo info(path);
    // Each reason is a lower-case clause without a full stop, because the hand-off's alert puts it
    // between "cannot be used: " and a following sentence. A new reason must keep that form.
    auto refuse = [&](const std::string& why) -> std::optional<std::vector<LaunchCommand>> {
        if (whyNot) *whyNot = why;
        return std::nullopt;
    };
    if (!info.isFile()) return refuse("it does not exist");
    if (info.size() > kLargestDesktopEntry) return refuse("it is too large for a desktop entry");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return refuse("it cannot be read: " + file.errorString().toStdString());
    const QByteArray text = file.read(kLargestDesktopEntry);
    std::string problem;
    auto commands = velmora::launchCommandsForDesktopEntry(
        std::string_view(text.constData(), std::size_t(text.size())), files, &problem);
    // Only a parsing problem is logged, with the entry's path in front; the earlier refusals go
    // back to the caller alone.
    if (!commands) {
        VLAppController::writeErrorToLog(path.toStdString() + ": " + problem);
        return refuse(problem);
    }
    return commands;
}

} // namespace

// The window is the QObject parent, so it deletes this object and the reference held in window_
// stays valid for the object's life. The object name is what forWindow searches for; changing it
// in one place only would create a new object at each call.
VLFileCommands::VLFileCommands(VLWindowController& window) : QObject(&window), window_(window) {
    setObjectName("fileCommands");
}

VLFileCommands& VLFileCommands::forWindow(VLWindowController& window) {
    // Only direct children are searched, so an object of that name deeper in the window's tree is
    // not picked up. The result of new below is not leaked, since the constructor parents it to
    // the window.
    if (auto* existing = window.findChild<VLFileCommands*>("fileCommands", Qt::FindDirectChildrenOnly))
        return *existing;
    return *new VLFileCommands(window);
}

// ---- hooks -------------------------------------------------------------------------------------------

namespace {

std::optional<std::string> defaultOpenPanel(QWidget* parent) {
    QFileDialog panel(parent, QObject::tr("Import File"));
    panel.setFileMode(QFileDialog::ExistingFile);
    panel.setLabelText(QFileDialog::Accept, QObject::tr("Import File"));
    panel.setNameFilter(velmoraOpenFileFilter());
    if (const std::optional<std::string> folder = VLDocument::defaultRootDirectory())
        panel.setDirectory(toQString(*folder));
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty()) return std::nullopt;
    return panel.selectedFiles().front().toStdString();
}

// Builds the starting path from the default folder, the name and the extension: folder "/data",
// name "Quartz" and extension "cif" give "/data/Quartz.cif" with the filter "CIF files (*.cif)".
// Without a default folder the start is just "Quartz.cif".
std::optional<std::string> defaultSavePanel(QWidget* parent, const std::string& name,
                                            const std::string& extension) {
    const std::optional<std::string> folder = VLDocument::defaultRootDirectory();
    const QString ext = toQString(extension);
    const QString start = (folder ? toQString(*folder) + "/" : QString()) + toQString(name) + "." + ext;
    QString path = QFileDialog::getSaveFileName(parent, QObject::tr("Export"), start,
                                                QObject::tr("%1 files (*.%2)").arg(ext.toUpper(), ext));
    if (path.isEmpty()) return std::nullopt;
    // The comparison ignores case, so "a.CIF" is kept for "cif", while "a.txt" becomes "a.txt.cif"
    // and a bare "a" becomes "a.cif".
    if (QFileInfo(path).suffix().compare(ext, Qt::CaseInsensitive) != 0) path += "." + ext;
    return path.toStdString();
}

// Program and arguments are handed over separately, so a path with spaces needs no quoting. The
// detached program outlives the local QProcess, and true says only that it started, not that it
// opened the files.
bool defaultLaunch(const LaunchCommand& command, std::string* error) {
    QProcess process;
    process.setProgram(toQString(command.program));
    QStringList arguments;
    for (const std::string& a : command.arguments) arguments << toQString(a);
    process.setArguments(arguments);
    if (process.startDetached()) return true;
    if (error) *error = process.errorString().toStdString();
    return false;
}

} // namespace

// The hook is a static inside the function, set to the default panel at the first call. Returning
// it by reference lets a test assign its own function, which stays in force until it is replaced
// or reset.
std::function<std::optional<std::string>(QWidget*)>& VLFileCommands::openPanel() {
    static std::function<std::optional<std::string>(QWidget*)> panel = defaultOpenPanel;
    return panel;
}

std::function<std::optional<std::string>(QWidget*, const std::string&, const std::string&)>&
VLFileCommands::savePanel() {
    static std::function<std::optional<std::string>(QWidget*, const std::string&, const std::string&)> panel =
        defaultSavePanel;
    return panel;
}

std::function<bool(const LaunchCommand&, std::string*)>& VLFileCommands::launch() {
    static std::function<bool(const LaunchCommand&, std::string*)> start = defaultLaunch;
    return start;
}

void VLFileCommands::resetHooks() {
    openPanel() = defaultOpenPanel;
    savePanel() = defaultSavePanel;
    launch() = defaultLaunch;
}

// ---- validation -----------------------------------------------------------------------------------------

namespace {

// The commands whose items the window's rules validate and title.
bool isExportOrHandOff(std::string_view action) {
    for (const char* a : {"doExportTWTXFile:", "doExportCIFFile:", "doExportReflexionsList:",
                          "doExportProfile:", "doExportStructureFactors:", "visualizeCrystalStructure:"})
        if (action == a) return true;
    return false;
}

} // namespace

// Import needs nothing more than a document. The other known commands ask the window's rules with
// the window's present state, and no answer from the rules counts as not allowed.
bool VLFileCommands::canPerform(const std::string& action) const {
    if (!window_.doc()) return false;
    if (action == "showAddFileSheet:") return true;
    if (!isExportOrHandOff(action)) return false;
    const std::optional<velmora::CommandValidation> v =
        velmora::validateWindowCommand(action, {}, window_.commands().state());
    return v && v->enabled;
}

// True means that the command applied and was run, not that a file was written: a cancelled panel
// or a failed export still gives true, and the failure is reported by the command itself.
bool VLFileCommands::perform(const std::string& action) {
    if (!canPerform(action)) return false;
    if (action == "showAddFileSheet:")
        showAddFileSheet();
    else if (action == "doExportTWTXFile:")
        doExportTWTXFile();
    else if (action == "doExportCIFFile:")
        doExportCIFFile();
    else if (action == "doExportReflexionsList:")
        doExportReflexionsList();
    else if (action == "doExportProfile:")
        doExportProfile();
    else if (action == "doExportStructureFactors:")
        doExportStructureFactors();
    else if (action == "visualizeCrystalStructure:")
        visualizeCrystalStructure();
    return true;
}

// ---- commands ---------------------------------------------------------------------------------------------

std::optional<std::string> VLFileCommands::askForDestination(const std::string& name,
                                                             const std::string& extension) const {
    return savePanel()(&window_, proposedFileName(name), extension);
}

// Markup goes first and the slashes after it, because a closing tag may itself contain a slash. A
// title whose bare text is "Ca/Mg" gives "Ca-Mg", so the name cannot point into another folder.
std::string VLFileCommands::proposedFileName(const std::string& title) {
    std::string name = FormattedError::bareTextFromTaggedString(title);
    for (char& c : name)
        if (c == '/') c = '-';
    return name;
}

void VLFileCommands::alert(const std::string& message, const std::optional<std::string>& info) const {
    VLAppController::showAlertWithMessageText(message, info);
}

void VLFileCommands::showAddFileSheet() {
    if (!window_.doc()) return;
    const std::optional<std::string> path = openPanel()(&window_);
    if (!path) return;
    window_.addURLs({*path});
}

void VLFileCommands::doExportTWTXFile() {
    exportCrystal(false);
}

void VLFileCommands::doExportCIFFile() {
    exportCrystal(true);
}

// Takes the first selected crystal pattern whether or not it is visible, unlike the structure
// factor export, which wants a visible one. The untouched title goes into the file; only the
// proposed file name is cleaned.
void VLFileCommands::exportCrystal(bool cif) {
    VLDocument* doc = window_.doc();
    const VLPattern::Ptr pattern = doc ? doc->firstSelectedCrystalPattern() : nullptr;
    const std::shared_ptr<VLCrystal> crystal = pattern ? pattern->crystal() : nullptr;
    if (!crystal) return;
    const std::string title = pattern->title();
    const std::optional<std::string> path = askForDestination(title, cif ? "cif" : "twtx");
    if (!path) return;
    std::string error;
    const bool written = cif ? velmora::writeCIFToURL(*crystal, *path, title, &error)
                             : velmora::writeTWTXToURL(*crystal, *path, title, &error);
    if (!written) alert(platform::format("Error writing file with path %s", path->c_str()), error);
}

void VLFileCommands::doExportReflexionsList() {
    VLDocument* doc = window_.doc();
    const VLPattern::Ptr pattern = doc ? doc->firstVisibleSelectedPattern() : nullptr;
    VLReflexionsController* reflexions = window_.reflexionsController();
    if (!pattern || !reflexions) return;
    const std::optional<std::string> path = askForDestination(pattern->title() + " Reflexions List", "txt");
    if (!path) return;
    std::string message;
    if (!reflexions->saveReflexionsTableWithFilePath(*path, &message)) alert(message);
}

void VLFileCommands::doExportStructureFactors() {
    VLDocument* doc = window_.doc();
    const VLPattern::Ptr pattern = doc ? doc->firstVisibleSelectedCrystalPattern() : nullptr;
    const std::shared_ptr<VLCrystal> crystal = pattern ? pattern->crystal() : nullptr;
    const std::shared_ptr<VLPlotSpecs> plot = window_.plotSpecs();
    if (!crystal || !plot) return;
    // The destination is asked for before the crystal is recalculated, so cancelling leaves the
    // crystal's reflexion data as it was.
    const std::optional<std::string> path = askForDestination(pattern->title() + " Structure Factors", "txt");
    if (!path) return;
    // The list is rebuilt for the document's settings, then written.
    crystal->diffractForPlot(*plot, false, std::nullopt);
    if (!crystal->writeStructureFactorsToURL(*path))
        alert(platform::format("Error writing file with path %s", path->c_str()));
}

// One pattern writes its own profile over the plot's range. Several are sampled on one common grid
// and written as a single table with a column for each pattern.
void VLFileCommands::doExportProfile() {
    VLDocument* doc = window_.doc();
    const std::shared_ptr<VLPlotSpecs> plot = window_.plotSpecs();
    if (!doc || !plot) return;
    const VLPattern::PatternList patterns = doc->selectedVisiblePatterns();
    if (patterns.empty()) return;
    std::string name;
    if (patterns.size() == 1) {
        name = patterns.front()->title() + " Profile";
    } else {
        // Only the last suffix is dropped: a window title "scan.v2.dat" proposes "scan.v2
        // Profile". A title without a base name leaves just " Profile", which is when the
        // document's display name is used.
        name = QFileInfo(window_.windowTitle()).completeBaseName().toStdString() + " Profile";
        if (name == " Profile") name = doc->displayName() + " Profile";
    }
    const std::optional<std::string> path = askForDestination(name, "txt");
    if (!path) return;
    const double xMin = plot->xMin(), xMax = plot->xMax();
    if (patterns.size() == 1) {
        std::string error;
        if (!patterns.front()->saveProfile(xMin, xMax, *path, &error)) alert(error);
        return;
    }
    const double dx = plot->deltaX();
    // The row count is worked out once, so every column has the same length and row i means the
    // same x in each of them.
    const long rows = velmora::profileRowCount(xMin, xMax, dx);
    std::vector<std::string> titles;
    std::vector<std::vector<double>> columns;
    for (const VLPattern::Ptr& p : patterns) {
        titles.push_back(p->title());
        std::vector<double> column(static_cast<std::size_t>(rows));
        // Starts at xMin and adds dx after each value: with xMin 10 and dx 0.5 the rows are taken
        // at 10, 10.5, 11 and so on. The table gets the same xMin and dx, so its x values belong
        // to these rows.
        double x = xMin;
        for (double& y : column) {
            y = p->yValueAtX(x);
            x += dx;
        }
        columns.push_back(std::move(column));
    }
    if (!platform::writeFileAtomically(*path, velmora::profileTableText(titles, xMin, dx, columns)))
        alert(platform::format("Error opening file with path %s", path->c_str()));
}

// ---- hand-off
// -----------------------------------------------------------------------------------------------

std::optional<std::vector<LaunchCommand>>
VLFileCommands::viewerCommands(const std::vector<std::string>& files, std::string* whyNot) {
    const std::string setting = platform::UserDefaults::standard().stringForKey(kViewerKey).value_or("");
    if (!setting.empty()) {
        const QString path = toQString(setting);
        if (path.endsWith(".desktop")) return commandsOfDesktopEntry(path, files, whyNot);
        const QFileInfo info(path);
        if (!info.isFile() || !info.isExecutable()) {
            if (whyNot) *whyNot = !info.exists() ? "it does not exist" : "it is not an executable program";
            return std::nullopt;
        }
        // One command receives all files as its arguments. The absolute path keeps a relative
        // setting from depending on how the program is later looked up.
        return std::vector<LaunchCommand>{{info.absoluteFilePath().toStdString(), files}};
    }
    const QString program = QStandardPaths::findExecutable(kViewerName);
    if (!program.isEmpty()) return std::vector<LaunchCommand>{{program.toStdString(), files}};
    const QString entry =
        QStandardPaths::locate(QStandardPaths::ApplicationsLocation, QString(kViewerName) + ".desktop");
    if (!entry.isEmpty()) return commandsOfDesktopEntry(entry, files);
    return std::nullopt;
}

// Works in three stages: check that a viewer can be found, write one file for each selected
// crystal into a new folder, then start the viewer on them. Until a viewer has started, each
// failure after the folder is made removes it with everything in it.
void VLFileCommands::visualizeCrystalStructure() {
    VLDocument* doc = window_.doc();
    if (!doc || !doc->firstSelectedCrystalPattern()) return;
    // Found before anything is written: without a viewer nothing is left behind.
    std::string whyNot;
    if (!viewerCommands({}, &whyNot)) {
        const std::string chosen = platform::UserDefaults::standard().stringForKey(kViewerKey).value_or("");
        if (chosen.empty())
            VLAppController::showAlertWithMessageText(
                "Tarnwick not found",
                "You must have a recent copy of Tarnwick installed in order to use this feature.");
        else
            // The user's own choice of viewer is named, with what is wrong with it.
            VLAppController::showAlertWithMessageText(
                "The crystal structure viewer could not be started",
                "\u201c" + chosen + "\u201d, the viewer chosen in the preferences, cannot be used: " +
                    whyNot + ". Choose another viewer, or none to use Tarnwick.");
        return;
    }
    std::vector<VLPattern::Ptr> patterns;
    std::vector<std::string> titles;
    for (const VLPattern::Ptr& p : doc->selectedCrystalPatterns())
        if (p->crystal()) {
            patterns.push_back(p);
            titles.push_back(p->title());
        }
    if (patterns.empty()) return;

    // A folder of this hand-off inside the process's private folder.
    const std::string base = platform::temporaryDirectory();
    // mkdtemp replaces the six X characters in this string itself, so afterwards folder holds the
    // real path. The new name keeps each hand-off's files apart from those of earlier ones, which
    // a viewer may still be reading.
    std::string folder = base.empty() ? std::string() : base + "/hand-off-XXXXXX";
    if (folder.empty() || !::mkdtemp(folder.data())) {
        alert("Sorry, an error occurred: the temporary folder could not be made");
        return;
    }
    auto discard = [&folder] {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    };
    // The loop below takes names[i] for patterns[i], so this must give one name for each title in
    // the same order. Names also have to differ within a hand-off, or a later crystal would
    // overwrite an earlier one.
    const std::vector<std::string> names = velmora::handOffFileNames(titles);
    std::vector<std::string> files;
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        const std::string path = folder + "/" + names[i];
        std::string error;
        if (!velmora::writeTWTXToURL(*patterns[i]->crystal(), path, titles[i], &error)) {
            discard();
            alert("Sorry, an error occurred: " + error);
            return;
        }
        files.push_back(path);
    }
    // Asked again because the first call had no files to put into the commands. The viewer may
    // have gone in the meantime, hence the second check.
    const std::optional<std::vector<LaunchCommand>> commands = viewerCommands(files);
    if (!commands) {
        discard();
        return;
    }
    bool started = false;
    // The first failure stops the rest. If an earlier command already started, the folder is still
    // kept, because that viewer may be reading its files.
    for (const LaunchCommand& command : *commands) {
        std::string error;
        if (launch()(command, &error)) {
            started = true;
            continue;
        }
        alert("Sorry, an error occurred: " + error);
        break;
    }
    // The files stay for the viewer while this process runs; nothing reads them when no viewer started.
    if (!started) {
        discard();
        lastHandOffFolder_.clear();
        return;
    }
    lastHandOffFolder_ = folder;
}

// ---- menu
// ----------------------------------------------------------------------------------------------------

namespace velmora {

// The lambdas outlive this call, so they capture the target finder, the names and the item list by
// value. The QPointer turns null when the owner is destroyed, and the active window is then used
// in its place.
void addFileCommandItems(QMenu* file, QWidget* owner) {
    QPointer<QWidget> kept(owner);
    auto target = [kept]() -> VLWindowController* {
        if (auto* w = dynamic_cast<VLWindowController*>(kept.data())) return w;
        return dynamic_cast<VLWindowController*>(QApplication::activeWindow());
    };
    std::vector<QAction*> items;
    auto add = [&](QMenu* menu, const QString& title, const char* action) {
        QAction* item = menu->addAction(title);
        // The action name doubles as the object name, which validate reads back to choose the rule
        // for the item.
        item->setObjectName(action);
        const std::string name = action;
        QObject::connect(item, &QAction::triggered, item, [target, name] {
            if (VLWindowController* w = target()) VLFileCommands::forWindow(*w).perform(name);
        });
        items.push_back(item);
    };
    add(file, QObject::tr("Import File\u2026"), "showAddFileSheet:");
    QMenu* exportMenu = file->addMenu(QObject::tr("Export"));
    exportMenu->setObjectName("exportMenu");
    add(exportMenu, QObject::tr("Crystal as TWTX\u2026"), "doExportTWTXFile:");
    add(exportMenu, QObject::tr("Crystal as CIF\u2026"), "doExportCIFFile:");
    add(exportMenu, QObject::tr("Profile..."), "doExportProfile:");
    add(exportMenu, QObject::tr("Reflexions List\u2026"), "doExportReflexionsList:");
    add(exportMenu, QObject::tr("Structure Factors\u2026"), "doExportStructureFactors:");
    add(file, QObject::tr("Visualize Crystal Structure"), "visualizeCrystalStructure:");
    // The window's rules enable the items and name what they act on.
    auto validate = [target, items] {
        VLWindowController* w = target();
        for (QAction* item : items) {
            const std::string action = item->objectName().toStdString();
            if (!w || !w->doc())
                item->setEnabled(false);
            else if (isExportOrHandOff(action))
                item->setEnabled(w->commands().validate(item) == 1);
            else
                item->setEnabled(VLFileCommands::forWindow(*w).canPerform(action));
        }
    };
    QObject::connect(file, &QMenu::aboutToShow, file, validate);
    // Both menus run the same check over all items, so the export items are also brought up to
    // date when the submenu is opened on its own.
    QObject::connect(exportMenu, &QMenu::aboutToShow, exportMenu, validate);
}

} // namespace velmora

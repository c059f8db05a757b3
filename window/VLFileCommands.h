// The document window's file commands: importing a file into the document,
// exporting a crystal as TWTX or CIF, the reflexion table, the structure
// factors and the displayed profiles as text, and handing the selected
// crystals to a crystal-structure viewer. One object per window, made on
// first use. The panels and the program start are plain functions that a
// test can replace.
#pragma once

#include "document/FileExports.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QMenu;
class QWidget;
class VLWindowController;

class VLFileCommands : public QObject {
public:
    // The user default naming the viewer: an executable or a desktop entry
    // (a file ending in ".desktop").
    static constexpr const char* kViewerKey = "CrystalStructureViewer";

    explicit VLFileCommands(VLWindowController& window);
    // The window's commands, made on first use.
    static VLFileCommands& forWindow(VLWindowController& window);

    // Whether the command (its action name) applies now; false for a name
    // that is not one of these.
    bool canPerform(const std::string& action) const;
    // Runs the command when it applies; false otherwise.
    bool perform(const std::string& action);

    void showAddFileSheet();
    void doExportTWTXFile();
    void doExportCIFFile();
    void doExportReflexionsList();
    void doExportProfile();
    void doExportStructureFactors();
    void visualizeCrystalStructure();

    // The save panel's proposed name for a title: its text without markup,
    // with no folder separator.
    static std::string proposedFileName(const std::string& title);

    // ---- replaceable by tests ---------------------------------------------------------------------
    // The open panel of the import: one file, or none when cancelled.
    static std::function<std::optional<std::string>(QWidget* parent)>& openPanel();
    // The save panel: a proposed name and the one allowed extension → the
    // chosen path (with that extension) or none.
    static std::function<std::optional<std::string>(QWidget* parent, const std::string& name,
                                                    const std::string& extension)>&
    savePanel();
    // Starts a program with its arguments, no shell; false with the reason.
    static std::function<bool(const velmora::LaunchCommand& command, std::string* error)>& launch();
    // Puts back the panels and the program start that show windows or start programs.
    static void resetHooks();

    // The commands that open the files with the viewer the user default
    // names, else with a "tarnwick" program on the PATH or a "tarnwick"
    // desktop entry; none when no viewer is found.
    // Why not, when none: the chosen viewer does not exist, cannot run, or its entry names no program.
    static std::optional<std::vector<velmora::LaunchCommand>>
    viewerCommands(const std::vector<std::string>& files, std::string* whyNot = nullptr);
    // The folder of the last hand-off's files (they go when the program ends).
    const std::string& lastHandOffFolder() const { return lastHandOffFolder_; }

private:
    // Exports one crystal of the first selected crystal pattern.
    void exportCrystal(bool cif);
    std::optional<std::string> askForDestination(const std::string& name, const std::string& extension) const;
    void alert(const std::string& message, const std::optional<std::string>& info = std::nullopt) const;

    VLWindowController& window_;
    std::string lastHandOffFolder_;
};

namespace velmora {

// Adds the file commands (import, export, hand-off) to a File menu. They act
// on the document window that owns the menu bar, else on the active one.
void addFileCommandItems(QMenu* file, QWidget* owner);

} // namespace velmora

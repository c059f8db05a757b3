// The application's phase-database commands: load the shipped database,
// build one from a folder of structure files (replacing or appending), and
// clear it; the clear item's title counts the structures. The database is
// made on first use and shared by the application.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QMenu;
class VLDatabaseController;

class VLDatabaseCommands {
public:
    static VLDatabaseCommands& shared();

    // The application's database (made and loaded on first use).
    VLDatabaseController& database();
    // A database to use instead (tests); null goes back to the application's.
    void setDatabase(std::shared_ptr<VLDatabaseController> database);

    // "Clear Library Cache", with " (N structures)" when the database holds N > 0.
    static QString clearItemTitle(bool hasDatabase, std::uint64_t structures);
    // Clearing and appending need a database with structures.
    bool hasStructures();

    void clearLibraryDiffractionData();
    void loadInternalLibrary();
    // The folder panel, then a build that replaces the database or adds to it,
    // its progress in a window with a cancel button; at its end the summary:
    // the structures added and the files refused, and why.
    void loadExternalLibraryAndReplaceOriginal(bool replace);

    // The folder panel's answer: the folder and the two switches under it.
    struct FolderChoice {
        std::string folder;
        bool importSourceFilePaths = false;
        bool generateNeutronData = false;
    };
    // The folder panel, given the switches' last state; none when cancelled
    // (replaceable by tests).
    std::function<std::optional<FolderChoice>(bool importSourceFilePaths, bool generateNeutronData)>
        folderPanel;
    // The switches keep their last state between panels.
    bool importSourceFilePaths() const { return importSourceFilePaths_; }
    bool generateNeutronData() const { return generateNeutronData_; }
    // What the commands tell the user (an alert; replaceable by tests).
    std::function<void(const std::string& message, const std::string& info)> report;
    // Puts back the folder panel and the alert that show windows.
    void resetPanel();

private:
    VLDatabaseCommands();
    bool importSourceFilePaths_ = false, generateNeutronData_ = false;
};

namespace velmora {

// The database items, in a submenu of the menu.
void addDatabaseCommandItems(QMenu* menu);

} // namespace velmora

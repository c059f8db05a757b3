#include "window/VLDatabaseCommands.h"

#include "panes/phases/VLPhasesController.h"
#include "phaseid/VLDatabaseController.h"
#include "services/VLAppController.h"
#include "sheets/VLProgressWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QMenu>

VLDatabaseCommands& VLDatabaseCommands::shared() {
    static VLDatabaseCommands commands;
    return commands;
}

VLDatabaseCommands::VLDatabaseCommands() {
    resetPanel();
}

// One database for the whole application: the one the phases panes search.
VLDatabaseController& VLDatabaseCommands::database() {
    return *VLPhasesController::databaseController();
}

void VLDatabaseCommands::setDatabase(std::shared_ptr<VLDatabaseController> database) {
    VLPhasesController::setDatabaseController(std::move(database));
}

QString VLDatabaseCommands::clearItemTitle(bool hasDatabase, std::uint64_t structures) {
    const QString title = QObject::tr("Clear Library Cache");
    if (!hasDatabase || structures == 0) return title;
    return title + QString::asprintf(" (%ld structures)", static_cast<long>(structures));
}

bool VLDatabaseCommands::hasStructures() {
    VLDatabaseController& db = database();
    return db.hasDatabase() && db.numDatabasePhases() > 0;
}

void VLDatabaseCommands::clearLibraryDiffractionData() {
    database().clearDatabase();
}

void VLDatabaseCommands::loadInternalLibrary() {
    database().loadInternalDatabaseWithCompletionHandler({});
}

void VLDatabaseCommands::loadExternalLibraryAndReplaceOriginal(bool replace) {
    const std::optional<FolderChoice> choice = folderPanel(importSourceFilePaths_, generateNeutronData_);
    if (!choice) return;
    importSourceFilePaths_ = choice->importSourceFilePaths;
    generateNeutronData_ = choice->generateNeutronData;
    const std::shared_ptr<VLDatabaseController> db = VLPhasesController::databaseController();
    if (db->isBuilding()) {
        report("The phase database is being built already.",
               "Choose the folder again when the build in progress has ended.");
        return;
    }
    const std::vector<std::string> files = VLAppController::descendantsOfDirectoryURL(choice->folder);
    if (files.empty()) {
        report("No structure was added to the phase database.",
               "The folder \u201c" + choice->folder + "\u201d holds no files.");
        return;
    }
    db->setImportSourceFilePaths(importSourceFilePaths_);
    db->setGenerateNeutronData(generateNeutronData_);
    // The build's progress, with its cancel button, in a window of its own.
    if (!dynamic_cast<VLProgressWindow*>(db->progressController().get()))
        VLPhasesController::showBuildProgressInWindow(*db);
    std::weak_ptr<VLDatabaseController> built = db;
    db->createDatabaseForFileURLs(files, replace, [this, built] {
        if (const auto database = built.lock()) {
            const velmora::DatabaseBuildSummary summary = database->lastBuildSummary();
            report(summary.message(), summary.info());
        }
    });
}

void VLDatabaseCommands::resetPanel() {
    report = [](const std::string& message, const std::string& info) {
        VLAppController::showAlertWithMessageText(message, info);
    };
    folderPanel = [](bool importPaths, bool neutrons) -> std::optional<FolderChoice> {
        QFileDialog panel(QApplication::activeWindow(), QObject::tr("Choose a folder with structures files"));
        panel.setFileMode(QFileDialog::Directory);
        panel.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
        panel.setLabelText(QFileDialog::Accept, QObject::tr("Choose"));
        // The two switches under the panel.
        auto* paths = new QCheckBox(QObject::tr("Keep the path of each structure file"), &panel);
        auto* neutronData = new QCheckBox(QObject::tr("Also make neutron reflexion lists"), &panel);
        paths->setChecked(importPaths);
        neutronData->setChecked(neutrons);
        if (auto* grid = qobject_cast<QGridLayout*>(panel.layout())) {
            const int row = grid->rowCount();
            grid->addWidget(paths, row, 0, 1, -1);
            grid->addWidget(neutronData, row + 1, 0, 1, -1);
        }
        if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty()) return std::nullopt;
        return FolderChoice{panel.selectedFiles().front().toStdString(), paths->isChecked(),
                            neutronData->isChecked()};
    };
}

namespace velmora {

void addDatabaseCommandItems(QMenu* menu) {
    QMenu* library = menu->addMenu(QObject::tr("Phase Database"));
    library->setObjectName("databaseMenu");
    VLDatabaseCommands& commands = VLDatabaseCommands::shared();
    auto add = [library](const QString& title, const char* action, std::function<void()> run) {
        QAction* item = library->addAction(title);
        item->setObjectName(action);
        QObject::connect(item, &QAction::triggered, item, std::move(run));
        return item;
    };
    add(QObject::tr("Load Internal Library"),
        "loadInternalLibrary:", [&commands] { commands.loadInternalLibrary(); });
    add(QObject::tr("Build Library from Folder\u2026"),
        "loadExternalLibrary:", [&commands] { commands.loadExternalLibraryAndReplaceOriginal(true); });
    QAction* append = add(QObject::tr("Add Folder to Library\u2026"), "appendExternalLibrary:", [&commands] {
        commands.loadExternalLibraryAndReplaceOriginal(false);
    });
    QAction* clear =
        add(VLDatabaseCommands::clearItemTitle(false, 0),
            "clearLibraryDiffractionData:", [&commands] { commands.clearLibraryDiffractionData(); });
    // The database is loaded when the menu first shows, not at launch.
    QObject::connect(library, &QMenu::aboutToShow, library, [&commands, append, clear] {
        VLDatabaseController& db = commands.database();
        const bool any = commands.hasStructures();
        clear->setText(VLDatabaseCommands::clearItemTitle(db.hasDatabase(), db.numDatabasePhases()));
        clear->setEnabled(any);
        append->setEnabled(any);
    });
}

} // namespace velmora

#include "window/VLDocumentController.h"

#include "library/OVGalleryWindowController.h"
#include "platform/NumberText.h"
#include "platform/UserDefaults.h"
#include "services/VLAppController.h"
#include "widgets/KeyModifiers.h"
#include "widgets/QtConversions.h"
#include "window/VLDocument.h"
#include "window/VLWindowController.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>

using velmora::toQString;

VLDocumentController& VLDocumentController::shared() {
    static VLDocumentController controller;
    return controller;
}

VLDocumentController::VLDocumentController() {
    resetPanels();
}

void VLDocumentController::resetPanels() {
    savePanel = [](QWidget* parent, const std::string& folder,
                   const std::string& name) -> std::optional<std::string> {
        const QString start = folder.empty() ? toQString(name) : toQString(folder) + "/" + toQString(name);
        QString path = QFileDialog::getSaveFileName(parent, QObject::tr("Save"), start,
                                                    QObject::tr("Velmora documents (*.vmrx)"));
        if (path.isEmpty()) return std::nullopt;
        if (QFileInfo(path).suffix().isEmpty()) path += ".vmrx";
        return path.toStdString();
    };
    openPanel = [](QWidget* parent) {
        std::vector<std::string> out;
        const std::optional<std::string> folder = VLDocument::defaultRootDirectory();
        for (const QString& p :
             QFileDialog::getOpenFileNames(parent, QObject::tr("Open"),
                                           folder ? toQString(*folder) : QString(), velmoraOpenFileFilter()))
            out.push_back(p.toStdString());
        return out;
    };
    confirm = [](QWidget* parent, const std::string& message, const std::string& info,
                 const std::string& ok) {
        QMessageBox box(parent);
        box.setIcon(QMessageBox::Question);
        box.setWindowTitle(QApplication::applicationDisplayName());
        box.setText(toQString(message));
        box.setInformativeText(toQString(info));
        QPushButton* yes = box.addButton(toQString(ok), QMessageBox::AcceptRole);
        box.addButton(QMessageBox::Cancel);
        box.setDefaultButton(yes);
        box.exec();
        return box.clickedButton() == yes;
    };
    askToSaveOnClose = [](QWidget* parent, const std::string& name) {
        QMessageBox box(parent);
        box.setIcon(QMessageBox::Question);
        box.setWindowTitle(QApplication::applicationDisplayName());
        box.setText(QObject::tr("Do you want to save the changes made to the document \u201c%1\u201d?")
                        .arg(toQString(name)));
        box.setInformativeText(QObject::tr("Your changes will be lost if you don\u2019t save them."));
        box.setStandardButtons(QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Save);
        switch (box.exec()) {
        case QMessageBox::Save:
            return 0;
        case QMessageBox::Discard:
            return 1;
        default:
            return 2;
        }
    };
    askAboutChangedFile = [](QWidget* parent, const std::string& name) {
        QMessageBox box(parent);
        box.setIcon(QMessageBox::Warning);
        box.setWindowTitle(QApplication::applicationDisplayName());
        box.setText(
            QObject::tr("The file of the document \u201c%1\u201d has been changed by another program since "
                        "it was opened or saved.")
                .arg(toQString(name)));
        box.setInformativeText(
            QObject::tr("Saving replaces the other program\u2019s changes. Revert reads the file "
                        "as it is now; your unsaved changes are lost."));
        QPushButton* save = box.addButton(QObject::tr("Save Anyway"), QMessageBox::AcceptRole);
        QPushButton* revert = box.addButton(QObject::tr("Revert"), QMessageBox::DestructiveRole);
        box.addButton(QMessageBox::Cancel);
        box.setDefaultButton(qobject_cast<QPushButton*>(box.button(QMessageBox::Cancel)));
        box.exec();
        if (box.clickedButton() == save) return 0;
        if (box.clickedButton() == revert) return 1;
        return 2;
    };
}

// ---- documents -------------------------------------------------------------------------------------

std::shared_ptr<VLDocument> VLDocumentController::newDocument() {
    auto document = std::make_shared<VLDocument>();
    documents_.push_back(document);
    document->makeWindowControllers();
    if (VLWindowController* window = document->windowController()) {
        window->show();
        window->raise();
        window->activateWindow();
    }
    return document;
}

std::shared_ptr<VLDocument> VLDocumentController::documentForURL(const std::string& path) const {
    const QString wanted = QFileInfo(toQString(path)).absoluteFilePath();
    auto same = [&](const std::optional<std::string>& url) {
        return url && QFileInfo(toQString(*url)).absoluteFilePath() == wanted;
    };
    // A document of the application's resources is read without a file of
    // its own: it is known by the file it was read from.
    for (const auto& document : documents_)
        if (same(document->fileURL()) || same(document->lockedFileURL())) return document;
    return nullptr;
}

std::shared_ptr<VLDocument> VLDocumentController::openDocumentWithContentsOfURL(const std::string& path,
                                                                                bool showErrors) {
    if (auto open = documentForURL(path)) {
        VLAppController::writeToLog("...attempted to open document (already open: 1)");
        VLAppController::writeToLog("...open document failed with no error");
        if (VLWindowController* window = open->windowController()) {
            window->show();
            window->raise();
            window->activateWindow();
        }
        return open;
    }
    VLFileImporter::Ptr importer = VLFileImporter::importerForURL(path);
    if (importer)
        VLAppController::writeToLog(
            platform::format("...About to open document with contents of file (native: %d; legacy: %d)",
                             importer->isNativeFormat() ? 1 : 0, importer->isLegacyFormat() ? 1 : 0));
    if (!importer) {
        if (!showErrors) return nullptr;
        VLAppController::showAlertWithMessageText(
            "The file \u201c" + QFileInfo(toQString(path)).fileName().toStdString() +
                "\u201d could not be opened.",
            "Velmora cannot read files of this kind, or the file cannot be read.");
        return nullptr;
    }
    importer->setShowErrors(showErrors);
    VLAppController::writeToLog("...opening document with contents of file...");
    auto document = std::make_shared<VLDocument>();
    documents_.push_back(document);
    VLAppController::writeToLog("...attempted to open document (already open: 0)");
    VLAppController::writeToLog("...about to import file contents");
    if (!document->openURL(path, importer)) {
        removeDocument(document.get());
        return nullptr;
    }
    return document;
}

void VLDocumentController::openDocument(QWidget* parent) {
    VLAppController::writeToLog("Open Document requested...");
    const std::vector<std::string> paths = openPanel(parent);
    if (paths.empty()) {
        VLAppController::writeToLog("User cancelling file opening");
        return;
    }
    for (const std::string& path : paths) {
        VLAppController::writeToLog("...Attempting to load file path: '" + path + "'...");
        // The importer is asked again on opening; here it only decides the log line.
        if (VLFileImporter::importerForURL(path))
            VLAppController::writeToLog("...Successfully created an importer");
        else
            VLAppController::writeToLog("...failed to find an appropriate importer for file!");
        openDocumentWithContentsOfURL(path);
    }
}

void VLDocumentController::removeDocument(const VLDocument* document) {
    documents_.erase(std::remove_if(documents_.begin(), documents_.end(),
                                    [&](const auto& d) { return d.get() == document; }),
                     documents_.end());
}

void VLDocumentController::closeAllDocumentsWithoutSaving() {
    const auto open = documents_;
    for (const auto& document : open) {
        if (VLWindowController* window = document->windowController()) window->closeWithoutAsking();
        removeDocument(document.get());
    }
    // The windows go now, not at the next turn of a loop that may not come.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool VLDocumentController::quitApplication() {
    // Every question first; nothing closes until all are answered.
    std::vector<const VLDocument*> discarded;
    const auto open = documents_;
    for (const auto& document : open) {
        if (!document->isDocumentEdited()) continue;
        VLWindowController* window = document->windowController();
        switch (askToSaveOnClose(window, document->displayName())) {
        case 0:
            if (!document->saveDocument(true)) return false;
            break;
        case 1:
            discarded.push_back(document.get());
            break;
        default:
            return false;
        }
    }
    saveRestorableState(discarded);
    closeAllDocumentsWithoutSaving();
    // Ends the loop without closing the windows again (quit() would, and ask again).
    QCoreApplication::exit(0);
    return true;
}

// ---- reopening ------------------------------------------------------------------------------------

void VLDocumentController::saveRestorableState(const std::vector<const VLDocument*>& leftOut) {
    platform::Array urls;
    for (const auto& document : documents_) {
        if (std::find(leftOut.begin(), leftOut.end(), document.get()) != leftOut.end()) continue;
        if (std::optional<std::string> url = document->restorableURL()) urls.push_back(platform::Value(*url));
    }
    platform::UserDefaults::standard().set(kRestorableDocumentsKey, platform::Value(urls));
    platform::UserDefaults::standard().synchronize();
}

void VLDocumentController::restoreDocuments() {
    const std::optional<platform::Array> urls =
        platform::UserDefaults::standard().arrayForKey(kRestorableDocumentsKey);
    if (!urls) return;
    // Shift held at launch restores none of them; a document opened by the user always opens.
    const bool bypass = isShiftKeyDown();
    for (const platform::Value& v : *urls) {
        const std::string* path = v.string();
        if (!path || hasDocumentAtPath(*path)) continue;
        if (bypass) {
            VLAppController::writeToLog("Bypassing automatic state restoration for file: " +
                                        QFileInfo(toQString(*path)).fileName().toStdString());
            continue;
        }
        openDocumentWithContentsOfURL(*path, false);
    }
}

// ---- recent documents ---------------------------------------------------------------------------------

std::vector<std::string> VLDocumentController::recentDocumentURLs() const {
    std::vector<std::string> out;
    if (auto stored = platform::UserDefaults::standard().arrayForKey(kRecentDocumentsKey))
        for (const platform::Value& v : *stored)
            if (const std::string* path = v.string(); path && QFileInfo::exists(toQString(*path)))
                out.push_back(*path);
    return out;
}

void VLDocumentController::noteNewRecentDocumentURL(const std::string& path) {
    const std::string absolute = QFileInfo(toQString(path)).absoluteFilePath().toStdString();
    // Made to the list in the settings file as it is when written, so that
    // documents another running Velmora noted meanwhile stay in it.
    platform::UserDefaults::standard().insertAtFrontOfList(
        kRecentDocumentsKey, platform::Value(absolute), kMaxRecentDocuments, [](const platform::Value& entry) {
            const std::string* p = entry.string();
            return p && QFileInfo::exists(toQString(*p));
        });
    if (OVGalleryWindowController* gallery = OVGalleryWindowController::existing())
        gallery->updateRecentFilesForURL(absolute);
}

void VLDocumentController::clearRecentDocuments() {
    platform::UserDefaults::standard().removeObject(kRecentDocumentsKey);
    platform::UserDefaults::standard().synchronize();
}

void VLDocumentController::fillRecentDocumentsMenu(QMenu* menu) {
    menu->clear();
    const std::vector<std::string> recent = recentDocumentURLs();
    for (const std::string& path : recent) {
        QAction* item = menu->addAction(QFileInfo(toQString(path)).fileName());
        item->setToolTip(toQString(path));
        QObject::connect(item, &QAction::triggered, [this, path] { openDocumentWithContentsOfURL(path); });
    }
    if (!recent.empty()) menu->addSeparator();
    QAction* clear = menu->addAction(QObject::tr("Clear Menu"));
    clear->setEnabled(!recent.empty());
    QObject::connect(clear, &QAction::triggered, [this] { clearRecentDocuments(); });
}

QString velmoraOpenFileFilter() {
    QStringList patterns;
    for (const std::string& ext : VLFileImporter::importFileTypes())
        if (ext.find('/') == std::string::npos) patterns << "*." + toQString(ext);
    return QObject::tr("Readable files (%1);;All files (*)").arg(patterns.join(' '));
}

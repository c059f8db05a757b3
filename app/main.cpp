// Program entry: the application object, the user's settings over every
// class's factory values, the application delegate, then the event loop.
#include "app/VLAppDelegate.h"
#include "app/VLApplication.h"
#include "app/VLDocument.h"
#include "app/VLDocumentController.h"
#include "app/VLUpdateCheck.h"
#include "app/VLWindowController.h"
#include "document/VLUndoController.h"
#include "library/OVGalleryWindowController.h"
#include "pattern/ModelFactoryDefaults.h"
#include "platform/UserDefaults.h"
#include "refinement/control/VLRefinementParametersController.h"

#include <QTimer>

#include <memory>
#include <string>

int main(int argc, char** argv) {
    VLApplication app(argc, argv);
    app.quitOnTerminationSignals();

    // The user's settings from $XDG_CONFIG_HOME/velmora; a damaged file is
    // set aside and the factory values apply.
    std::string settingsProblem;
    platform::UserDefaults::useFileStore({}, &settingsProblem);
    platform::UserDefaults::standard().registerDefaults(OVGalleryWindowController::factoryDefaults());
    velmora::registerModelFactoryDefaults();
    platform::UserDefaults::standard().registerDefaults(VLRefinementParametersController::factoryDefaults());
    // The document window's: the cap on the undo snapshots of one window.
    platform::UserDefaults::standard().registerDefaults(
        {{VLUndoController::kMaxBufferSizeKey, platform::Value(static_cast<long long>(VLUndoController::kMaxBufferSizeFactory))}});
    // The address of the update check.
    platform::UserDefaults::standard().registerDefaults(VLUpdateCheck::factoryDefaults());

    // The entry point holds the only strong reference to the delegate.
    auto delegate = std::make_shared<VLAppDelegate>();
    VLAppController::setAppController(delegate);

    // Files named on the command line open as documents once the application has launched.
    const QStringList files = app.arguments().mid(1);
    QTimer::singleShot(0, &app, [&] {
        delegate->applicationDidFinishLaunching();
        if (!settingsProblem.empty()) VLAppController::writeErrorToLog(settingsProblem);
        bool named = false;
        for (const QString& file : files)
            if (!file.startsWith('-')) {
                named = true;
                VLDocumentController::shared().openDocumentWithContentsOfURL(file.toStdString());
            }
        // Without files named, the documents of the last session open again.
        if (!named) VLDocumentController::shared().restoreDocuments();
        // The gallery at launch, behind the documents.
        if (platform::UserDefaults::standard().boolForKey(OVGalleryWindowController::kShowAtStartupKey)) {
            const auto& documents = VLDocumentController::shared().documents();
            if (documents.empty()) {
                OVGalleryWindowController::showGalleryWindow();
            } else {
                OVGalleryWindowController::shared()->show();
                OVGalleryWindowController::shared()->lower();
                if (QWidget* front = documents.back()->windowController()) front->activateWindow();
            }
        }
    });
    VLApplication::exec();
    VLDocumentController::shared().closeAllDocumentsWithoutSaving();
    delete OVGalleryWindowController::existing();

    // Windows go before the application object does.
    VLAppController::setAppController(nullptr);
    delegate.reset();
    return 0;
}

// Program entry: the command line (--help and --version answer at once),
// the hand-over of the files to a Velmora already running, then the
// application object, the user's settings over every class's factory values,
// the application delegate and the event loop.
#include "app/VLAppDelegate.h"
#include "app/VLApplication.h"
#include "app/VLIncomingPatternEvents.h"
#include "app/VLUpdateCheck.h"
#include "document/VLUndoController.h"
#include "library/OVGalleryWindowController.h"
#include "pattern/ModelFactoryDefaults.h"
#include "platform/UserDefaults.h"
#include "refinement/control/VLRefinementParametersController.h"
#include "window/VLDocument.h"
#include "window/VLDocumentController.h"
#include "window/VLWindowController.h"

#include <QFileInfo>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

const char* const kUsage =
    "Usage: velmora [OPTION]... [FILE]...\n"
    "Velmora, a workbench for powder diffraction: crystal structures, simulated and measured\n"
    "powder patterns, Rietveld refinement and phase identification.\n"
    "\n"
    "Opens each FILE (a Velmora document, a structure file such as CIF, or measured data) in a\n"
    "window; without files, the documents of the last session open again. When Velmora is\n"
    "already running, the files open in the running program.\n"
    "\n"
    "Options:\n"
    "  -h, --help     print this help and exit\n"
    "      --version  print the version and exit\n"
    "      --         what follows are files, even when they begin with '-'\n"
    "Qt's own options (-platform, -style, ...) are accepted too.\n";

} // namespace

int main(int argc, char** argv) {
    // Answered before anything else, without a display.
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Velmora %s\n", VELMORA_VERSION);
            return 0;
        }
    }
    VLApplication app(argc, argv);
    // What Qt leaves of the command line: files, else an unknown option.
    std::vector<std::string> files;
    bool onlyFiles = false;
    for (const QString& argument : app.arguments().mid(1)) {
        if (!onlyFiles && argument == "--") {
            onlyFiles = true;
        } else if (!onlyFiles && argument.startsWith('-')) {
            std::fprintf(stderr, "velmora: unknown option '%s'\nTry 'velmora --help' for the options.\n",
                         argument.toLocal8Bit().constData());
            return 2;
        } else {
            files.push_back(QFileInfo(argument).absoluteFilePath().toStdString());
        }
    }
    // One running program per user: the launch that takes the running lock
    // is it; any other hands its files to it (waiting while it starts) and ends.
    const std::string endpoint = VLIncomingPatternEvents::defaultSocketPath();
    const VLIncomingPatternEvents::RunningLock running(endpoint);
    if (!running.held() &&
        VLIncomingPatternEvents::handOffToRunningApplication(
            endpoint, files, running.heldElsewhere() ? VLIncomingPatternEvents::kHandOffPatienceMilliseconds : 0))
        return 0;
    if (running.heldElsewhere())
        std::fprintf(stderr, "velmora: the Velmora already running does not answer; this one runs by itself\n");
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
    delegate->setListensForOtherPrograms(!running.heldElsewhere());
    VLAppController::setAppController(delegate);

    // Files named on the command line open as documents once the application has launched.
    QTimer::singleShot(0, &app, [&] {
        delegate->applicationDidFinishLaunching();
        if (!settingsProblem.empty()) VLAppController::writeErrorToLog(settingsProblem);
        for (const std::string& file : files)
            VLDocumentController::shared().openDocumentWithContentsOfURL(file);
        // Without files named, the documents of the last session open again.
        if (files.empty()) VLDocumentController::shared().restoreDocuments();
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
    // Windows and the work on workers end before the services they use go,
    // and those before the application object does.
    delegate->applicationWillTerminate();
    VLAppController::setAppController(nullptr);
    delegate.reset();
    return 0;
}

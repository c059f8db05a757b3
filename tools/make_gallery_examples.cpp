// Writes the gallery's example documents with Velmora itself: each a new
// document holding crystal patterns of the shipped structure library, saved
// through the document writer with its preview picture, headless.
//
//   velmora-gallery-examples "resources/Gallery/01 Examples"
//
// Built with the application; run by hand when the examples should change.
#include "app/VLAppDelegate.h"
#include "app/VLApplication.h"
#include "app/VLDocument.h"
#include "app/VLDocumentController.h"
#include "app/VLWindowController.h"
#include "document/LibraryTree.h"
#include "pattern/ModelFactoryDefaults.h"
#include "platform/UserDefaults.h"

#include <QElapsedTimer>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Example {
    const char* file;
    std::vector<const char*> structures;
};

const Example kExamples[] = {
    {"01 Titanium dioxide polymorphs.vmrx", {"Minerals/Rutile.cif", "Minerals/Anatase.cif"}},
    {"02 Silica polymorphs.vmrx", {"Minerals/Quartz (alpha).cif", "Minerals/Cristobalite (alpha).cif"}},
    {"03 Iron oxides.vmrx", {"Minerals/Hematite.cif", "Minerals/Magnetite.cif"}},
    {"04 Alkali halides.vmrx",
     {"Inorganics/Halides/Sodium chloride (halite).cif", "Inorganics/Halides/Potassium chloride (sylvite).cif"}},
    {"05 Diamond-type semiconductors.vmrx",
     {"Elements/Semiconductors and Carbon/Silicon.cif", "Elements/Semiconductors and Carbon/Germanium.cif",
      "Inorganics/Chalcogenides and Pnictides/Gallium arsenide.cif"}},
    {"06 Carbonate and sulfate minerals.vmrx", {"Minerals/Calcite.cif", "Minerals/Anglesite.cif"}},
};

bool pumpUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 20000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: velmora-gallery-examples FOLDER\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    VLApplication app(argc, argv);
    platform::UserDefaults::useInMemoryStore();
    velmora::registerModelFactoryDefaults();
    auto delegate = std::make_shared<VLAppDelegate>();
    VLAppController::setAppController(delegate);
    int failures = 0;
    for (const Example& example : kExamples) {
        std::shared_ptr<VLDocument> document = VLDocumentController::shared().newDocument();
        VLWindowController* window = document->windowController();
        window->resize(900, 560);
        window->show();
        std::vector<std::string> paths;
        for (const char* s : example.structures) paths.push_back(velmora::structureLibraryFolder() + "/" + s);
        window->addURLs(paths);
        const std::string out = std::string(argv[1]) + "/" + example.file;
        std::string error;
        if (!pumpUntil([&] { return document->patterns().size() == paths.size(); }) ||
            !document->writeSafelyToURL(out, &error)) {
            std::fprintf(stderr, "%s: not written %s\n", out.c_str(), error.c_str());
            ++failures;
        } else {
            std::printf("%s\n", out.c_str());
        }
    }
    VLDocumentController::shared().closeAllDocumentsWithoutSaving();
    VLAppController::setAppController(nullptr);
    delegate.reset();
    return failures == 0 ? 0 : 1;
}

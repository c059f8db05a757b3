// libFuzzer target: the current document reader over any bytes. A file it
// accepts is written again, and what that gives must read and write back
// to the same bytes: whatever the reader takes from a file, the writer keeps.
#include "app/services/VLAppController.h"
#include "formats/Console.h"
#include "formats/VLDocumentExporter.h"
#include "formats/VLDocumentImporter.h"
#include "pattern/DocumentModel.h"
#include "platform/Dispatch.h"
#include "platform/UserDefaults.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

std::shared_ptr<VLHeadlessBackend> messages;

void setUpOnce() {
    static const bool done = [] {
        platform::MainQueue::bindToCurrentThread();
        platform::UserDefaults::useInMemoryStore();
        VLAppController::registerFactoryDefaults();
        messages = std::make_shared<VLHeadlessBackend>();
        VLAppController::setAppController(std::make_shared<VLAppController>(messages));
        velmora::setConsoleHandler([](const std::string&) {});
        return true;
    }();
    (void)done;
}

std::unique_ptr<velmora::DocumentModel> model(const VLDocumentImporter& in) {
    auto doc = std::make_unique<velmora::DocumentModel>();
    if (in.plotSpecs()) doc->setPlotSpecs(in.plotSpecs());
    if (in.winState()) doc->setWinState(in.winState());
    doc->setNotes(in.notes());
    doc->setContents(in.patterns());
    return doc;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    setUpOnce();
    VLDocumentImporter in(platform::Bytes(data, data + size));
    in.setShowErrors(false);
    if (in.importData()) {
        std::optional<platform::Bytes> once = VLDocumentExporter::dataForDocument(*model(in));
        if (once) {
            VLDocumentImporter again(*once);
            again.setShowErrors(false);
            if (!again.importData()) __builtin_trap(); // the writer's own bytes must read
            std::optional<platform::Bytes> twice = VLDocumentExporter::dataForDocument(*model(again));
            if (!twice || *twice != *once) __builtin_trap();
        }
    }
    platform::MainQueue::drain();
    messages->clear();
    return 0;
}

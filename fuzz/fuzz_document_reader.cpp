// The current document reader over any bytes. A file it accepts is written
// again, and what that gives must read and write back to the same bytes:
// whatever the reader takes from a file, the writer keeps.
#include "FuzzEnvironment.h"

#include "formats/TWDecoder.h"
#include "formats/VLDocumentExporter.h"
#include "formats/VLDocumentImporter.h"
#include "pattern/DocumentModel.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace {

std::unique_ptr<velmora::DocumentModel> model(const VLDocumentImporter& in) {
    auto doc = std::make_unique<velmora::DocumentModel>();
    if (in.plotSpecs()) doc->setPlotSpecs(in.plotSpecs());
    if (in.winState()) doc->setWinState(in.winState());
    doc->setNotes(in.documentNotes());
    doc->setContents(in.patterns().value_or(VLPattern::PatternList{}));
    doc->setRefinementRecord(in.refinementRecord());
    return doc;
}

// Reads the bytes into a model and writes that again; none when they do not read.
std::optional<platform::Bytes> readAndWrite(const platform::Bytes& bytes, bool* hadPlotSettings = nullptr) {
    VLDocumentImporter in(bytes);
    in.setShowErrors(false);
    if (!in.importData()) return std::nullopt;
    if (hadPlotSettings) *hadPlotSettings = in.plotSpecs() != nullptr;
    std::optional<platform::Bytes> out = VLDocumentExporter::dataForDocument(*model(in));
    if (!out) __builtin_trap(); // what was read can be written
    return out;
}

// Profiles on grids of up to a million points (what a file may ask for) take
// seconds under the sanitizers and reach no further code: such inputs are skipped.
bool asksForAFineGrid(const platform::Bytes& bytes) {
    const TWDecoder top(bytes);
    std::optional<TWDecoder::Bytes> plot = top.dataForKey("PLOT");
    return plot && TWDecoder(*plot).decodeUInt32ForKey("NPTS") > 20000;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velmora::fuzz::setUpFuzzEnvironment();
    const platform::Bytes bytes(data, data + size);
    if (asksForAFineGrid(bytes)) return 0;
    bool hadPlotSettings = false;
    std::optional<platform::Bytes> once = readAndWrite(bytes, &hadPlotSettings);
    if (once) {
        // A file without plot settings has its crystals profiled only once the
        // written copy (which has the document's settings) is read: one more round.
        if (!hadPlotSettings) once = readAndWrite(*once);
        if (!once) __builtin_trap(); // the writer's own bytes must read
        std::optional<platform::Bytes> twice = readAndWrite(*once);
        if (!twice || *twice != *once) __builtin_trap();
    }
    velmora::fuzz::clearMessages();
    return 0;
}

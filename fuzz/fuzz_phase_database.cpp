// The phase-identification database file (VLDatabaseSnapshot, VLDatabaseObject):
// the header and the entry index, every entry decoded, written again and read
// back, and the first search stage, whose quick test on the raw record must
// agree with the decoded entry and with the scan of the packed d-spacings.
#include "FuzzEnvironment.h"

#include "phaseid/VLDatabaseController.h"
#include "phaseid/VLDatabaseObject.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velmora::fuzz::setUpFuzzEnvironment();
    if (size > 65536) return 0;
    auto snapshot = VLDatabaseSnapshot::fromBytes(platform::Bytes(data, data + size));
    if (!snapshot) return 0;
    if (snapshot->count() > snapshot->headerCount()) std::abort();
    std::vector<std::uint32_t> passed[2];
    for (std::uint64_t i = 0; i < snapshot->count(); ++i) {
        const std::span<const std::uint8_t> record = snapshot->record(i);
        auto entry = snapshot->databaseObjectAtIndex(i);
        if (!record.empty() && !entry) std::abort();
        if (!entry) continue;
        for (bool xRays : {true, false}) {
            const bool raw = VLDatabaseObject::recordsHaveReflexionNear(
                VLDatabaseObject::reflexionRecordsInRecord(record.data(), record.size(), xRays), 3.0, 0.1);
            if (raw != entry->reflexionMatchingDSpacing(3.0, 0.1, xRays).has_value()) std::abort();
            if (raw) passed[xRays].push_back(static_cast<std::uint32_t>(i));
        }
        entry->description();
        entry->infoTaggedString(40);
        const platform::Bytes again = entry->dataRepresentation();
        auto back = VLDatabaseObject::fromBytes(again.data(), again.size());
        if (!back || back->title != entry->title || back->CODCode != entry->CODCode ||
            back->xRayRefs.has_value() != (entry->xRayRefs && !entry->xRayRefs->empty()))
            std::abort();
    }
    for (bool xRays : {true, false})
        if (VLDatabaseController::entryNumbersMatchingPeakAt(*snapshot, 3.0, std::nullopt, 0.1, xRays) != passed[xRays])
            std::abort();
    VLDatabaseController::phasesInDatabaseMatchingPeakAt(*snapshot, 3.0, std::vector<std::string>{"Si"}, 0.1, true);
    velmora::fuzz::clearMessages();
    return 0;
}

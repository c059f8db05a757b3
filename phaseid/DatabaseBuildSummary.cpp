#include "phaseid/DatabaseBuildSummary.h"

#include <numeric>

namespace velmora {

namespace {

// "1 file", "3 files".
std::string counted(std::size_t n, const char* one, const char* many) {
    std::string text = std::to_string(n);
    text.append(" ").append(n == 1 ? one : many);
    return text;
}

// What each kind of refusal says of n files.
std::string refusalText(StructureRefusal why, std::size_t n) {
    const bool one = n == 1;
    switch (why) {
    case StructureRefusal::NoReader:
        return std::to_string(n) + (one ? " is" : " are") + " of no kind that can be read";
    case StructureRefusal::Unreadable:
        return std::to_string(n) + " could not be read";
    case StructureRefusal::NoStructure:
        return std::to_string(n) + (one ? " holds" : " hold") + " no crystal structure";
    case StructureRefusal::NoReflexions:
        return std::to_string(n) + (one ? " gives" : " give") + " no reflexions to compare";
    }
    return {};
}

} // namespace

std::size_t DatabaseBuildSummary::refusedCount() const {
    return std::accumulate(refused_.begin(), refused_.end(), std::size_t{0});
}

std::string DatabaseBuildSummary::message() const {
    if (cancelled) return "The phase database was not changed: the build was cancelled.";
    if (saveFailed) return "The phase database could not be saved.";
    if (added == 0) return "No structure was added to the phase database.";
    return counted(added, "structure was", "structures were") + " added to the phase database.";
}

// The text is built by appending: GCC 12 at -O2 misreads the bounds of a
// chain of temporaries made by + and warns.
std::string DatabaseBuildSummary::info() const {
    std::string text;
    if (cancelled)
        text.append(counted(read, "file", "files")).append(" of ").append(std::to_string(files)).append(" had been read.");
    else
        text.append(counted(read, "structure file was", "structure files were")).append(" read.");
    if (const std::size_t n = refusedCount()) {
        text.append(" ").append(counted(n, "file was", "files were")).append(" refused: ");
        bool first = true;
        for (std::size_t k = 0; k < kStructureRefusalKinds; ++k) {
            if (!refused_[k]) continue;
            if (!first) text.append(", ");
            text.append(refusalText(static_cast<StructureRefusal>(k), refused_[k]));
            first = false;
        }
        text.append(". The log window names each one.");
    }
    if (changedDatabase())
        text.append(" The database now holds ")
            .append(counted(static_cast<std::size_t>(databaseCount), "structure", "structures"))
            .append(".");
    else
        text.append(" The database is as it was.");
    return text;
}

} // namespace velmora

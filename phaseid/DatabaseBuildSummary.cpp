#include "phaseid/DatabaseBuildSummary.h"

#include <numeric>

namespace velmora {

namespace {

// "1 file", "3 files".
std::string counted(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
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

std::string DatabaseBuildSummary::info() const {
    std::string text;
    if (cancelled)
        text = counted(read, "file", "files") + " of " + std::to_string(files) + " had been read.";
    else
        text = counted(read, "structure file was", "structure files were") + " read.";
    if (const std::size_t n = refusedCount()) {
        text += " " + counted(n, "file was", "files were") + " refused: ";
        bool first = true;
        for (std::size_t k = 0; k < kStructureRefusalKinds; ++k) {
            if (!refused_[k]) continue;
            if (!first) text += ", ";
            text += refusalText(static_cast<StructureRefusal>(k), refused_[k]);
            first = false;
        }
        text += ". The log window names each one.";
    }
    if (changedDatabase())
        text += " The database now holds " +
                counted(static_cast<std::size_t>(databaseCount), "structure", "structures") + ".";
    else
        text += " The database is as it was.";
    return text;
}

} // namespace velmora

// What a build of the phase database did, told to the user when it ends: how
// many structure files it was given and read, how many entries it added, how
// many files it refused and why, and whether it was cancelled or its file
// could not be written. Filled by the build's worker, read on the main thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace velmora {

// Why a structure file gave no entry.
enum class StructureRefusal {
    NoReader,     // no reader takes files of its kind
    Unreadable,   // its reader could not read it
    NoStructure,  // it holds no crystal structure
    NoReflexions, // its crystal gave no reflexion list
};
inline constexpr std::size_t kStructureRefusalKinds = 4;

class DatabaseBuildSummary {
public:
    std::size_t files = 0;           // the structure files given
    std::size_t read = 0;            // those read before the build ended
    std::size_t added = 0;           // entries made of them
    std::uint64_t databaseCount = 0; // entries of the database afterwards
    bool cancelled = false;
    bool saveFailed = false;

    void refuse(StructureRefusal why) { ++refused_[static_cast<std::size_t>(why)]; }
    std::size_t refused(StructureRefusal why) const { return refused_[static_cast<std::size_t>(why)]; }
    std::size_t refusedCount() const;
    // Whether the database now holds this build's entries.
    bool changedDatabase() const { return !cancelled && !saveFailed && added > 0; }

    // The alert's text and its informative text.
    std::string message() const;
    std::string info() const;

private:
    std::array<std::size_t, kStructureRefusalKinds> refused_{};
};

} // namespace velmora

// What the end of a database build tells the user, as a table of builds:
// entries added, files refused by reason, cancelled, not saved.
#include "phaseid/DatabaseBuildSummary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using velmora::DatabaseBuildSummary;
using velmora::StructureRefusal;

namespace {

struct Case {
    const char* name;
    DatabaseBuildSummary summary;
    std::vector<StructureRefusal> refused;
    const char* message;
    const char* info;
};

DatabaseBuildSummary built(std::size_t files, std::size_t read, std::size_t added, std::uint64_t count,
                           bool cancelled = false, bool saveFailed = false) {
    DatabaseBuildSummary s;
    s.files = files;
    s.read = read;
    s.added = added;
    s.databaseCount = count;
    s.cancelled = cancelled;
    s.saveFailed = saveFailed;
    return s;
}

TEST(DatabaseBuildSummary, TellsWhatWasAddedAndWhyFilesWereRefused) {
    using R = StructureRefusal;
    const Case cases[] = {
        {"all taken",
         built(3, 3, 3, 3),
         {},
         "3 structures were added to the phase database.",
         "3 structure files were read. The database now holds 3 structures."},
        {"one, appended",
         built(1, 1, 1, 501),
         {},
         "1 structure was added to the phase database.",
         "1 structure file was read. The database now holds 501 structures."},
        {"reasons in a fixed order",
         built(6, 6, 2, 2),
         {R::NoReflexions, R::NoReader, R::NoReader, R::Unreadable},
         "2 structures were added to the phase database.",
         "6 structure files were read. 4 files were refused: 2 are of no kind that can be read, 1 could not "
         "be read, "
         "1 gives no reflexions to compare. The log window names each one. The database now holds 2 "
         "structures."},
        {"none taken",
         built(2, 2, 0, 7),
         {R::NoStructure, R::NoStructure},
         "No structure was added to the phase database.",
         "2 structure files were read. 2 files were refused: 2 hold no crystal structure. The log window "
         "names each "
         "one. The database is as it was."},
        {"cancelled",
         built(250, 200, 0, 7, true),
         {R::NoStructure},
         "The phase database was not changed: the build was cancelled.",
         "200 files of 250 had been read. 1 file was refused: 1 holds no crystal structure. The log window "
         "names "
         "each one. The database is as it was."},
        {"not saved",
         built(2, 2, 2, 0, false, true),
         {},
         "The phase database could not be saved.",
         "2 structure files were read. The database is as it was."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DatabaseBuildSummary s = c.summary;
        for (StructureRefusal r : c.refused) s.refuse(r);
        EXPECT_EQ(s.refusedCount(), c.refused.size());
        EXPECT_EQ(s.message(), c.message);
        EXPECT_EQ(s.info(), c.info);
    }
}

} // namespace

// The results view's table without a window: which parameters it lists, its
// statistics, and the comma-separated export.
#include "platform/Dispatch.h"
#include "refinement/control/RecordingHost.h"
#include "refinement/control/VLRefinementResultsController.h"
#include "support/ScratchDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using velmora::test::ScratchDir;

// The name is what follows the last dot of the path. Without a dot rfind gives npos, and npos + 1
// wraps to 0, so the whole path becomes the name.
VLRefinementParameterPtr leaf(const std::string& path, double value, double error, std::int64_t include) {
    auto p = std::make_shared<VLRefinementParameter>(path.substr(path.rfind('.') + 1));
    p->setPrettyPath(path);
    p->setValue(value);
    p->setError(error);
    p->setInclude(include);
    return p;
}

VLRefinementParameterPtr group(const std::string& name, VLRefinementParameterList children) {
    auto g = VLRefinementParameter::parameterWithName(name);
    g->setChildren(std::move(children));
    return g;
}

// Titles with a comma, quotes and line ends in their paths, one leaf shown
// through its master, one left out, and a group with nothing shown.
struct Table {
    VLRefinementParameterPtr shown = leaf("Scale.Lead, \"white\"\nsulphate", 1.2345, 0.0002, 1);
    // Its own include is 0, so it can be listed only because its master takes part.
    VLRefinementParameterPtr follower = leaf("Scale.Two\rlines", 2.469, 0.0004, 0);
    VLRefinementParameterPtr quoted = leaf("Scale.\"quoted\"", -0.5, 0.0001, 1);
    VLRefinementParameterPtr excluded = leaf("Scale.Out", 3.0, 0.1, 0);
    VLRefinementParameterList top;
    Table() {
        follower->setMode(VLRefinementParameterMode::LinkedByValue);
        // The master is passed as a raw pointer, and the member shown keeps it alive as long as
        // the table.
        follower->setMaster(shown.get());
        // The excluded leaf stands between listed ones, so the export also shows that leaving it
        // out keeps the order of the rest.
        top = {group("Scale", {shown, follower, excluded, quoted}), group("Background", {leaf("Background.B0", 1, 0.1, 0)})};
    }
};

std::string read(const std::string& path) {
    // Binary mode keeps carriage returns and line feeds as they are in the file, which the exact
    // comparison of the export needs. A file that cannot be opened reads as an empty text.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(ResultsTable, ListsOnlyWhatTakesPartAndExportsItQuoted) {
    Table t;
    velmora::test::RecordingHost host;
    VLRefinementResultsController results(&host);
    // The buttons stay disabled until a table with something to list arrives.
    EXPECT_FALSE(results.segmentsEnabled());
    results.updateRefinedParametersTable(t.top);
    ASSERT_TRUE(results.refinedParameters());
    // Background has no leaf that takes part, so the whole group is left out and Scale remains.
    ASSERT_EQ(results.refinedParameters()->size(), 1u);
    EXPECT_EQ(results.refinedParameters()->front()->name(), "Scale");
    EXPECT_TRUE(results.segmentsEnabled());
    // Scale alone makes one row; opened, with its three listed leaves, it makes four.
    EXPECT_FALSE(results.isListExpanded(1));
    EXPECT_TRUE(results.isListExpanded(4));
    // The label names what a click will do, not the present state, so an expanded list offers to
    // collapse.
    EXPECT_STREQ(VLRefinementResultsController::expandSegmentLabel(true), "Collapse List");
    EXPECT_STREQ(VLRefinementResultsController::expandSegmentLabel(false), "Expand List");

    // The statistics arrive later, on the main queue.
    results.updateGoodnessOfFit(1.23456, 12.3456, 9.87654);
    // Until the queue is drained the old value stands, here the initial zero.
    EXPECT_EQ(results.goodnessOfFit(), 0.0);
    platform::MainQueue::drain();
    EXPECT_EQ(results.goodnessOfFit(), 1.23456);
    // An update still queued when the view has gone is dropped.
    {
        // The inner scope destroys this view while its update still waits, so the drain that
        // follows must not touch it.
        VLRefinementResultsController gone;
        gone.updateGoodnessOfFit(1, 2, 3);
    }
    platform::MainQueue::drain();

    // Read back by Python's csv module into exactly these rows:
    // [Parameter, Value], [Goodness of Fit (Chi^2), 1.235],
    // [Weighted Profile Residual (R_wp), 12.346%], [Expected Profile Residual (R_exp), 9.877%],
    // ['Scale.Lead, "white"\nsulphate', 1.2345(2)], ['Scale.Two\rlines', 2.4690(4)],
    // ['Scale."quoted"', -0.5000(1)].
    const std::string expected = "Parameter,Value\n"
                                 "Goodness of Fit (Chi^2),1.235\n"
                                 "Weighted Profile Residual (R_wp),12.346%\n"
                                 "Expected Profile Residual (R_exp),9.877%\n"
                                 "\"Scale.Lead, \"\"white\"\"\nsulphate\",1.2345(2)\n"
                                 "\"Scale.Two\rlines\",2.4690(4)\n"
                                 "\"Scale.\"\"quoted\"\"\",-0.5000(1)\n";
    ScratchDir dir;
    ASSERT_TRUE(results.writeRefinedParametersToCSV(dir.path("Refined Parameters.csv")));
    // The statistics are rounded to three decimals, 1.23456 to 1.235, while each parameter takes
    // its decimals from its esd, as 2.469 with 0.0004 gives 2.4690(4). Fields are quoted for a
    // comma, a quote or a line end, and inner quotes are doubled.
    EXPECT_EQ(read(dir.path("Refined Parameters.csv")), expected);
    // A write that succeeds raises no alert.
    EXPECT_TRUE(host.alerts.empty());
}

TEST(ResultsTable, CsvFieldsAreQuotedOnlyWhereNeeded) {
    const std::pair<const char*, const char*> cases[] = {
        {"UnitCell.a", "UnitCell.a"},  {"", ""},        {"a,b", "\"a,b\""}, {"say \"x\"", "\"say \"\"x\"\"\""},
        {"two\nlines", "\"two\nlines\""}, {"cr\r", "\"cr\r\""}, {"1.2345(2)", "1.2345(2)"},
    };
    // The parentheses of a value with its esd need no quotes, while a lone carriage return does.
    for (const auto& [text, field] : cases) EXPECT_EQ(VLRefinementResultsController::csvField(text), field) << text;
}

TEST(ResultsTable, AResetTableExportsNothingAndAFailedWriteIsReported) {
    Table t;
    velmora::test::RecordingHost host;
    VLRefinementResultsController results(&host);
    ScratchDir dir;
    // With no table there is nothing to export: the call returns false and creates no file. The
    // count of one alert further down shows that it is not reported as an error either.
    EXPECT_FALSE(results.writeRefinedParametersToCSV(dir.path("empty.csv")));
    results.updateRefinedParametersTable(t.top);
    results.updateGoodnessOfFit(2, 3, 4);
    platform::MainQueue::drain();
    // The parent directory does not exist and is not created, so the write fails although the
    // table has rows.
    EXPECT_FALSE(results.writeRefinedParametersToCSV(dir.path("missing/r.csv")));
    ASSERT_EQ(host.alerts.size(), 1u);
    EXPECT_EQ(host.alerts[0], "The file could not be saved.");
    // An existing file is replaced whole.
    const std::string old = dir.file("r.csv", std::string(10000, '~'));
    // The old content, 10000 tildes, is longer than the export, so any part of it left behind the
    // new text would be found.
    ASSERT_TRUE(results.writeRefinedParametersToCSV(old));
    EXPECT_EQ(read(old).find('~'), std::string::npos);

    results.resetRefinementLog();
    // A reset drops the table as well as the statistics, which puts the view back to where an
    // export is refused.
    EXPECT_FALSE(results.refinedParameters());
    EXPECT_EQ(results.goodnessOfFit(), 0.0);
    EXPECT_EQ(results.weightedProfileResidual(), 0.0);
    EXPECT_FALSE(results.segmentsEnabled());
    EXPECT_FALSE(results.writeRefinedParametersToCSV(dir.path("after-reset.csv")));
    // A refused export must not leave an empty file behind, neither after a reset nor before the
    // first table.
    EXPECT_FALSE(std::filesystem::exists(dir.path("after-reset.csv")));
    EXPECT_FALSE(std::filesystem::exists(dir.path("empty.csv")));
}

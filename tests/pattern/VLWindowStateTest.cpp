#include "pattern/VLWindowState.h"

#include "platform/KeyedArchive.h"

#include <gtest/gtest.h>

namespace {

TEST(VLWindowState, NewStateTakesTheFactoryDefaults) {
    const VLWindowState w;
    EXPECT_TRUE(w.showInspector());
    EXPECT_TRUE(w.showToolstrip());
    EXPECT_FALSE(w.showSidebar());
    EXPECT_FALSE(w.showReflexionsList());
    EXPECT_FALSE(w.useVerticalReflexionsList());
    EXPECT_FALSE(w.showNotes());
    EXPECT_EQ(w.visibleInspectorPanes(), (std::vector<std::string>{"Film", "Graph"}));
    EXPECT_EQ(w.inspectorTabChoice(), 1);
    EXPECT_EQ(w.patternsListWidth(), 200.0);
    EXPECT_EQ(w.reflexionsListRelativeHeight(), 0.3);
    EXPECT_EQ(w.windowFrame(), platform::Rect{});
}

TEST(VLWindowState, ACopyIsIndependent) {
    VLWindowState w;
    w.setWindowFrame({{10, 20}, {600, 400}});
    std::shared_ptr<VLWindowState> c = w.copy();
    c->setVisibleInspectorPanes({"Simulation"});
    c->setWindowFrame({{0, 0}, {1, 1}});
    EXPECT_EQ(w.visibleInspectorPanes(), (std::vector<std::string>{"Film", "Graph"}));
    EXPECT_EQ(w.windowFrame(), (platform::Rect{{10, 20}, {600, 400}}));

    const VLWindowState blank(nullptr);
    EXPECT_FALSE(blank.showInspector());
    EXPECT_EQ(blank.inspectorTabChoice(), 0);
    EXPECT_TRUE(blank.visibleInspectorPanes().empty());
}

TEST(VLWindowState, ArchivingKeepsFlagsSizesAndGroupsOnly) {
    VLWindowState w;
    w.setShowSidebar(true);
    w.setShowNotes(true);
    w.setShowToolstrip(false);
    w.setPatternsListWidth(212.3);
    w.setReflexionsListRelativeHeight(0.1);
    w.setInspectorTabChoice(3);
    w.setWindowFrame({{5, 5}, {800, 600}});
    w.setVisibleInspectorPanes({"Peaks", "Graph"});
    const platform::Bytes data = platform::KeyedArchiver::archivedData(w);
    auto back =
        platform::KeyedUnarchiver::unarchivedObject<VLWindowState>(data, {VLWindowState::archiveClass()});
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->showSidebar());
    EXPECT_TRUE(back->showInspector());
    EXPECT_TRUE(back->showNotes());
    EXPECT_FALSE(back->showToolstrip());
    EXPECT_EQ(back->patternsListWidth(), static_cast<double>(212.3f)) << "single precision";
    EXPECT_EQ(back->reflexionsListRelativeHeight(), static_cast<double>(0.1f));
    EXPECT_EQ(back->visibleInspectorPanes(), (std::vector<std::string>{"Peaks", "Graph"}));
    EXPECT_EQ(back->inspectorTabChoice(), 0) << "the tab choice is not archived";
    EXPECT_EQ(back->windowFrame(), platform::Rect{}) << "nor the frame";
}

TEST(VLWindowState, CentringMeasuresFromTheScreenOrigin) {
    VLWindowState w;
    w.setWindowFrame({{30, 40}, {600, 400}});
    EXPECT_EQ(w.centreWindowFrame({1440, 875}), (platform::Rect{{420, 237.5}, {600, 400}}));
    EXPECT_EQ(w.windowFrame().origin, (platform::Point{420, 237.5}));
}

} // namespace

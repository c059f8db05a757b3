// The toolbar's arrangement: the default set, what may be added, stored
// lists checked against the allowed items, the edits of the arrangement
// sheet and the round trip through the user defaults.
#include "document/ToolbarConfiguration.h"

#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

using velmora::ToolbarConfiguration;
using velmora::ToolbarDisplayMode;
using Ids = std::vector<std::string>;

// The order matters as much as the members, because the vector comparisons below fail if two
// entries are swapped. The edit test also counts its positions from this list, from index 0 for
// the sidebar to index 10 for the inspector.
const Ids kDefault = {"VLSidebarToolbarItem",
                      "VLAddToolbarItem",
                      "NSToolbarSidebarTrackingSeparatorItemIdentifier",
                      "VLRangeToolbarItem",
                      "VLZoomGroupToolbarButton",
                      "VLAutoscaleGroupToolbarButton",
                      "VLStackGroupToolbarItem",
                      "VLFilmModeToolbarItem",
                      "VLLabelsToolbarItem",
                      "NSToolbarFlexibleSpaceItem",
                      "VLInspectorGroupToolbarItem"};

TEST(ToolbarConfiguration, DefaultSetAndTheItemsThatMayBeAdded) {
    const ToolbarConfiguration c;
    EXPECT_EQ(c.identifiers(), kDefault);
    EXPECT_EQ(c.displayMode(), ToolbarDisplayMode::IconAndText);
    EXPECT_TRUE(c.isDefault());
    // Every allowed item not shown, in the allowed list's order; the flexible space always.
    const Ids available = {
        "VLAddPatternsToolbarItem",      "VLGalleryToolbarItem", "VLLibraryToolbarItem",
        "VLLogScaleToolbarItem",         "VLMixtureToolbarItem", "VLOutputLogToolbarItem",
        "VLSubtractPatternsToolbarItem", "VLToolsToolbarItem",   "NSToolbarFlexibleSpaceItem"};
    EXPECT_EQ(c.availableIdentifiers(), available);
    // The flexible space is in both lists, so one is taken off: 11 default items plus 9 available
    // ones give 19 allowed identifiers.
    EXPECT_EQ(ToolbarConfiguration::allowedIdentifiers().size(), kDefault.size() + available.size() - 1);
}

TEST(ToolbarConfiguration, StoredListsKeepTheirOrderAndLoseWhatIsNotAllowed) {
    const struct {
        const char* what;
        // Absent and empty are different inputs: no value gives the default set, while a stored
        // empty list gives a toolbar without items.
        std::optional<Ids> stored;
        // The mode is the raw stored number, not the enum, so the table can also pass values
        // outside the range. Here 2 reads as icons only and 3 as text only, while 0 and 4 fall
        // back to icon and text.
        std::optional<long long> mode;
        Ids expected;
        ToolbarDisplayMode expectedMode;
    } cases[] = {
        {"nothing stored", std::nullopt, std::nullopt, kDefault, ToolbarDisplayMode::IconAndText},
        {"an order of the user's",
         Ids{"VLLogScaleToolbarItem", "VLSidebarToolbarItem", "VLToolsToolbarItem"},
         3,
         {"VLLogScaleToolbarItem", "VLSidebarToolbarItem", "VLToolsToolbarItem"},
         ToolbarDisplayMode::TextOnly},
        {"unknown and repeated identifiers",
         Ids{"VLNoSuchToolbarItem", "VLRangeToolbarItem", "", "VLRangeToolbarItem",
             "NSToolbarFlexibleSpaceItem", "NSToolbarFlexibleSpaceItem",
             "NSToolbarInspectorTrackingSeparatorItemIdentifier",
             "NSToolbarSidebarTrackingSeparatorItemIdentifier",
             "NSToolbarSidebarTrackingSeparatorItemIdentifier"},
         2,
         {"VLRangeToolbarItem", "NSToolbarFlexibleSpaceItem", "NSToolbarFlexibleSpaceItem",
          "NSToolbarSidebarTrackingSeparatorItemIdentifier"},
         ToolbarDisplayMode::IconOnly},
        {"an emptied toolbar stays empty", Ids{}, std::nullopt, {}, ToolbarDisplayMode::IconAndText},
        {"modes out of range", std::nullopt, 0, kDefault, ToolbarDisplayMode::IconAndText},
        {"", std::nullopt, 4, kDefault, ToolbarDisplayMode::IconAndText},
    };
    // List and mode are judged separately: a mode out of range leaves the items alone, and a
    // missing mode does not discard a stored list.
    for (const auto& c : cases) {
        const ToolbarConfiguration read(c.stored, c.mode);
        EXPECT_EQ(read.identifiers(), c.expected) << c.what;
        EXPECT_EQ(read.displayMode(), c.expectedMode) << c.what;
    }
}

// Positions count from 0 in the arrangement as the earlier edits left it, so these calls depend on
// their order. Each edit tells by its result whether it was applied.
TEST(ToolbarConfiguration, EditsRefuseWhatCannotApplyAndResetGivesTheDefault) {
    ToolbarConfiguration c;
    EXPECT_TRUE(c.insert("VLLogScaleToolbarItem", 0));
    EXPECT_FALSE(c.insert("VLLogScaleToolbarItem", 3)) << "once only";
    EXPECT_FALSE(c.insert("VLNoSuchToolbarItem", 0));
    // An insert position past the end appends, whereas remove and move refuse the same 99.
    EXPECT_TRUE(c.insert("NSToolbarFlexibleSpaceItem", 99)) << "the flexible space again, at the end";
    EXPECT_FALSE(c.remove(99));
    // Log Y went in at 0 and pushed the sidebar from 0 to 1.
    EXPECT_TRUE(c.remove(1)); // the sidebar
    EXPECT_FALSE(c.move(0, 99));
    // A move onto its own place counts as no edit and returns false.
    EXPECT_FALSE(c.move(2, 2));
    // The target is the index the item has afterwards. Log Y, Add, separator, Range becomes Add,
    // separator, Log Y, Range, with Log Y at index 2.
    EXPECT_TRUE(c.move(0, 2)); // Log Y after Add and the separator
    const Ids expected = {"VLAddToolbarItem",
                          "NSToolbarSidebarTrackingSeparatorItemIdentifier",
                          "VLLogScaleToolbarItem",
                          "VLRangeToolbarItem",
                          "VLZoomGroupToolbarButton",
                          "VLAutoscaleGroupToolbarButton",
                          "VLStackGroupToolbarItem",
                          "VLFilmModeToolbarItem",
                          "VLLabelsToolbarItem",
                          "NSToolbarFlexibleSpaceItem",
                          "VLInspectorGroupToolbarItem",
                          "NSToolbarFlexibleSpaceItem"};
    EXPECT_EQ(c.identifiers(), expected);
    EXPECT_EQ(c.availableIdentifiers().front(), "VLAddPatternsToolbarItem");
    EXPECT_NE(
        std::find(c.availableIdentifiers().begin(), c.availableIdentifiers().end(), "VLSidebarToolbarItem"),
        c.availableIdentifiers().end());
    c.setDisplayMode(ToolbarDisplayMode::IconOnly);
    EXPECT_FALSE(c.isDefault());
    c.reset();
    EXPECT_EQ(c, ToolbarConfiguration());
}

TEST(ToolbarConfiguration, RoundTripThroughTheUserDefaults) {
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    // Kept for the clean-up at the end, since the standard defaults are shared by the whole
    // process.
    const std::vector<std::string> keys = {ToolbarConfiguration::kItemsKey,
                                           ToolbarConfiguration::kDisplayModeKey};
    ToolbarConfiguration c;
    c.insert("VLToolsToolbarItem", 0);
    // With Tools inserted at 0 everything moves up by one, so index 5 is the zoom group, which
    // stands at 4 in the default set.
    c.remove(5);
    c.setDisplayMode(ToolbarDisplayMode::TextOnly);
    c.save(defaults);
    EXPECT_EQ(ToolbarConfiguration::load(defaults), c);
    // Back to the default: nothing of it stays stored.
    ToolbarConfiguration().save(defaults);
    EXPECT_FALSE(defaults.hasStoredValue(ToolbarConfiguration::kItemsKey));
    EXPECT_FALSE(defaults.hasStoredValue(ToolbarConfiguration::kDisplayModeKey));
    // With both keys gone, load ends up where a configuration built from no stored values does.
    EXPECT_TRUE(ToolbarConfiguration::load(defaults).isDefault());
    // A list written by hand: entries that are no text are dropped, a mode that is no number gives the
    // default.
    defaults.set(ToolbarConfiguration::kItemsKey,
                 platform::Value(platform::Array{platform::Value("VLLibraryToolbarItem"), platform::Value(7),
                                                 platform::Value(platform::Array{})}));
    defaults.set(ToolbarConfiguration::kDisplayModeKey, platform::Value("icons"));
    const ToolbarConfiguration read = ToolbarConfiguration::load(defaults);
    // One usable entry is enough for the list to count as stored, so the result is that single
    // item and not the eleven of the default set.
    EXPECT_EQ(read.identifiers(), Ids{"VLLibraryToolbarItem"});
    EXPECT_EQ(read.displayMode(), ToolbarDisplayMode::IconAndText);
    // The checks above are EXPECT and not ASSERT, so a failed one does not return early and the
    // keys are still removed. Left behind, they would be read by any later load from the standard
    // defaults.
    defaults.removeObjects(keys);
}

} // namespace

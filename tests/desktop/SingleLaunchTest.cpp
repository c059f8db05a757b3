// The application itself as the desktop starts it: launches of one user
// make one running program, which shares one settings file.
#include "desktop/DesktopFixtures.h"

#include "platform/Files.h"
#include "platform/KeyedArchive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <thread>
#include <sys/stat.h>

using namespace velmora::testing;

namespace {

using Clock = std::chrono::steady_clock;

// A user of their own: home, settings, data, cache and a private runtime
// folder, and settings that keep the launch quiet (no update check, no tips,
// no gallery).
class PrivateUser {
public:
    PrivateUser() {
        for (const char* folder : {"config/velmora", "data", "cache", "run"})
            std::filesystem::create_directories(home_.file(folder));
        ::chmod(home_.file("run").c_str(), 0700);
        platform::Dictionary settings;
        settings["AutoUpdateCheck"] = platform::Value(false);
        settings["IsFirstLaunch"] = platform::Value(false);
        settings["ShowGalleryWindowAtStartup"] = platform::Value(false);
        home_.write("config/velmora/defaults", platform::encodeValue(platform::Value(settings)));
    }
    std::vector<std::string> environment() const {
        return {"HOME=" + home_.path(), "XDG_CONFIG_HOME=" + home_.file("config"),
                "XDG_DATA_HOME=" + home_.file("data"), "XDG_CACHE_HOME=" + home_.file("cache"),
                "XDG_RUNTIME_DIR=" + home_.file("run"), "QT_QPA_PLATFORM=offscreen"};
    }
    std::string document(const std::string& name) const { return home_.write(name, writtenDocument({}, name)); }
    // The recent documents in the settings file now.
    std::vector<std::string> recentDocuments() const {
        std::vector<std::string> out;
        const std::optional<platform::Value> all =
            platform::decodeValue(platform::readFile(home_.file("config/velmora/defaults")).value_or(platform::Bytes{}));
        if (!all || !all->dictionary()) return out;
        const auto it = all->dictionary()->find("RecentDocumentURLs");
        if (it == all->dictionary()->end() || !it->second.array()) return out;
        for (const platform::Value& v : *it->second.array())
            if (v.string()) out.push_back(*v.string());
        return out;
    }

private:
    ScratchFolder home_;
};

bool waitFor(const std::function<bool()>& done, std::chrono::seconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

bool lists(const std::vector<std::string>& list, const std::string& path) {
    return std::find(list.begin(), list.end(), path) != list.end();
}

} // namespace

// `velmora d3.vmrx & velmora d4.vmrx &`: one of the two becomes the running
// program, the other hands its document over and ends; the running one opens
// both, and the recent documents of the settings file list both. Twice, each
// time from nothing running.
TEST(Launch, TwoLaunchesAtOnceMakeOneRunningProgram) {
    const PrivateUser user;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string first = user.document("d" + std::to_string(3 + 2 * round) + ".vmrx");
        const std::string second = user.document("d" + std::to_string(4 + 2 * round) + ".vmrx");
        StartedProgram a({VELMORA_PROGRAM, first}, user.environment());
        StartedProgram b({VELMORA_PROGRAM, second}, user.environment());
        ASSERT_TRUE(waitFor([&] { return a.ended() || b.ended(); }, std::chrono::seconds(120)))
            << "both launches keep running";
        StartedProgram& handedOver = a.ended() ? a : b;
        StartedProgram& running = a.ended() ? b : a;
        const ProgramRun later = handedOver.finish();
        EXPECT_EQ(later.status, 0) << later.errors;
        EXPECT_FALSE(running.ended());
        EXPECT_TRUE(waitFor(
            [&] {
                const std::vector<std::string> recent = user.recentDocuments();
                return lists(recent, first) && lists(recent, second);
            },
            std::chrono::seconds(60)));
        // Quit: nothing was edited, so nothing asks.
        ASSERT_EQ(::kill(running.pid(), SIGTERM), 0);
        const ProgramRun quit = running.finish();
        EXPECT_EQ(quit.status, 0) << quit.errors;
    }
}

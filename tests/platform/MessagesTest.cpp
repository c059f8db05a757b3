#include "platform/Dispatch.h"
#include "platform/Messages.h"

#include <gtest/gtest.h>

// Log lines written by the workers of a parallel loop reach the backend on
// the main thread, in each worker's order, and no worker waits for them.
TEST(Messages, WorkerLinesAreQueuedToTheMainThreadInOrder) {
    auto backend = std::make_shared<platform::HeadlessMessages>();
    platform::writeLogLine(backend, platform::LogStyle::Error, "first");
    ASSERT_EQ(backend->logLines().size(), 1u); // the main thread appends at once
    platform::concurrentPerform(4, [&](std::size_t i) {
        for (int n = 0; n < 3; ++n)
            platform::writeLogLine(backend, platform::LogStyle::Normal,
                                   std::to_string(i) + ":" + std::to_string(n));
    });
    platform::MainQueue::drain();
    const auto lines = backend->logLines();
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines[0].style, platform::LogStyle::Error);
    for (std::size_t i = 0; i < 4; ++i) {
        int last = -1;
        for (const auto& line : lines)
            if (line.text.rfind(std::to_string(i) + ":", 0) == 0) {
                const int n = line.text.back() - '0';
                EXPECT_GT(n, last);
                last = n;
            }
        EXPECT_EQ(last, 2);
    }
    // Without a backend nothing happens.
    platform::writeLogLine(nullptr, platform::LogStyle::Normal, "dropped");
}

TEST(Messages, HeadlessAlertsAreRecordedAndScripted) {
    platform::HeadlessMessages m;
    EXPECT_EQ(m.runChoiceAlert("Question?", std::nullopt, {"Truncate", "Continue"}), 0);
    m.setChoiceHandler([](const platform::HeadlessMessages::Alert& a) { return static_cast<int>(a.buttons.size()) - 1; });
    EXPECT_EQ(m.runChoiceAlert("Question?", std::string("why"), {"Truncate", "Continue"}), 1);
    m.runAlert("Done", std::nullopt);
    ASSERT_EQ(m.alerts().size(), 3u);
    EXPECT_EQ(*m.alerts()[1].info, "why");
    EXPECT_TRUE(m.alerts()[2].buttons.empty());
    m.clear();
    EXPECT_TRUE(m.alerts().empty());
}

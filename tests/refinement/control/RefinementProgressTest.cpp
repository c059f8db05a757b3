// How a refinement's worker shows its progress: posting never waits for the
// main thread; what a busy main thread has not taken yet is gathered, the
// trajectory's values all of them in order, of the statistics, correlations
// and curves only the latest; on the main thread a post is heard at once.
#include "platform/Dispatch.h"
#include "refinement/control/RefinementProgress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace {

struct Recorder : RefinementResultsListener {
    std::vector<std::vector<double>> batches;
    std::vector<RefinementStatistics> statistics;
    std::vector<std::vector<std::string>> correlations;
    int cleared = 0;
    std::vector<std::shared_ptr<const RefinementCurves>> curves;

    void trajectoryAddValue(double v) override { batches.push_back({v}); }
    void trajectoryAddValues(const std::vector<double>& values) override { batches.push_back(values); }
    void statisticsChanged(const RefinementStatistics& s) override { statistics.push_back(s); }
    void correlationChanged(const VLDynamicMatrixRec& m, const std::vector<std::string>& paths) override {
        EXPECT_EQ(m.rows, static_cast<int>(paths.size()));
        correlations.push_back(paths);
    }
    void correlationCleared() override { ++cleared; }
    void curvesChanged(const std::shared_ptr<const RefinementCurves>& c) override { curves.push_back(c); }
};

std::shared_ptr<const RefinementCurves> curvesWith(double y) {
    auto c = std::make_shared<RefinementCurves>();
    c->x = {1.0, 2.0};
    c->observed = {y, y};
    c->calculated = {y, y};
    c->background = {0.0, 0.0};
    return c;
}

TEST(RefinementProgress, AWorkerPostsWithoutWaitingAndTheMainThreadTakesTheLatest) {
    platform::MainQueue::drain();
    auto progress = std::make_shared<RefinementProgress>();
    Recorder recorder;
    progress->setListener(&recorder);

    // The main thread does not come to the queue while the worker posts; the
    // worker finishes all the same.
    auto correlation = createDynamicMatrix(2, 2);
    std::vector<std::shared_ptr<const RefinementCurves>> posted;
    std::future<void> worker = std::async(std::launch::async, [&] {
        for (int cycle = 0; cycle < 20; ++cycle) {
            for (int i = 0; i < 25; ++i) progress->postChi2(1000.0 - 25 * cycle - i);
            RefinementStatistics s;
            s.Rwp = 20.0 - cycle;
            progress->postStatistics(s);
            if (cycle % 2 == 0)
                progress->postCorrelation(*correlation, {"Scale", "UnitCell.a" + std::to_string(cycle)});
            else
                progress->postCorrelationCleared();
            posted.push_back(curvesWith(cycle));
            progress->postCurves(posted.back());
        }
    });
    ASSERT_EQ(worker.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_TRUE(recorder.batches.empty()) << "nothing is heard before the main thread comes";

    platform::MainQueue::drain();
    ASSERT_EQ(recorder.batches.size(), 1u) << "one delivery for all that waited";
    ASSERT_EQ(recorder.batches[0].size(), 500u);
    for (std::size_t i = 0; i < 500; ++i) EXPECT_EQ(recorder.batches[0][i], 1000.0 - static_cast<double>(i));
    ASSERT_EQ(recorder.statistics.size(), 1u);
    EXPECT_EQ(recorder.statistics[0].Rwp, 1.0);
    EXPECT_TRUE(recorder.correlations.empty()) << "the last cycle cleared them";
    EXPECT_EQ(recorder.cleared, 1);
    ASSERT_EQ(recorder.curves.size(), 1u) << "curves a later step replaced are never heard";
    EXPECT_EQ(recorder.curves[0], posted.back());

    // On the main thread a post is heard at once.
    progress->postCorrelation(*correlation, {"a", "b"});
    progress->postChi2(3.0);
    ASSERT_EQ(recorder.correlations.size(), 1u);
    EXPECT_EQ(recorder.correlations[0], (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(recorder.batches.back(), std::vector<double>{3.0});

    // A delivery that finds the progress gone does nothing.
    std::thread([&] { progress->postChi2(1.0); }).join();
    progress.reset();
    platform::MainQueue::drain();
    EXPECT_EQ(recorder.batches.size(), 2u);
}

} // namespace

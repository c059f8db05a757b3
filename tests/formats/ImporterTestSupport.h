// What the tests of the file readers share: the console lines a reader
// writes, kept for a test, and the fixtures that start and end each test
// with an empty log.
#pragma once

#include "formats/VLFileImporter.h"
#include "platform/Dispatch.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace velmora::test {

// The console lines written while it lives, from any thread.
class ConsoleLines {
public:
    ConsoleLines() {
        VLFileImporter::setConsoleHandler([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back(line);
        });
    }
    ~ConsoleLines() { VLFileImporter::setConsoleHandler(nullptr); }
    ConsoleLines(const ConsoleLines&) = delete;
    ConsoleLines& operator=(const ConsoleLines&) = delete;

    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    bool contains(const std::string& text) const {
        for (const std::string& l : lines())
            if (l.find(text) != std::string::npos) return true;
        return false;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// A test of a reader run on the test's own thread: its console lines in
// console_, the log emptied before and after.
class ImporterConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        VLFileImporter::setConsoleHandler([this](const std::string& line) { console_.push_back(line); });
        clearLog();
    }
    void TearDown() override {
        VLFileImporter::setConsoleHandler(nullptr);
        clearLog();
    }
    std::vector<std::string> console_;
};

// A test of a document reader: the log emptied before and after, and the
// alerts shown once the main queue has run.
class DocumentReaderTest : public ::testing::Test {
protected:
    void SetUp() override { clearLog(); }
    void TearDown() override { clearLog(); }
    std::vector<platform::HeadlessMessages::Alert> alerts() {
        platform::MainQueue::drain();
        return headlessBackend().alerts();
    }
};

} // namespace velmora::test

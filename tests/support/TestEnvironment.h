// The headless application that every test program runs in.
#pragma once

#include "services/VLAppController.h"

#include <string>
#include <vector>

namespace velmora::test {

// Makes the calling thread the main thread, keeps user defaults in memory with
// every factory default registered, and installs a service object with a
// recording backend.
void setUpTestEnvironment();

VLHeadlessBackend& headlessBackend();
// Installs the test environment's service object again (a new one on the
// same recording backend), after a test installed and removed its own.
void reinstallServiceObject();

// Runs what is queued on the main queue, then answers the log texts so far.
std::vector<std::string> logTexts();
// Forgets recorded log lines and alerts (after running what is queued).
void clearLog();
// Some log text so far holds `part`.
bool logContains(const std::string& part);

} // namespace velmora::test

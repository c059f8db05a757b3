// The Qt application that the application's tests run in (headless, on the
// offscreen platform), and a way to let its event loop turn.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

class VLDocument;

namespace velmora::test {

// Runs Qt's events (and with them the main queue) until the predicate holds
// or the time is up; answers the predicate's last value.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));
// Runs the events that are ready now.
void pumpEvents();
// Opens the file as a document whose window is resized to the given size
// once it shows; null when the file does not open.
std::shared_ptr<VLDocument> openDocumentInWindow(const std::string& path, int width, int height);

} // namespace velmora::test

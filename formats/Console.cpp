/*
 * Sends console lines to an installed handler or, when there is none, to the standard error
 * stream; one mutex guards both the handler and the output.
 */
#include "formats/Console.h"

#include <cstdio>
#include <mutex>

namespace velmora {

namespace {

std::mutex& consoleMutex() {
    static std::mutex m;
    return m;
}

std::function<void(const std::string&)>& consoleHandler() {
    static std::function<void(const std::string&)> handler;
    return handler;
}

} // namespace

void writeToConsole(const std::string& line) {
    // The handler runs with this mutex held, so it must not call writeToConsole or
    // setConsoleHandler itself.
    std::lock_guard<std::mutex> lock(consoleMutex());
    if (consoleHandler()) {
        consoleHandler()(line);
        return;
    }
    std::fputs(line.c_str(), stderr);
    std::fputc('\n', stderr);
}

void setConsoleHandler(std::function<void(const std::string&)> handler) {
    std::lock_guard<std::mutex> lock(consoleMutex());
    consoleHandler() = std::move(handler);
}

} // namespace velmora

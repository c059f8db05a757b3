// Documents made by the document writer for the desktop programs' tests, the
// chunk container written by hand, scratch folders and program runs.
#pragma once

#include "platform/Value.h"

#include <QColor>
#include <QImage>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace velmora::testing {

// A picture of four quadrants: red, green above; blue, yellow below.
QImage quadrantPicture(int width, int height);
inline const QColor kQuadrantColours[4] = {QColor(255, 0, 0), QColor(0, 160, 0), QColor(0, 0, 255),
                                           QColor(255, 255, 0)};
platform::Bytes encodePicture(const QImage& picture, const char* format);

// A document of the current format written by the document writer, with a
// measured pattern (when asked) after the picture and the notes.
platform::Bytes writtenDocument(std::optional<platform::Bytes> picture, std::optional<std::string> notes,
                                bool withPattern = true);

// One chunk: key, 32-bit little-endian length, payload.
void appendChunk(platform::Bytes& out, std::string_view key, std::string_view payload);
void appendChunk(platform::Bytes& out, std::string_view key, const platform::Bytes& payload);
std::string uint32Payload(std::uint32_t v);

// A fresh folder inside the build tree, removed with the object.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    std::string write(const std::string& name, const platform::Bytes& bytes) const;

private:
    std::string path_;
};

struct ProgramRun {
    int status = -1;     // the exit status; -1 when it did not end normally
    std::string output;  // standard output
    std::string errors;  // standard error
};

// Runs the program with the arguments (no shell), waiting for it. The extra
// environment's variables go before (and so over) the test's own.
ProgramRun runProgram(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnvironment = {});

// A program started and not yet waited for; its output goes to files of its own.
class StartedProgram {
public:
    StartedProgram(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnvironment = {});
    // Ends it (SIGKILL) when it still runs.
    ~StartedProgram();
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;
    pid_t pid() const { return pid_; }
    // Whether it has ended, without waiting.
    bool ended();
    // Waits for its end.
    ProgramRun finish();

private:
    ProgramRun collect(int status);
    ScratchFolder streams_;
    pid_t pid_ = -1;
    std::optional<ProgramRun> run_;
};

} // namespace velmora::testing

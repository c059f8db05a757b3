#include "desktop/DesktopFixtures.h"

#include "formats/ChunkKey.h"
#include "formats/VLDocumentExporter.h"
#include "pattern/DocumentModel.h"
#include "pattern/VLObservedPattern.h"
#include "platform/AttributedString.h"
#include "platform/Files.h"

#include <QBuffer>
#include <QByteArray>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace velmora::testing {

QImage quadrantPicture(int width, int height) {
    QImage picture(width, height, QImage::Format_RGB32);
    QPainter painter(&picture);
    const int w = width / 2, h = height / 2;
    painter.fillRect(0, 0, w, h, kQuadrantColours[0]);
    painter.fillRect(w, 0, width - w, h, kQuadrantColours[1]);
    painter.fillRect(0, h, w, height - h, kQuadrantColours[2]);
    painter.fillRect(w, h, width - w, height - h, kQuadrantColours[3]);
    painter.end();
    return picture;
}

platform::Bytes encodePicture(const QImage& picture, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(picture.save(&buffer, format, 95));
    return platform::Bytes(bytes.begin(), bytes.end());
}

platform::Bytes writtenDocument(std::optional<platform::Bytes> picture, std::optional<std::string> notes,
                                bool withPattern) {
    DocumentModel doc;
    if (notes) doc.setNotes(platform::AttributedString(*notes));
    doc.setThumbnailHandler([picture] { return picture; });
    auto points = std::make_shared<VLPattern::PointList>();
    for (int i = 0; i < 400; ++i) {
        const double x = 10.0 + 0.05 * i;
        points->push_back({x, 100.0 + 50.0 * std::exp(-(x - 20.0) * (x - 20.0))});
    }
    if (withPattern) doc.setContents({std::make_shared<VLObservedPattern>(std::move(points), "Measured")});
    std::optional<platform::Bytes> bytes = VLDocumentExporter::dataForDocument(doc);
    EXPECT_TRUE(bytes);
    return bytes.value_or(platform::Bytes{});
}

void appendChunk(platform::Bytes& out, std::string_view key, std::string_view payload) {
    EXPECT_EQ(key.size(), 4u);
    out.insert(out.end(), key.begin(), key.end());
    std::uint8_t length[4];
    storeLittleEndian<std::uint32_t>(length, static_cast<std::uint32_t>(payload.size()));
    out.insert(out.end(), std::begin(length), std::end(length));
    out.insert(out.end(), payload.begin(), payload.end());
}

void appendChunk(platform::Bytes& out, std::string_view key, const platform::Bytes& payload) {
    appendChunk(out, key, std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));
}

std::string uint32Payload(std::uint32_t v) {
    std::string s(4, '\0');
    storeLittleEndian<std::uint32_t>(reinterpret_cast<std::uint8_t*>(s.data()), v);
    return s;
}

ScratchFolder::ScratchFolder() {
    std::string pattern = std::string(VELMORA_TEST_SCRATCH_DIR) + "/desktop-XXXXXX";
    std::filesystem::create_directories(VELMORA_TEST_SCRATCH_DIR);
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "no scratch folder";
    path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string ScratchFolder::write(const std::string& name, const platform::Bytes& bytes) const {
    const std::string path = file(name);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    EXPECT_TRUE(out.good());
    return path;
}

StartedProgram::StartedProgram(const std::vector<std::string>& arguments,
                               const std::vector<std::string>& extraEnvironment) {
    const std::string outPath = streams_.file("stdout"), errPath = streams_.file("stderr");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> environment(extraEnvironment);
    for (char** e = environ; *e; ++e) environment.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << arguments[0];
        pid_ = -1;
        run_ = ProgramRun{};
    }
}

StartedProgram::~StartedProgram() {
    if (run_) return;
    ::kill(pid_, SIGKILL);
    finish();
}

ProgramRun StartedProgram::collect(int status) {
    ProgramRun run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.output = platform::readTextFile(streams_.file("stdout")).value_or("");
    run.errors = platform::readTextFile(streams_.file("stderr")).value_or("");
    run_ = run;
    return run;
}

bool StartedProgram::ended() {
    if (run_) return true;
    int status = 0;
    pid_t got;
    while ((got = ::waitpid(pid_, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (got != pid_) return false;
    collect(status);
    return true;
}

ProgramRun StartedProgram::finish() {
    if (run_) return *run_;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    return collect(status);
}

ProgramRun runProgram(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnvironment) {
    StartedProgram program(arguments, extraEnvironment);
    return program.finish();
}

} // namespace velmora::testing

/*
 * Checks pattern events and open requests as messages, and the choice of the text that an event
 * carries. Decoding turns bytes into an event, or gives nothing and a reason; incomingPatternText
 * then takes an event and reads its file or its data. Most event messages are put together by hand
 * from a header and fields, so the layout is checked apart from the encoder, whose output is
 * decoded as well. The file checks work on real entries in a temporary folder that is removed when
 * the test ends.
 */
#include "document/IncomingPatternEvent.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace velmora;

namespace {

// A field is its key, the length of the value as four bytes with the highest first, then the
// value. The seven bytes of "TITL x\n" are announced as 00 00 00 07; the key and the length itself
// are not counted.
std::string field(std::string_view key, std::string_view value) {
    std::string out(key);
    const auto n = static_cast<std::uint32_t>(value.size());
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((n >> shift) & 0xff));
    out.append(value);
    return out;
}

const std::string kHeaderAdd = std::string("VLDP\x01", 5) + "addP";
// The explicit length of 4 is needed because the value begins with zero bytes, at which a plain C
// string would end.
const std::string kSender7 = field("Sndr", std::string("\0\0\0\x07", 4));

struct TempFolder {
    TempFolder() {
        // The process id keeps test runs going on at the same time out of each other's folder.
        path = std::filesystem::temp_directory_path() / ("velmora-events-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};

} // namespace

TEST(IncomingPatternEvent, MessagesAreReadByTheirLayoutAlone) {
    struct Case {
        const char* name;
        std::string message;
        bool ok;
    };
    const std::string minusOne = field("Sndr", std::string("\xff\xff\xff\xff", 4));
    // Literals are split after \x01 because the letters that follow are hex digits too and would
    // be taken into the escape. The field past the end announces 16 bytes (0x10) and has 3.
    const Case cases[] = {
        {"add with sender and data", kHeaderAdd + kSender7 + field("Data", "TITL x\n"), true},
        {"replace", std::string("VLDP\x01", 5) + "Rplc" + kSender7, true},
        {"unknown keys are skipped", kHeaderAdd + field("Xtra", "1") + kSender7, true},
        {"no fields", kHeaderAdd, true},
        {"wrong magic", "VLDX\x01" "addP", false},
        {"wrong version", std::string("VLDP\x02", 5) + "addP", false},
        {"unknown event", std::string("VLDP\x01", 5) + "Quit", false},
        {"cut header", "VLDP\x01" "ad", false},
        {"field cut short", kHeaderAdd + "Sndr\0\0", false},
        {"field past the end", kHeaderAdd + "Data" + std::string("\0\0\0\x10", 4) + "abc", false},
        {"sender of 2 bytes", kHeaderAdd + field("Sndr", "ab"), false},
        {"relative file", kHeaderAdd + kSender7 + field("fURL", "etc/passwd"), false},
        {"file URL with a query", kHeaderAdd + kSender7 + field("fURL", "file:///tmp/a?b"), false},
        {"file URL of another host", kHeaderAdd + kSender7 + field("fURL", "file://example.org/tmp/a"), false},
        {"negative sender", kHeaderAdd + minusOne, true},
    };
    for (const Case& c : cases) {
        std::string reason;
        const auto event = decodeIncomingPatternEvent(c.message, &reason);
        EXPECT_EQ(event.has_value(), c.ok) << c.name << ": " << reason;
        if (!c.ok) {
            EXPECT_FALSE(reason.empty()) << c.name;
        }
    }
    const auto negative = decodeIncomingPatternEvent(kHeaderAdd + minusOne, nullptr);
    EXPECT_EQ(negative->sender, -1);

    // What an encoder writes reads back; a title that is not UTF-8 is none.
    IncomingPatternEvent sent;
    sent.replace = true;
    sent.sender = 123456;
    sent.title = "Quartz α";
    sent.data = platform::Bytes{'T', 'I', 'T', 'L'};
    const auto back = decodeIncomingPatternEvent(encodeIncomingPatternEvent(sent), nullptr);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->replace);
    EXPECT_EQ(back->sender, 123456);
    EXPECT_EQ(back->title, "Quartz α");
    EXPECT_EQ(back->data, sent.data);
    // 0xc3 opens a two-byte UTF-8 sequence that "(" cannot continue. The message itself must still
    // decode, since the result is dereferenced; only the title is left out.
    EXPECT_FALSE(decodeIncomingPatternEvent(kHeaderAdd + kSender7 + field("Titl", "\xc3("), nullptr)->title);
    // File URLs are decoded to their absolute path.
    EXPECT_EQ(decodeIncomingPatternEvent(kHeaderAdd + field("fURL", "file:///tmp/a%20b.twtx"), nullptr)->filePath,
              "/tmp/a b.twtx");
    EXPECT_EQ(decodeIncomingPatternEvent(kHeaderAdd + field("fURL", "file://localhost/x"), nullptr)->filePath, "/x");
    // Too long a message is refused before it is read.
    EXPECT_FALSE(decodeIncomingPatternEvent(std::string(kIncomingPatternMessageLimit + 1, 'V'), nullptr));
}

TEST(IncomingPatternEvent, OnlyARegularFileOfBoundedSizeGivesTheText) {
    TempFolder folder;
    const std::string file = (folder.path / "crystal.twtx").string();
    std::ofstream(file) << "TITL Cu\n";
    const std::string fifo = (folder.path / "pipe").string();
    // A plain open for reading waits on a pipe that has no writer, so code that opened it that way
    // would hang this test instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string large = (folder.path / "large.twtx").string();
    std::ofstream(large).close();
    // One byte over the limit, the smallest size that must be refused.
    std::filesystem::resize_file(large, kIncomingPatternTextLimit + 1);
    const std::string link = (folder.path / "link.twtx").string();
    std::filesystem::create_symlink(file, link);

    auto textOf = [](std::optional<std::string> path, std::optional<std::string> data, std::string* reason) {
        IncomingPatternEvent e;
        e.sender = 1;
        e.filePath = std::move(path);
        if (data) e.data = platform::Bytes(data->begin(), data->end());
        return incomingPatternText(e, reason);
    };
    std::string reason;
    // The file wins over the data.
    const auto fromFile = textOf(file, std::string("DATA"), &reason);
    ASSERT_TRUE(fromFile);
    EXPECT_EQ(std::string(fromFile->begin(), fromFile->end()), "TITL Cu\n");
    EXPECT_TRUE(textOf(std::nullopt, std::string("DATA"), &reason));
    // A link to a regular file is that file.
    EXPECT_TRUE(textOf(link, std::nullopt, &reason));
    // Usable data goes along with each of these paths, so the refusals also show that the data
    // does not stand in for a bad file.
    for (const std::string& refused : {folder.path.string(), fifo, large, (folder.path / "missing").string(),
                                       std::string("/dev/null")}) {
        // Without this, the reason left by the previous path would satisfy the check below.
        reason.clear();
        EXPECT_FALSE(textOf(refused, std::string("DATA"), &reason)) << refused;
        EXPECT_FALSE(reason.empty()) << refused;
    }
    EXPECT_FALSE(textOf(std::nullopt, std::nullopt, &reason));
}

// A later launch's open request: its files in order, none to come forward;
// never taken for a pattern event, and a path that is not absolute or a
// field running past the end refuses the whole request.
TEST(IncomingPatternEvent, OpenRequestsOfALaterLaunch) {
    const std::vector<std::string> files = {"/data/quartz.xye", "/data/with space/Corundum.cif"};
    const std::string message = velmora::encodeOpenRequest(files);
    EXPECT_TRUE(velmora::isOpenRequest(message));
    EXPECT_EQ(velmora::decodeOpenRequest(message, nullptr), files);
    // An empty list decodes to an optional that holds no files, which is distinct from the empty
    // optional of a refusal.
    EXPECT_EQ(velmora::decodeOpenRequest(velmora::encodeOpenRequest({}), nullptr),
              std::vector<std::string>{});
    std::string reason;
    EXPECT_FALSE(velmora::decodeIncomingPatternEvent(message, &reason));
    EXPECT_FALSE(
        velmora::isOpenRequest(velmora::encodeIncomingPatternEvent(velmora::IncomingPatternEvent{})));
    // Cutting three bytes off the end leaves the last path shorter than its announced length.
    for (const std::string& bad : {velmora::encodeOpenRequest({"relative.cif"}),
                                   velmora::encodeOpenRequest({""}), message.substr(0, message.size() - 3)}) {
        reason.clear();
        EXPECT_FALSE(velmora::decodeOpenRequest(bad, &reason));
        EXPECT_FALSE(reason.empty());
    }
}

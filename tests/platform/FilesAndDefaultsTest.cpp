#include "platform/Files.h"
#include "platform/KeyedArchive.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

using namespace platform;

namespace {

// A fresh folder under the application's temporary folder, removed afterwards.
class ScratchDir {
public:
    ScratchDir() {
        std::string base = temporaryDirectory();
        path_ = base + "/test-XXXXXX";
        if (!mkdtemp(path_.data())) path_.clear();
    }
    ~ScratchDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    std::vector<std::string> entries() const {
        std::vector<std::string> out;
        if (DIR* d = opendir(path_.c_str())) {
            while (dirent* e = readdir(d)) {
                std::string n = e->d_name;
                if (n != "." && n != "..") out.push_back(n);
            }
            closedir(d);
        }
        return out;
    }

private:
    std::string path_;
};

} // namespace

TEST(Files, AtomicWriteReplacesWholeContentsAndLeavesNoTemporaries) {
    ScratchDir dir;
    ASSERT_FALSE(dir.path().empty());
    std::string file = dir.path() + "/listing.txt";
    ASSERT_TRUE(writeFileAtomically(file, std::string_view("first version, rather long\n")));
    ASSERT_TRUE(writeFileAtomically(file, std::string_view("second\n")));
    EXPECT_EQ(readTextFile(file).value_or(""), "second\n");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"listing.txt"});
}

TEST(Files, FailedAtomicWriteKeepsTheOldFileAndReportsWhy) {
    ScratchDir dir;
    std::string file = dir.path() + "/keep.txt";
    ASSERT_TRUE(writeFileAtomically(file, std::string_view("old")));
    std::string error;
    // The system refuses the new contents of keep.txt itself, as a full disk
    // would (here a limit on file sizes, which binds the superuser too): the
    // write fails with the reason and keep.txt keeps its old contents.
    {
        struct rlimit limit {};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
        struct sigaction ignore {}, previous {};
        ignore.sa_handler = SIG_IGN;
        ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previous), 0);
        struct rlimit small = limit;
        small.rlim_cur = 16;
        const bool limited = setrlimit(RLIMIT_FSIZE, &small) == 0;
        const bool written = writeFileAtomically(file, std::string(64, 'n'), &error);
        setrlimit(RLIMIT_FSIZE, &limit);
        sigaction(SIGXFSZ, &previous, nullptr);
        ASSERT_TRUE(limited);
        EXPECT_FALSE(written);
        EXPECT_NE(error.find(file), std::string::npos) << error;
        EXPECT_NE(error.find(std::strerror(EFBIG)), std::string::npos) << error;
        EXPECT_EQ(readTextFile(file).value_or(""), "old");
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"keep.txt"}) << "no temporary stays";
    }
    error.clear();
    EXPECT_FALSE(writeFileAtomically(dir.path() + "/missing-folder/x.txt", std::string_view("new"), &error));
    EXPECT_FALSE(error.empty());
    // A folder in the way of the rename: the folder and what it holds stay,
    // and the temporary goes away again.
    ASSERT_EQ(mkdir((dir.path() + "/sub").c_str(), 0700), 0);
    ASSERT_EQ(writeFileAtomically(dir.path() + "/sub/inner", std::string_view("x")), true);
    error.clear();
    EXPECT_FALSE(writeFileAtomically(dir.path() + "/sub", std::string_view("new"), &error));
    EXPECT_NE(error.find(std::strerror(EISDIR)), std::string::npos) << error;
    EXPECT_EQ(readTextFile(dir.path() + "/sub/inner").value_or(""), "x");
    unlink((dir.path() + "/sub/inner").c_str());
    rmdir((dir.path() + "/sub").c_str());
    EXPECT_EQ(readTextFile(file).value_or(""), "old");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"keep.txt"});
}

namespace {

mode_t modeOf(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The umask for one scope, put back at its end.
class UmaskScope {
public:
    explicit UmaskScope(mode_t mask) : old_(umask(mask)) {}
    ~UmaskScope() { umask(old_); }

private:
    mode_t old_;
};

} // namespace

// A new file has 0666 less the umask, as any program's new file; a file
// being replaced keeps its mode whatever the umask.
TEST(Files, AtomicWriteHonoursTheUmaskForNewFilesOnly) {
    ScratchDir dir;
    const struct {
        mode_t mask, created;
    } cases[] = {{077, 0600}, {022, 0644}, {002, 0664}, {027, 0640}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        const std::string file = dir.path() + "/new-" + std::to_string(c.mask);
        {
            UmaskScope scope(c.mask);
            ASSERT_TRUE(writeFileAtomically(file, std::string_view("x")));
        }
        EXPECT_EQ(modeOf(file), c.created);
    }
    const std::string kept = dir.path() + "/kept";
    for (mode_t mode : {0640, 0604, 0600, 0664}) {
        SCOPED_TRACE(mode);
        ASSERT_TRUE(writeFileAtomically(kept, std::string_view("old")));
        ASSERT_EQ(chmod(kept.c_str(), mode), 0);
        {
            UmaskScope scope(077);
            ASSERT_TRUE(writeFileAtomically(kept, std::string_view("new")));
        }
        EXPECT_EQ(modeOf(kept), mode);
        EXPECT_EQ(readTextFile(kept).value_or(""), "new");
    }
}

// Saving through a symbolic link writes the link's final target, beside it,
// and leaves the link as it was.
TEST(Files, AtomicWriteThroughALinkReplacesItsTarget) {
    ScratchDir dir;
    ASSERT_EQ(mkdir((dir.path() + "/real").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir.path() + "/links").c_str(), 0700), 0);
    const std::string target = dir.path() + "/real/doc.vmrx";
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links; // name in links/, its text; the first is written
    } cases[] = {
        {"relative", {{"doc.vmrx", "../real/doc.vmrx"}}},
        {"absolute", {{"doc.vmrx", target}}},
        {"a link to a link", {{"outer.vmrx", "inner.vmrx"}, {"inner.vmrx", "../real/doc.vmrx"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(writeFileAtomically(target, std::string_view("old")));
        for (const auto& [name, text] : c.links)
            ASSERT_EQ(symlink(text.c_str(), (dir.path() + "/links/" + name).c_str()), 0);
        const std::string link = dir.path() + "/links/" + c.links.front().first;
        std::string error;
        ASSERT_TRUE(writeFileAtomically(link, std::string_view("new"), &error)) << error;
        EXPECT_EQ(readTextFile(target).value_or(""), "new");
        EXPECT_EQ(readTextFile(link).value_or(""), "new");
        for (const auto& [name, text] : c.links) {
            const std::string path = dir.path() + "/links/" + name;
            struct stat st {};
            ASSERT_EQ(lstat(path.c_str(), &st), 0);
            EXPECT_TRUE(S_ISLNK(st.st_mode)) << name << " is still a link";
            char buffer[4096] = {};
            const ssize_t n = readlink(path.c_str(), buffer, sizeof buffer - 1);
            EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), text);
            unlink(path.c_str());
        }
        EXPECT_TRUE(std::filesystem::is_empty(dir.path() + "/links")) << "no temporary beside the link";
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() + "/real"),
                                std::filesystem::directory_iterator()),
                  1)
            << "no temporary beside the target";
    }
    // A link whose target does not exist yet: the target is made.
    const std::string dangling = dir.path() + "/links/new.vmrx";
    ASSERT_EQ(symlink("../real/new.vmrx", dangling.c_str()), 0);
    ASSERT_TRUE(writeFileAtomically(dangling, std::string_view("made")));
    EXPECT_EQ(readTextFile(dir.path() + "/real/new.vmrx").value_or(""), "made");
    struct stat st {};
    ASSERT_EQ(lstat(dangling.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // Links in a loop are refused, and nothing is made.
    const std::string loop = dir.path() + "/links/loop";
    ASSERT_EQ(symlink("loop", loop.c_str()), 0);
    std::string error;
    EXPECT_FALSE(writeFileAtomically(loop, std::string_view("x"), &error));
    EXPECT_NE(error.find(std::strerror(ELOOP)), std::string::npos) << error;
    ASSERT_EQ(lstat(loop.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

namespace {

// Sets the file's modification time back by the given minutes (a link itself, not its target).
bool age(const std::string& path, int minutes) {
    struct timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= minutes * 60;
    times[1] = times[0];
    return ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

} // namespace

// A save killed after writing its temporary leaves
// ".name.velmora-tmp.XXXXXX"; the next save of that file removes it once
// nothing has written it for ten minutes. Only plain files of this user
// named exactly so, with no other name and held by no write, go: a user's
// ".name.backup", another program's ".name.Ab12Cd" and every other name stay,
// however old.
TEST(Files, StaleTemporariesOfTheFileGoAfterTheNextSave) {
    ScratchDir dir;
    const std::string d = dir.path() + "/";
    ASSERT_TRUE(writeFileAtomically(d + "doc.vmrx", std::string_view("old")));
    const std::vector<std::string> stale = {".doc.vmrx.velmora-tmp.AbC123", ".doc.vmrx.velmora-tmp.zzzzzz",
                                            ".doc.vmrx.velmora-tmp.000000"};
    for (const std::string& name : stale) ASSERT_TRUE(writeNewFile(d + name, std::string(4096, 's')));
    const std::vector<std::string> otherNames = {
        // Hidden files of the user and of other programs beside the document.
        ".doc.vmrx.backup", ".doc.vmrx.notes1", ".doc.vmrx.Ab12Cd", ".doc.vmrx.AbC123", ".doc.vmrx.000000",
        // Near misses of our own shape.
        ".doc.vmrx.velmora-tmp.AbC12", ".doc.vmrx.velmora-tmp.AbC1234", ".doc.vmrx.velmora-tmp.AbC12_",
        ".doc.vmrx.velmora-tmp.AbC12.", ".doc.vmrx.velmora-tmp.AbC123.bak", "doc.vmrx.velmora-tmp.AbC123",
        ".doc.vmrx.velmora-tmpAbC123", ".doc.vmrx.velmora-TMP.AbC123", ".doc.vmrxvelmora-tmp.AbC123",
        "..doc.vmrx.velmora-tmp.AbC123", ".other.vmrx.velmora-tmp.AbC123", ".doc.vmr.velmora-tmp.AbC123",
        "other.txt"};
    for (const std::string& name : otherNames) ASSERT_TRUE(writeNewFile(d + name, std::string_view("keep")));
    // A link and a folder named like a temporary, and a temporary with a second name.
    ASSERT_EQ(symlink("other.txt", (d + ".doc.vmrx.velmora-tmp.LnK456").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (d + ".doc.vmrx.velmora-tmp.LnK457").c_str()), 0);
    ASSERT_EQ(mkdir((d + ".doc.vmrx.velmora-tmp.Dir789").c_str(), 0700), 0);
    ASSERT_TRUE(writeNewFile(d + ".doc.vmrx.velmora-tmp.Dir789/inner", std::string_view("keep")));
    ASSERT_EQ(link((d + "other.txt").c_str(), (d + ".doc.vmrx.velmora-tmp.Hrd111").c_str()), 0);
    // A temporary that a write in progress holds.
    ASSERT_TRUE(writeNewFile(d + ".doc.vmrx.velmora-tmp.Lck000", std::string_view("busy")));
    const int held = open((d + ".doc.vmrx.velmora-tmp.Lck000").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    // Everything is old but one temporary written just now, whose writer may
    // not have taken its lock yet or may write from another machine.
    for (const std::string& name : dir.entries()) {
        if (name != "doc.vmrx") {
            ASSERT_TRUE(age(d + name, 60)) << name;
        }
    }
    ASSERT_TRUE(writeNewFile(d + ".doc.vmrx.velmora-tmp.New000", std::string_view("being written")));
    std::vector<std::string> expected = otherNames;
    for (const char* name : {"doc.vmrx", ".doc.vmrx.velmora-tmp.LnK456", ".doc.vmrx.velmora-tmp.LnK457",
                             ".doc.vmrx.velmora-tmp.Dir789", ".doc.vmrx.velmora-tmp.Hrd111",
                             ".doc.vmrx.velmora-tmp.Lck000", ".doc.vmrx.velmora-tmp.New000"})
        expected.emplace_back(name);
    // Another user's file of that name (the superuser can make one).
    if (geteuid() == 0) {
        ASSERT_TRUE(writeNewFile(d + ".doc.vmrx.velmora-tmp.Oth222", std::string_view("keep")));
        ASSERT_EQ(chown((d + ".doc.vmrx.velmora-tmp.Oth222").c_str(), 65534, 65534), 0);
        ASSERT_TRUE(age(d + ".doc.vmrx.velmora-tmp.Oth222", 60));
        expected.emplace_back(".doc.vmrx.velmora-tmp.Oth222");
    }
    std::sort(expected.begin(), expected.end());

    ASSERT_TRUE(writeFileAtomically(d + "doc.vmrx", std::string_view("new")));
    std::vector<std::string> entries = dir.entries();
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, expected);
    EXPECT_EQ(readTextFile(d + "doc.vmrx").value_or(""), "new");
    EXPECT_EQ(readTextFile(d + "other.txt").value_or(""), "keep");
    EXPECT_EQ(readTextFile(d + ".doc.vmrx.velmora-tmp.Dir789/inner").value_or(""), "keep");
    // Once the write lets go, its temporary is stale too; the fresh one stays
    // until nothing has written it for ten minutes.
    EXPECT_EQ(removeStaleTemporariesBeside(d + "doc.vmrx"), 0u);
    close(held);
    EXPECT_EQ(removeStaleTemporariesBeside(d + "doc.vmrx"), 1u);
    EXPECT_FALSE(std::filesystem::exists(d + ".doc.vmrx.velmora-tmp.Lck000"));
    ASSERT_TRUE(age(d + ".doc.vmrx.velmora-tmp.New000", 9));
    EXPECT_EQ(removeStaleTemporariesBeside(d + "doc.vmrx"), 0u);
    ASSERT_TRUE(age(d + ".doc.vmrx.velmora-tmp.New000", 11));
    EXPECT_EQ(removeStaleTemporariesBeside(d + "doc.vmrx"), 1u);

    // Through a link, the temporaries beside its target go.
    ASSERT_EQ(mkdir((d + "links").c_str(), 0700), 0);
    ASSERT_EQ(symlink("../doc.vmrx", (d + "links/doc.vmrx").c_str()), 0);
    ASSERT_TRUE(writeNewFile(d + ".doc.vmrx.velmora-tmp.XyZ987", std::string_view("stale")));
    ASSERT_TRUE(writeNewFile(d + "links/.doc.vmrx.velmora-tmp.XyZ987", std::string_view("keep")));
    ASSERT_TRUE(age(d + ".doc.vmrx.velmora-tmp.XyZ987", 60));
    ASSERT_TRUE(age(d + "links/.doc.vmrx.velmora-tmp.XyZ987", 60));
    ASSERT_TRUE(writeFileAtomically(d + "links/doc.vmrx", std::string_view("linked")));
    EXPECT_FALSE(std::filesystem::exists(d + ".doc.vmrx.velmora-tmp.XyZ987"));
    EXPECT_TRUE(std::filesystem::exists(d + "links/.doc.vmrx.velmora-tmp.XyZ987"));
}

// The mark costs the name room: a file whose name fills a folder entry is
// still written, through a temporary of a shortened name that its next save
// knows as its own.
TEST(Files, AFileOfTheLongestNameIsWrittenAtomically) {
    ScratchDir dir;
    const std::string name(255, 'n');
    const std::string path = dir.path() + "/" + name;
    std::string error;
    ASSERT_TRUE(writeFileAtomically(path, std::string_view("first"), &error)) << error;
    const std::string stale = dir.path() + "/." + std::string(235, 'n') + ".velmora-tmp.Kil123";
    ASSERT_TRUE(writeNewFile(stale, std::string_view("killed")));
    ASSERT_TRUE(age(stale, 60));
    ASSERT_TRUE(writeFileAtomically(path, std::string_view("second"), &error)) << error;
    EXPECT_EQ(readTextFile(path).value_or(""), "second");
    EXPECT_FALSE(std::filesystem::exists(stale));
    std::vector<std::string> entries = dir.entries();
    EXPECT_EQ(entries, std::vector<std::string>{name});
}

TEST(Files, MappedAndWholeReadsAgree) {
    ScratchDir dir;
    std::string file = dir.path() + "/data.bin";
    Bytes bytes(100000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    ASSERT_TRUE(writeFileAtomically(file, bytes));
    auto mapped = MappedFile::open(file);
    ASSERT_TRUE(mapped);
    ASSERT_EQ(mapped->size(), bytes.size());
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), mapped->data()));
    EXPECT_EQ(readFile(file).value(), bytes);
    std::string error;
    EXPECT_FALSE(readFile(dir.path() + "/absent", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(MappedFile::open(dir.path()));
}

TEST(Files, TemporaryDirectoryIsPrivate) {
    std::string t = temporaryDirectory();
    ASSERT_FALSE(t.empty());
    struct stat st {};
    ASSERT_EQ(lstat(t.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 077, 0u);
    EXPECT_EQ(st.st_uid, getuid());
}

class UserDefaultsTest : public testing::Test {
protected:
    void TearDown() override {
        // Back to the test programs' in-memory defaults.
        UserDefaults::useInMemoryStore();
        UserDefaults::standard().registerDefaults(saved_);
    }
    Dictionary saved_ = UserDefaults::standard().registeredDefaults();
};

TEST_F(UserDefaultsTest, StoredValuesOverRegisteredAndRemovalFallsBack) {
    UserDefaults& d = UserDefaults::standard();
    d.registerDefaults({{"Wavelength", 1.5406}, {"ShowGrid", true}});
    d.registerDefaults({{"Wavelength", 0.7093}});
    EXPECT_DOUBLE_EQ(d.doubleForKey("Wavelength"), 0.7093);
    d.set("Wavelength", 1.0);
    EXPECT_DOUBLE_EQ(d.doubleForKey("Wavelength"), 1.0);
    d.removeObject("Wavelength");
    EXPECT_DOUBLE_EQ(d.doubleForKey("Wavelength"), 0.7093);
    EXPECT_TRUE(d.boolForKey("ShowGrid"));
    EXPECT_FALSE(d.hasValue("Unknown"));
    EXPECT_EQ(d.integerForKey("Unknown"), 0);
    // A key read as absent answers the value registered later.
    d.registerDefaults({{"Unknown", 3}});
    EXPECT_EQ(d.integerForKey("Unknown"), 3);
    d.setColor("GraphColor", Color{1, 0, 0, 1});
    EXPECT_EQ(d.colorForKey("GraphColor").value(), (Color{1, 0, 0, 1}));
    // Read again after each change: never the colour read before.
    d.setColor("GraphColor", Color{0, 0.5, 1, 1});
    EXPECT_EQ(d.colorForKey("GraphColor").value(), (Color{0, 0.5, 1, 1}));
    d.registerDefaults({{"GraphColor", Value(archivedColorData(Color{0, 1, 0, 1}))}});
    d.removeObject("GraphColor");
    EXPECT_EQ(d.colorForKey("GraphColor").value(), (Color{0, 1, 0, 1}));
    d.set("GraphColor", Value(Bytes{1, 2, 3}));
    EXPECT_FALSE(d.colorForKey("GraphColor"));
}

TEST_F(UserDefaultsTest, FileStorePersistsOnlyTheUsersValues) {
    ScratchDir dir;
    std::string file = dir.path() + "/defaults";
    UserDefaults::useFileStore(file);
    UserDefaults::standard().registerDefaults({{"Registered", 5}});
    UserDefaults::standard().set("Title", std::string("PbSO4"));
    UserDefaults::useInMemoryStore();
    EXPECT_FALSE(UserDefaults::standard().hasValue("Title"));
    UserDefaults::useFileStore(file);
    EXPECT_EQ(UserDefaults::standard().stringForKey("Title").value_or(""), "PbSO4");
    EXPECT_EQ(UserDefaults::standard().storedKeys(), std::vector<std::string>{"Title"});
    UserDefaults::useInMemoryStore();
}

// Two running programs share the file: each write takes only the writer's own
// changes into the file as it is, so neither loses the other's values, and
// each sees the other's from its next write on.
TEST_F(UserDefaultsTest, AWriteKeepsTheValuesAnotherProgramWrote) {
    ScratchDir dir;
    const std::string file = dir.path() + "/defaults";
    UserDefaults::useFileStore(file);
    UserDefaults& d = UserDefaults::standard();
    d.set("RecentDocumentURLs", std::string("mine.cif"));
    d.set("ShowGrid", true);
    d.set("Old", 1);
    // The other program read the file, then changed and removed values.
    Dictionary other = *decodeValue(*readFile(file))->dictionary();
    other["Theirs"] = Value(std::string("diamond.cif"));
    other["ShowGrid"] = Value(false);
    other.erase("Old");
    ASSERT_TRUE(writeFileAtomically(file, encodeValue(Value(other))));

    d.set("Wavelength", 0.7093);
    const Dictionary merged = *decodeValue(*readFile(file))->dictionary();
    EXPECT_EQ(merged.at("Theirs"), Value(std::string("diamond.cif")));
    EXPECT_EQ(merged.at("RecentDocumentURLs"), Value(std::string("mine.cif")));
    EXPECT_EQ(merged.at("Wavelength"), Value(0.7093));
    // Their later change of a value this program wrote earlier stands, and so does their removal.
    EXPECT_EQ(merged.at("ShowGrid"), Value(false));
    EXPECT_EQ(merged.count("Old"), 0u);
    EXPECT_EQ(d.stringForKey("Theirs").value_or(""), "diamond.cif");
    EXPECT_FALSE(d.boolForKey("ShowGrid"));
    // This program's removal reaches the file too.
    d.removeObject("Theirs");
    EXPECT_EQ(decodeValue(*readFile(file))->dictionary()->count("Theirs"), 0u);
    UserDefaults::useInMemoryStore();
}

namespace {

Array texts(std::initializer_list<const char*> items) {
    Array list;
    for (const char* item : items) list.push_back(Value(std::string(item)));
    return list;
}

Value storedIn(const std::string& file, const std::string& key) {
    const std::optional<Value> all = decodeValue(readFile(file).value_or(Bytes{}));
    if (!all || !all->dictionary() || !all->dictionary()->count(key)) return Value();
    return all->dictionary()->at(key);
}

} // namespace

// A list such as the recent documents is edited, not replaced: an entry put
// first goes into the file's list as it is then, so what another program put
// there meanwhile stays; an entry is there once, the list keeps its cap, and
// entries the caller no longer accepts go.
TEST_F(UserDefaultsTest, AnEntryPutFirstKeepsWhatAnotherProgramAddedToTheList) {
    ScratchDir dir;
    const std::string file = dir.path() + "/defaults";
    UserDefaults::useFileStore(file);
    UserDefaults& d = UserDefaults::standard();
    d.insertAtFrontOfList("Recent", Value(std::string("a")), 3);
    d.insertAtFrontOfList("Recent", Value(std::string("b")), 3);
    EXPECT_EQ(storedIn(file, "Recent"), Value(texts({"b", "a"})));
    // The other program put "c" first after this one read the file.
    Dictionary other = *decodeValue(*readFile(file))->dictionary();
    other["Recent"] = Value(texts({"c", "b", "a"}));
    ASSERT_TRUE(writeFileAtomically(file, encodeValue(Value(other))));

    d.insertAtFrontOfList("Recent", Value(std::string("d")), 3);
    EXPECT_EQ(storedIn(file, "Recent"), Value(texts({"d", "c", "b"})));
    EXPECT_EQ(d.arrayForKey("Recent").value_or(Array{}), texts({"d", "c", "b"}));
    // An entry already listed moves to the front.
    d.insertAtFrontOfList("Recent", Value(std::string("b")), 3);
    EXPECT_EQ(storedIn(file, "Recent"), Value(texts({"b", "d", "c"})));
    // Entries the caller no longer accepts (a deleted document) go; a value
    // that is no list is replaced by one.
    other = *decodeValue(*readFile(file))->dictionary();
    other["Recent"] = Value(texts({"gone", "y", "b"}));
    other["NotAList"] = Value(7);
    ASSERT_TRUE(writeFileAtomically(file, encodeValue(Value(other))));
    const auto present = [](const Value& v) { return v != Value(std::string("gone")); };
    d.insertAtFrontOfList("Recent", Value(std::string("e")), 3, present);
    d.insertAtFrontOfList("NotAList", Value(std::string("e")), 3);
    EXPECT_EQ(storedIn(file, "Recent"), Value(texts({"e", "y", "b"})));
    EXPECT_EQ(storedIn(file, "NotAList"), Value(texts({"e"})));
    // Clearing the list still clears it.
    d.removeObject("Recent");
    EXPECT_TRUE(storedIn(file, "Recent").isNull());
    UserDefaults::useInMemoryStore();
}

// Two programs started together, each putting its own documents first in the
// recent list of one settings file as fast as it can: every entry of both is
// in the list once, each program's newest first.
TEST_F(UserDefaultsTest, TwoProgramsAddingToOneListAtOnceLoseNothing) {
    ScratchDir dir;
    const std::string file = dir.path() + "/defaults";
    constexpr int kEach = 25;
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> children;
    for (const char* prefix : {"first-", "second-"}) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(gate[1]);
            char go = 0;
            if (read(gate[0], &go, 1) != 0) _exit(3); // both start when the gate closes
            UserDefaults::useFileStore(file);
            for (int i = 0; i < kEach; ++i)
                UserDefaults::standard().insertAtFrontOfList("RecentDocumentURLs",
                                                             Value(prefix + std::to_string(i)), 100);
            _exit(0);
        }
        children.push_back(child);
    }
    close(gate[0]);
    close(gate[1]);
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    const Value stored = storedIn(file, "RecentDocumentURLs");
    ASSERT_TRUE(stored.array());
    std::vector<std::string> list;
    for (const Value& v : *stored.array()) list.push_back(v.string() ? *v.string() : "?");
    EXPECT_EQ(list.size(), 2u * kEach);
    EXPECT_EQ(std::set<std::string>(list.begin(), list.end()).size(), list.size());
    for (const std::string prefix : {"first-", "second-"}) {
        std::vector<std::string> own;
        for (const std::string& entry : list)
            if (entry.starts_with(prefix)) own.push_back(entry);
        std::vector<std::string> newestFirst;
        for (int i = kEach - 1; i >= 0; --i) newestFirst.push_back(prefix + std::to_string(i));
        EXPECT_EQ(own, newestFirst);
    }
}

TEST_F(UserDefaultsTest, DamagedFileStoreStartsEmpty) {
    ScratchDir dir;
    std::string file = dir.path() + "/defaults";
    ASSERT_TRUE(writeFileAtomically(file, std::string_view("not a settings file")));
    UserDefaults::useFileStore(file);
    EXPECT_TRUE(UserDefaults::standard().storedKeys().empty());
    UserDefaults::useInMemoryStore();
}

TEST_F(UserDefaultsTest, DamagedFileStoreIsReportedSetAsideAndFactoryValuesApply) {
    ScratchDir dir;
    std::string file = dir.path() + "/defaults";
    ASSERT_TRUE(writeFileAtomically(file, std::string_view("\x01\x02 truncated")));
    UserDefaults::standard().registerDefaults({{"ShowScroller", true}});
    std::string problem;
    EXPECT_FALSE(UserDefaults::useFileStore(file, &problem));
    EXPECT_NE(problem.find(file), std::string::npos) << problem;
    EXPECT_NE(problem.find("factory settings"), std::string::npos) << problem;
    EXPECT_EQ(readTextFile(file + ".damaged").value_or(""), "\x01\x02 truncated");
    EXPECT_TRUE(UserDefaults::standard().boolForKey("ShowScroller"));
    // The next change writes a good file again, which reads back without complaint.
    UserDefaults::standard().set("ShowScroller", false);
    UserDefaults::useInMemoryStore();
    EXPECT_TRUE(UserDefaults::useFileStore(file, &problem));
    EXPECT_TRUE(problem.empty());
    EXPECT_FALSE(UserDefaults::standard().boolForKey("ShowScroller"));
    // No file yet is a first start, not a problem.
    UserDefaults::useInMemoryStore();
    EXPECT_TRUE(UserDefaults::useFileStore(dir.path() + "/absent", &problem));
    EXPECT_TRUE(problem.empty());
    UserDefaults::useInMemoryStore();
    unlink((file + ".damaged").c_str());
    unlink((dir.path() + "/absent").c_str());
}

TEST_F(UserDefaultsTest, RemovingSeveralValuesUncoversTheirFactoryValuesInOneWrite) {
    ScratchDir dir;
    std::string file = dir.path() + "/defaults";
    UserDefaults::useFileStore(file);
    UserDefaults& d = UserDefaults::standard();
    d.registerDefaults({{"Wavelength", 1.5406}, {"ShowGrid", true}});
    d.set("Wavelength", 0.7093);
    d.set("ShowGrid", false);
    d.set("Title", std::string("Quartz"));
    EXPECT_DOUBLE_EQ(d.doubleForKey("Wavelength"), 0.7093);
    EXPECT_FALSE(d.boolForKey("ShowGrid"));
    d.removeObjects({"Wavelength", "ShowGrid", "NotThere"});
    EXPECT_DOUBLE_EQ(d.doubleForKey("Wavelength"), 1.5406);
    EXPECT_TRUE(d.boolForKey("ShowGrid"));
    UserDefaults::useInMemoryStore();
    UserDefaults::useFileStore(file);
    EXPECT_EQ(UserDefaults::standard().storedKeys(), std::vector<std::string>{"Title"});
    UserDefaults::useInMemoryStore();
}

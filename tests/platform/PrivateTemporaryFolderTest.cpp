/*
 * Checks how the process gets its private temporary folder, which base folder it goes under, and
 * how folders left by ended processes are cleared away. The tests work on a real file system:
 * ScratchBase makes a throwaway folder inside the process's own temporary folder, and the tests
 * fill it with directories, links and locks. Clean-up is judged by three things together: the
 * folder's name, its owner and mode, and whether a flock is held on it. The last two tests cover
 * the helpers for emptying a folder and for creating a file that must not exist yet.
 */
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace platform;

namespace {

// A scratch folder that plays the part of $TMPDIR, removed with all it holds.
class ScratchBase {
public:
    // mkdtemp overwrites the six X characters in place, hence the writable data(). On failure the
    // path becomes empty, which the destructor takes as nothing to remove.
    ScratchBase() : path_(temporaryDirectory() + "/base-XXXXXX") {
        if (!mkdtemp(path_.data())) path_.clear();
    }
    ~ScratchBase() {
        if (path_.empty()) return;
        // Passing false removes dot names as well; rmdir below succeeds only on an empty folder.
        removeDirectoryContents(path_, false);
        rmdir(path_.c_str());
    }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    std::vector<std::string> entries() const {
        std::vector<std::string> out;
        if (DIR* d = opendir(path_.c_str())) {
            while (dirent* e = readdir(d)) {
                std::string n = e->d_name;
                if (n != "." && n != "..") out.push_back(n);
            }
            closedir(d);
        }
        // readdir gives no fixed order, so the names are sorted to let tests compare whole lists.
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    std::string path_;
};

bool exists(const std::string& path) {
    struct stat st {};
    // lstat looks at the name itself, so a link counts as present even when its target is missing.
    return lstat(path.c_str(), &st) == 0;
}

// The id of a process that has ended (a child that exits at once, reaped).
pid_t endedProcess() {
    pid_t child = fork();
    // _exit skips the exit handlers and stream flushing that the child inherited from the test
    // program.
    if (child == 0) _exit(0);
    // Until it is reaped, an ended child still holds its process id and would look like a running
    // process.
    waitpid(child, nullptr, 0);
    return child;
}

// User 1000, process 4321 and suffix a1b2c3 give velmora-1000-4321-a1b2c3. An empty suffix leaves
// the closing dash, which makes the result usable as a prefix.
std::string privateName(pid_t pid, const char* suffix) {
    return "velmora-" + std::to_string(getuid()) + "-" + std::to_string(pid) + "-" + suffix;
}

} // namespace

TEST(PrivateTemporaryFolder, IsOneExclusiveLockedFolderPerProcess) {
    const std::string dir = temporaryDirectory();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir, temporaryDirectory()); // the same folder for the life of the process
    const std::string base = temporaryBaseDirectory();
    const std::string head = base + "/" + privateName(getpid(), "");
    ASSERT_EQ(dir.compare(0, head.size(), head), 0) << dir;
    // Six characters follow the last dash, the part that differs between folders of one process.
    EXPECT_EQ(dir.size(), head.size() + 6);
    struct stat st {};
    ASSERT_EQ(lstat(dir.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, getuid());
    // Held for the life of the process: a clean-up run by anyone leaves it.
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    // A flock belongs to the open file description, so this second open conflicts with the lock
    // already held even though both are in one process. LOCK_NB makes the call fail at once
    // instead of waiting forever.
    EXPECT_NE(flock(fd, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(errno, EWOULDBLOCK);
    close(fd);
    removeStaleTemporaryDirectories(base);
    EXPECT_TRUE(exists(dir));
}

TEST(PrivateTemporaryFolder, BaseIsTheRuntimeFolderOnlyWhenItIsPrivate) {
    // Built before the variables change: it calls temporaryDirectory(), whose answer stays fixed
    // for the process and must not land under the short-lived folders made below.
    ScratchBase scratch;
    const char* savedRuntime = std::getenv("XDG_RUNTIME_DIR");
    const char* savedTmp = std::getenv("TMPDIR");
    // Copied because a later setenv or unsetenv may invalidate the text getenv points to.
    // Afterwards the raw pointers serve only as was-it-set flags.
    const std::string keepRuntime = savedRuntime ? savedRuntime : "";
    const std::string keepTmp = savedTmp ? savedTmp : "";
    const std::string runtime = scratch / "run";
    const std::string tmp = scratch / "tmp";
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
    // Set with a trailing slash, while the expected results have none, so the base must come back
    // with it stripped.
    setenv("TMPDIR", (tmp + "/").c_str(), 1);

    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    EXPECT_EQ(temporaryBaseDirectory(), runtime);
    chmod(runtime.c_str(), 0755); // open to others: not trusted
    EXPECT_EQ(temporaryBaseDirectory(), tmp);
    setenv("XDG_RUNTIME_DIR", "relative/run", 1);
    EXPECT_EQ(temporaryBaseDirectory(), tmp);
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(temporaryBaseDirectory(), tmp);
    unsetenv("TMPDIR");
    EXPECT_EQ(temporaryBaseDirectory(), "/tmp");

    // Both variables are unset by now, so one that was missing at the start needs no further step.
    if (savedRuntime) setenv("XDG_RUNTIME_DIR", keepRuntime.c_str(), 1);
    if (savedTmp) setenv("TMPDIR", keepTmp.c_str(), 1);
}

TEST(PrivateTemporaryFolder, CleanUpRemovesOnlyFoldersOfEndedProcesses) {
    ScratchBase base;
    ASSERT_FALSE(base.path().empty());
    const pid_t ended = endedProcess();

    // Left behind by a run that ended: goes with everything inside.
    const std::string stale = privateName(ended, "a1b2c3");
    ASSERT_EQ(mkdir((base / stale).c_str(), 0700), 0);
    ASSERT_EQ(mkdir((base / stale + "/undo").c_str(), 0700), 0);
    ASSERT_TRUE(writeNewFile(base / stale + "/undo/snapshot-1", std::string_view("cell")));
    ASSERT_TRUE(writeNewFile(base / stale + "/.hidden", std::string_view("x")));

    // A live process (this one) holding its folder.
    const std::string live = privateName(getpid(), "d4e5f6");
    ASSERT_EQ(mkdir((base / live).c_str(), 0700), 0);
    int liveLock = open((base / live).c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(flock(liveLock, LOCK_EX), 0);
    // A process id that is not running here whose folder is still held (a
    // process in another pid namespace that shares the folder).
    const std::string held = privateName(ended, "g7h8i9");
    // The process id in this name has ended, just as in the stale one; the lock alone keeps the
    // folder.
    ASSERT_EQ(mkdir((base / held).c_str(), 0700), 0);
    int heldLock = open((base / held).c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(flock(heldLock, LOCK_EX), 0);
    // A running process whose lock is free (it may not have taken it yet).
    const std::string starting = privateName(getpid(), "j0k1l2");
    // The reverse case: no lock is held, and the running process id alone keeps the folder.
    ASSERT_EQ(mkdir((base / starting).c_str(), 0700), 0);

    // Foreign things: a file, folders of other names, a link under our name.
    ASSERT_TRUE(writeNewFile(base / "notes.txt", std::string_view("keep")));
    ASSERT_EQ(mkdir((base / "velmora-cache").c_str(), 0700), 0);
    const std::string otherUser = "velmora-" + std::to_string(getuid() + 1) + "-" + std::to_string(ended) + "-m3n4o5";
    ASSERT_EQ(mkdir((base / otherUser).c_str(), 0700), 0);
    ASSERT_EQ(mkdir((base / "target").c_str(), 0700), 0);
    ASSERT_TRUE(writeNewFile(base / "target/data", std::string_view("precious")));
    // The name passes as a stale folder, but the entry is a link. Both the link and the data
    // behind it must remain.
    const std::string link = privateName(ended, "p6q7r8");
    ASSERT_EQ(symlink((base / "target").c_str(), (base / link).c_str()), 0);
    // Named like ours but open to others, or (as root) owned by someone else.
    const std::string openToOthers = privateName(ended, "s9t0u1");
    ASSERT_EQ(mkdir((base / openToOthers).c_str(), 0755), 0);
    std::string foreignOwner;
    // Giving a folder to another user needs root, so other runs leave foreignOwner empty and skip
    // this case.
    if (getuid() == 0) {
        foreignOwner = privateName(ended, "v2w3x4");
        ASSERT_EQ(mkdir((base / foreignOwner).c_str(), 0700), 0);
        ASSERT_EQ(chown((base / foreignOwner).c_str(), 4242, 4242), 0);
    }

    // Counts folders, not their contents: the stale one holds three entries and still adds 1. Both
    // lock descriptors must stay open until this call returns, since closing them frees the locks.
    EXPECT_EQ(removeStaleTemporaryDirectories(base.path()), 1u);
    close(liveLock);
    close(heldLock);

    EXPECT_FALSE(exists(base / stale));
    std::vector<std::string> expected = {held, link, live, "notes.txt", openToOthers, otherUser, starting, "target",
                                         "velmora-cache"};
    if (!foreignOwner.empty()) expected.push_back(foreignOwner);
    // The process ids change from run to run, and with them the order of the names, so the list is
    // sorted the same way as entries().
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(base.entries(), expected);
    EXPECT_EQ(readTextFile(base / "target/data").value_or(""), "precious");
    EXPECT_EQ(readTextFile(base / "notes.txt").value_or(""), "keep");

    // Once its owner let go, the held folder is stale too.
    EXPECT_EQ(removeStaleTemporaryDirectories(base.path()), 1u);
    EXPECT_FALSE(exists(base / held));
}

TEST(PrivateTemporaryFolder, EmptyingKeepsHiddenEntriesAndFollowsNoLinks) {
    ScratchBase base;
    const std::string dir = base / "work";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    ASSERT_TRUE(writeNewFile(dir + "/snapshot", std::string_view("1")));
    ASSERT_TRUE(writeNewFile(dir + "/.keep", std::string_view("2")));
    ASSERT_EQ(mkdir((dir + "/folder").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir + "/folder/inner").c_str(), 0700), 0);
    ASSERT_TRUE(writeNewFile(dir + "/folder/inner/.deep", std::string_view("3")));
    ASSERT_EQ(mkdir((base / "outside").c_str(), 0700), 0);
    ASSERT_TRUE(writeNewFile(base / "outside/file", std::string_view("4")));
    ASSERT_EQ(symlink((base / "outside").c_str(), (dir + "/link").c_str()), 0);

    // The three are snapshot, folder and link; nested entries are not counted. Keeping hidden
    // names applies to the top level only, as .deep goes with its parent folder.
    EXPECT_EQ(removeDirectoryContents(dir, true), 3u);
    ASSERT_TRUE(exists(dir + "/.keep"));
    EXPECT_FALSE(exists(dir + "/snapshot"));
    EXPECT_FALSE(exists(dir + "/folder"));
    EXPECT_FALSE(exists(dir + "/link"));
    // The link was removed as an entry of its own, leaving the folder it pointed to untouched.
    EXPECT_EQ(readTextFile(base / "outside/file").value_or(""), "4");
    EXPECT_EQ(removeDirectoryContents(dir, false), 1u);
    EXPECT_FALSE(exists(dir + "/.keep"));
}

TEST(PrivateTemporaryFolder, NewFilesAreCreatedExclusivelyWithoutFollowingLinks) {
    ScratchBase base;
    const std::string file = base / "download.cif";
    ASSERT_TRUE(writeNewFile(file, std::string_view("data_NaCl\n")));
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string error;
    // An existing name is refused, not overwritten: the call returns false, fills in the error
    // text and leaves the old contents.
    EXPECT_FALSE(writeNewFile(file, std::string_view("replaced"), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(readTextFile(file).value_or(""), "data_NaCl\n");

    // A link planted at the name: neither it nor its target is written.
    ASSERT_TRUE(writeNewFile(base / "victim", std::string_view("original")));
    ASSERT_EQ(symlink((base / "victim").c_str(), (base / "planted").c_str()), 0);
    EXPECT_FALSE(writeNewFile(base / "planted", std::string_view("attack")));
    EXPECT_EQ(readTextFile(base / "victim").value_or(""), "original");
    // A link to a missing target is the subtle case: a check that follows links would report the
    // name as free, and a plain creating open would then make the file at the target.
    ASSERT_EQ(symlink((base / "nowhere").c_str(), (base / "dangling").c_str()), 0);
    EXPECT_FALSE(writeNewFile(base / "dangling", std::string_view("attack")));
    EXPECT_FALSE(exists(base / "nowhere"));
}

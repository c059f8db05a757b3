// Puts the process's numeric locale on one whose decimal point is a comma
// (and whose thousands separator is a full stop) while the object lives, to
// show that text written and read does not depend on the user's locale.
//
// The locale is compiled for the test with localedef, which comes with the C
// library's tools on every glibc system, from a definition and a character
// map of its own written here: nothing of the system's locale sources is
// needed, so it works in a bare container. LOCPATH points the C library at
// it while the object lives. Only where that fails is an installed locale
// with a decimal comma tried.
#pragma once

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace velmora::test {

class DecimalCommaLocale {
public:
    DecimalCommaLocale() {
        const char* previous = std::setlocale(LC_NUMERIC, nullptr);
        saved_ = previous ? previous : "C";
        if (const char* path = std::getenv("LOCPATH")) savedLocPath_ = std::string(path);
        if (useOwnLocale()) return;
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "nl_NL.UTF-8"}) {
            if (std::setlocale(LC_NUMERIC, name) && hasDecimalComma()) {
                active_ = true;
                return;
            }
        }
        std::setlocale(LC_NUMERIC, saved_.c_str());
    }
    ~DecimalCommaLocale() {
        std::setlocale(LC_NUMERIC, saved_.c_str());
        restoreLocPath();
        std::error_code ec;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
    }
    DecimalCommaLocale(const DecimalCommaLocale&) = delete;
    DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;

    // Whether LC_NUMERIC now has a decimal comma.
    bool active() const { return active_; }
    // What went wrong when it is not active.
    const std::string& failure() const { return failure_; }

    static bool hasDecimalComma() {
        const std::lconv* c = std::localeconv();
        return c && c->decimal_point && std::string(c->decimal_point) == ",";
    }

private:
    bool useOwnLocale() {
        std::string folder = (std::filesystem::temp_directory_path() / "velmora-locale-XXXXXX").string();
        if (!mkdtemp(folder.data())) {
            failure_ = "no temporary folder for the locale";
            return false;
        }
        folder_ = folder;
        const std::string definition = folder_ + "/comma.def", charmap = folder_ + "/ascii.map";
        std::ofstream(definition) << "LC_NUMERIC\n"
                                     "decimal_point \"<U002C>\"\n"
                                     "thousands_sep \"<U002E>\"\n"
                                     "grouping 3;3\n"
                                     "END LC_NUMERIC\n";
        {
            std::ofstream map(charmap);
            map << "<code_set_name> VELMORA-TEST-ASCII\n<comment_char> %\n<escape_char> /\n"
                   "<mb_cur_max> 1\n<mb_cur_min> 1\nCHARMAP\n";
            char line[32];
            for (int c = 0; c < 128; ++c) {
                std::snprintf(line, sizeof line, "<U%04X> /x%02x\n", c, c);
                map << line;
            }
            map << "END CHARMAP\n";
        }
        // -c: write the locale although it defines only LC_NUMERIC (the other
        // categories are those of the C locale).
        const std::string output = folder_ + "/velmora_comma";
        if (!run({"localedef", "-c", "-i", definition, "-f", charmap, output})) return false;
        if (!std::filesystem::exists(output + "/LC_NUMERIC")) {
            failure_ = "localedef wrote no LC_NUMERIC";
            return false;
        }
        setenv("LOCPATH", folder_.c_str(), 1);
        if (std::setlocale(LC_NUMERIC, "velmora_comma") && hasDecimalComma()) {
            active_ = true;
            return true;
        }
        failure_ = "the compiled locale could not be set";
        std::setlocale(LC_NUMERIC, saved_.c_str());
        restoreLocPath();
        return false;
    }

    // Runs a program found on the PATH, its output discarded; true when it
    // ran at all (localedef answers 1 for the warnings about the categories
    // left out).
    bool run(const std::vector<std::string>& words) {
        std::vector<char*> argv;
        for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (started != 0) {
            failure_ = std::string("cannot run ") + argv[0];
            return false;
        }
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) {
            failure_ = std::string(argv[0]) + " failed";
            return false;
        }
        return true;
    }

    void restoreLocPath() {
        if (savedLocPath_)
            setenv("LOCPATH", savedLocPath_->c_str(), 1);
        else
            unsetenv("LOCPATH");
    }

    std::string saved_;
    std::optional<std::string> savedLocPath_;
    std::string folder_;
    bool active_ = false;
    std::string failure_;
};

} // namespace velmora::test

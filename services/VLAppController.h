// The application's service object: the log, the main-thread runner, alerts,
// the factory defaults, machine precision and the scattering-factor table.
// This half is free of any GUI: what the services show goes through a
// backend, which records headless and shows windows in the application.
#pragma once

#include "core/Constants.h"
#include "platform/AttributedString.h"
#include "platform/Messages.h"
#include "platform/Value.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The scattering-factor table is the model's (crystal/); the service object
// only holds it.
class VLAtomicScatteringFactor;
class VLScatteringFactorsController;
using VLScatteringFactorList = std::vector<std::shared_ptr<VLAtomicScatteringFactor>>;


// The log and alert backend lives in the platform layer; the shell's names for it.
using VLLogStyle = platform::LogStyle;
using VLAppServicesBackend = platform::MessageBackend;
using VLHeadlessBackend = platform::HeadlessMessages;

class VLAppController {
public:
    // What the model adds to the service object while it is made: the
    // scattering-factor table (VLScatteringFactorsController::attachTo). Lines
    // that the maker logs go to this object's backend.
    using ModelPartsMaker = std::function<void(VLAppController&)>;
    explicit VLAppController(std::shared_ptr<VLAppServicesBackend> backend,
                             const ModelPartsMaker& makeModelParts = {});
    virtual ~VLAppController();
    VLAppController(const VLAppController&) = delete;
    VLAppController& operator=(const VLAppController&) = delete;

    // The single service object, or null while none is set.
    static VLAppController* appController();
    static void setAppController(std::shared_ptr<VLAppController> controller);

    // Factory defaults by class name, in the order of registration.
    using ClassDefaults = std::vector<std::pair<std::string, platform::Dictionary>>;
    // The shell's own factory defaults.
    static platform::Dictionary factoryDefaults();
    // The classes' defaults with the shell's own last, merged in that order
    // (later keys win); the classes are the model's (modelFactoryDefaultsByClass)
    // and the application's. Registered once at start-up.
    static platform::Dictionary allFactoryDefaults(const ClassDefaults& classes);
    static void registerFactoryDefaults(const ClassDefaults& classes);
    // Merges the dictionaries in order: a key of a later one replaces the same key before it.
    static platform::Dictionary mergedDefaults(const std::vector<platform::Dictionary>& dictionaries);

    // Removes the temporary folders that earlier runs left behind (their
    // processes have ended) and empties this process's own temporary folder,
    // except names that begin with ".". Failures are skipped without a message.
    static void clearUndoFiles();
    // Puts every preference back to its factory value by removing the user's
    // stored values, all but the edited scattering-factor table when
    // keepScatteringFactors is true, and writes the store.
    static void revertToFactorySettingsExcludeASF(bool keepScatteringFactors);

    // The application's version text ("7.0.0").
    static std::string appVersionString();

    // Runs the block on the main thread and returns after it ran (inline on
    // the main thread). A task the main thread waits for must not call it.
    static void runBlockOnMainThread(const std::function<void()>& block);

    // One log line. On the main thread it is appended at once; from any other
    // thread it is queued to the main thread in order, and the caller goes on
    // without waiting. Lines written while no service object exists are dropped;
    // those written by the objects a service object makes in its constructor
    // (the scattering-factor table) reach that object's log.
    static void writeToLog(const std::string& text);
    static void writeErrorToLog(const std::string& text);
    static void writeTagsToLog(const std::string& text);

    // A modal alert on the calling thread, which must be the main thread.
    static void showAlertWithMessageText(const std::string& message, const std::optional<std::string>& info);
    // The same alert from any thread. On the main thread it shows at once and
    // returns when dismissed; from any other thread it is queued to the main
    // thread and the caller goes on at once (a worker never waits for the user).
    static void showAlertOnMainThreadWithMessage(const std::string& message,
                                                 const std::optional<std::string>& info);
    // A modal alert with buttons, the first the default. On the main thread it
    // shows at once and answers the index of the chosen button (0 without a
    // service object). From any other thread it is queued to the main thread
    // and none is answered at once: a worker that needs the answer passes a
    // function instead.
    static std::optional<int> runChoiceAlertOnMainThread(const std::string& message,
                                                         const std::optional<std::string>& info,
                                                         const std::vector<std::string>& buttons);
    // The same, the answer handed to `answered` on the main thread: before this
    // returns when called there, once the main queue has run the alert and the
    // user has answered it when called from another thread, which goes on at
    // once. Without a service object at that time the answer is 0.
    static void runChoiceAlertOnMainThread(const std::string& message, const std::optional<std::string>& info,
                                           const std::vector<std::string>& buttons,
                                           std::function<void(int)> answered);

    // A font for texts with overbars: the first installed of a list of
    // families with clean overbar metrics, with the traits asked for; else the
    // system font of that size without traits.
    static platform::TextAttributes fontForOverbarWithSize(double size, bool bold, bool italic);

    // The application-wide scattering-factor list (the list itself), held by the
    // controller that the constructor makes; null with an error line in the log
    // when that controller does not exist.
    VLScatteringFactorList* scatteringFactors();
    VLScatteringFactorsController* scatteringFactorsController() const {
        return scatteringFactorsController_.get();
    }
    // Set once by the model's part maker: the controller and its list.
    void setScatteringFactorsController(std::shared_ptr<VLScatteringFactorsController> controller,
                                        VLScatteringFactorList* list);

    VLAppServicesBackend& backend() const { return *backend_; }

    // ---- text utilities (any thread) --------------------------------------------------
    // Breaks the trimmed text into lines: a line ends at a space, comma,
    // hyphen-minus or full stop once it is at least L - 12 characters long,
    // and is cut at L - 1 characters otherwise, with "-" added when the cut
    // falls inside a word. Lengths count UTF-16 units. None for a text that
    // is empty after trimming.
    static std::optional<std::vector<std::string>> separateString(const std::string& text, long long length);
    // The lines joined, each after a tab (indent) or as they are (wrap), with
    // newlines between them and none at the end.
    static std::optional<std::string> indentString(const std::string& text, long long length);
    static std::optional<std::string> wrapString(const std::string& text, long long length);
    // Every character other than a-z, A-Z, 0-9, "-", "." and space becomes one space.
    static std::string removeIllegalFilenameCharactersFromString(const std::string& text);
    // Binary search in an array sorted ascending by plain comparison.
    static bool findString(const std::string& text, const std::vector<std::string>& sortedArray);

    // ---- file utilities (any thread); paths stand for the URLs --------------------------
    static bool isDirectoryURL(const std::string& path);
    // The folder's entries one level deep in the order the file system lists
    // them, hidden ones left out; none when the folder cannot be read.
    static std::optional<std::vector<std::string>> directoryContentsWithURL(const std::string& folder);
    // The same in reverse order; none when there are none.
    static std::optional<std::vector<std::string>> arrayOfFileURLsInDirectoryURL(const std::string& folder);
    // Every file below the folder, depth first in listing order; folders
    // themselves and hidden entries are not listed.
    static std::vector<std::string> descendantsOfDirectoryURL(const std::string& folder);
    // Sorted by last path component (plain comparison) when more than one.
    static std::vector<std::string> sortedArrayForFileURLs(const std::vector<std::string>& paths);

private:
    // The object being constructed on this thread, else the single service object.
    static VLAppController* logTarget();
    void writeLine(VLLogStyle style, const std::string& text);

    std::shared_ptr<VLAppServicesBackend> backend_;
    std::shared_ptr<VLScatteringFactorsController> scatteringFactorsController_;
    VLScatteringFactorList* scatteringFactorList_ = nullptr;
};

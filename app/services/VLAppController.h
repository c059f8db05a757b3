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
#include <vector>

class VLAtomicScatteringFactor;
class VLScatteringFactorsController;
using VLScatteringFactorList = std::vector<std::shared_ptr<VLAtomicScatteringFactor>>;


// The log and alert backend lives in the platform layer; the shell's names for it.
using VLLogStyle = platform::LogStyle;
using VLAppServicesBackend = platform::MessageBackend;
using VLHeadlessBackend = platform::HeadlessMessages;

class VLAppController {
public:
    explicit VLAppController(std::shared_ptr<VLAppServicesBackend> backend);
    ~VLAppController();
    VLAppController(const VLAppController&) = delete;
    VLAppController& operator=(const VLAppController&) = delete;

    // The single service object, or null while none is set.
    static VLAppController* appController();
    static void setAppController(std::shared_ptr<VLAppController> controller);

    // The shell's own factory defaults, and those of every class merged in
    // the registration order (later keys win), registered once at start-up.
    static platform::Dictionary factoryDefaults();
    static platform::Dictionary allFactoryDefaults();
    static void registerFactoryDefaults();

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
    // The same alert run on the main thread; the caller waits until it is dismissed.
    static void showAlertOnMainThreadWithMessage(const std::string& message,
                                                 const std::optional<std::string>& info);
    // A modal alert with buttons run on the main thread; the caller waits for
    // the answer, the index of the chosen button (0 without a service object).
    static int runChoiceAlertOnMainThread(const std::string& message, const std::optional<std::string>& info,
                                          const std::vector<std::string>& buttons);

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

    VLAppServicesBackend& backend() const { return *backend_; }

private:
    // The object being constructed on this thread, else the single service object.
    static VLAppController* logTarget();
    void writeLine(VLLogStyle style, const std::string& text);

    std::shared_ptr<VLAppServicesBackend> backend_;
    std::shared_ptr<VLScatteringFactorsController> scatteringFactorsController_;
};

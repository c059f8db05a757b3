// The application's service object: the log, the main-thread runner, alerts,
// the factory defaults, machine precision and the scattering-factor table.
// This half is free of any GUI: what the services show goes through a
// backend, which records headless and shows windows in the application.
#pragma once

#include "core/Constants.h"
#include "platform/AttributedString.h"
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


enum class VLLogStyle { Normal, Error, Tagged };

// What the services show. Every call arrives on the main thread.
class VLAppServicesBackend {
public:
    virtual ~VLAppServicesBackend() = default;
    virtual void appendLog(VLLogStyle style, const std::string& text) = 0;
    // A modal alert with one button; returns when it is dismissed.
    virtual void runAlert(const std::string& message, const std::optional<std::string>& info) = 0;
    // A modal alert with several buttons, the first the default; answers the
    // index of the button that dismissed it.
    virtual int runChoiceAlert(const std::string& message, const std::optional<std::string>& info,
                               const std::vector<std::string>& buttons) = 0;
    // Whether a font family of this name is installed (headless: none is).
    virtual bool fontExists(const std::string& name) const {
        (void)name;
        return false;
    }
};

// Records log lines and alerts; tests read them and may script the alerts.
class VLHeadlessBackend : public VLAppServicesBackend {
public:
    struct LogLine {
        VLLogStyle style;
        std::string text;
    };
    struct Alert {
        std::string message;
        std::optional<std::string> info;
        std::vector<std::string> buttons; // empty for the one-button alert
    };
    static constexpr std::size_t kMaxLogEntries = 1000000;

    void appendLog(VLLogStyle style, const std::string& text) override;
    void runAlert(const std::string& message, const std::optional<std::string>& info) override;
    int runChoiceAlert(const std::string& message, const std::optional<std::string>& info,
                       const std::vector<std::string>& buttons) override;

    std::vector<LogLine> logLines() const;
    std::vector<Alert> alerts() const;
    void clear();
    // Called while an alert is up, as if the user read it and then dismissed it.
    void setAlertHandler(std::function<void(const Alert&)> handler);
    // Answers alerts with buttons as if the user pressed the given one (the
    // first, default button when no handler is set).
    void setChoiceHandler(std::function<int(const Alert&)> handler);

private:
    mutable std::mutex mutex_;
    std::deque<LogLine> log_;
    std::vector<Alert> alerts_;
    std::function<void(const Alert&)> handler_;
    std::function<int(const Alert&)> choiceHandler_;
};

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

// A pattern event or a later launch's open request as another program sends
// it to the application's local endpoint: the message layout, and the
// structure text it names.
#include "FuzzEnvironment.h"

#include "document/IncomingPatternEvent.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velmora::fuzz::setUpFuzzEnvironment();
    const std::string_view message = velmora::fuzz::textOf(data, size);
    std::string reason;
    if (auto event = velmora::decodeIncomingPatternEvent(message, &reason)) {
        // What is read is written back the same way.
        auto again = velmora::decodeIncomingPatternEvent(velmora::encodeIncomingPatternEvent(*event), nullptr);
        if (!again || again->sender != event->sender || again->title != event->title ||
            again->data != event->data || again->filePath != event->filePath || again->replace != event->replace)
            std::abort();
        // Files are not opened here: the fuzzer must not read the machine's files.
        if (!event->filePath) velmora::incomingPatternText(*event, &reason);
    } else if (reason.empty()) {
        std::abort();
    }
    reason.clear();
    if (auto paths = velmora::decodeOpenRequest(message, &reason)) {
        if (velmora::decodeOpenRequest(velmora::encodeOpenRequest(*paths), nullptr) != paths) std::abort();
    } else if (reason.empty()) {
        std::abort();
    }
    velmora::fuzz::clearMessages();
    return 0;
}

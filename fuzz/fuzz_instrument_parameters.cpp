// Instrument-parameter files: names and values by line, any bytes.
#include "FuzzEnvironment.h"

#include "refinement/control/InstrumentParameterFile.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velmora::fuzz::setUpFuzzEnvironment();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto contents = InstrumentParameterFile::parse(text);
    if ((contents.status == InstrumentParameterFile::ReadStatus::Ok) == contents.entries.empty()) std::abort();
    for (const auto& [key, entry] : contents.entries) {
        if (key.empty() || entry.valueText.empty() || entry.line < 1) std::abort();
        if (key.find_first_of(" \t\r\n") != std::string::npos) std::abort();
        if (entry.valueText.find_first_of(" \t\r\n") != std::string::npos) std::abort();
        if (const auto value = InstrumentParameterFile::strictNumber(entry.valueText); value && !std::isfinite(*value))
            std::abort();
    }
    velmora::fuzz::clearMessages();
    return 0;
}

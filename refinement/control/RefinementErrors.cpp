#include "refinement/control/RefinementErrors.h"

#include "platform/NumberText.h"

VLRefinementError refinementError(int code) {
    static const char* const kTexts[][2] = {
        {"Invalid profile parameters were detected during fitting!",
         "Check the profile parameters are sensible."},
        {"Failed to calculate the correlation matrix.",
         "Try refining fewer parameters or expanding the fitting range."},
        {"Failed to estimate parameter errors due to singular matrix.",
         "Try refining fewer parameters or expanding the fitting range."},
        {"A zero diagonal was encountered during fitting.",
         "Check that the included parameters are refinable."},
        {"The matrix cannot be inverted!", "Try refining fewer parameters."},
        {"Failed to diffract the crystal.", "Check crystal parameters are valid."},
        {"NaN detected in least squares method.", "Check refinement parameters are valid."},
        {"Infinity detected in least squares method", "Check refinement parameters are valid."},
        {"Insufficient data points for refinement.", ""},
        {"Failed to convert crystal pattern for refinement.", ""},
    };
    if (code >= 0 && code <= 9) return {code, kTexts[code][0], kTexts[code][1]};
    return {code, "The operation could not be completed.",
            platform::format("An unexpected error occurred (Error Code %d)", code)};
}

std::optional<VLRefinementError> refinementErrorWithMessage(const std::optional<std::string>& message,
                                                            const std::optional<std::string>& info,
                                                            int code) {
    if (!message) return std::nullopt;
    return VLRefinementError{code, *message, info.value_or(std::string())};
}

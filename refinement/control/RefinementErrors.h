// The errors of a refinement: a code of the domain
// "Velmora.RefinementErrorDomain" with its message and recovery suggestion.
#pragma once

#include <optional>
#include <string>

namespace VLRefinementErrorCode {
enum : int {
    InvalidProfile = 0,
    CorrelationFailed = 1,
    SingularCovariance = 2,
    ZeroDiagonal = 3,
    SingularMatrix = 4,
    DiffractionFailed = 5,
    NaNDetected = 6,
    InfinityDetected = 7,
    InsufficientPoints = 8,
    ConversionFailed = 9,
    Message = 10,
};
}

struct VLRefinementError {
    static constexpr const char* kDomain = "Velmora.RefinementErrorDomain";
    int code = 0;
    std::string message;
    std::string recoverySuggestion; // empty when there is none
};

// The error of a code with the texts of its table; any code outside 0 to 9
// gives "The operation could not be completed." and a suggestion naming it.
VLRefinementError refinementError(int code);
// None without a message.
std::optional<VLRefinementError>
refinementErrorWithMessage(const std::optional<std::string>& message,
                           const std::optional<std::string>& info = std::nullopt,
                           int code = VLRefinementErrorCode::Message);

// Formatters of the fields: a fractional site coordinate that may be typed as
// a fraction (1/3), a value with its standard uncertainty as value(esd) text
// with a superscript power of ten, and the accelerating-voltage presets of
// the electron-wavelength sheet.
#pragma once

#include <optional>
#include <string>
#include <string_view>

class QString;

namespace velmora {

// Fractional site coordinates: "%.6f" with the trailing zeros trimmed to one
// digit after the point, never "-0.0"; back from a decimal or a fraction.
struct VLSiteCoordinateFormatter {
    static constexpr const char* kInvalidCoordinate = "Invalid coordinate!";
    // None when there is no number.
    static std::optional<std::string> stringForObjectValue(std::optional<double> value);
    // Any present text gives a number (unreadable text 0) and true; none gives
    // false and, when asked for, the error text.
    static bool getObjectValue(double* value, const std::optional<std::string>& text, std::string* error);
};

// The last "e" and the exponent after it become "x10<super>exponent</super>";
// a text without "e" comes back unchanged.
std::string superscriptExponent(std::string_view text);
// value(esd) text with the power of ten tagged as a superscript; none when
// the value or the error is not a finite number.
std::optional<std::string> prettyFormattedTaggedNumber(double value, double error);
// The same as right-aligned rich text for a label or a table cell; empty when none.
QString prettyFormattedNumber(double value, double error);

// The wavelength (Å) of a preset button's title read as an integer kV: the
// relativistic values for 60, 80, 120, 200, 300 and 400 kV, else the 100 kV one.
double temWavelengthForVoltagePreset(long kV);

} // namespace velmora

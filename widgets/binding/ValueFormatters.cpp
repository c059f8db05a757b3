#include "widgets/binding/ValueFormatters.h"

#include "core/TextUtilities.h"
#include "crystal/FormattedError.h"

#include <QString>

#include <cmath>
#include <string>

namespace velmora {

std::optional<std::string> VLSiteCoordinateFormatter::stringForObjectValue(std::optional<double> value) {
    if (!value) return std::nullopt;
    // formatNumberTrimmingZeros has no fixed buffer: a very large coordinate
    // is shown whole rather than cut at 31 characters.
    return formatNumberTrimmingZeros("%.6f", *value);
}

bool VLSiteCoordinateFormatter::getObjectValue(double* value, const std::optional<std::string>& text,
                                               std::string* error) {
    if (!text) {
        if (error) *error = kInvalidCoordinate;
        return false;
    }
    if (value) *value = parseFraction(*text);
    return true;
}

std::string superscriptExponent(std::string_view text) {
    const std::size_t e = text.rfind('e');
    if (e == std::string_view::npos) return std::string(text);
    return std::string(text.substr(0, e)) + "x10<super>" + std::string(text.substr(e + 1)) + "</super>";
}

std::optional<std::string> prettyFormattedTaggedNumber(double value, double error) {
    std::string text;
    if (!formatValueWithError(text, value, error)) return std::nullopt;
    return superscriptExponent(text);
}

QString prettyFormattedNumber(double value, double error) {
    const auto tagged = prettyFormattedTaggedNumber(value, error);
    if (!tagged) return {};
    QString html = QString::fromStdString(*tagged).toHtmlEscaped();
    html.replace("&lt;super&gt;", "<sup>").replace("&lt;/super&gt;", "</sup>");
    return "<div align=\"right\">" + html + "</div>";
}

double temWavelengthForVoltagePreset(long kV) {
    switch (kV) {
    case 60:
        return 0.048661;
    case 80:
        return 0.041757;
    case 120:
        return 0.033492;
    case 200:
        return 0.025079;
    case 300:
        return 0.019687;
    case 400:
        return 0.016439;
    default:
        return 0.037014;
    }
}

} // namespace velmora

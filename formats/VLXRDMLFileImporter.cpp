/*
 * Turns the bytes of an XRDML file into one measured pattern in a single pass over its text.
 * loadObservedPattern decodes the bytes, readText keeps a stack of open elements and gathers the
 * text of the wanted ones, and pointsOfScan pairs what was gathered into points when a data-points
 * element closes. The members points_, sampleName_, scanCount_ and endsEarly_ carry the outcome
 * back, so they mean something only after readText has run. A refusal travels as a reason string,
 * and an empty reason leads to the general report of no data points.
 */
#include "formats/VLXRDMLFileImporter.h"

#include "formats/TextDecoding.h"
#include "formats/VLObservedFileImporter.h"
#include "pattern/VLObservedPattern.h"
#include "platform/NumberText.h"
#include "platform/Utf8.h"
#include "services/VLAppController.h"

#include <algorithm>
#include <cmath>

namespace {

bool isXmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The name without a namespace prefix ("xrd:scan" is "scan").
std::string_view localName(std::string_view name) {
    const std::size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The value of an attribute in the text after a tag's name; none when absent.
std::optional<std::string_view> attributeValue(std::string_view attributes, std::string_view wanted) {
    // Each round reads one name="value" pair and either returns or moves past the closing quote,
    // so the loop ends. The result is a view into the given text, with its entities left as
    // written, and must not outlive that text.
    std::size_t i = 0;
    const std::size_t n = attributes.size();
    while (i < n) {
        while (i < n && isXmlSpace(attributes[i])) ++i;
        const std::size_t nameStart = i;
        while (i < n && attributes[i] != '=' && !isXmlSpace(attributes[i])) ++i;
        const std::string_view name = attributes.substr(nameStart, i - nameStart);
        while (i < n && isXmlSpace(attributes[i])) ++i;
        // Trailing blanks end here too, with an empty name. A name without an equals sign stops
        // the search, so attributes after it are not looked at.
        if (i >= n || attributes[i] != '=') return std::nullopt;
        ++i;
        while (i < n && isXmlSpace(attributes[i])) ++i;
        if (i >= n || (attributes[i] != '"' && attributes[i] != '\'')) return std::nullopt;
        const char quote = attributes[i++];
        const std::size_t valueStart = i;
        while (i < n && attributes[i] != quote) ++i;
        if (i >= n) return std::nullopt;
        const std::string_view value = attributes.substr(valueStart, i - valueStart);
        ++i;
        if (localName(name) == wanted) return value;
    }
    return std::nullopt;
}

// Character data with its five named entities and numeric references replaced.
std::string decodeEntities(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        const std::size_t semi = text.find(';', i);
        // The limit leaves room for the longest plain hexadecimal reference: in "&#x10FFFF;" the
        // semicolon stands 9 places after the ampersand. Anything longer keeps its ampersand as
        // ordinary text.
        if (semi == std::string_view::npos || semi - i > 10) {
            out += text[i];
            continue;
        }
        const std::string_view entity = text.substr(i + 1, semi - i - 1);
        char32_t c = 0;
        if (entity == "amp")
            c = '&';
        else if (entity == "lt")
            c = '<';
        else if (entity == "gt")
            c = '>';
        else if (entity == "quot")
            c = '"';
        else if (entity == "apos")
            c = '\'';
        else if (entity.size() > 1 && entity[0] == '#') {
            const bool hex = entity[1] == 'x' || entity[1] == 'X';
            // For "&#x3B8;" v goes 3, then 3 * 16 + 11 = 59, then 59 * 16 + 8 = 952, which is θ.
            std::uint32_t v = 0;
            for (char d : entity.substr(hex ? 2 : 1)) {
                int digit = -1;
                if (d >= '0' && d <= '9')
                    digit = d - '0';
                else if (hex && d >= 'a' && d <= 'f')
                    digit = d - 'a' + 10;
                else if (hex && d >= 'A' && d <= 'F')
                    digit = d - 'A' + 10;
                // The size is tested before the next digit is added, so v is at most 0x10FFFF when
                // multiplied and cannot overflow 32 bits. A bad digit sets v to 0, which marks the
                // whole reference as unreadable.
                if (digit < 0 || v > 0x10FFFF) {
                    v = 0;
                    break;
                }
                v = v * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
            }
            // Zero, surrogates and values beyond Unicode leave c at 0, so such a reference stays
            // in the output as it was written.
            if (v > 0 && v <= 0x10FFFF && !(v >= 0xD800 && v < 0xE000)) c = v;
        }
        if (c == 0) {
            out += text[i];
            continue;
        }
        platform::appendUtf8(out, c);
        // The loop's own step then passes the semicolon. Replaced text is not scanned again, so
        // "&amp;lt;" becomes "&lt;" and not "<".
        i = semi;
    }
    return out;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
        // Folds ASCII letters only, independent of the locale; other bytes must match exactly.
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[k]) != lower(b[k])) return false;
    }
    return true;
}

// The axes whose positions are 2θ: 2θ itself, and the coupled 2θ-ω axis
// (named by its 2θ value).
bool isTwoThetaAxis(std::string_view axis) {
    return equalIgnoringCase(axis, "2Theta") || equalIgnoringCase(axis, "2Theta-Omega") ||
           equalIgnoringCase(axis, "2ThetaOmega");
}

// The positions of one axis inside a data-points element: a start and an
// end, or a list.
struct AxisRange {
    std::string axis;
    double start = 0.0;
    double end = 0.0;
    // Flags of their own, because 0 is a valid position and cannot stand for a missing one.
    bool hasStart = false;
    bool hasEnd = false;
    std::optional<std::string> list;
};

// What one scan's data-points element holds.
struct ScanData {
    // In the order of the file. While the text is read, the last entry belongs to the positions
    // element that is open or was closed last.
    std::vector<AxisRange> ranges;
    // These three hold undivided text; pointsOfScan splits it into numbers once the element is
    // complete.
    std::optional<std::string> intensities;
    std::optional<std::string> counts;
    std::optional<std::string> factors;
};

double leadingNumberOrZero(std::string_view text) {
    while (!text.empty() && isXmlSpace(text.front())) text.remove_prefix(1);
    std::size_t used = 0;
    const double v = platform::leadingDouble(text, &used);
    // A piece without a usable number still counts as a value of 0, so the values after it keep
    // their own positions.
    return used > 0 && std::isfinite(v) ? v : 0.0;
}

// The pieces of a text between blanks, tabs and line breaks.
template <typename F>
void forEachPiece(std::string_view text, F&& f) {
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isXmlSpace(text[i])) ++i;
        const std::size_t from = i;
        while (i < text.size() && !isXmlSpace(text[i])) ++i;
        if (i > from) f(text.substr(from, i - from));
    }
}

// Every piece wholly a finite number; none otherwise.
std::optional<std::vector<double>> strictNumbers(std::string_view text) {
    std::vector<double> out;
    // The callback cannot stop the walk, so a bad piece only lowers this flag and the result is
    // dropped at the end. A text with no pieces gives an empty list, not none.
    bool ok = true;
    forEachPiece(text, [&](std::string_view piece) {
        std::size_t used = 0;
        const double v = platform::leadingDouble(piece, &used);
        if (used != piece.size() || !std::isfinite(v)) ok = false;
        out.push_back(v);
    });
    if (!ok) return std::nullopt;
    return out;
}

// The points of a scan in ascending x; none with the reason (empty when the
// scan merely holds no values) when it cannot be read as a 2θ scan.
std::optional<std::vector<velmora::MeasuredPoint>> pointsOfScan(const ScanData& scan, std::string& reason) {
    reason.clear();
    // Counts are read only when the scan has no intensities element with content of its own kept.
    const std::optional<std::string>& valueText = scan.intensities ? scan.intensities : scan.counts;
    if (!valueText) return std::nullopt;
    std::vector<double> values;
    forEachPiece(*valueText, [&](std::string_view piece) { values.push_back(leadingNumberOrZero(piece)); });
    if (values.empty()) return std::nullopt;

    // x from the 2θ axis alone: no other axis is 2θ.
    const AxisRange* x = nullptr;
    // The first 2θ entry with complete positions wins; one with a start but no end is passed over.
    for (const AxisRange& r : scan.ranges)
        if (isTwoThetaAxis(r.axis) && (r.list || (r.hasStart && r.hasEnd))) {
            x = &r;
            break;
        }
    if (!x) {
        // Only the message depends on this search. With a complete range on "Omega" the reason
        // reads "its scan moves Omega, not 2θ, and gives no 2θ positions".
        std::string moving;
        for (const AxisRange& r : scan.ranges)
            if (r.list || (r.hasStart && r.hasEnd)) {
                moving = r.axis.empty() ? std::string("an unnamed axis") : r.axis;
                break;
            }
        reason = moving.empty()
                     ? "its scan gives no 2\u03b8 positions"
                     : "its scan moves " + moving + ", not 2\u03b8, and gives no 2\u03b8 positions";
        return std::nullopt;
    }

    std::vector<velmora::MeasuredPoint> points;
    // A list of positions takes precedence over a start and an end in the same element.
    if (x->list) {
        // Positions are read strictly, unlike the measured values: a 0 put in for a bad position
        // would move its point to a false x.
        const std::optional<std::vector<double>> positions = strictNumbers(*x->list);
        if (!positions) {
            reason = "a listed 2\u03b8 position is no number";
            return std::nullopt;
        }
        // Values and positions are paired by index, so differing counts leave no way to tell which
        // belongs to which.
        if (positions->size() != values.size()) {
            reason = platform::format("its scan lists %zu 2\u03b8 positions for %zu values",
                                      positions->size(), values.size());
            return std::nullopt;
        }
        points.resize(values.size());
        for (std::size_t k = 0; k < values.size(); ++k) points[k] = {(*positions)[k], values[k], 0.0};
    } else {
        // This splits the same text by the same rules as above, so it gives as many points as
        // there are values. When it gives none, the reason stays empty.
        std::optional<std::vector<velmora::MeasuredPoint>> spread =
            VLXRDMLFileImporter::dataPointsFromString(*valueText, x->start, x->end);
        if (!spread || spread->empty()) return std::nullopt;
        points = std::move(*spread);
    }

    // Values measured with an attenuator in the beam, times its factor.
    if (scan.factors) {
        const std::optional<std::vector<double>> factors = strictNumbers(*scan.factors);
        if (!factors) {
            reason = "a beam attenuation factor is no number";
            return std::nullopt;
        }
        if (factors->size() != points.size()) {
            reason = platform::format("its scan gives %zu beam attenuation factors for %zu values",
                                      factors->size(), points.size());
            return std::nullopt;
        }
        // Factors are in the order of measurement, so they must be applied before the points are
        // sorted.
        for (std::size_t k = 0; k < points.size(); ++k) {
            const double f = (*factors)[k];
            if (!(f > 0.0)) {
                reason = "a beam attenuation factor is not above 0";
                return std::nullopt;
            }
            points[k].y *= f;
            // Two finite numbers can still overflow when multiplied, as 1e300 * 1e10 does, and
            // infinity must not reach the pattern.
            if (!std::isfinite(points[k].y)) {
                reason = "an attenuated value is too large";
                return std::nullopt;
            }
        }
    }
    // A scan measured from 30 down to 10 comes out from 10 up to 30. Points with the same x keep
    // their order in the file.
    std::stable_sort(
        points.begin(), points.end(),
        [](const velmora::MeasuredPoint& a, const velmora::MeasuredPoint& b) { return a.x < b.x; });
    return points;
}

} // namespace

bool VLXRDMLFileImporter::importData() {
    // The loader has already reported a failure by the time it returns null, so nothing is written
    // here, and setPatterns is not called.
    std::shared_ptr<VLObservedPattern> pattern = loadObservedPattern();
    if (!pattern) return false;
    setPatterns(PatternList{pattern});
    return true;
}

std::shared_ptr<VLObservedPattern> VLXRDMLFileImporter::loadObservedPattern() {
    // Both are cleared for a repeated call: readText takes a name only while sampleName_ is unset,
    // so an old one would otherwise stay.
    points_.clear();
    sampleName_.reset();
    if (data().empty()) {
        writeToConsole(platform::format("The XRDML file \"%s\" is empty", filename().c_str()));
        return nullptr;
    }
    const std::optional<std::string> text = velmora::decodeTextBytes(data());
    if (!text) {
        showErrorAlertWithMessage("Unable to read file!",
                                  "This file does not appear to contain any readable data. (Velmora expects "
                                  "plain text, in UTF-8 or Latin-1.)");
        return nullptr;
    }
    std::string reason;
    if (!readText(*text, reason)) {
        if (reason.empty())
            velmora::reportNoDataPoints(*this);
        else
            writeToConsole(platform::format("No data points read from file \"%s\": %s", filename().c_str(),
                                            reason.c_str()));
        // readText may have stored the points of a good scan before it met a fault further on,
        // such as a closing tag that matches nothing.
        points_.clear();
        return nullptr;
    }
    if (!endsEarly_.empty())
        VLAppController::writeToLog(
            platform::format("\"%s\" ends early, inside %s; its complete scans are read", filename().c_str(),
                             endsEarly_.c_str()));
    // The count covers scans before and after the one that was read. With 3 scans the log says
    // that one is read and 2 are left out.
    if (scanCount_ > 1)
        VLAppController::writeToLog(
            platform::format("\"%s\" holds %zu scans; one is read and %zu %s left out", filename().c_str(),
                             scanCount_, scanCount_ - 1, scanCount_ == 2 ? "is" : "are"));
    // The pattern gets its own copy of x and y, and points_ stays filled for measuredPoints().
    auto list = std::make_shared<VLPattern::PointList>();
    list->reserve(points_.size());
    for (const velmora::MeasuredPoint& p : points_) list->push_back({p.x, p.y});
    auto pattern = std::make_shared<VLObservedPattern>(std::move(list), sampleName_.value_or(filename()));
    pattern->setVisible(true);
    pattern->setSelected(true);
    return pattern;
}

bool VLXRDMLFileImporter::readText(std::string_view text, std::string& reason) {
    scanCount_ = 0;
    endsEarly_.clear();
    std::vector<std::string> open; // the names of the open elements, outermost first
    bool sawElement = false;
    bool taken = false;       // a scan gave the points
    std::string firstRefusal; // why the first scan with values that could not be read was not
    // Depths (sizes of `open` inside the element) of the elements that matter; 0 when not open.
    std::size_t sampleDepth = 0, scanDepth = 0, dataPointsDepth = 0, positionsDepth = 0;
    // Set at the first data-points element of a scan, so a second one in the same scan is ignored
    // even if the first could not be read.
    bool scanHasDataPoints = false;
    ScanData scan; // of the open data-points element
    // The element whose text is being gathered and the text so far.
    enum class Capture { None, Name, Start, End, List, Intensities, Counts, Factors } capture = Capture::None;
    std::size_t captureDepth = 0;
    std::string captured;

    // A text cut short: the scans read so far stand, and the log says so.
    auto endsInside = [&](std::string what) {
        // The return value is what readText hands back: true when a scan has already given the
        // points, false with a reason otherwise.
        if (taken) {
            endsEarly_ = std::move(what);
            return true;
        }
        reason = "the text ends inside " + what;
        return false;
    };

    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const std::size_t lt = text.find('<', i);
        const std::size_t textEnd = lt == std::string_view::npos ? n : lt;
        // Only text directly inside the captured element is gathered, not that of its children.
        // Parts separated by a comment or a child are joined, and entities are decoded once the
        // element closes.
        if (capture != Capture::None && open.size() == captureDepth) captured += text.substr(i, textEnd - i);
        if (lt == std::string_view::npos) break;
        const std::string_view rest = text.substr(lt);
        // Processing instructions, comments and character data are handled before ordinary tags
        // because their content may itself hold "<" or ">".
        if (rest.starts_with("<?")) {
            const std::size_t close = text.find("?>", lt + 2);
            if (close == std::string_view::npos) return endsInside("a processing instruction");
            i = close + 2;
            continue;
        }
        if (rest.starts_with("<!--")) {
            // The search starts after the four opening characters, so the dashes of "<!--" cannot
            // serve as part of the closing mark.
            const std::size_t close = text.find("-->", lt + 4);
            if (close == std::string_view::npos) return endsInside("a comment");
            i = close + 3;
            continue;
        }
        if (rest.starts_with("<![CDATA[")) {
            const std::size_t close = text.find("]]>", lt + 9);
            if (close == std::string_view::npos) return endsInside("character data");
            if (capture != Capture::None && open.size() == captureDepth)
                captured += text.substr(lt + 9, close - lt - 9);
            i = close + 3;
            continue;
        }
        const std::size_t gt = text.find('>', lt + 1);
        if (gt == std::string_view::npos) return endsInside("a tag");
        i = gt + 1;
        if (rest.starts_with("<!")) continue; // a document type declaration
        std::string_view tag = text.substr(lt + 1, gt - lt - 1);
        const bool closing = tag.starts_with('/');
        const bool empty = !closing && tag.ends_with('/');
        if (closing) tag.remove_prefix(1);
        if (empty) tag.remove_suffix(1);
        std::size_t nameEnd = 0;
        while (nameEnd < tag.size() && !isXmlSpace(tag[nameEnd])) ++nameEnd;
        const std::string_view name = tag.substr(0, nameEnd);
        // The comma stores the reason first and then returns false; the other refusals below use
        // the same form.
        if (name.empty()) return reason = "a tag has no name", false;
        const std::string_view local = localName(name);

        if (closing) {
            // Names are compared with their prefix. A mismatch refuses the whole file, even after
            // a scan has been read, whereas a text that merely ends early keeps that scan.
            if (open.empty() || open.back() != name)
                return reason = platform::format("</%.*s> closes no open element",
                                                 static_cast<int>(name.size()), name.data()),
                       false;
            // The depth still includes the closing element, so it equals the value stored when
            // that element was opened.
            const std::size_t depth = open.size();
            if (capture != Capture::None && depth == captureDepth) {
                std::string value = decodeEntities(captured);
                // Start, end and list belong to the positions element opened last, which is the
                // last entry here.
                AxisRange* range = scan.ranges.empty() ? nullptr : &scan.ranges.back();
                switch (capture) {
                case Capture::Name: {
                    // An empty name leaves the title to the file's name.
                    const std::string_view sample = velmora::trimmedOfControlAndBlanks(value);
                    if (!sample.empty()) sampleName_ = std::string(sample);
                    break;
                }
                case Capture::Start:
                    // The first value of its kind is kept and repeats are ignored; the same holds
                    // for the cases below.
                    if (range && !range->hasStart) {
                        range->start = leadingNumberOrZero(value);
                        range->hasStart = true;
                    }
                    break;
                case Capture::End:
                    if (range && !range->hasEnd) {
                        range->end = leadingNumberOrZero(value);
                        range->hasEnd = true;
                    }
                    break;
                case Capture::List:
                    if (range && !range->list) range->list = std::move(value);
                    break;
                case Capture::Intensities:
                    if (!scan.intensities) scan.intensities = std::move(value);
                    break;
                case Capture::Counts:
                    if (!scan.counts) scan.counts = std::move(value);
                    break;
                case Capture::Factors:
                    if (!scan.factors) scan.factors = std::move(value);
                    break;
                case Capture::None:
                    break;
                }
                capture = Capture::None;
                captured.clear();
            }
            // This must come before dataPointsDepth is reset below. A scan that cannot be read
            // leaves taken false, so the next scan gets its turn.
            if (depth == dataPointsDepth && !taken) {
                // The scan's data are complete: the first scan read as a 2θ scan gives the points.
                std::string why;
                if (std::optional<std::vector<velmora::MeasuredPoint>> points = pointsOfScan(scan, why)) {
                    points_ = std::move(*points);
                    taken = true;
                } else if (!why.empty() && firstRefusal.empty()) {
                    firstRefusal = std::move(why);
                }
                scan = ScanData{};
            }
            // The depth is at least 1 here, so a marker of 0 never matches.
            if (depth == positionsDepth) positionsDepth = 0;
            if (depth == dataPointsDepth) dataPointsDepth = 0;
            if (depth == scanDepth) scanDepth = 0;
            if (depth == sampleDepth) sampleDepth = 0;
            open.pop_back();
            continue;
        }

        if (open.empty() && sawElement) return reason = "there is more than one root element", false;
        sawElement = true;
        // An element such as <scan/> holds nothing and has no closing tag, so it is not put on the
        // stack, not counted as a scan and starts no capture.
        if (empty) continue;
        // With 64 elements open, the next one that is not empty is refused, which bounds the stack
        // for any input.
        if (open.size() >= kMaxDepth) return reason = "the elements are nested too deeply", false;
        open.emplace_back(name);
        const std::size_t depth = open.size();
        const std::string_view attributes = tag.substr(nameEnd);
        Capture wanted = Capture::None;
        if (local == "sample" && !sampleDepth) {
            sampleDepth = depth;
        } else if (local == "name" && sampleDepth && depth == sampleDepth + 1 && !sampleName_) {
            wanted = Capture::Name;
        } else if (local == "scan" && !scanDepth) {
            scanDepth = depth;
            scanHasDataPoints = false;
            ++scanCount_;
        } else if (local == "dataPoints" && scanDepth && !dataPointsDepth && !scanHasDataPoints && !taken) {
            dataPointsDepth = depth;
            scanHasDataPoints = true;
            scan = ScanData{};
        } else if (local == "positions" && dataPointsDepth && depth == dataPointsDepth + 1) {
            positionsDepth = depth;
            // Without an axis attribute the axis is an empty string, which never passes as 2θ.
            scan.ranges.push_back(
                {std::string(attributeValue(attributes, "axis").value_or(std::string_view())), 0.0, 0.0,
                 false, false, std::nullopt});
        } else if ((local == "startPosition" || local == "endPosition" || local == "listPositions") &&
                   positionsDepth && depth == positionsDepth + 1) {
            wanted = local == "startPosition" ? Capture::Start
                     : local == "endPosition" ? Capture::End
                                              : Capture::List;
        } else if (dataPointsDepth && depth == dataPointsDepth + 1) {
            if (local == "intensities")
                wanted = Capture::Intensities;
            else if (local == "counts")
                wanted = Capture::Counts;
            else if (local == "beamAttenuationFactors")
                wanted = Capture::Factors;
        }
        // An element opened inside a captured one does not take over the capture.
        if (wanted != Capture::None && capture == Capture::None) {
            capture = wanted;
            captureDepth = depth;
            captured.clear();
        }
    }
    // If a scan was taken, endsInside notes the open element and the flow goes on to success.
    if (!open.empty()) {
        if (!endsInside(platform::format("<%s>", open.back().c_str()))) return false;
    } else if (!sawElement) {
        return reason = "the text holds no XML element", false;
    }
    if (!taken) {
        // This may be empty, when no scan gave a reason.
        reason = firstRefusal;
        return false;
    }
    return true;
}

std::optional<std::vector<velmora::MeasuredPoint>>
VLXRDMLFileImporter::dataPointsFromString(std::string_view text, double start, double end) {
    if (text.empty() || start == end || !std::isfinite(start) || !std::isfinite(end)) return std::nullopt;
    std::vector<double> values;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isXmlSpace(text[i])) ++i;
        const std::size_t from = i;
        while (i < text.size() && !isXmlSpace(text[i])) ++i;
        if (i > from) values.push_back(leadingNumberOrZero(text.substr(from, i - from)));
    }
    if (values.empty()) return std::nullopt;
    std::vector<velmora::MeasuredPoint> points(values.size());
    const double span = end - start;
    // This is 0 for a single value, which is why the loop below treats that case apart instead of
    // dividing 0 by 0.
    const double last = static_cast<double>(values.size() - 1);
    // With 5 values from 10 to 30 the span is 20 and last is 4, so k = 1 gives 10 + 20 * 1/4 = 15.
    // An end below the start gives a negative span and falling x.
    for (std::size_t k = 0; k < values.size(); ++k) {
        // Each x from the start, so the last point lies exactly on the end.
        points[k].x = values.size() == 1 ? start : start + span * (static_cast<double>(k) / last);
        points[k].y = values[k];
    }
    // The span is itself rounded, so start + span can miss the end by a last digit; this sets it
    // exactly.
    if (values.size() > 1) points.back().x = end;
    return points;
}

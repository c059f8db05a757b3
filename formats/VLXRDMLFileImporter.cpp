#include "formats/VLXRDMLFileImporter.h"

#include "formats/TextDecoding.h"
#include "formats/VLObservedFileImporter.h"
#include "pattern/VLObservedPattern.h"
#include "platform/NumberText.h"
#include "platform/Utf8.h"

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
    std::size_t i = 0;
    const std::size_t n = attributes.size();
    while (i < n) {
        while (i < n && isXmlSpace(attributes[i])) ++i;
        const std::size_t nameStart = i;
        while (i < n && attributes[i] != '=' && !isXmlSpace(attributes[i])) ++i;
        const std::string_view name = attributes.substr(nameStart, i - nameStart);
        while (i < n && isXmlSpace(attributes[i])) ++i;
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
            std::uint32_t v = 0;
            for (char d : entity.substr(hex ? 2 : 1)) {
                int digit = -1;
                if (d >= '0' && d <= '9')
                    digit = d - '0';
                else if (hex && d >= 'a' && d <= 'f')
                    digit = d - 'a' + 10;
                else if (hex && d >= 'A' && d <= 'F')
                    digit = d - 'A' + 10;
                if (digit < 0 || v > 0x10FFFF) {
                    v = 0;
                    break;
                }
                v = v * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
            }
            if (v > 0 && v <= 0x10FFFF && !(v >= 0xD800 && v < 0xE000)) c = v;
        }
        if (c == 0) {
            out += text[i];
            continue;
        }
        platform::appendUtf8(out, c);
        i = semi;
    }
    return out;
}

bool isTwoThetaAxis(std::string_view axis) {
    return axis.size() == 6 && axis[0] == '2' && (axis[1] == 'T' || axis[1] == 't') &&
           axis.substr(2) == "heta";
}

// The positions of one axis inside a data-points element.
struct AxisRange {
    std::string axis;
    double start = 0.0;
    double end = 0.0;
    bool hasStart = false;
    bool hasEnd = false;
};

double leadingNumberOrZero(std::string_view text) {
    while (!text.empty() && isXmlSpace(text.front())) text.remove_prefix(1);
    std::size_t used = 0;
    const double v = platform::leadingDouble(text, &used);
    return used > 0 && std::isfinite(v) ? v : 0.0;
}

} // namespace

bool VLXRDMLFileImporter::importData() {
    std::shared_ptr<VLObservedPattern> pattern = loadObservedPattern();
    if (!pattern) return false;
    setPatterns(PatternList{pattern});
    return true;
}

std::shared_ptr<VLObservedPattern> VLXRDMLFileImporter::loadObservedPattern() {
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
        points_.clear();
        return nullptr;
    }
    auto list = std::make_shared<VLPattern::PointList>();
    list->reserve(points_.size());
    for (const velmora::MeasuredPoint& p : points_) list->push_back({p.x, p.y});
    auto pattern = std::make_shared<VLObservedPattern>(std::move(list), sampleName_.value_or(filename()));
    pattern->setVisible(true);
    pattern->setSelected(true);
    return pattern;
}

bool VLXRDMLFileImporter::readText(std::string_view text, std::string& reason) {
    std::vector<std::string> open; // the names of the open elements, outermost first
    bool sawElement = false;
    bool done = false;
    // Depths (sizes of `open` inside the element) of the elements that matter; 0 when not open.
    std::size_t sampleDepth = 0, scanDepth = 0, dataPointsDepth = 0, positionsDepth = 0;
    std::vector<AxisRange> ranges; // of the open data-points element
    // The element whose text is being gathered and the text so far.
    enum class Capture { None, Name, Start, End, Values } capture = Capture::None;
    std::size_t captureDepth = 0;
    std::string captured;

    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const std::size_t lt = text.find('<', i);
        const std::size_t textEnd = lt == std::string_view::npos ? n : lt;
        if (capture != Capture::None && open.size() == captureDepth) captured += text.substr(i, textEnd - i);
        if (lt == std::string_view::npos) break;
        const std::string_view rest = text.substr(lt);
        if (rest.starts_with("<?")) {
            const std::size_t close = text.find("?>", lt + 2);
            if (close == std::string_view::npos)
                return reason = "the text ends inside a processing instruction", false;
            i = close + 2;
            continue;
        }
        if (rest.starts_with("<!--")) {
            const std::size_t close = text.find("-->", lt + 4);
            if (close == std::string_view::npos) return reason = "the text ends inside a comment", false;
            i = close + 3;
            continue;
        }
        if (rest.starts_with("<![CDATA[")) {
            const std::size_t close = text.find("]]>", lt + 9);
            if (close == std::string_view::npos) return reason = "the text ends inside character data", false;
            if (capture != Capture::None && open.size() == captureDepth)
                captured += text.substr(lt + 9, close - lt - 9);
            i = close + 3;
            continue;
        }
        const std::size_t gt = text.find('>', lt + 1);
        if (gt == std::string_view::npos) return reason = "the text ends inside a tag", false;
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
        if (name.empty()) return reason = "a tag has no name", false;
        const std::string_view local = localName(name);

        if (closing) {
            if (open.empty() || open.back() != name)
                return reason = platform::format("</%.*s> closes no open element",
                                                 static_cast<int>(name.size()), name.data()),
                       false;
            const std::size_t depth = open.size();
            if (capture != Capture::None && depth == captureDepth && !done) {
                const std::string value = decodeEntities(captured);
                AxisRange* range = ranges.empty() ? nullptr : &ranges.back();
                if (capture == Capture::Name) {
                    // An empty name leaves the title to the file's name.
                    const std::string_view sample = velmora::trimmedOfControlAndBlanks(value);
                    if (!sample.empty()) sampleName_ = std::string(sample);
                } else if (capture == Capture::Start && range && !range->hasStart) {
                    range->start = leadingNumberOrZero(value);
                    range->hasStart = true;
                } else if (capture == Capture::End && range && !range->hasEnd) {
                    range->end = leadingNumberOrZero(value);
                    range->hasEnd = true;
                } else if (capture == Capture::Values) {
                    // The 2θ axis gives x; without one, the first axis with a start and an end.
                    const AxisRange* x = nullptr;
                    for (const AxisRange& r : ranges)
                        if (r.hasStart && r.hasEnd && (isTwoThetaAxis(r.axis) || !x)) {
                            x = &r;
                            if (isTwoThetaAxis(r.axis)) break;
                        }
                    if (x) {
                        if (std::optional<std::vector<velmora::MeasuredPoint>> points =
                                dataPointsFromString(value, x->start, x->end);
                            points && !points->empty()) {
                            points_ = std::move(*points);
                            if (x->end < x->start) std::reverse(points_.begin(), points_.end());
                            done = true;
                        }
                    }
                }
                capture = Capture::None;
                captured.clear();
            }
            if (depth == positionsDepth) positionsDepth = 0;
            if (depth == dataPointsDepth) dataPointsDepth = 0;
            if (depth == scanDepth) scanDepth = 0;
            if (depth == sampleDepth) sampleDepth = 0;
            open.pop_back();
            continue;
        }

        if (open.empty() && sawElement) return reason = "there is more than one root element", false;
        sawElement = true;
        if (empty) continue;
        if (open.size() >= kMaxDepth) return reason = "the elements are nested too deeply", false;
        open.emplace_back(name);
        const std::size_t depth = open.size();
        if (done) continue;
        const std::string_view attributes = tag.substr(nameEnd);
        Capture wanted = Capture::None;
        if (local == "sample" && !sampleDepth) {
            sampleDepth = depth;
        } else if (local == "name" && sampleDepth && depth == sampleDepth + 1 && !sampleName_) {
            wanted = Capture::Name;
        } else if (local == "scan" && !scanDepth) {
            scanDepth = depth;
        } else if (local == "dataPoints" && scanDepth && !dataPointsDepth) {
            dataPointsDepth = depth;
            ranges.clear();
        } else if (local == "positions" && dataPointsDepth && depth == dataPointsDepth + 1) {
            positionsDepth = depth;
            ranges.push_back({std::string(attributeValue(attributes, "axis").value_or(std::string_view())),
                              0.0, 0.0, false, false});
        } else if ((local == "startPosition" || local == "endPosition") && positionsDepth &&
                   depth == positionsDepth + 1) {
            wanted = local == "startPosition" ? Capture::Start : Capture::End;
        } else if ((local == "intensities" || local == "counts") && dataPointsDepth &&
                   depth == dataPointsDepth + 1) {
            wanted = Capture::Values;
        }
        if (wanted != Capture::None && capture == Capture::None) {
            capture = wanted;
            captureDepth = depth;
            captured.clear();
        }
    }
    if (!open.empty())
        return reason = platform::format("the text ends inside <%s>", open.back().c_str()), false;
    if (!sawElement) return reason = "the text holds no XML element", false;
    return !points_.empty();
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
    const double last = static_cast<double>(values.size() - 1);
    for (std::size_t k = 0; k < values.size(); ++k) {
        // Each x from the start, so the last point lies exactly on the end.
        points[k].x = values.size() == 1 ? start : start + span * (static_cast<double>(k) / last);
        points[k].y = values[k];
    }
    if (values.size() > 1) points.back().x = end;
    return points;
}

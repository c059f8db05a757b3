/*
 * Reads measured x, y points from text and makes them into one visible, selected pattern, for both
 * the two-column reader and the step-scan reader. In each class importData calls
 * loadObservedPattern, which takes the points from loadMeasuredPoints, keeps them in points_ and
 * builds the pattern from them. A failure at any stage comes back up as none, then null, then
 * false, and the patterns are set only on success. The free functions at the top hold the steps
 * that both readers share.
 */
#include "formats/VLObservedFileImporter.h"

#include "formats/TextDecoding.h"
#include "formats/VLASCFileImporter.h"
#include "pattern/VLObservedPattern.h"
#include "platform/NumberText.h"
#include "services/VLAppController.h"

#include <algorithm>
#include <filesystem>

namespace velmora {

// Empty data is caught before decoding, which is why it raises no alert. A decoding that gives an
// empty string is refused like a failed one, so a returned text has at least one character.
std::optional<std::string> measuredDataText(const VLFileImporter& importer) {
    if (importer.data().empty()) return std::nullopt;
    std::optional<std::string> text = decodeTextBytes(importer.data());
    if (!text || text->empty()) {
        importer.showErrorAlertWithMessage("Unable to read file!",
                                           "This file does not appear to contain any readable data. (Velmora "
                                           "expects plain text, in UTF-8 or Latin-1.)");
        return std::nullopt;
    }
    return text;
}

void reportNoDataPoints(const VLFileImporter& importer) {
    VLFileImporter::writeToConsole(
        platform::format("No data points found in file \"%s\"", importer.filename().c_str()));
}

// The points are copied in the order given, so an index means the same row in the pattern's list,
// in the uncertainties and in the points passed in.
std::shared_ptr<VLObservedPattern> observedPatternWithPoints(const VLFileImporter& importer,
                                                             const std::vector<MeasuredPoint>& points) {
    auto list = std::make_shared<VLPattern::PointList>();
    list->reserve(points.size());
    for (const MeasuredPoint& p : points) list->push_back({p.x, p.y});
    auto pattern = std::make_shared<VLObservedPattern>(std::move(list), importer.filename());
    // The uncertainties of a third column go with the points (0 where a row gives none).
    if (std::any_of(points.begin(), points.end(), [](const MeasuredPoint& p) { return p.esd > 0.0; })) {
        // One positive esd is enough to store the list, which then has an entry for every point to
        // stay parallel to them: 0, 2.5, 0 stores all three values, while 0, 0, 0 stores none.
        auto sigmas = std::make_shared<std::vector<double>>();
        sigmas->reserve(points.size());
        for (const MeasuredPoint& p : points) sigmas->push_back(p.esd);
        pattern->setMeasurementErrors(std::move(sigmas));
    }
    pattern->setVisible(true);
    pattern->setSelected(true);
    return pattern;
}

} // namespace velmora

void VLObservedFileImporter::didInitWithURL() {
    std::string ext = std::filesystem::path(*saveURL()).extension().string();
    // Only A to Z are lowered, by adding 32, so the locale plays no part: ".CSV" becomes ".csv".
    // The extension keeps its dot, hence the dot in the comparison.
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    isCSVFile_ = ext == ".csv";
}

std::optional<std::vector<velmora::MeasuredPoint>> VLObservedFileImporter::loadMeasuredPoints() {
    std::optional<std::string> text = velmora::measuredDataText(*this);
    if (!text) return std::nullopt;
    velmora::TwoColumnReading reading = velmora::readTwoColumnText(*text, isCSVFile_);
    // Rows left out do not fail the import; it goes on with the points that were read.
    if (reading.unreadRows == 1)
        VLAppController::writeToLog(platform::format(
            "Line %zu of \"%s\" holds no two numbers read like the file's other lines and is left out",
            reading.firstUnreadLine, filename().c_str()));
    else if (reading.unreadRows > 1)
        VLAppController::writeToLog(platform::format(
            "%zu lines of \"%s\" hold no two numbers read like the file's other lines and are "
            "left out (the first is line %zu)",
            reading.unreadRows, filename().c_str(), reading.firstUnreadLine));
    std::vector<velmora::MeasuredPoint> points = std::move(reading.points);
    if (points.empty()) {
        velmora::reportNoDataPoints(*this);
        return std::nullopt;
    }
    return points;
}

std::shared_ptr<VLObservedPattern> VLObservedFileImporter::loadObservedPattern() {
    std::optional<std::vector<velmora::MeasuredPoint>> points = loadMeasuredPoints();
    if (!points) return nullptr;
    // Assigned only after a successful load, so a failed one leaves points_ as it was.
    points_ = std::move(*points);
    return velmora::observedPatternWithPoints(*this, points_);
}

bool VLObservedFileImporter::importData() {
    std::shared_ptr<VLObservedPattern> pattern = loadObservedPattern();
    if (!pattern) return false;
    setPatterns(PatternList{pattern});
    return true;
}

std::optional<std::vector<velmora::MeasuredPoint>> VLASCFileImporter::loadMeasuredPoints() {
    std::optional<std::string> text = velmora::measuredDataText(*this);
    if (!text) return std::nullopt;
    velmora::StepScanReading reading = velmora::readStepScanText(*text);
    if (!reading.hasHeader) {
        // Some diffractometers save plain x y columns under this extension:
        // without a step-scan header, a file whose every row is two numbers
        // reads as it would as an xy file.
        velmora::TwoColumnReading columns = velmora::readTwoColumnText(*text, false);
        // One unread or wider row is enough to turn the columns down, however many points were
        // read; the result of the step-scan reading then stands.
        if (!columns.points.empty() && columns.unreadRows == 0 && columns.widerRows == 0) {
            VLAppController::writeToLog(platform::format(
                "\"%s\" has no step-scan header; its %zu lines of two numbers are read as x and y",
                filename().c_str(), columns.points.size()));
            // A member of a local variable is not moved on return by itself; without std::move the
            // whole vector would be copied.
            return std::move(columns.points);
        }
    }
    if (reading.valuesPastCount)
        VLAppController::writeToLog(platform::format(
            "\"%s\" holds more values than its count of %lld; the values past the count are left out",
            filename().c_str(), reading.count));
    std::vector<velmora::MeasuredPoint> points = std::move(reading.points);
    if (points.empty()) {
        velmora::reportNoDataPoints(*this);
        return std::nullopt;
    }
    return points;
}

std::shared_ptr<VLObservedPattern> VLASCFileImporter::loadObservedPattern() {
    std::optional<std::vector<velmora::MeasuredPoint>> points = loadMeasuredPoints();
    if (!points) return nullptr;
    points_ = std::move(*points);
    return velmora::observedPatternWithPoints(*this, points_);
}

bool VLASCFileImporter::importData() {
    std::shared_ptr<VLObservedPattern> pattern = loadObservedPattern();
    if (!pattern) return false;
    setPatterns(PatternList{pattern});
    return true;
}

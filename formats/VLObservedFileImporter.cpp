#include "formats/VLObservedFileImporter.h"

#include "formats/TextDecoding.h"
#include "formats/VLASCFileImporter.h"
#include "platform/NumberText.h"

#include <filesystem>

namespace velmora {

std::optional<std::string> measuredDataText(const VLFileImporter& importer) {
    if (importer.data().empty()) return std::nullopt;
    std::optional<std::string> text = decodeTextBytes(importer.data());
    if (!text || text->empty()) {
        importer.showErrorAlertWithMessage(
            "Unable to read file!",
            "This file does not appear to contain any readable data. (Velmora expects plain-text ASCII.)");
        return std::nullopt;
    }
    return text;
}

void reportNoDataPoints(const VLFileImporter& importer) {
    VLFileImporter::writeToConsole(
        platform::format("No data points found in file \"%s\"", importer.filename().c_str()));
}

} // namespace velmora

void VLObservedFileImporter::didInitWithURL() {
    std::string ext = std::filesystem::path(*saveURL()).extension().string();
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    isCSVFile_ = ext == ".csv";
}

std::optional<std::vector<velmora::MeasuredPoint>> VLObservedFileImporter::loadMeasuredPoints() {
    std::optional<std::string> text = velmora::measuredDataText(*this);
    if (!text) return std::nullopt;
    std::vector<velmora::MeasuredPoint> points = velmora::twoColumnPointsFromText(*text, isCSVFile_);
    if (points.empty()) {
        velmora::reportNoDataPoints(*this);
        return std::nullopt;
    }
    return points;
}

bool VLObservedFileImporter::importData() {
    std::optional<std::vector<velmora::MeasuredPoint>> points = loadMeasuredPoints();
    if (!points) return false;
    points_ = std::move(*points);
    return true;
}

std::optional<std::vector<velmora::MeasuredPoint>> VLASCFileImporter::loadMeasuredPoints() {
    std::optional<std::string> text = velmora::measuredDataText(*this);
    if (!text) return std::nullopt;
    std::vector<velmora::MeasuredPoint> points = velmora::stepScanPointsFromText(*text);
    if (points.empty()) {
        velmora::reportNoDataPoints(*this);
        return std::nullopt;
    }
    return points;
}

bool VLASCFileImporter::importData() {
    std::optional<std::vector<velmora::MeasuredPoint>> points = loadMeasuredPoints();
    if (!points) return false;
    points_ = std::move(*points);
    return true;
}

// The reader of step-scan measured data (asc files): a header giving start,
// step and count, then the intensities only; the points in file order become
// one measured pattern titled after the file. A file without the header whose
// every row is two numbers is read as two-column x y data, with a log line.
#pragma once

#include "formats/MeasuredDataText.h"
#include "formats/VLFileImporter.h"

class VLObservedPattern;

#include <memory>
#include <optional>
#include <string>
#include <vector>

class VLASCFileImporter : public VLFileImporter {
public:
    explicit VLASCFileImporter(platform::Bytes data) : VLFileImporter(std::move(data)) {}

    Kind kind() const override { return Kind::StepScanText; }
    bool importData() override;
    std::shared_ptr<VLObservedPattern> loadObservedPattern();
    std::optional<std::vector<velmora::MeasuredPoint>> loadMeasuredPoints();
    const std::vector<velmora::MeasuredPoint>& measuredPoints() const { return points_; }
    static std::vector<std::string> arrayFromString(std::string_view line) { return velmora::stepScanTokens(line); }

private:
    std::vector<velmora::MeasuredPoint> points_;
};

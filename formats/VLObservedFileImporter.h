// The reader of two-column measured data (txt, dat, xy, xye, csv files): x
// and y on each line, comments and headings passed over; the points sorted
// by x become one measured pattern titled after the file.
#pragma once

#include "formats/MeasuredDataText.h"
#include "formats/VLFileImporter.h"

#include <memory>
#include <optional>
#include <vector>

class VLObservedPattern;

class VLObservedFileImporter : public VLFileImporter {
public:
    explicit VLObservedFileImporter(platform::Bytes data) : VLFileImporter(std::move(data)) {}

    Kind kind() const override { return Kind::ObservedText; }
    // On success `patterns` holds the one measured pattern.
    bool importData() override;
    // The measured pattern of the file, visible and selected; none (with the
    // alert or console line the readers share) when it has no points.
    std::shared_ptr<VLObservedPattern> loadObservedPattern();
    // The points of the file, with the uncertainties of a third column.
    std::optional<std::vector<velmora::MeasuredPoint>> loadMeasuredPoints();
    // The points that importData read.
    const std::vector<velmora::MeasuredPoint>& measuredPoints() const { return points_; }

    bool isCSVFile() const { return isCSVFile_; }
    void setIsCSVFile(bool csv) { isCSVFile_ = csv; }

protected:
    void didInitWithURL() override;

private:
    bool isCSVFile_ = false;
    std::vector<velmora::MeasuredPoint> points_;
};

namespace velmora {

// The text of a measured-data file, or none: an empty file silently, a file
// that is no text with the alert "Unable to read file!" (unless the
// importer's alerts are off).
std::optional<std::string> measuredDataText(const VLFileImporter& importer);
// The console line of a file without points.
void reportNoDataPoints(const VLFileImporter& importer);
// The measured pattern of the points, titled after the importer's file,
// visible and selected.
std::shared_ptr<VLObservedPattern> observedPatternWithPoints(const VLFileImporter& importer,
                                                             const std::vector<MeasuredPoint>& points);

} // namespace velmora

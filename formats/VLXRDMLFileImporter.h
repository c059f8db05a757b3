// The reader of XRDML files: XML text of measured scans. It walks the
// elements with a small scanner of its own (no XML library), keeps the
// sample's name and takes the first scan whose data points hold values on a
// 2θ axis (2θ, or the coupled 2θ-ω axis; a scan of any other axis is not
// read): the intensities (or counts), each times its beam attenuation factor
// when the scan gives them, at the listed 2θ positions or spread evenly from
// the start to the end. The points are handed over in ascending x whatever
// the direction of the scan. The log says how many further scans are left
// out, and when a text with a complete scan ends early (its complete scans
// are read).
#pragma once

#include "formats/MeasuredDataText.h"
#include "formats/VLFileImporter.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class VLObservedPattern;

class VLXRDMLFileImporter : public VLFileImporter {
public:
    // Deepest nesting of elements accepted.
    static constexpr std::size_t kMaxDepth = 64;

    explicit VLXRDMLFileImporter(platform::Bytes data) : VLFileImporter(std::move(data)) {}

    Kind kind() const override { return Kind::XRDML; }
    // On success `patterns` holds the one measured pattern. Every failure
    // writes one console line or shows one alert.
    bool importData() override;
    // The measured pattern, visible and selected, titled with the sample's
    // name (or the file's); none when the file gives no points.
    std::shared_ptr<VLObservedPattern> loadObservedPattern();
    std::string iconImage() const override { return "doc-xrdml"; }

    // The values of the text (pieces between blanks, tabs and line breaks,
    // each its leading number, 0 when it has none) spread evenly from start
    // to end, in the order of the values; none for no values or a start
    // equal to the end (unless there is a single value, at the start).
    static std::optional<std::vector<velmora::MeasuredPoint>> dataPointsFromString(std::string_view text,
                                                                                   double start, double end);
    // The points that importData read, ascending in x.
    const std::vector<velmora::MeasuredPoint>& measuredPoints() const { return points_; }
    // The sample's name; none when the file gives none.
    const std::optional<std::string>& sampleName() const { return sampleName_; }

private:
    // Reads the text into the points and the sample name; false with the
    // reason when the text is no complete XML or holds no points.
    bool readText(std::string_view text, std::string& reason);

    std::vector<velmora::MeasuredPoint> points_;
    std::optional<std::string> sampleName_;
    std::size_t scanCount_ = 0; // scan elements met
    std::string endsEarly_;     // where a text with a complete scan ends early; empty when it closes
};

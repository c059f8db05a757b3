// One (x, y) point of measured data as an object, so that a pattern's data can
// be edited row by row in a table, dragged between rows and sorted. It
// travels on the pasteboard under "velmora.point".
#pragma once

#include "platform/KeyedArchive.h"
#include "platform/Pasteboard.h"
#include "platform/PropertyObserver.h"

#include <memory>
#include <string>
#include <vector>

class VLPoint : public platform::PropertyObservable, public platform::Archivable {
public:
    static constexpr const char* kClassName = "VLPoint";
    static constexpr const char* kPasteboardType = "velmora.point";

    VLPoint() = default; // (0, 0)
    VLPoint(double x, double y) : x_(x), y_(y) {}
    VLPoint(const VLPoint& other); // copies x and y; observers stay behind
    VLPoint& operator=(const VLPoint&) = delete;
    explicit VLPoint(const platform::KeyedUnarchiver& coder);

    std::shared_ptr<VLPoint> copy() const { return std::make_shared<VLPoint>(*this); }

    VL_OBSERVED_PROPERTY(double, x, setX)
    VL_OBSERVED_PROPERTY(double, y, setY)

    // A table cell of "x" or "y" cleared: the value becomes 0. False for any other key.
    bool setNilValueForKey(const std::string& key);
    // −1 when this x is smaller, 1 when larger, 0 when equal; 1 against no point.
    int compareByX(const VLPoint* other) const;
    std::string description() const; // "{%.4f, %.4f}"

    // Archived as two doubles: a point dragged between rows keeps its value exactly.
    static platform::ArchiveClass archiveClass();
    std::string archiveClassName() const override { return kClassName; }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;

    static std::vector<std::string> writableTypes() { return {kPasteboardType}; }
    static std::vector<std::string> readableTypes() { return {kPasteboardType}; }
    // Offers the point as it is now; the archive is made when a reader asks.
    void writeToPasteboard(platform::Pasteboard& pasteboard) const;
    static std::shared_ptr<VLPoint> readFromPasteboard(const platform::Pasteboard& pasteboard);

private:
    double x_ = 0.0;
    double y_ = 0.0;
};

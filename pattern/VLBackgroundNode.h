// One node of the background curve a user draws under a measured pattern: an
// anchor through which the curve passes and two handles that shape the Bezier
// segments on either side. The node keeps which of its points is selected,
// answers the graph's hit tests and moves the selected point as the pointer
// drags it, keeping the handles mirrored through the anchor.
#pragma once

#include "platform/Geometry.h"
#include "platform/KeyedArchive.h"

#include <memory>
#include <string>

// One point of a node, in the pattern's data coordinates.
struct BackgroundNodePointRec {
    platform::Point point;
    bool selected = false;
    bool operator==(const BackgroundNodePointRec&) const = default;
};

class VLBackgroundNode : public platform::Archivable {
public:
    static constexpr const char* kClassName = "VLBackgroundNode";

    VLBackgroundNode(); // anchor (0, 0), handles (±100, 0)
    // Anchor p, handles (p.x ± r, p.y); nothing selected.
    VLBackgroundNode(platform::Point anchor, double radius);
    VLBackgroundNode(const VLBackgroundNode& other) = default; // the three records, selection included
    VLBackgroundNode& operator=(const VLBackgroundNode& other) = default;
    explicit VLBackgroundNode(const platform::KeyedUnarchiver& coder);

    std::shared_ptr<VLBackgroundNode> copy() const { return std::make_shared<VLBackgroundNode>(*this); }

    // Set as given: setting one handle does not move the other.
    BackgroundNodePointRec anchor() const { return anchor_; }
    void setAnchor(const BackgroundNodePointRec& v) { anchor_ = v; }
    BackgroundNodePointRec leftHandle() const { return leftHandle_; }
    void setLeftHandle(const BackgroundNodePointRec& v) { leftHandle_ = v; }
    BackgroundNodePointRec rightHandle() const { return rightHandle_; }
    void setRightHandle(const BackgroundNodePointRec& v) { rightHandle_ = v; }

    double x() const { return anchor_.point.x; }
    platform::Point anchorPoint() const { return anchor_.point; }
    platform::Point leftPoint() const { return leftHandle_.point; }
    platform::Point rightPoint() const { return rightHandle_.point; }

    // 2 · anchor − h: the mirror of h through the anchor.
    platform::Point invertHandlePoint(platform::Point h) const;

    // Selects the first of anchor, right handle, left handle that lies in the
    // rectangle (after clearing the selection); false with nothing selected
    // when none does.
    bool hitRect(const platform::Rect& rect);
    // Whether any of the three points lies in the rectangle; the selection stays.
    bool inRect(const platform::Rect& rect) const;

    // Moves the selected point (the anchor first, then the right handle, then
    // the left): the anchor carries both handles along; a handle mirrors the other.
    void moveSelectionToPoint(platform::Point p);
    void moveSelectionByXAmount(double dx, double dy);
    void moveAnchorToPoint(platform::Point p);

    bool hasSelection() const;
    void clearSelection();

    std::string description() const;

    static platform::ArchiveClass archiveClass();
    std::string archiveClassName() const override { return kClassName; }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;

private:
    BackgroundNodePointRec anchor_;
    BackgroundNodePointRec leftHandle_;
    BackgroundNodePointRec rightHandle_;
};

namespace velmora {
// The platform's point-in-rectangle test: x from the rectangle's smallest x
// (included) to its largest (excluded), and likewise for y.
bool pointInRect(platform::Point p, const platform::Rect& rect);
} // namespace velmora

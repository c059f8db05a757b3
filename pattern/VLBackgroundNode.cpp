#include "pattern/VLBackgroundNode.h"

#include "platform/NumberText.h"

#include <algorithm>

using platform::Point;
using velmora::pointInRect;

namespace {

platform::Value pointValue(const Point& p) {
    return platform::Value(platform::Array{platform::Value(p.x), platform::Value(p.y)});
}

Point pointFrom(const platform::Value* v) {
    Point p;
    if (v && v->array() && v->array()->size() == 2) {
        p.x = (*v->array())[0].toDouble();
        p.y = (*v->array())[1].toDouble();
    }
    return p;
}

} // namespace

bool velmora::pointInRect(Point p, const platform::Rect& r) {
    const double x0 = std::min(r.origin.x, r.origin.x + r.size.width);
    const double x1 = std::max(r.origin.x, r.origin.x + r.size.width);
    const double y0 = std::min(r.origin.y, r.origin.y + r.size.height);
    const double y1 = std::max(r.origin.y, r.origin.y + r.size.height);
    return p.x >= x0 && p.x < x1 && p.y >= y0 && p.y < y1;
}

VLBackgroundNode::VLBackgroundNode() : VLBackgroundNode(Point{0.0, 0.0}, 100.0) {}

VLBackgroundNode::VLBackgroundNode(Point anchor, double radius) {
    anchor_.point = anchor;
    rightHandle_.point = {anchor.x + radius, anchor.y};
    leftHandle_.point = invertHandlePoint(rightHandle_.point);
}

VLBackgroundNode::VLBackgroundNode(const platform::KeyedUnarchiver& c) {
    anchor_ = {pointFrom(c.decodeValue("anchor.point")), c.decodeBool("anchor.selected")};
    leftHandle_ = {pointFrom(c.decodeValue("leftHandle.point")), c.decodeBool("leftHandle.selected")};
    rightHandle_ = {pointFrom(c.decodeValue("rightHandle.point")), c.decodeBool("rightHandle.selected")};
}

Point VLBackgroundNode::invertHandlePoint(Point h) const {
    return {2.0 * anchor_.point.x - h.x, 2.0 * anchor_.point.y - h.y};
}

bool VLBackgroundNode::hitRect(const platform::Rect& rect) {
    clearSelection();
    for (BackgroundNodePointRec* p : {&anchor_, &rightHandle_, &leftHandle_}) {
        if (pointInRect(p->point, rect)) {
            p->selected = true;
            return true;
        }
    }
    return false;
}

bool VLBackgroundNode::inRect(const platform::Rect& rect) const {
    return pointInRect(anchor_.point, rect) || pointInRect(rightHandle_.point, rect) ||
           pointInRect(leftHandle_.point, rect);
}

void VLBackgroundNode::moveSelectionToPoint(Point p) {
    if (anchor_.selected) {
        moveAnchorToPoint(p);
    } else if (rightHandle_.selected) {
        rightHandle_.point = p;
        leftHandle_.point = invertHandlePoint(p);
    } else if (leftHandle_.selected) {
        leftHandle_.point = p;
        rightHandle_.point = invertHandlePoint(p);
    }
}

void VLBackgroundNode::moveSelectionByXAmount(double dx, double dy) {
    if (anchor_.selected) {
        moveAnchorToPoint({anchor_.point.x + dx, anchor_.point.y + dy});
    } else if (rightHandle_.selected) {
        moveSelectionToPoint({rightHandle_.point.x + dx, rightHandle_.point.y + dy});
    } else if (leftHandle_.selected) {
        moveSelectionToPoint({leftHandle_.point.x + dx, leftHandle_.point.y + dy});
    }
}

void VLBackgroundNode::moveAnchorToPoint(Point p) {
    const double dx = p.x - anchor_.point.x, dy = p.y - anchor_.point.y;
    anchor_.point = p;
    leftHandle_.point = {leftHandle_.point.x + dx, leftHandle_.point.y + dy};
    rightHandle_.point = {rightHandle_.point.x + dx, rightHandle_.point.y + dy};
}

bool VLBackgroundNode::hasSelection() const {
    return anchor_.selected || leftHandle_.selected || rightHandle_.selected;
}

void VLBackgroundNode::clearSelection() {
    anchor_.selected = leftHandle_.selected = rightHandle_.selected = false;
}

std::string VLBackgroundNode::description() const {
    auto line = [](const char* name, const BackgroundNodePointRec& r) {
        return platform::format("\n...%s at {%.3f, %.3f} [%d]", name, r.point.x, r.point.y,
                                r.selected ? 1 : 0);
    };
    return "Background node:" + line("anchor", anchor_) + line("left handle", leftHandle_) +
           line("right handle", rightHandle_);
}

platform::ArchiveClass VLBackgroundNode::archiveClass() {
    return {kClassName,
            [](const platform::KeyedUnarchiver& c) { return std::make_shared<VLBackgroundNode>(c); }};
}

void VLBackgroundNode::encodeWithCoder(platform::KeyedArchiver& c) const {
    c.encodeValue("anchor.point", pointValue(anchor_.point));
    c.encodeBool("anchor.selected", anchor_.selected);
    c.encodeValue("leftHandle.point", pointValue(leftHandle_.point));
    c.encodeBool("leftHandle.selected", leftHandle_.selected);
    c.encodeValue("rightHandle.point", pointValue(rightHandle_.point));
    c.encodeBool("rightHandle.selected", rightHandle_.selected);
}

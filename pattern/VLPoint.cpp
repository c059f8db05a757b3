/*
 * Implements an observable x/y pair that can be archived, ordered by x and exchanged through the
 * pasteboard, where it travels as the same keyed archive that encodeWithCoder() writes.
 */
#include "pattern/VLPoint.h"

#include "platform/NumberText.h"

VLPoint::VLPoint(const VLPoint& o)
    : platform::PropertyObservable(o), platform::Archivable(o), x_(o.x_), y_(o.y_) {}

VLPoint::VLPoint(const platform::KeyedUnarchiver& c) : x_(c.decodeDouble("x")), y_(c.decodeDouble("y")) {}

// A nil becomes 0.0 through the setter; false tells the caller that the key is not handled here.
bool VLPoint::setNilValueForKey(const std::string& key) {
    if (key == "x") {
        setX(0.0);
        return true;
    }
    if (key == "y") {
        setY(0.0);
        return true;
    }
    return false;
}

// Ignores y, so points with equal x compare as 0. A null other sorts before this point.
int VLPoint::compareByX(const VLPoint* other) const {
    if (!other) return 1;
    if (x_ < other->x_) return -1;
    if (x_ > other->x_) return 1;
    return 0;
}

std::string VLPoint::description() const {
    return platform::format("{%.4f, %.4f}", x_, y_);
}

platform::ArchiveClass VLPoint::archiveClass() {
    return {kClassName, [](const platform::KeyedUnarchiver& c) { return std::make_shared<VLPoint>(c); }};
}

void VLPoint::encodeWithCoder(platform::KeyedArchiver& c) const {
    c.encodeDouble("x", x_);
    c.encodeDouble("y", y_);
}

void VLPoint::writeToPasteboard(platform::Pasteboard& pasteboard) const {
    // The provider captures a copy, so it does not depend on this object's lifetime.
    auto snapshot = copy();
    pasteboard.declare(
        {{kPasteboardType, [snapshot] { return platform::KeyedArchiver::archivedData(*snapshot); }}});
}

std::shared_ptr<VLPoint> VLPoint::readFromPasteboard(const platform::Pasteboard& pasteboard) {
    std::optional<platform::Bytes> data = pasteboard.dataForType(kPasteboardType);
    if (!data) return nullptr;
    return platform::KeyedUnarchiver::unarchivedObject<VLPoint>(*data, {archiveClass()});
}

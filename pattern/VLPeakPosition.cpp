/*
 * Holds one peak's values, formats them as label texts, and orders peaks by relative intensity or
 * d-spacing. The label methods choose their decimals by the size of the value, so small values
 * keep more digits. The position text carries a units marker that VLPatternLabel replaces when it
 * renders the label.
 */
#include "pattern/VLPeakPosition.h"

#include "platform/NumberText.h"

namespace {

// The larger value first.
int compareDescending(double mine, double theirs) {
    if (mine > theirs) return -1;
    if (mine < theirs) return 1;
    return 0;
}

} // namespace

VLPeakPosition::VLPeakPosition(const VLPeakPosition& o)
    : platform::PropertyObservable(o), platform::Archivable(o), include_(o.include_), x_(o.x_), y_(o.y_),
      dSpacing_(o.dSpacing_), relativeIntensity_(o.relativeIntensity_) {}

VLPeakPosition::VLPeakPosition(const platform::KeyedUnarchiver& c)
    : include_(c.decodeBool("include")), x_(c.decodeDouble("x")), y_(c.decodeDouble("y")),
      dSpacing_(c.decodeDouble("dSpacing")), relativeIntensity_(c.decodeDouble("relativeIntensity")) {}

// The raw value picks the format before rounding, so 9.9996 prints as "10.000 Å". Exactly 1 falls
// to the last case and prints "1.0000 Å".
std::string VLPeakPosition::labelWithDSpacing() const {
    const double d = dSpacing_;
    if (d >= 100.0) return platform::format("%5.1f Å", d);
    if (d >= 10.0) return platform::format("%5.2f Å", d);
    if (d > 1.0) return platform::format("%5.3f Å", d);
    return platform::format("%5.4f Å", d);
}

// Here exactly 1 gets three decimals, unlike the d-spacing text. Negative positions fall through
// to four decimals.
std::string VLPeakPosition::labelWithTwoTheta() const {
    const double x = x_;
    if (x >= 100.0) return platform::format("%5.1f<XAxisUnits>", x);
    if (x >= 10.0) return platform::format("%5.2f<XAxisUnits>", x);
    if (x >= 1.0) return platform::format("%5.3f<XAxisUnits>", x);
    return platform::format("%5.4f<XAxisUnits>", x);
}

// The stored value is a fraction: 0.456 prints as "46%" and 0.05 as "5.0%".
std::string VLPeakPosition::labelWithRelativeIntensity() const {
    const double percent = relativeIntensity_ * 100.0;
    if (percent >= 10.0) return platform::format("%.0f%%", percent);
    return platform::format("%.1f%%", percent);
}

int VLPeakPosition::compareByRelativeIntensity(const VLPeakPosition* other) const {
    // A null peak is reported as coming first, so callers need no check of their own.
    if (!other) return 1;
    return compareDescending(relativeIntensity_, other->relativeIntensity_);
}

int VLPeakPosition::compareByDSpacing(const VLPeakPosition* other) const {
    if (!other) return 1;
    return compareDescending(dSpacing_, other->dSpacing_);
}

std::string VLPeakPosition::description() const {
    return platform::format(
        "x = %.3f; y = %.3f; d-Spacing = %.3f A; relative intensity = %.1f%%; include = %d", x_, y_,
        dSpacing_, relativeIntensity_ * 100.0, include_ ? 1 : 0);
}

platform::ArchiveClass VLPeakPosition::archiveClass() {
    return {kClassName,
            [](const platform::KeyedUnarchiver& c) { return std::make_shared<VLPeakPosition>(c); }};
}

// Written in a different order than the constructor reads; the key names link the two. The
// intensity is stored as a fraction, not as percent.
void VLPeakPosition::encodeWithCoder(platform::KeyedArchiver& c) const {
    c.encodeDouble("x", x_);
    c.encodeDouble("y", y_);
    c.encodeDouble("relativeIntensity", relativeIntensity_);
    c.encodeDouble("dSpacing", dSpacing_);
    c.encodeBool("include", include_);
}

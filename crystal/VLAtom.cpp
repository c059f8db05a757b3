/*
 * Holds a position as three coordinates that are archived under one key each, can be folded by
 * wrapFraction and print with four decimals.
 */
#include "crystal/VLAtom.h"

#include "core/TextUtilities.h"
#include "platform/NumberText.h"

VLAtom::VLAtom(const platform::KeyedUnarchiver& c)
    : x(c.decodeDouble("x")), y(c.decodeDouble("y")), z(c.decodeDouble("z")) {}

void VLAtom::moveIntoCell() {
    // Each coordinate is wrapped by itself, so folding one axis leaves the other two alone.
    x = wrapFraction(x);
    y = wrapFraction(y);
    z = wrapFraction(z);
}

std::string VLAtom::description() const {
    return platform::format("Atom at {%10.4f, %10.4f, %10.4f}", x, y, z);
}

platform::ArchiveClass VLAtom::archiveClass() {
    return {kClassName, [](const platform::KeyedUnarchiver& c) { return std::make_shared<VLAtom>(c); }};
}

void VLAtom::encodeWithCoder(platform::KeyedArchiver& c) const {
    c.encodeDouble("x", x);
    c.encodeDouble("y", y);
    c.encodeDouble("z", z);
}

/*
 * Weighs a scattering amplitude by a species' share of its site and passes each edit on to the
 * site that watches the occupant. Both setters keep one order: announce the coming change, store
 * the value, tell the site, announce the change as done. The amplitude comes through the weak
 * link, locked anew in each call that uses it.
 */
#include "crystal/VLSiteOccupant.h"

#include "crystal/VLAtomicScatteringFactor.h"
#include "crystal/VLSite.h"
#include "platform/NumberText.h"

#include <cstdio>

VLSiteOccupant::VLSiteOccupant() = default;

VLSiteOccupant::VLSiteOccupant(std::string symbol, double occupancy)
    : symbol_(std::move(symbol)), occupancy_(occupancy) {}

// watchingSite_ is not in this list and stays null, so edits to the copy reach no site until one
// watches it.
VLSiteOccupant::VLSiteOccupant(const VLSiteOccupant& o)
    : platform::Archivable(o), platform::PropertyObservable(o), symbol_(o.symbol_), occupancy_(o.occupancy_),
      asf_(o.asf_) {}

VLSiteOccupant::VLSiteOccupant(const platform::KeyedUnarchiver& c)
    : symbol_(c.decodeString("symbol").value_or("")), occupancy_(c.decodeDouble("occupancy")) {}

void VLSiteOccupant::setSymbol(const std::string& symbol) {
    willChangeValueForKey("symbol");
    symbol_ = symbol;
    if (VLSite* site = watchingSite_) site->occupantsChanged();
    didChangeValueForKey("symbol");
}

void VLSiteOccupant::setOccupancy(double occupancy) {
    willChangeValueForKey("occupancy");
    occupancy_ = occupancy;
    // The field is stored before this call, so the site finds the new share when it reads this
    // occupant.
    if (VLSite* site = watchingSite_) site->occupancyDidChange(this);
    didChangeValueForKey("occupancy");
}

double VLSiteOccupant::atomFactorForDSpacing(double d, int radiationType) const {
    // The negated test also returns 0 for NaN, and it spares an occupant without any share the
    // console line below.
    if (!(occupancy_ > 0.0)) return 0.0;
    auto factor = asf_.lock();
    if (!factor) {
        std::fprintf(stderr, "Undefined atomic scattering factor for site occupant '%s'\n", symbol_.c_str());
        return occupancy_;
    }
    return occupancy_ * factor->scatteringAmplitudeForDSpacing(d, radiationType);
}

bool VLSiteOccupant::isEqualToOccupant(const VLSiteOccupant& o) const {
    return symbol_ == o.symbol_ && occupancy_ == o.occupancy_;
}

int VLSiteOccupant::compareByOccupancyAscending(const VLSiteOccupant& o) const {
    return occupancy_ < o.occupancy_ ? -1 : occupancy_ > o.occupancy_ ? 1 : 0;
}

int VLSiteOccupant::compareByOccupancyDescending(const VLSiteOccupant& o) const {
    // Shares 0.7 and 0.3 give 1 ascending and so -1 here, which sorts 0.7 first; ties stay 0.
    return -compareByOccupancyAscending(o);
}

std::string VLSiteOccupant::description() const {
    auto factor = asf_.lock();
    return platform::format("%s %.2f; asf = %s", symbol_.c_str(), occupancy_,
                            factor ? factor->description().c_str() : "(null)");
}

platform::ArchiveClass VLSiteOccupant::archiveClass() {
    return {kClassName,
            [](const platform::KeyedUnarchiver& c) { return std::make_shared<VLSiteOccupant>(c); }};
}

void VLSiteOccupant::encodeWithCoder(platform::KeyedArchiver& c) const {
    c.encodeString("symbol", symbol_);
    auto factor = asf_.lock();
    c.encodeObject("asf", factor.get());
    c.encodeDouble("occupancy", occupancy_);
}

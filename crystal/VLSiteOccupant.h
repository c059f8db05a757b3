// One chemical species on a site: its element symbol, the fraction of the site
// it occupies and a weak link to the application-wide scattering data of that
// symbol (set when the crystal links its occupants to the table).
#pragma once

#include "platform/KeyedArchive.h"
#include "platform/PropertyObserver.h"

#include <memory>
#include <string>

class VLAtomicScatteringFactor;
class VLSite;

class VLSiteOccupant : public platform::Archivable, public platform::PropertyObservable {
public:
    static constexpr const char* kClassName = "VLSiteOccupant";

    VLSiteOccupant(); // carbon, fully occupied
    VLSiteOccupant(std::string symbol, double occupancy);
    // The copy: the symbol, the same link and the occupancy.
    VLSiteOccupant(const VLSiteOccupant& other);
    VLSiteOccupant& operator=(const VLSiteOccupant&) = delete;
    // A decoded occupant starts without a link.
    explicit VLSiteOccupant(const platform::KeyedUnarchiver& coder);

    std::shared_ptr<VLSiteOccupant> copy() const { return std::make_shared<VLSiteOccupant>(*this); }

    const std::string& symbol() const { return symbol_; }
    void setSymbol(const std::string& symbol);
    double occupancy() const { return occupancy_; }
    void setOccupancy(double occupancy);
    std::shared_ptr<VLAtomicScatteringFactor> asf() const { return asf_.lock(); }
    void setAsf(const std::shared_ptr<VLAtomicScatteringFactor>& asf) { asf_ = asf; }

    // Occupancy times the linked factor's amplitude at d for the radiation
    // (1 electrons, 2 X-rays, 3 neutrons; others 0). Without a link the
    // amplitude is 1, with a console line.
    double atomFactorForDSpacing(double d, int radiationType) const;
    bool isEqualToOccupant(const VLSiteOccupant& other) const;
    int compareByOccupancyAscending(const VLSiteOccupant& other) const;
    int compareByOccupancyDescending(const VLSiteOccupant& other) const;
    std::string description() const;

    static platform::ArchiveClass archiveClass();
    std::string archiveClassName() const override { return kClassName; }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;

private:
    friend class VLSite;

    std::string symbol_ = "C";
    double occupancy_ = 1.0;
    std::weak_ptr<VLAtomicScatteringFactor> asf_;
    // The site that keeps the shares of its occupants consistent, while it
    // watches this one: told of each new symbol or occupancy before the
    // occupant's observers are. Never copied or archived.
    VLSite* watchingSite_ = nullptr;
};

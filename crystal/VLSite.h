// One labelled site of the asymmetric unit: fractional coordinates, the
// species that occupy it, the positions symmetry generates from it and an
// optional displacement parameter. The site keeps its occupancies consistent
// by itself and announces every change of its occupants with "Site Changed".
#pragma once

#include "crystal/VLAtom.h"
#include "crystal/VLSiteOccupant.h"
#include "core/ValueRecords.h"
#include "platform/KeyedArchive.h"
#include "platform/NotificationCenter.h"
#include "platform/Pasteboard.h"
#include "platform/PropertyObserver.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TWThermalEllipsoid;

class VLSite : public platform::Archivable, public platform::PropertyObservable {
public:
    static constexpr const char* kClassName = "VLSite";
    static constexpr const char* kPasteboardType = "velmora.site";
    static constexpr const char* kSiteChangedNotification = "Site Changed";
    using OccupantList = std::vector<std::shared_ptr<VLSiteOccupant>>;

    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    bool include = true;
    std::uint64_t simIndex = 0; // shared by consecutive sites of equal occupancy; not archived

    VLSite(); // label "Label", one carbon occupant at full occupancy
    // Takes the occupant list itself (readers build it).
    VLSite(double x, double y, double z, std::string label, OccupantList occupants);
    // A deep copy: new occupants, atoms and ellipsoid.
    VLSite(const VLSite& other);
    VLSite& operator=(const VLSite&) = delete;
    explicit VLSite(const platform::KeyedUnarchiver& coder);
    ~VLSite() override;

    std::shared_ptr<VLSite> copy() const { return std::make_shared<VLSite>(*this); }

    // The coordinates set with an announcement of "x", "y" or "z" (editors and
    // the snapping of hexagonal fractions); readers assign the fields directly.
    void setX(double value);
    void setY(double value);
    void setZ(double value);

    bool lockOccupancyTotal() const { return lockOccupancyTotal_; }
    void setLockOccupancyTotal(bool lock);

    // The occupant list. Replacing it, inserting or removing occupants
    // normalises the occupancies once and announces the change.
    const OccupantList& occupants() const { return occupants_; }
    void setOccupants(OccupantList occupants);
    void insertOccupant(std::shared_ptr<VLSiteOccupant> occupant, std::size_t index);
    void addOccupant(std::shared_ptr<VLSiteOccupant> occupant) {
        insertOccupant(std::move(occupant), occupants_.size());
    }
    void removeOccupantAtIndex(std::size_t index);

    const std::string& label() const { return label_; }
    void setLabel(const std::string& label);
    const std::vector<VLAtom>& atoms() const { return atoms_; }
    std::vector<VLAtom>& mutableAtoms() { return atoms_; }
    void setAtoms(std::vector<VLAtom> atoms);
    const std::shared_ptr<TWThermalEllipsoid>& thermalEllipsoid() const { return thermalEllipsoid_; }
    void setThermalEllipsoid(std::shared_ptr<TWThermalEllipsoid> ellipsoid);

    // The sum of the occupants' amplitudes at d for the radiation type.
    double structureFactorForDSpacing(double d, int radiationType) const;
    double totalOccupancy() const;
    bool hasMultipleOccupants() const { return occupants_.size() > 1; }
    std::optional<std::string> principalElementSymbol() const;
    void sortOccupants(); // largest occupancy first
    bool hasSameOccupancyAsSite(const VLSite* other) const;
    std::string occupancyString() const; // "Fe0.50 Ni0.50"
    int compareByOccupancy(const VLSite* other) const;
    int compareByLabel(const VLSite* other) const;
    std::string adjustedLabel() const; // 79-character sort key: O2 before O10
    std::string labelWithoutSpaces() const;
    void moveIntoCell();
    long numInCell() const { return static_cast<long>(atoms_.size()); }
    VectorRec fracCoordinates() const;

    void equalizeOccupancy();
    void zeroOccupancy();
    void resetOccupancy();

    // Watching of the occupant list and of the occupants' symbol and occupancy.
    void startObservingContent() { observingContent_ = true; }
    void stopObservingContent() { observingContent_ = false; }
    void startObservingChildren();
    void stopObservingChildren();
    bool isObservingChildren() const { return observingChildren_; }
    void occupantsChanged(); // posts "Site Changed"

    std::string description() const;

    // The classes that a site archive holds, for readers of such archives.
    static platform::ArchiveClasses archiveClasses();
    static platform::ArchiveClass archiveClass();
    std::string archiveClassName() const override { return kClassName; }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;

    // The site as promised data of the type "velmora.site", and back.
    void writeToPasteboard(platform::Pasteboard& pasteboard) const;
    static std::shared_ptr<VLSite> readFromPasteboard(const platform::Pasteboard& pasteboard);

private:
    friend class VLSiteOccupant; // tells its watching site of its changes

    void occupancyDidChange(const VLSiteOccupant* changed);
    void occupantListWillChange();
    void occupantListDidChange();
    void releaseOccupant(VLSiteOccupant* occupant);

    bool lockOccupancyTotal_ = true;
    OccupantList occupants_;
    std::string label_ = "Label";
    std::vector<VLAtom> atoms_;
    std::shared_ptr<TWThermalEllipsoid> thermalEllipsoid_;
    bool observingContent_ = false;
    bool observingChildren_ = false;
};

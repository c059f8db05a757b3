// One entry of the phase-identification database: a reference structure's
// title, formula, space group, cell, density, notes, literature reference,
// source file and COD code with its strongest X-ray (and optionally neutron)
// reflexions, largest d first. With its record in the database file (a list
// of tagged fields), its text report and the queries of the phase search.
#pragma once

#include "core/VLDatabaseReflexion.h"
#include "core/ValueRecords.h"
#include "platform/KeyedArchive.h"
#include "platform/Value.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class VLDatabaseObject : public platform::Archivable {
public:
    static constexpr const char* kClassName = "VLDatabaseObject";
    using Reflexions = std::vector<VLDatabaseReflexion>;

    // The most reflexions one list field holds: its payload length is 9n + 2 in 16 bits.
    static constexpr std::size_t kMaxReflexionsPerList = (65535 - 2) / VLDatabaseReflexion::kRecordSize;
    static constexpr std::size_t kMaxTextBytes = 65535;

    // A plain value: every text and list absent, every number 0.
    std::optional<std::string> title, formula, spaceGroupSymbol, notes, publication, CODCode, filepath;
    double a = 0, b = 0, c = 0, alpha = 0, beta = 0, gamma = 0;
    double density = 0; // kg m⁻³
    std::optional<Reflexions> xRayRefs, neutronRefs;

    // ---- the entry record ----------------------------------------------------------------------
    // The record's fields T F S I J P C U D X (N). The formula loses its blanks
    // and intensities above 1 become 1, in the entry too. A list longer than a
    // field holds keeps its first kMaxReflexionsPerList reflexions; indices
    // outside -128 to 127 are stored clamped; both with a log line.
    platform::Bytes dataRepresentation();
    // The entry decoded from a record; none for a null pointer or no bytes.
    // Nothing outside the record is read: a field that runs past its end ends
    // the record, a field too short for its kind is skipped. A COD code that is
    // not a plain 7-digit number is dropped.
    static std::shared_ptr<VLDatabaseObject> fromBytes(const std::uint8_t* bytes, std::size_t length);

    // The reflexion field of the radiation within a record, without decoding
    // the rest: X-rays, or for neutrons the N field when present, else X.
    // Empty when the record has no such list (or it is damaged).
    static std::span<const std::uint8_t> reflexionRecordsInRecord(const std::uint8_t* bytes, std::size_t length,
                                                                  bool xRays);
    // True when some reflexion record of the list lies within d ± tolerance (closed).
    static bool recordsHaveReflexionNear(std::span<const std::uint8_t> records, double d, double tolerance);
    // The formula text of a record (F), none when absent.
    static std::optional<std::string_view> formulaInRecord(const std::uint8_t* bytes, std::size_t length);

    // A plain 7-digit number.
    static bool isValidCODCode(std::string_view code);

    // ---- queries ---------------------------------------------------------------------------------
    // The last path component of the file path; none for no path.
    std::optional<std::string> filename() const;
    // The source file when it names a regular, readable file by an absolute
    // path; none otherwise. Only a user's request opens it.
    std::optional<std::string> readableFilePath() const;
    // X-rays: the X-ray list; neutrons: the neutron list when present, else the X-ray list.
    const std::optional<Reflexions>& reflexionsForXRays(bool xRays) const;
    static Reflexions reflexionsFromArray(const std::optional<Reflexions>& reflexions, RangeRec range);
    // The reflexions with minimum ≤ d ≤ maximum, in list order.
    Reflexions reflexionsInRange(RangeRec range, bool xRays) const;
    // The strongest reflexion of the range (the first of equal ones); none when the range holds none.
    std::optional<VLDatabaseReflexion> strongestReflexionInRange(RangeRec range, bool xRays) const;
    std::optional<VLDatabaseReflexion> reflexionMatchingDSpacing(double d, double tolerance, bool xRays) const;
    double volume() const; // Å³
    double densityGCC() const { return density * 0.001; }

    // The text report: cell, space group and crystal system, reflexion
    // tables, reference, COD code, notes and file name between two rules.
    std::string description() const;
    // The information text of the phases pane as tagged text, publication and
    // notes broken into lines of at most wrapWidth characters.
    std::string infoTaggedString(long wrapWidth) const;

    // ---- keyed archives (the pasteboard) -----------------------------------------------------------
    VLDatabaseObject() = default;
    VLDatabaseObject(const VLDatabaseObject&) = default;
    VLDatabaseObject& operator=(const VLDatabaseObject&) = default;
    explicit VLDatabaseObject(const platform::KeyedUnarchiver& coder);
    static platform::ArchiveClass archiveClass();
    // The entry and its reflexions.
    static platform::ArchiveClasses archiveClasses();
    std::string archiveClassName() const override { return kClassName; }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;

    bool operator==(const VLDatabaseObject& o) const;
};

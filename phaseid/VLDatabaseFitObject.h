// One candidate of a phase search: the matched database entry and its score
// (W - D) / W, at most 1 and possibly negative.
#pragma once

#include "phaseid/VLDatabaseObject.h"

#include <memory>
#include <optional>
#include <string>

class VLDatabaseFitObject {
public:
    VLDatabaseFitObject() = default;
    VLDatabaseFitObject(std::shared_ptr<const VLDatabaseObject> entry, double score)
        : databaseObject(std::move(entry)), score(score) {}

    std::shared_ptr<const VLDatabaseObject> databaseObject;
    double score = 0.0;

    // The entry's title, "Unknown" when it is empty or there is no entry.
    std::string title() const;
    std::optional<std::string> filepath() const;
    std::optional<std::string> filename() const;
    std::optional<std::string> CODCode() const;
    std::optional<std::string> spaceGroupSymbol() const;
    double density() const; // kg m⁻³; 0 without an entry

    // Decreasing score: -1 when this score is the larger, 1 when the smaller
    // (or there is no other candidate), 0 when equal.
    int compareByScore(const VLDatabaseFitObject* other) const;
    // The ranking order: decreasing score, then title, then file path, so
    // that equal scores always come out in the same order.
    static bool ranksBefore(const VLDatabaseFitObject& x, const VLDatabaseFitObject& y);

    // "title...... score:    0.950 (  7 refs): " and "d A (I%); " per X-ray reflexion.
    std::string description() const;
};

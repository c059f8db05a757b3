#include "phaseid/VLDatabaseFitObject.h"

#include "platform/NumberText.h"

std::string VLDatabaseFitObject::title() const {
    if (databaseObject && databaseObject->title && !databaseObject->title->empty()) return *databaseObject->title;
    return "Unknown";
}

std::optional<std::string> VLDatabaseFitObject::filepath() const {
    return databaseObject ? databaseObject->filepath : std::nullopt;
}
std::optional<std::string> VLDatabaseFitObject::filename() const {
    return databaseObject ? databaseObject->filename() : std::nullopt;
}
std::optional<std::string> VLDatabaseFitObject::CODCode() const {
    return databaseObject ? databaseObject->CODCode : std::nullopt;
}
std::optional<std::string> VLDatabaseFitObject::spaceGroupSymbol() const {
    return databaseObject ? databaseObject->spaceGroupSymbol : std::nullopt;
}
double VLDatabaseFitObject::density() const { return databaseObject ? databaseObject->density : 0.0; }

int VLDatabaseFitObject::compareByScore(const VLDatabaseFitObject* other) const {
    if (!other || score < other->score) return 1;
    if (score > other->score) return -1;
    return 0;
}

bool VLDatabaseFitObject::ranksBefore(const VLDatabaseFitObject& x, const VLDatabaseFitObject& y) {
    if (x.score != y.score) return x.score > y.score;
    const std::string tx = x.title(), ty = y.title();
    if (tx != ty) return tx < ty;
    return x.filepath().value_or("") < y.filepath().value_or("");
}

std::string VLDatabaseFitObject::description() const {
    std::string name = title().substr(0, 20);
    name.resize(20, '.');
    const auto* refs = databaseObject && databaseObject->xRayRefs ? &*databaseObject->xRayRefs : nullptr;
    std::string s = platform::format("%s score: %8.3f (%3ld refs): ", name.c_str(), score,
                                     static_cast<long>(refs ? refs->size() : 0));
    if (refs)
        for (const VLDatabaseReflexion& r : *refs)
            s += platform::format("%8.4f A (%5.1f%%); ", r.dSpacing(), r.relativeIntensity() * 100.0);
    return s;
}

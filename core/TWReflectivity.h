// A lighting material (ambient, diffuse and specular strengths and a focus),
// kept so that older documents can be read.
#pragma once

#include "core/ValueRecords.h"
#include "platform/KeyedArchive.h"

#include <cstdint>
#include <memory>

class TWReflectivity : public platform::Archivable {
public:
    // Ambient 0.75, diffuse 0.75, specular 1.0, focus 10.
    TWReflectivity() = default;
    TWReflectivity(double ambient, double diffuse, double specular, std::int64_t focus)
        : ambient_(ambient), diffuse_(diffuse), specular_(specular), focus_(focus) {}
    explicit TWReflectivity(const ReflectivityRec& r)
        : TWReflectivity(r.ambient, r.diffuse, r.specular, r.focus) {}
    TWReflectivity(const TWReflectivity&) = default;
    TWReflectivity& operator=(const TWReflectivity&) = default;

    std::shared_ptr<TWReflectivity> copy() const { return std::make_shared<TWReflectivity>(*this); }

    // The four values, focus narrowed to 32 bits.
    ReflectivityRec reflectivityRec() const;

    double ambient() const { return ambient_; }
    void setAmbient(double v) { ambient_ = v; }
    double diffuse() const { return diffuse_; }
    void setDiffuse(double v) { diffuse_ = v; }
    double specular() const { return specular_; }
    void setSpecular(double v) { specular_ = v; }
    std::int64_t focus() const { return focus_; }
    void setFocus(std::int64_t v) { focus_ = v; }

    // Keyed archiving under "ambient", "diffuse", "specular" and "focus".
    static bool supportsSecureCoding() { return true; }
    static constexpr const char* kArchiveClassName = "TWReflectivity";
    std::string archiveClassName() const override { return kArchiveClassName; }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    // Absent keys decode as 0.
    explicit TWReflectivity(const platform::KeyedUnarchiver& coder);
    // The entry for a reader's list of allowed classes.
    static platform::ArchiveClass archiveClass();

private:
    double ambient_ = 0.75;
    double diffuse_ = 0.75;
    double specular_ = 1.0;
    std::int64_t focus_ = 10;
};

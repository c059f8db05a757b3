/*
 * Writes a lighting material to a keyed archive, reads it back and gives it as a plain record.
 * Encoding and the decoding constructor share four key strings, so a key must change in both or
 * stored values are lost.
 */
#include "core/TWReflectivity.h"

#include "core/VectorRoutines.h"

ReflectivityRec TWReflectivity::reflectivityRec() const {
    // The cast keeps the low 32 bits: 2^32 + 10 becomes 10.
    return makeReflectivityRec(ambient_, diffuse_, specular_, static_cast<std::int32_t>(focus_));
}

void TWReflectivity::encodeWithCoder(platform::KeyedArchiver& coder) const {
    coder.encodeDouble("ambient", ambient_);
    coder.encodeDouble("diffuse", diffuse_);
    coder.encodeDouble("specular", specular_);
    coder.encodeInteger("focus", focus_);
}

TWReflectivity::TWReflectivity(const platform::KeyedUnarchiver& coder)
    : ambient_(coder.decodeDouble("ambient")), diffuse_(coder.decodeDouble("diffuse")),
      specular_(coder.decodeDouble("specular")), focus_(coder.decodeInteger("focus")) {}

platform::ArchiveClass TWReflectivity::archiveClass() {
    return {kArchiveClassName,
            [](const platform::KeyedUnarchiver& coder) -> std::shared_ptr<platform::Archivable> {
                return std::make_shared<TWReflectivity>(coder);
            }};
}

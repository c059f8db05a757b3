// Plain value records exchanged by the crystal model, the symmetry code, the
// thermal ellipsoids and the readers: 3-vectors, index triples, 3x3 matrices,
// symmetry operators, colours, ranges and a lighting material. They are
// trivially copyable and offer several names for the same storage.
#pragma once

#include <cstdint>
#include <type_traits>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic" // anonymous structs name the views

// Three doubles: fractional coordinates, translations, directions, real index
// triples or Cartesian vectors.
union VectorRec {
    struct { double x1, x2, x3; };
    struct { double x, y, z; };
    struct { double u, v, w; };
    struct { double h, k, l; };
    double xyz[3];
    double uvw[3];
    double hkl[3];
    double col[3];
};

// Three signed 32-bit integers: Miller indices and integer directions.
union IntVectorRec {
    struct { std::int32_t x1, x2, x3; };
    struct { std::int32_t x, y, z; };
    struct { std::int32_t u, v, w; };
    struct { std::int32_t h, k, l; };
    std::int32_t xyz[3];
    std::int32_t uvw[3];
    std::int32_t hkl[3];
    std::int32_t col[3];
};

// Nine doubles in row-major order.
union MatrixRec {
    VectorRec row[3];
    struct { double m11, m12, m13, m21, m22, m23, m31, m32, m33; };
    double m[3][3];
};

// Nine signed 32-bit integers in row-major order: a rotation.
union IntMatrixRec {
    IntVectorRec row[3];
    struct { std::int32_t m11, m12, m13, m21, m22, m23, m31, m32, m33; };
    std::int32_t m[3][3];
};

#pragma GCC diagnostic pop

// The flat form of a symmetry operator: rotation, then translation.
struct SymmetryOperatorRec {
    std::int32_t rotation[3][3];
    double translation[3];
};

// Red, green, blue and alpha, each 0 to 1 in the device RGB space.
struct ColorRec {
    double red, green, blue, alpha;
};

// Minimum, then maximum; no order between them is enforced.
struct RangeRec {
    double minimum, maximum;
};

// A lighting material kept for older documents.
struct ReflectivityRec {
    double ambient, diffuse, specular;
    std::int32_t focus;
};

static_assert(sizeof(VectorRec) == 3 * sizeof(double));
static_assert(sizeof(IntVectorRec) == 3 * sizeof(std::int32_t));
static_assert(sizeof(MatrixRec) == 9 * sizeof(double));
static_assert(sizeof(IntMatrixRec) == 9 * sizeof(std::int32_t));
static_assert(std::is_trivially_copyable_v<VectorRec> && std::is_trivially_copyable_v<MatrixRec>);
static_assert(std::is_trivially_copyable_v<IntMatrixRec> && std::is_trivially_copyable_v<SymmetryOperatorRec>);

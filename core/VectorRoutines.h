// Free routines over the value records: makers, vector arithmetic and tests,
// plane and angle geometry under a metric tensor, 3x3 matrix algebra with
// inversion and a symmetric eigen-solver, colours, keyed-archive helpers and
// fraction texts. All are pure functions that may run on any thread; only the
// two fatal conditions (singular inversion, eigen-solver without convergence)
// write a line to the standard error stream.
//
// Results are written through the first (reference) argument; the result may be
// the same record as an operand.
#pragma once

#include "core/ValueRecords.h"
#include "platform/Color.h"

#include <cmath>
#include <optional>
#include <span>
#include <string>

namespace platform {
class KeyedArchiver;
class KeyedUnarchiver;
} // namespace platform

// Angle conversions of the crystal model; results depend on these digits.
inline constexpr double kDegreesToRadians = 0.0174532925199;
inline constexpr double kRadiansToDegrees = 57.2957795131;

// --- makers and copies ------------------------------------------------------------------------

inline VectorRec makeVectorRec(double x, double y, double z) {
    VectorRec v;
    v.x = x;
    v.y = y;
    v.z = z;
    return v;
}
inline VectorRec zeroVectorRec() {
    return makeVectorRec(0.0, 0.0, 0.0);
}
void clearVectorRec(VectorRec& v);
VectorRec copyVectorRec(std::span<const double, 3> values);
void storeVectorRec(std::span<double, 3> destination, const VectorRec& v);
inline IntVectorRec makeIntVectorRec(std::int32_t h, std::int32_t k, std::int32_t l) {
    IntVectorRec v;
    v.h = h;
    v.k = k;
    v.l = l;
    return v;
}
MatrixRec makeMatrixRec(double m11, double m12, double m13, double m21, double m22, double m23, double m31,
                        double m32, double m33);
// Six elements in the order m11, m22, m33, m23, m13, m12.
MatrixRec makeSymmetricMatrixRec(double m11, double m22, double m33, double m23, double m13, double m12);
void identityMatrixRec(MatrixRec& m);
void clearMatrixRec(MatrixRec& m);
void copyMatrixRec(MatrixRec& destination, const MatrixRec& source);
IntMatrixRec makeIntMatrixRec(std::int32_t m11, std::int32_t m12, std::int32_t m13, std::int32_t m21,
                              std::int32_t m22, std::int32_t m23, std::int32_t m31, std::int32_t m32,
                              std::int32_t m33);
void identityIntMatrixRec(IntMatrixRec& m);
void clearIntMatrixRec(IntMatrixRec& m);
// Note the order: source first.
void copyIntMatrixRec(const IntMatrixRec& source, IntMatrixRec& destination);
// Red, green and blue clamped to 0..1, alpha unchanged; all four pass through
// single precision.
ColorRec makeColorRec(float red, float green, float blue, float alpha);
RangeRec makeRangeRec(double minimum, double maximum);
ReflectivityRec makeReflectivityRec(double ambient, double diffuse, double specular, std::int32_t focus);

// --- vector arithmetic and tests --------------------------------------------------------------

inline void addVectorRecs(VectorRec& result, const VectorRec& a, const VectorRec& b) {
    result = makeVectorRec(a.x + b.x, a.y + b.y, a.z + b.z);
}
inline void subtractVectorRecs(VectorRec& result, const VectorRec& a, const VectorRec& b) {
    result = makeVectorRec(a.x - b.x, a.y - b.y, a.z - b.z);
}
inline void scaleVectorRec(VectorRec& result, const VectorRec& v, double s) {
    result = makeVectorRec(s * v.x, s * v.y, s * v.z);
}
// The plain Euclidean length of the three numbers.
double vectorRecLength(const VectorRec& v);
inline bool vectorRecsEqual(const VectorRec& a, const VectorRec& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}
// |a_i - b_i| < tolerance for all three (strictly; a tolerance of 0 is never met).
inline bool vectorRecsEqualWithTolerance(const VectorRec& a, const VectorRec& b, double tolerance) {
    return std::fabs(a.x - b.x) < tolerance && std::fabs(a.y - b.y) < tolerance &&
           std::fabs(a.z - b.z) < tolerance;
}
// Every component within the single-precision value of 1e-6 of its nearest integer.
bool isIntegralVectorRec(const VectorRec& v);
// Each component through wrapFraction.
void wrapVectorRecIntoCell(VectorRec& result, const VectorRec& v);
// Every component equal to within the tolerance once whole cells are taken
// out, so that 0.99995 and 0.00005 are the same position.
bool samePositionInLattice(const VectorRec& a, const VectorRec& b, double tolerance);
inline bool isZeroIntVectorRec(const IntVectorRec& v) {
    return v.h == 0 && v.k == 0 && v.l == 0;
}
inline bool intVectorRecsEqual(const IntVectorRec& a, const IntVectorRec& b) {
    return a.h == b.h && a.k == b.k && a.l == b.l;
}
// The two sum to (0, 0, 0): Friedel mates.
bool intVectorRecsOpposite(const IntVectorRec& a, const IntVectorRec& b);
// The one of two equivalent index triples to show.
IntVectorRec preferredMillerIndices(const IntVectorRec& p, const IntVectorRec& q);
// Degrees between two Cartesian vectors, 0 to 180; -999.9 for a zero vector.
double angleBetweenVectors(const VectorRec& a, const VectorRec& b);
// Distance of p from the line through a and b (not a number when a = b).
double distanceFromPointToLine(const VectorRec& a, const VectorRec& b, const VectorRec& p);

// --- metric-tensor geometry (direct-lattice components, G the direct metric) -----------------

// v / sqrt(v'Gv).
void normalizeVectorForMetric(VectorRec& result, const VectorRec& v, const MatrixRec& g);
// -(Gu x Gv)/sqrt(det G): minus the cross product of two lattice vectors.
void negatedCrossProductForMetric(VectorRec& result, const VectorRec& u, const VectorRec& v,
                                  const MatrixRec& g);
// V*G^-1*(h, k, l): the plane's reciprocal-lattice vector times the cell volume.
void planeNormalForVector(VectorRec& result, const VectorRec& hkl, const MatrixRec& g);
void planeNormalForIndices(VectorRec& result, std::int32_t h, std::int32_t k, std::int32_t l,
                           const MatrixRec& g);
// Direct-lattice components to the Cartesian coordinates of a right-handed
// orthonormal frame whose z axis points along minus the reference axis.
// 1 on success; 0 (result unchanged) when the frame is singular.
int cartesianMatrixForMetric(MatrixRec& result, const MatrixRec& g, const VectorRec& axis);
// Degrees between a plane normal p and a direction d; -999.9 when the metric
// gives no frame.
double angleBetweenPlaneAndDirection(const VectorRec& p, const VectorRec& d, const MatrixRec& g);
// Degrees between two planes given by index triples (truncated to integers).
double angleBetweenPlanes(const VectorRec& hkl1, const VectorRec& hkl2, const MatrixRec& g);

// --- 3x3 matrices -----------------------------------------------------------------------------

void scaleMatrixRec(MatrixRec& result, const MatrixRec& m, double s);
void multiplyMatrixRecs(MatrixRec& result, const MatrixRec& a, const MatrixRec& b);
void transposeMatrixRec(MatrixRec& result, const MatrixRec& m);
inline void multiplyMatrixRecVector(VectorRec& result, const MatrixRec& m, const VectorRec& v) {
    result = makeVectorRec(m.m11 * v.x + m.m12 * v.y + m.m13 * v.z, m.m21 * v.x + m.m22 * v.y + m.m23 * v.z,
                           m.m31 * v.x + m.m32 * v.y + m.m33 * v.z);
}
double matrixRecDeterminant(const MatrixRec& m);
// Note the order: matrix first. 1 and result = adj(M)/det M; when det M is
// exactly 0 or not a number, a message on the standard error stream, 0, and
// the result unchanged.
int invertMatrixRec(const MatrixRec& m, MatrixRec& result);
// Sum of |m_ij| below 1e-6.
bool isZeroMatrixRec(const MatrixRec& m);
// A·B; an entry beyond the 32-bit range wraps (modulo 2^32) instead of
// overflowing. Rotations of symmetry operations never come near it.
void multiplyIntMatrixRecs(IntMatrixRec& result, const IntMatrixRec& a, const IntMatrixRec& b);
inline void multiplyIntMatrixRecVector(VectorRec& result, const IntMatrixRec& r, const VectorRec& v) {
    result = makeVectorRec(r.m11 * v.x + r.m12 * v.y + r.m13 * v.z, r.m21 * v.x + r.m22 * v.y + r.m23 * v.z,
                           r.m31 * v.x + r.m32 * v.y + r.m33 * v.z);
}
bool intMatrixRecsEqual(const IntMatrixRec& a, const IntMatrixRec& b);
bool isIdentityIntMatrixRec(const IntMatrixRec& m);
bool isInversionIntMatrixRec(const IntMatrixRec& m);
// Cyclic Jacobi on the diagonal and upper triangle of a symmetric M. values[j]
// in the diagonal's order (not sorted); column j of vectors is the unit
// eigenvector of values[j]. 1 when converged within 50 sweeps; otherwise a
// message on the standard error stream, the last sweep's results and 0.
int symmetricMatrixEigenSystem(const MatrixRec& m, std::span<double, 3> values, MatrixRec& vectors);
// Three rows "[ %16.8f %16.8f %16.8f ]"; "NULL matrix" for none.
std::string matrixRecDescription(const MatrixRec* m);

// --- colours, keyed archives and fraction text ------------------------------------------------

// None gives opaque black; otherwise through makeColorRec.
ColorRec colorRecFromColor(const std::optional<platform::Color>& color);
platform::Color colorFromColorRec(const ColorRec& c);
// x, y, z as doubles under key + ".x", ".y", ".z"; absent keys decode as 0.
void encodeVectorRecForKey(platform::KeyedArchiver& coder, const std::string& key, const VectorRec& v);
VectorRec decodeVectorRecForKey(const platform::KeyedUnarchiver& coder, const std::string& key);
// A fraction 0.001 < f < 0.999 as a vulgar-fraction glyph where one fits
// (0.3333 gives "⅓"), otherwise as fractionTextForValue.
std::string vulgarFractionStringForValue(double f);

/*
 * Keeps beta behind a mutex and works from snapshots of it: calculations read through bAni(),
 * which copies the matrix under the lock, and changes go back through setBAni() or setElement().
 * The mutex is not recursive, so no method may call these while it holds the lock itself. The
 * factories fill beta_ of a new object directly, which needs no lock because no other thread can
 * reach the object yet. uIso lives in the base class and is set on its own.
 */
#include "crystal/TWAnisotropicThermalEllipsoid.h"

#include "core/VectorRoutines.h"
#include "platform/NumberText.h"

namespace {

// The keys stand for the elements 11, 22, 33, 23, 13, 12 in that order. Decoding and encoding both
// walk this array, so a change of order or spelling makes existing archives unreadable or mixes up
// their elements.
const char* const kElementKeys[6] = {"beta1", "beta2", "beta3", "beta4", "beta5", "beta6"};

// The mean of a symmetric matrix's eigenvalues: a third of its trace, which
// the eigenvalues sum to.
double meanEigenvalue(const MatrixRec& m) {
    return (m.m11 + m.m22 + m.m33) / 3.0;
}

} // namespace

TWAnisotropicThermalEllipsoid::TWAnisotropicThermalEllipsoid() {
    identityMatrixRec(beta_);
}

// Written out because a std::mutex cannot be copied: the new object gets its own, and the other's
// beta is read under the other's lock.
TWAnisotropicThermalEllipsoid::TWAnisotropicThermalEllipsoid(const TWAnisotropicThermalEllipsoid& other)
    : TWThermalEllipsoid(other), beta_(other.bAni()) {}

TWAnisotropicThermalEllipsoid::TWAnisotropicThermalEllipsoid(const platform::KeyedUnarchiver& coder)
    : TWThermalEllipsoid(coder) {
    double v[6];
    for (int i = 0; i < 6; ++i) v[i] = coder.decodeDouble(kElementKeys[i]);
    beta_ = makeSymmetricMatrixRec(v[0], v[1], v[2], v[3], v[4], v[5]);
}

std::shared_ptr<TWThermalEllipsoid> TWAnisotropicThermalEllipsoid::copy() const {
    return std::make_shared<TWAnisotropicThermalEllipsoid>(*this);
}

std::shared_ptr<TWAnisotropicThermalEllipsoid>
TWAnisotropicThermalEllipsoid::initWithBetaij(const MatrixRec& b) {
    if (!isTensorValid(b)) return nullptr;
    auto e = std::make_shared<TWAnisotropicThermalEllipsoid>();
    e->beta_ = b;
    return e;
}

std::shared_ptr<TWAnisotropicThermalEllipsoid>
TWAnisotropicThermalEllipsoid::initWithUij(const MatrixRec& u, double aStar, double bStar, double cStar) {
    if (!isTensorValid(u)) return nullptr;
    auto e = std::make_shared<TWAnisotropicThermalEllipsoid>();
    e->beta_ = betaijWithUij(u, aStar, bStar, cStar);
    // Must follow the assignment of beta_, because the equivalent is worked out by turning beta
    // back into U. A diagonal U of 0.01, 0.02 and 0.03 gives uIso 0.02.
    e->setUIso(e->uIsoEquivalentWithAStar(aStar, bStar, cStar));
    return e;
}

std::shared_ptr<TWAnisotropicThermalEllipsoid>
TWAnisotropicThermalEllipsoid::initWithThermalEllipsoid(const TWAnisotropicThermalEllipsoid* other) {
    if (other) return std::make_shared<TWAnisotropicThermalEllipsoid>(*other);
    auto e = std::make_shared<TWAnisotropicThermalEllipsoid>();
    e->setUIso(0.0);
    // A new object starts with the identity and uIso 0.1, so both have to be cleared to stand for
    // no displacement.
    clearMatrixRec(e->beta_);
    return e;
}

std::shared_ptr<TWAnisotropicThermalEllipsoid>
TWAnisotropicThermalEllipsoid::initWithThermalEllipsoidA(const TWAnisotropicThermalEllipsoid* a,
                                                         const TWAnisotropicThermalEllipsoid* b, double f) {
    if (!a || !b) return nullptr;
    auto e = std::make_shared<TWAnisotropicThermalEllipsoid>();
    // f is not clamped: 1 gives A, 0 gives B, and values outside that range extrapolate. With f =
    // 0.25, uIso 0.04 and 0.08 mix to 0.01 + 0.06 = 0.07.
    e->setUIso(f * a->uIso() + (1.0 - f) * b->uIso());
    // One snapshot of each tensor, so that all six mixed elements come from the same state.
    const MatrixRec ba = a->bAni(), bb = b->bAni();
    auto mix = [f](double x, double y) { return f * x + (1.0 - f) * y; };
    e->beta_ = makeSymmetricMatrixRec(mix(ba.m11, bb.m11), mix(ba.m22, bb.m22), mix(ba.m33, bb.m33),
                                      mix(ba.m23, bb.m23), mix(ba.m13, bb.m13), mix(ba.m12, bb.m12));
    return e;
}

MatrixRec TWAnisotropicThermalEllipsoid::bAni() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return beta_;
}

void TWAnisotropicThermalEllipsoid::setBAni(const MatrixRec& b) {
    std::lock_guard<std::mutex> lock(mutex_);
    beta_ = b;
}

void TWAnisotropicThermalEllipsoid::setElement(int i, int j, double v) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Both mirror elements change under one lock, so a reader never sees the tensor half written.
    // On the diagonal the two writes hit the same element.
    beta_.m[i][j] = v;
    beta_.m[j][i] = v;
}

MatrixRec TWAnisotropicThermalEllipsoid::uijWithAStar(double aStar, double bStar, double cStar) const {
    const MatrixRec b = bAni();
    const double k = kTwoPiSquared;
    // Undoes betaijWithUij() element by element; each reciprocal edge is a divisor and must not be
    // zero.
    return makeSymmetricMatrixRec(b.m11 / (k * aStar * aStar), b.m22 / (k * bStar * bStar),
                                  b.m33 / (k * cStar * cStar), b.m23 / (k * bStar * cStar),
                                  b.m13 / (k * aStar * cStar), b.m12 / (k * aStar * bStar));
}

double TWAnisotropicThermalEllipsoid::uIsoEquivalentWithAStar(double aStar, double bStar,
                                                              double cStar) const {
    return meanEigenvalue(uijWithAStar(aStar, bStar, cStar));
}

void TWAnisotropicThermalEllipsoid::scaleWithFactor(double k) {
    // The base scales uIso; beta follows with the same factor, so the two stay in proportion.
    TWThermalEllipsoid::scaleWithFactor(k);
    MatrixRec b = bAni();
    scaleMatrixRec(b, b, k);
    setBAni(b);
}

void TWAnisotropicThermalEllipsoid::rotateWithMatrix(MatrixRec q) {
    MatrixRec qt, t, rotated;
    transposeMatrixRec(qt, q);
    // Computed as (Q^T beta) Q through t. uIso is not touched.
    multiplyMatrixRecs(t, qt, bAni());
    multiplyMatrixRecs(rotated, t, q);
    setBAni(rotated);
}

double TWAnisotropicThermalEllipsoid::temperatureFactorWithH(int h, int k, int l, double dSpacing, double,
                                                             double, double) const {
    // The qualified name is needed: the override hides the base overloads, among them the static
    // one that takes a matrix.
    return TWThermalEllipsoid::temperatureFactorWithH(h, k, l, dSpacing, bAni());
}

std::string TWAnisotropicThermalEllipsoid::description() const {
    const MatrixRec b = bAni();
    return platform::format("Bij [[%8.4f  %8.4f  %8.4f] [%8.4f  %8.4f  %8.4f] [%8.4f  %8.4f  %8.4f]]", b.m11,
                            b.m12, b.m13, b.m21, b.m22, b.m23, b.m31, b.m32, b.m33);
}

platform::ArchiveClass TWAnisotropicThermalEllipsoid::archiveClass() {
    return {kClassName, [](const platform::KeyedUnarchiver& coder) -> std::shared_ptr<platform::Archivable> {
                return std::make_shared<TWAnisotropicThermalEllipsoid>(coder);
            }};
}

void TWAnisotropicThermalEllipsoid::encodeWithCoder(platform::KeyedArchiver& coder) const {
    TWThermalEllipsoid::encodeWithCoder(coder);
    const MatrixRec b = bAni();
    // Same element order as kElementKeys. Only the upper triangle is stored; the decoding
    // constructor mirrors it.
    const double v[6] = {b.m11, b.m22, b.m33, b.m23, b.m13, b.m12};
    for (int i = 0; i < 6; ++i) coder.encodeDouble(kElementKeys[i], v[i]);
}

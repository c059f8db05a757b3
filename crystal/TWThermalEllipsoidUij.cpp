/*
 * Keeps the tensor U behind a mutex, with uIso beside it in the base class. Building from a tensor
 * and setting an element make uIso the mean eigenvalue of U, whereas setUAni() replaces the tensor
 * alone and leaves uIso to its caller. Calculations start from a snapshot taken by uAni(). The
 * temperature factor goes through beta and the base class's sum, and the principal axes come from
 * the eigenvalues of the transformed U.
 */
#include "crystal/TWThermalEllipsoidUij.h"

#include "core/VectorRoutines.h"
#include "platform/NumberText.h"

#include <cmath>
#include <cstdio>

namespace {

// Returns the matrix by value, so that it can be used in an initialiser list or a return
// statement.
MatrixRec identity() {
    MatrixRec m;
    identityMatrixRec(m);
    return m;
}

MatrixRec zero() {
    MatrixRec m;
    clearMatrixRec(m);
    return m;
}

// Elements 11, 22, 33, 23, 13, 12 in that order, for reading and writing alike; archives depend on
// both the names and the order.
const char* const kElementKeys[6] = {"u1", "u2", "u3", "u4", "u5", "u6"};

} // namespace

TWThermalEllipsoidUij::TWThermalEllipsoidUij() : u_(identity()) {
    // The identity's mean eigenvalue is 1, which replaces the base default of 0.1.
    setUIso(meanEigenvalue(u_));
}

TWThermalEllipsoidUij::TWThermalEllipsoidUij(const TWThermalEllipsoidUij& other)
    : TWThermalEllipsoid(other), u_(other.uAni()) {}

TWThermalEllipsoidUij::TWThermalEllipsoidUij(const platform::KeyedUnarchiver& coder)
    : TWThermalEllipsoid(coder) {
    double v[6];
    for (int i = 0; i < 6; ++i) v[i] = coder.decodeDouble(kElementKeys[i]);
    // uIso was already read by the base constructor from its own key and is not worked out again
    // from the tensor.
    u_ = makeSymmetricMatrixRec(v[0], v[1], v[2], v[3], v[4], v[5]);
}

std::shared_ptr<TWThermalEllipsoid> TWThermalEllipsoidUij::copy() const {
    return std::make_shared<TWThermalEllipsoidUij>(*this);
}

std::shared_ptr<TWThermalEllipsoidUij> TWThermalEllipsoidUij::initWithUij(const MatrixRec& uij) {
    auto e = std::make_shared<TWThermalEllipsoidUij>();
    // The tensor is taken as given, with no validity test; its eigenvalues are checked only when
    // the principal axes are asked for.
    e->u_ = uij;
    e->setUIso(meanEigenvalue(uij));
    return e;
}

std::shared_ptr<TWThermalEllipsoidUij>
TWThermalEllipsoidUij::initWithThermalEllipsoid(const TWThermalEllipsoidUij* other) {
    if (other) return std::make_shared<TWThermalEllipsoidUij>(*other);
    auto e = std::make_shared<TWThermalEllipsoidUij>();
    e->setUIso(0.0);
    e->u_ = zero();
    return e;
}

std::shared_ptr<TWThermalEllipsoidUij>
TWThermalEllipsoidUij::initWithThermalEllipsoidA(const TWThermalEllipsoidUij* a,
                                                 const TWThermalEllipsoidUij* b, double f) {
    if (!a || !b) return nullptr;
    auto e = std::make_shared<TWThermalEllipsoidUij>();
    const MatrixRec ua = a->uAni(), ub = b->uAni();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) e->u_.m[i][j] = f * ua.m[i][j] + (1.0 - f) * ub.m[i][j];
    // Mixed like the tensor, not solved for again. The mean eigenvalue is linear in the elements,
    // so the result still fits the new tensor if both uIso values fitted theirs.
    e->setUIso(f * a->uIso() + (1.0 - f) * b->uIso());
    return e;
}

double TWThermalEllipsoidUij::meanEigenvalue(const MatrixRec& m) {
    double values[3];
    MatrixRec vectors;
    symmetricMatrixEigenSystem(m, values, vectors);
    // Equals a third of the trace: a diagonal of 0.01, 0.02 and 0.06 gives 0.03.
    return (values[0] + values[1] + values[2]) / 3.0;
}

double TWThermalEllipsoidUij::uIsoEquivalent() const {
    return meanEigenvalue(uAni());
}

void TWThermalEllipsoidUij::setUIsoEquivalent(double u) {
    // Replaces the whole tensor by a sphere, which drops any anisotropy; uIso then has to be set
    // separately, as setUAni() does not touch it.
    setUAni(makeMatrixRec(u, 0.0, 0.0, 0.0, u, 0.0, 0.0, 0.0, u));
    setUIso(u);
}

MatrixRec TWThermalEllipsoidUij::uAni() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return u_;
}

void TWThermalEllipsoidUij::setUAni(const MatrixRec& u) {
    std::lock_guard<std::mutex> lock(mutex_);
    u_ = u;
}

void TWThermalEllipsoidUij::setElement(int i, int j, double v) {
    MatrixRec u;
    {
        // The lock covers only the two writes and the copy. The eigenvalues are then solved from
        // the copy, so readers do not wait for that.
        std::lock_guard<std::mutex> lock(mutex_);
        u_.m[i][j] = v;
        u_.m[j][i] = v;
        u = u_;
    }
    setUIso(meanEigenvalue(u));
}

MatrixRec TWThermalEllipsoidUij::betaijWithAStar(double aStar, double bStar, double cStar) const {
    return betaijWithUij(uAni(), aStar, bStar, cStar);
}

void TWThermalEllipsoidUij::scaleWithFactor(double k) {
    // Scales uIso; with U scaled by the same k below, uIso remains the mean eigenvalue if it was
    // before.
    TWThermalEllipsoid::scaleWithFactor(k);
    MatrixRec u = uAni();
    scaleMatrixRec(u, u, k);
    setUAni(u);
}

MatrixRec TWThermalEllipsoidUij::principalAxesWithDirectMatrix(const MatrixRec& direct,
                                                               const MatrixRec& reciprocal,
                                                               double cFactor) const {
    MatrixRec rInverse, rInverseT, m, t;
    if (!invertMatrixRec(reciprocal, rInverse)) return identity();
    transposeMatrixRec(rInverseT, rInverse);
    const MatrixRec u = uAni();
    // Builds m = (R^-1)^T U R^-1. Having the same matrix on both sides, once transposed, keeps m
    // symmetric, as the eigenvalue solver requires.
    multiplyMatrixRecs(t, rInverseT, u);
    multiplyMatrixRecs(m, t, rInverse);
    double values[3];
    MatrixRec vectors;
    symmetricMatrixEigenSystem(m, values, vectors);
    // Written as a negated test so that a NaN eigenvalue also takes this branch. It has to come
    // before the square roots in axesFromEigenSystem().
    if (!(values[0] > 0.0 && values[1] > 0.0 && values[2] > 0.0)) {
        const std::string text = matrixRecDescription(&u);
        std::fprintf(stderr,
                     "WARNING! Invalid thermal ellipsoid tensor:\n%s\nEigenvalues must all be positive and "
                     "non-zero! (%.5f %.5f %.5f)\n",
                     text.c_str(), values[0], values[1], values[2]);
        // Drawn as a sphere instead.
        const double radius = uIso() > 0.0 ? uIso() : 0.1;
        // The value stands in for the eigenvalues, so its square root sets the size: uIso 0.04
        // draws a sphere of radius 0.2 times cFactor before the direct matrix is applied. The old
        // eigenvectors are dropped with the old values.
        values[0] = values[1] = values[2] = radius;
        vectors = identity();
    }
    return axesFromEigenSystem(values, vectors, direct, cFactor);
}

double TWThermalEllipsoidUij::temperatureFactorWithH(int h, int k, int l, double dSpacing, double aStar,
                                                     double bStar, double cStar) const {
    // The base name is spelled out because this override hides the static overload that takes
    // beta.
    return TWThermalEllipsoid::temperatureFactorWithH(h, k, l, dSpacing,
                                                      betaijWithAStar(aStar, bStar, cStar));
}

std::string TWThermalEllipsoidUij::description() const {
    const MatrixRec u = uAni();
    return platform::format("Uij [[%8.4f  %8.4f  %8.4f] [%8.4f  %8.4f  %8.4f] [%8.4f  %8.4f  %8.4f]]", u.m11,
                            u.m12, u.m13, u.m21, u.m22, u.m23, u.m31, u.m32, u.m33);
}

platform::ArchiveClass TWThermalEllipsoidUij::archiveClass() {
    return {kClassName, [](const platform::KeyedUnarchiver& coder) -> std::shared_ptr<platform::Archivable> {
                return std::make_shared<TWThermalEllipsoidUij>(coder);
            }};
}

void TWThermalEllipsoidUij::encodeWithCoder(platform::KeyedArchiver& coder) const {
    TWThermalEllipsoid::encodeWithCoder(coder);
    const MatrixRec u = uAni();
    // Must keep the order of kElementKeys, since the decoding constructor hands the values on by
    // position.
    const double v[6] = {u.m11, u.m22, u.m33, u.m23, u.m13, u.m12};
    for (int i = 0; i < 6; ++i) coder.encodeDouble(kElementKeys[i], v[i]);
}

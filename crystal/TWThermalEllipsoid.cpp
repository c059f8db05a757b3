/*
 * Implements the isotropic form, whose only state is uIso, and the arithmetic that the anisotropic
 * forms share. The virtual methods here work from uIso alone; the static helpers take a tensor as
 * argument, so a subclass can pass its own beta, U or eigenvalues to them. The table of critical
 * values is computed on first use and only read after that.
 */
#include "crystal/TWThermalEllipsoid.h"

#include "core/VectorRoutines.h"
#include "platform/NumberText.h"

#include <array>
#include <cmath>

namespace {

// The probability that a trivariate normal variable lies outside the
// ellipsoid of radius c standard deviations: 1 − [erf(c/√2) − √(2/π) c e^(−c²/2)].
double outsideProbability(double c) {
    // Using erfc instead of 1 − erf keeps the digits of very small tails, which the rows close to
    // p = 1 depend on.
    return std::erfc(c / std::sqrt(2.0)) + std::sqrt(2.0 / M_PI) * c * std::exp(-0.5 * c * c);
}

// The c for which the ellipsoid encloses p, rounded to four decimals.
double criticalValue(double p) {
    const double q = 1.0 - p;
    // The outside probability falls steadily from 1 at c = 0, and at 12 it is far below any q used
    // here, so the root lies in between. A tail still larger than q means that c is too small. For
    // p = 0.5 the search ends at 1.5382.
    double lo = 0.0, hi = 12.0;
    for (int i = 0; i < 200; ++i) {
        double mid = 0.5 * (lo + hi);
        if (outsideProbability(mid) > q)
            lo = mid;
        else
            hi = mid;
    }
    return std::round(0.5 * (lo + hi) * 1e4) / 1e4;
}

struct CriticalRow {
    float p, c;
};
// 99 rows in hundredths, 9 in thousandths, 9 in ten-thousandths and 3 single ones. add() does not
// check its index, so this count must change together with the rows.
constexpr int kCriticalRows = 120;

const std::array<CriticalRow, kCriticalRows>& criticalTable() {
    // A local static is initialised once, even when several threads make the first call together.
    static const std::array<CriticalRow, kCriticalRows> table = [] {
        std::array<CriticalRow, kCriticalRows> t{};
        int n = 0;
        auto add = [&](double p, double c) { t[static_cast<std::size_t>(n++)] = {float(p), float(c)}; };
        for (int i = 1; i <= 99; ++i) add(i / 100.0, criticalValue(i / 100.0));
        for (int i = 1; i <= 9; ++i) add(0.99 + i / 1000.0, criticalValue(0.99 + i / 1000.0));
        for (int i = 1; i <= 9; ++i) add(0.999 + i / 10000.0, criticalValue(0.999 + i / 10000.0));
        add(0.99999, criticalValue(0.99999));
        add(0.999999, criticalValue(0.999999));
        add(1.0, criticalValue(0.9999999)); // the enclosing radius of p = 1 is unbounded
        return t;
    }();
    return table;
}

} // namespace

TWThermalEllipsoid::TWThermalEllipsoid() = default;

TWThermalEllipsoid::TWThermalEllipsoid(const TWThermalEllipsoid& other)
    : platform::Archivable(other), uIso_(other.uIso_) {}

TWThermalEllipsoid::TWThermalEllipsoid(const platform::KeyedUnarchiver& coder)
    : uIso_(coder.decodeDouble("uIso")) {}

std::shared_ptr<TWThermalEllipsoid> TWThermalEllipsoid::copy() const {
    return std::make_shared<TWThermalEllipsoid>(*this);
}

std::shared_ptr<TWThermalEllipsoid> TWThermalEllipsoid::initWithUiso(double u) {
    auto e = std::make_shared<TWThermalEllipsoid>();
    e->uIso_ = u;
    return e;
}

std::shared_ptr<TWThermalEllipsoid> TWThermalEllipsoid::initWithBiso(double b) {
    // B = 8π²U, so a B of 0.7896 gives a uIso of about 0.01.
    return initWithUiso(b / kEightPiSquared);
}

std::shared_ptr<TWThermalEllipsoid> TWThermalEllipsoid::initWithThermalEllipsoidA(const TWThermalEllipsoid* a,
                                                                                  const TWThermalEllipsoid* b,
                                                                                  double f) {
    if (!a || !b) return nullptr;
    return initWithUiso(f * a->uIso() + (1.0 - f) * b->uIso());
}

void TWThermalEllipsoid::scaleWithFactor(double k) {
    uIso_ *= k;
}

MatrixRec TWThermalEllipsoid::matrixRec() const {
    return makeMatrixRec(uIso_, 0.0, 0.0, 0.0, uIso_, 0.0, 0.0, 0.0, uIso_);
}

MatrixRec TWThermalEllipsoid::axesFromEigenSystem(const double values[3], const MatrixRec& vectors,
                                                  const MatrixRec& direct, double cFactor) {
    MatrixRec identity, inverse, inverseT, p, result;
    identityMatrixRec(identity);
    // Without an inverse the axes cannot be transformed, and the caller gets the identity instead
    // of an error.
    if (!invertMatrixRec(direct, inverse)) return identity;
    transposeMatrixRec(inverseT, inverse);
    for (int i = 0; i < 3; ++i) {
        // Row i of p is eigenvector i, read from column i of vectors and stretched. The
        // eigenvalues must not be negative, as the square root would give NaN. An eigenvalue of
        // 0.04 with cFactor 1.5382 gives a length of 0.3076.
        const double length = cFactor * std::sqrt(values[i]);
        for (int j = 0; j < 3; ++j) p.m[i][j] = length * vectors.m[j][i];
    }
    // Multiplying the rows by the transposed inverse is the same as applying D^-1 to each axis as
    // a column.
    multiplyMatrixRecs(result, p, inverseT);
    return result;
}

MatrixRec TWThermalEllipsoid::principalAxesWithDirectMatrix(const MatrixRec& direct, const MatrixRec&,
                                                            double cFactor) const {
    // For a sphere any three perpendicular directions are principal axes, so the identity serves
    // and no eigenvalues need to be solved for.
    const double values[3] = {uIso_, uIso_, uIso_};
    MatrixRec axes;
    identityMatrixRec(axes);
    return axesFromEigenSystem(values, axes, direct, cFactor);
}

double TWThermalEllipsoid::temperatureFactorWithH(int, int, int, double dSpacing, double, double,
                                                  double) const {
    // s² = 1/(4d²) is where the 0.25 comes from. With uIso 0.01 and d = 1 the exponent is -0.197
    // and the factor 0.821. dSpacing must not be zero.
    return std::exp(-0.25 * kEightPiSquared * uIso_ / (dSpacing * dSpacing));
}

std::string TWThermalEllipsoid::description() const {
    return platform::format("Isotropic Thermal Ellipsoid, Uiso = %8.4f", uIso_);
}

platform::ArchiveClass TWThermalEllipsoid::archiveClass() {
    return {kClassName, [](const platform::KeyedUnarchiver& coder) -> std::shared_ptr<platform::Archivable> {
                return std::make_shared<TWThermalEllipsoid>(coder);
            }};
}

void TWThermalEllipsoid::encodeWithCoder(platform::KeyedArchiver& coder) const {
    coder.encodeDouble("uIso", uIso_);
}

// ---- class operations --------------------------------------------------------------

double TWThermalEllipsoid::criticalValueForProbability(double p) {
    if (!(p >= 0.0)) p = 0.0; // also for a p that is not a number
    if (p > 1.0) p = 1.0;
    // The rows hold floats, so p is narrowed as well; a tabulated p such as 0.95 then matches its
    // row exactly.
    const float pf = static_cast<float>(p);
    const auto& table = criticalTable();
    std::size_t best = 0;
    float bestDistance = std::fabs(pf - table[0].p);
    // Takes the nearest row without interpolating, so 0.503 gives the value for 0.50. On a tie the
    // earlier row stays, and p = 0 gets the first row, that of 0.01, not a radius of 0.
    for (std::size_t i = 1; i < table.size(); ++i) {
        const float distance = std::fabs(pf - table[i].p);
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return table[best].c;
}

double TWThermalEllipsoid::temperatureFactorWithH(int h, int k, int l, double, const MatrixRec& b) {
    const double hh = h, kk = k, ll = l;
    // Each off-diagonal element counts twice, for itself and its mirror: the reflexion 1 1 0 has
    // the exponent -(b11 + b22 + 2 b12).
    return std::exp(-(b.m11 * hh * hh + b.m22 * kk * kk + b.m33 * ll * ll + 2.0 * b.m12 * hh * kk +
                      2.0 * b.m13 * hh * ll + 2.0 * b.m23 * kk * ll));
}

MatrixRec TWThermalEllipsoid::betaijWithUij(const MatrixRec& u, double aStar, double bStar, double cStar) {
    const double b11 = kTwoPiSquared * aStar * aStar * u.m11;
    const double b22 = kTwoPiSquared * bStar * bStar * u.m22;
    const double b33 = kTwoPiSquared * cStar * cStar * u.m33;
    const double b12 = kTwoPiSquared * aStar * bStar * u.m12;
    const double b13 = kTwoPiSquared * aStar * cStar * u.m13;
    const double b23 = kTwoPiSquared * bStar * cStar * u.m23;
    // The arguments go 11, 22, 33, 23, 13, 12, not row by row; exchanging b23 and b12 would
    // compile but give a wrong tensor.
    return makeSymmetricMatrixRec(b11, b22, b33, b23, b13, b12);
}

bool TWThermalEllipsoid::isTensorValid(const MatrixRec& m) {
    // The comparisons are strict, so a zero on the diagonal fails, and so does a NaN there.
    return matrixRecDeterminant(m) > 0.0 && m.m11 > 0.0 && m.m22 > 0.0 && m.m33 > 0.0;
}

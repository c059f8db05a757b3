// Displacement parameters ("thermal ellipsoids") of a site: the isotropic
// Uiso (this class), the anisotropic tensor U in Å² (TWThermalEllipsoidUij) and
// the dimensionless tensor beta (TWAnisotropicThermalEllipsoid), with
// beta_ij = 2 pi^2 a*_i a*_j U_ij. Each damps a site's scattering by its
// temperature factor and converts to the other forms.
#pragma once

#include "core/ValueRecords.h"
#include "platform/KeyedArchive.h"

#include <memory>
#include <string>

class TWThermalEllipsoid : public platform::Archivable {
public:
    static constexpr const char* kClassName = "TWThermalEllipsoid";
    static constexpr double kEightPiSquared = 78.95683520871484;
    static constexpr double kTwoPiSquared = 19.739208802178716;

    // uIso = 0.1
    TWThermalEllipsoid();
    // The copy: uIso of the other.
    TWThermalEllipsoid(const TWThermalEllipsoid& other);
    TWThermalEllipsoid& operator=(const TWThermalEllipsoid&) = delete;
    // The key "uIso".
    explicit TWThermalEllipsoid(const platform::KeyedUnarchiver& coder);
    ~TWThermalEllipsoid() override = default;

    // A copy through the receiver's own class.
    virtual std::shared_ptr<TWThermalEllipsoid> copy() const;

    static std::shared_ptr<TWThermalEllipsoid> initWithUiso(double u);
    static std::shared_ptr<TWThermalEllipsoid> initWithBiso(double b);
    // uIso = f·A.uIso + (1 − f)·B.uIso (f not clamped); none when A or B is none.
    static std::shared_ptr<TWThermalEllipsoid>
    initWithThermalEllipsoidA(const TWThermalEllipsoid* a, const TWThermalEllipsoid* b, double f);

    double uIso() const { return uIso_; }
    void setUIso(double u) { uIso_ = u; }
    double bIso() const { return uIso_ * kEightPiSquared; }

    virtual void scaleWithFactor(double k);
    // The displacement tensor of the form: Uiso on the diagonal here.
    virtual MatrixRec matrixRec() const;
    // Rows: the principal axes, each c·sqrt(lambda) long, times (D^-1)^T; the
    // identity when D (or, for the U form, R) cannot be inverted.
    virtual MatrixRec principalAxesWithDirectMatrix(const MatrixRec& direct, const MatrixRec& reciprocal,
                                                    double cFactor) const;
    virtual bool isAnisotropic() const { return false; }
    // exp(−B s²) with s = 1/(2d) here; the anisotropic forms use h, k, l.
    virtual double temperatureFactorWithH(int h, int k, int l, double dSpacing, double aStar, double bStar,
                                          double cStar) const;
    virtual std::string description() const;

    static platform::ArchiveClass archiveClass();
    std::string archiveClassName() const override { return kClassName; }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;

    // ---- class operations ----------------------------------------------------------
    // The radius, in standard deviations, of the ellipsoid that encloses the
    // probability p of a trivariate normal distribution (p clamped to [0, 1]),
    // from a 120-row table of the defining equation.
    static double criticalValueForProbability(double p);
    // exp(−(b11 h² + b22 k² + b33 l² + 2 b12 hk + 2 b13 hl + 2 b23 kl)); d is not used.
    static double temperatureFactorWithH(int h, int k, int l, double dSpacing, const MatrixRec& betaij);
    // beta from the upper triangle of U and the reciprocal edges, mirrored.
    static MatrixRec betaijWithUij(const MatrixRec& uij, double aStar, double bStar, double cStar);
    // Validity of an anisotropic tensor: determinant and diagonal strictly positive.
    static bool isTensorValid(const MatrixRec& m);
    static constexpr bool supportsSecureCoding() { return true; }

protected:
    // Principal axes from eigenvalues and unit eigenvectors (columns of e).
    static MatrixRec axesFromEigenSystem(const double values[3], const MatrixRec& vectors,
                                         const MatrixRec& direct, double cFactor);

private:
    double uIso_ = 0.1;
};

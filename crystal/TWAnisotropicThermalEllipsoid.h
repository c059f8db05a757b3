// The dimensionless anisotropic displacement tensor beta, kept symmetric; its
// temperature factor needs no cell. uIso is 0.1 unless made from U.
#pragma once

#include "crystal/TWThermalEllipsoid.h"

#include <mutex>

class TWAnisotropicThermalEllipsoid : public TWThermalEllipsoid {
public:
    static constexpr const char* kClassName = "TWAnisotropicThermalEllipsoid";

    // uIso 0.1, beta = identity.
    TWAnisotropicThermalEllipsoid();
    // The copy: uIso and beta of the other.
    TWAnisotropicThermalEllipsoid(const TWAnisotropicThermalEllipsoid& other);
    // The base key "uIso", then "beta1" ... "beta6".
    explicit TWAnisotropicThermalEllipsoid(const platform::KeyedUnarchiver& coder);

    std::shared_ptr<TWThermalEllipsoid> copy() const override;

    // None when beta fails the validity test; else uIso 0.1 and this beta.
    static std::shared_ptr<TWAnisotropicThermalEllipsoid> initWithBetaij(const MatrixRec& betaij);
    // None when U fails the validity test; else beta of U and uIso = Ueq.
    static std::shared_ptr<TWAnisotropicThermalEllipsoid> initWithUij(const MatrixRec& uij, double aStar,
                                                                      double bStar, double cStar);
    // The copy of another beta form; for none, uIso 0 and the zero tensor.
    static std::shared_ptr<TWAnisotropicThermalEllipsoid>
    initWithThermalEllipsoid(const TWAnisotropicThermalEllipsoid* other);
    // uIso and beta1 ... beta6 mixed: f·A + (1 − f)·B; none when A or B is none.
    static std::shared_ptr<TWAnisotropicThermalEllipsoid>
    initWithThermalEllipsoidA(const TWAnisotropicThermalEllipsoid* a, const TWAnisotropicThermalEllipsoid* b,
                              double f);

    bool isValid() const { return isTensorValid(bAni()); }

    // The whole tensor, read and written as one value; uIso stays as it is.
    MatrixRec bAni() const;
    void setBAni(const MatrixRec& b);

    // beta11, beta22, beta33, beta23, beta13, beta12; the setters write both mirror elements.
    double beta1() const { return bAni().m11; }
    double beta2() const { return bAni().m22; }
    double beta3() const { return bAni().m33; }
    double beta4() const { return bAni().m23; }
    double beta5() const { return bAni().m13; }
    double beta6() const { return bAni().m12; }
    void setBeta1(double v) { setElement(0, 0, v); }
    void setBeta2(double v) { setElement(1, 1, v); }
    void setBeta3(double v) { setElement(2, 2, v); }
    void setBeta4(double v) { setElement(1, 2, v); }
    void setBeta5(double v) { setElement(0, 2, v); }
    void setBeta6(double v) { setElement(0, 1, v); }
    // This form holds no U: the U elements read 0.
    double u1() const { return 0.0; }
    double u2() const { return 0.0; }
    double u3() const { return 0.0; }
    double u4() const { return 0.0; }
    double u5() const { return 0.0; }
    double u6() const { return 0.0; }

    // U_ij = beta_ij / (2 pi^2 a*_i a*_j), from the upper triangle, mirrored.
    MatrixRec uijWithAStar(double aStar, double bStar, double cStar) const;
    // The mean eigenvalue of that U.
    double uIsoEquivalentWithAStar(double aStar, double bStar, double cStar) const;

    // uIso and beta scaled by k.
    void scaleWithFactor(double k) override;
    // beta = Q^T beta Q.
    void rotateWithMatrix(MatrixRec q);
    MatrixRec matrixRec() const override { return bAni(); }
    bool isAnisotropic() const override { return true; }
    // From beta alone; d and the reciprocal edges are not used.
    double temperatureFactorWithH(int h, int k, int l, double dSpacing, double aStar, double bStar,
                                  double cStar) const override;
    std::string description() const override;

    static platform::ArchiveClass archiveClass();
    std::string archiveClassName() const override { return kClassName; }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;

private:
    void setElement(int i, int j, double v);

    mutable std::mutex mutex_;
    MatrixRec beta_;
};

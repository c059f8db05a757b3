// The anisotropic displacement tensor U in Å², kept symmetric; uIso follows it
// as Ueq, the mean of its eigenvalues.
#pragma once

#include "crystal/TWThermalEllipsoid.h"

#include <mutex>

class TWThermalEllipsoidUij : public TWThermalEllipsoid {
public:
    static constexpr const char* kClassName = "TWThermalEllipsoidUij";

    // U = identity, uIso = Ueq = 1.
    TWThermalEllipsoidUij();
    // The copy: uIso and U of the other.
    TWThermalEllipsoidUij(const TWThermalEllipsoidUij& other);
    // The base key "uIso" (kept as archived, even when it differs from Ueq), then "u1" ... "u6".
    explicit TWThermalEllipsoidUij(const platform::KeyedUnarchiver& coder);

    std::shared_ptr<TWThermalEllipsoid> copy() const override;

    // U = the given matrix (not tested for validity), uIso = Ueq.
    static std::shared_ptr<TWThermalEllipsoidUij> initWithUij(const MatrixRec& uij);
    // The copy of another U form; for none, uIso 0 and the zero tensor.
    static std::shared_ptr<TWThermalEllipsoidUij>
    initWithThermalEllipsoid(const TWThermalEllipsoidUij* other);
    // U and uIso mixed linearly: f·A + (1 − f)·B; none when A or B is none.
    static std::shared_ptr<TWThermalEllipsoidUij>
    initWithThermalEllipsoidA(const TWThermalEllipsoidUij* a, const TWThermalEllipsoidUij* b, double f);

    bool isValid() const { return isTensorValid(uAni()); }
    // Ueq: the mean of the three eigenvalues of U.
    double uIsoEquivalent() const;
    // U = diagonal (u, u, u), uIso = u.
    void setUIsoEquivalent(double u);

    // The whole tensor, read and written as one value; setUAni leaves uIso as it is.
    MatrixRec uAni() const;
    void setUAni(const MatrixRec& u);

    // U11, U22, U33, U23, U13, U12; each setter writes both mirror elements and sets uIso = Ueq.
    double u1() const { return uAni().m11; }
    double u2() const { return uAni().m22; }
    double u3() const { return uAni().m33; }
    double u4() const { return uAni().m23; }
    double u5() const { return uAni().m13; }
    double u6() const { return uAni().m12; }
    void setU1(double v) { setElement(0, 0, v); }
    void setU2(double v) { setElement(1, 1, v); }
    void setU3(double v) { setElement(2, 2, v); }
    void setU4(double v) { setElement(1, 2, v); }
    void setU5(double v) { setElement(0, 2, v); }
    void setU6(double v) { setElement(0, 1, v); }

    MatrixRec betaijWithAStar(double aStar, double bStar, double cStar) const;

    // U and uIso scaled by k.
    void scaleWithFactor(double k) override;
    MatrixRec matrixRec() const override { return uAni(); }
    MatrixRec principalAxesWithDirectMatrix(const MatrixRec& direct, const MatrixRec& reciprocal,
                                            double cFactor) const override;
    bool isAnisotropic() const override { return true; }
    // The beta form of U for the given reciprocal edges; d is not used.
    double temperatureFactorWithH(int h, int k, int l, double dSpacing, double aStar, double bStar,
                                  double cStar) const override;
    std::string description() const override;

    static platform::ArchiveClass archiveClass();
    std::string archiveClassName() const override { return kClassName; }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;

private:
    static double meanEigenvalue(const MatrixRec& m);
    void setElement(int i, int j, double v);

    mutable std::mutex mutex_;
    MatrixRec u_;
};

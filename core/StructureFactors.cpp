#include "core/StructureFactors.h"

#include "core/Constants.h"
#include "core/StructureFactorKernel.h"
#include "platform/Dispatch.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace velmora {

namespace {

// The amplitude of every site for one reflexion: the occupancy-weighted
// factors (each distinct factor evaluated once) and the isotropic
// displacement; anisotropic displacement is the atoms' own.
void siteAmplitudes(const StructureModel& m, double d, int radiation, double* values, double* amplitudes) {
    for (std::size_t j = 0; j < m.factors.size(); ++j) values[j] = scatteringAmplitude(m.factors[j], d, radiation);
    for (std::size_t s = 0; s < m.sites.size(); ++s) {
        const StructureModel::Site& site = m.sites[s];
        double f = 0.0;
        for (const StructureModel::Occupant& o : site.occupants)
            if (o.occupancy > 0.0) f += o.occupancy * (o.factor >= 0 ? values[o.factor] : 1.0);
        if (site.displacement.kind == Displacement::Kind::Isotropic)
            f *= std::exp(-0.25 * site.displacement.bIso / (d * d));
        amplitudes[s] = f;
    }
}

// R β Rᵀ as its six distinct entries b11 b22 b33 2b12 2b13 2b23.
std::array<double, 6> rotatedBeta(const MatrixRec& b, const std::array<std::int32_t, 9>& r) {
    double t[3][3] = {}, out[3][3] = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) t[i][j] += r[static_cast<std::size_t>(i * 3 + k)] * b.m[k][j];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) out[i][j] += t[i][k] * r[static_cast<std::size_t>(j * 3 + k)];
    return {out[0][0], out[1][1], out[2][2], 2.0 * out[0][1], 2.0 * out[0][2], 2.0 * out[1][2]};
}

double phaseAngleOf(double fr, double fi) {
    if (fr != 0.0) {
        if (std::fabs(fi) < 1e-4) return fr > 0.0 ? 0.0 : kPi;
        const double a = std::atan(std::fabs(fi / fr));
        if (fr > 0.0) return fi >= 0.0 ? a : kTwoPi - a;
        return fi > 0.0 ? kPi - a : kPi + a;
    }
    return std::fabs(fi) < 1e-4 ? 0.0 : fi > 0.0 ? kPi / 2.0 : 3.0 * kPi / 2.0;
}

// Phase and intensity from the structure factor.
StructureFactorRec finish(double d, double fr, double fi, const Instrument& ins, double volume, double weight) {
    const IntensityFactors factors = intensityFactors(ins, d);
    StructureFactorRec out;
    out.inReach = factors.inReach;
    out.lorentzPol = factors.lorentzPol;
    out.fReal = fr;
    out.fImag = fi;
    out.phaseAngle = phaseAngleOf(fr, fi);
    out.intensity = (fr * fr + fi * fi) * factors.scale * out.lorentzPol / (volume * volume) * weight;
    return out;
}

} // namespace

IntensityFactors intensityFactors(const Instrument& ins, double d) {
    IntensityFactors out;
    double lorentz = 1.0, theta = 0.0;
    switch (ins.simulationType) {
    case VLSimulationType::EnergyDispersiveXRay: {
        const double t = ins.thetaEDX, st = std::sin(t);
        out.scale = 16.0 * d * d * d * st * st * st;
        lorentz = 1.0 / (std::sin(2.0 * t) * st);
        theta = t;
        break;
    }
    case VLSimulationType::TimeOfFlightNeutron:
        lorentz = d * d * d * d * std::sin(ins.thetaTOF);
        theta = ins.thetaTOF;
        break;
    default: {
        // Constant wavelength; electrons at small angles (sin θ ≈ θ, no polarisation term of note).
        const bool electrons = ins.simulationType == VLSimulationType::ConstantWavelengthElectron;
        const double lambda = ins.wavelength(), s = lambda / (2.0 * d);
        out.scale = lambda * lambda * lambda;
        if (s < 1.0) {
            theta = electrons ? 0.0 : std::asin(s);
            lorentz = electrons ? 1.0 / s : 1.0 / (std::sin(2.0 * theta) * s);
        } else {
            out.inReach = false;
            theta = kPi / 2.0;
        }
        break;
    }
    }
    const double c2 = std::cos(2.0 * theta);
    const double polarisation = ins.radiationType() == VLRadiationType::Neutrons ? 1.0 : (1.0 + c2 * c2) / 2.0;
    out.lorentzPol = lorentz * polarisation;
    return out;
}

void linkSharedDisplacementFactors(StructureModel& model) {
    std::vector<std::array<double, 6>> rotated(model.atoms.size());
    for (std::size_t a = 0; a < model.atoms.size(); ++a) {
        StructureModel::Atom& atom = model.atoms[a];
        atom.sharesFactorWith = -1;
        const Displacement& disp = model.sites[atom.site].displacement;
        if (disp.kind != Displacement::Kind::Anisotropic) continue;
        rotated[a] = rotatedBeta(disp.beta, atom.rotation);
        for (std::size_t e = a; e-- > 0;) {
            if (model.atoms[e].site != atom.site) break;
            if (rotated[e] == rotated[a]) {
                const std::int32_t first = model.atoms[e].sharesFactorWith;
                atom.sharesFactorWith = first >= 0 ? first : static_cast<std::int32_t>(e);
                break;
            }
        }
    }
}

StructureFactorKernel makeStructureFactorKernel(const StructureModel& model, int hMax, int kMax, int lMax) {
    std::vector<StructureFactorKernel::AtomPosition> positions;
    positions.reserve(model.atoms.size());
    for (const StructureModel::Atom& atom : model.atoms) positions.push_back({atom.x, atom.y, atom.z});
    return StructureFactorKernel(std::move(positions), hMax, kMax, lMax);
}

void structureFactorTerms(const StructureModel& model, const StructureFactorKernel& kernel, int radiationType,
                          const ReflexionRec& r, std::span<SiteFactorTerms> sites, std::vector<double>& scratch,
                          double& fReal, double& fImag) {
    const std::size_t factorCount = model.factors.size(), siteCount = model.sites.size();
    const std::size_t atomCount = model.atoms.size();
    const std::size_t need = 2 * factorCount + siteCount + 3 * atomCount;
    if (scratch.size() < need) scratch.resize(need);
    double* values = scratch.data();
    double* amplitude = values + factorCount;
    double* phaseRe = amplitude + siteCount;
    double* phaseIm = phaseRe + atomCount;
    double* factor = phaseIm + atomCount;
    double* slopes = factor + atomCount;
    const double d = r.dSpacing;
    for (std::size_t j = 0; j < factorCount; ++j) {
        const ScatteringAmplitudeSlope f = scatteringAmplitudeWithSlope(model.factors[j], d, radiationType);
        values[j] = f.value;
        slopes[j] = f.perD;
    }
    kernel.phaseFactors(r.hkl.h, r.hkl.k, r.hkl.l, phaseRe, phaseIm);

    for (std::size_t s = 0; s < siteCount && s < sites.size(); ++s) {
        SiteFactorTerms& t = sites[s];
        t = SiteFactorTerms{};
        double f = 0.0, slope = 0.0;
        for (const StructureModel::Occupant& o : model.sites[s].occupants)
            if (o.occupancy > 0.0) {
                f += o.occupancy * (o.factor >= 0 ? values[o.factor] : 1.0);
                if (o.factor >= 0) slope += o.occupancy * slopes[o.factor];
            }
        const Displacement& disp = model.sites[s].displacement;
        if (disp.kind == Displacement::Kind::Isotropic) {
            // exp(−B/4d²) changes by B/2d³ of itself per Å of d.
            t.isotropicFactor = std::exp(-0.25 * disp.bIso / (d * d));
            f *= t.isotropicFactor;
            slope = slope * t.isotropicFactor + f * 0.5 * disp.bIso / (d * d * d);
        }
        t.amplitude = f;
        t.amplitudePerD = slope;
    }
    const double h = r.hkl.h, k = r.hkl.k, l = r.hkl.l;
    for (std::size_t a = 0; a < atomCount; ++a) {
        const StructureModel::Atom& atom = model.atoms[a];
        if (atom.site >= sites.size()) continue;
        SiteFactorTerms& t = sites[atom.site];
        const auto& R = atom.rotation;
        const double hs[3] = {h * R[0] + k * R[3] + l * R[6], h * R[1] + k * R[4] + l * R[7],
                              h * R[2] + k * R[5] + l * R[8]};
        const Displacement& disp = model.sites[atom.site].displacement;
        double T = 1.0;
        if (disp.kind == Displacement::Kind::Anisotropic)
            T = atom.sharesFactorWith >= 0 && static_cast<std::size_t>(atom.sharesFactorWith) < a
                    ? factor[atom.sharesFactorWith]
                    : anisotropicTemperatureFactor(disp.beta, hs[0], hs[1], hs[2]);
        factor[a] = T;
        const double cr = phaseRe[a], ci = phaseIm[a];
        const double tr = T * cr, ti = T * ci;
        t.plainRe += cr;
        t.plainIm += ci;
        t.re += tr;
        t.im += ti;
        for (int j = 0; j < 3; ++j) {
            t.coordRe[j] += kTwoPi * hs[j] * tr;
            t.coordIm[j] += kTwoPi * hs[j] * ti;
        }
        const double g[6] = {hs[0] * hs[0],       hs[1] * hs[1],       hs[2] * hs[2],
                             2.0 * hs[1] * hs[2], 2.0 * hs[0] * hs[2], 2.0 * hs[0] * hs[1]};
        for (int c = 0; c < 6; ++c) {
            t.betaRe[c] -= g[c] * tr;
            t.betaIm[c] -= g[c] * ti;
        }
    }
    double fr = 0.0, fi = 0.0;
    for (std::size_t s = 0; s < siteCount && s < sites.size(); ++s) {
        fr += sites[s].amplitude * sites[s].re;
        fi += sites[s].amplitude * sites[s].im;
    }
    fReal = fr;
    fImag = fi;
}

double anisotropicTemperatureFactor(const MatrixRec& b, double h, double k, double l) {
    return std::exp(-(b.m11 * h * h + b.m22 * k * k + b.m33 * l * l + 2.0 * b.m12 * h * k + 2.0 * b.m13 * h * l +
                      2.0 * b.m23 * k * l));
}

std::vector<StructureFactorRec> computeStructureFactors(const StructureModel& model, const Instrument& instrument,
                                                        std::span<const ReflexionRec> list,
                                                        std::span<const double> weights) {
    std::vector<StructureFactorRec> out(list.size());
    if (list.empty()) return out;

    std::vector<StructureFactorKernel::AtomPosition> positions;
    std::vector<std::uint32_t> atomSite;
    // The anisotropic atoms: their index and their rotated tensor.
    std::vector<std::uint32_t> anisoAtom;
    std::vector<std::array<double, 6>> anisoBeta;
    positions.reserve(model.atoms.size());
    atomSite.reserve(model.atoms.size());
    for (std::size_t a = 0; a < model.atoms.size(); ++a) {
        const StructureModel::Atom& atom = model.atoms[a];
        positions.push_back({atom.x, atom.y, atom.z});
        atomSite.push_back(atom.site);
        const Displacement& disp = model.sites[atom.site].displacement;
        if (disp.kind == Displacement::Kind::Anisotropic) {
            anisoAtom.push_back(static_cast<std::uint32_t>(a));
            anisoBeta.push_back(rotatedBeta(disp.beta, atom.rotation));
        }
    }
    // An atom whose rotated tensor equals an earlier one's of its site (R and
    // −R, centring copies) takes that factor instead of a new exponential.
    std::vector<std::int32_t> anisoShare(anisoAtom.size(), -1);
    for (std::size_t j = 0; j < anisoAtom.size(); ++j)
        for (std::size_t e = j; e-- > 0;) {
            if (atomSite[anisoAtom[e]] != atomSite[anisoAtom[j]]) break;
            if (anisoBeta[e] == anisoBeta[j]) {
                anisoShare[j] = anisoShare[e] >= 0 ? anisoShare[e] : static_cast<std::int32_t>(e);
                break;
            }
        }
    int hMax = 0, kMax = 0, lMax = 0;
    for (const ReflexionRec& r : list) {
        hMax = std::max(hMax, std::abs(r.hkl.h));
        kMax = std::max(kMax, std::abs(r.hkl.k));
        lMax = std::max(lMax, std::abs(r.hkl.l));
    }
    const StructureFactorKernel kernel(std::move(positions), hMax, kMax, lMax);

    const int radiation = instrument.radiationType();
    const std::size_t factorCount = model.factors.size(), siteCount = model.sites.size();
    const std::size_t atomCount = kernel.atomCount();
    const std::size_t chunk = 64;
    const std::size_t chunks = (list.size() + chunk - 1) / chunk;
    // Each task writes only its own reflexions and works in scratch space of its own.
    platform::concurrentPerform(chunks, [&](std::size_t c) {
        std::vector<double> scratch(factorCount + siteCount + atomCount + anisoAtom.size());
        double* values = scratch.data();
        double* siteAmplitude = values + factorCount;
        double* atomAmplitude = siteAmplitude + siteCount;
        double* anisoFactor = atomAmplitude + atomCount;
        const std::size_t end = std::min(list.size(), (c + 1) * chunk);
        for (std::size_t i = c * chunk; i < end; ++i) {
            const ReflexionRec& r = list[i];
            siteAmplitudes(model, r.dSpacing, radiation, values, siteAmplitude);
            for (std::size_t a = 0; a < atomCount; ++a) atomAmplitude[a] = siteAmplitude[atomSite[a]];
            const double h = r.hkl.h, k = r.hkl.k, l = r.hkl.l;
            for (std::size_t j = 0; j < anisoAtom.size(); ++j) {
                double t;
                if (anisoShare[j] >= 0) {
                    t = anisoFactor[anisoShare[j]];
                } else {
                    const std::array<double, 6>& b = anisoBeta[j];
                    const double q = b[0] * h * h + b[1] * k * k + b[2] * l * l + b[3] * h * k + b[4] * h * l +
                                     b[5] * k * l;
                    t = std::exp(-q);
                }
                anisoFactor[j] = t;
                atomAmplitude[anisoAtom[j]] *= t;
            }
            double fr, fi;
            kernel.weightedSum(r.hkl.h, r.hkl.k, r.hkl.l, atomAmplitude, fr, fi);
            out[i] = finish(r.dSpacing, fr, fi, instrument, model.volume, weights[i]);
        }
    });
    return out;
}

StructureFactorRec structureFactorDirect(const StructureModel& model, const Instrument& instrument,
                                         const ReflexionRec& r, double weight) {
    std::vector<double> values(model.factors.size()), amplitude(model.sites.size());
    siteAmplitudes(model, r.dSpacing, instrument.radiationType(), values.data(), amplitude.data());
    const double h = r.hkl.h, k = r.hkl.k, l = r.hkl.l;
    double fr = 0.0, fi = 0.0;
    for (const StructureModel::Atom& a : model.atoms) {
        double f = amplitude[a.site];
        const Displacement& disp = model.sites[a.site].displacement;
        if (disp.kind == Displacement::Kind::Anisotropic) {
            // The plane seen from the site: hᵀR.
            const auto& R = a.rotation;
            const double hs = h * R[0] + k * R[3] + l * R[6];
            const double ks = h * R[1] + k * R[4] + l * R[7];
            const double ls = h * R[2] + k * R[5] + l * R[8];
            f *= anisotropicTemperatureFactor(disp.beta, hs, ks, ls);
        }
        const double phi = kTwoPi * (h * a.x + k * a.y + l * a.z);
        fr += f * std::cos(phi);
        fi += f * std::sin(phi);
    }
    return finish(r.dSpacing, fr, fi, instrument, model.volume, weight);
}

std::vector<int> factorsWithoutNeutronLength(const StructureModel& model) {
    std::vector<bool> missing(model.factors.size(), false);
    for (const StructureModel::Site& site : model.sites)
        for (const StructureModel::Occupant& o : site.occupants)
            if (o.factor >= 0 && static_cast<std::size_t>(o.factor) < model.factors.size() &&
                o.occupancy != 0.0 && !model.factors[static_cast<std::size_t>(o.factor)].hasB)
                missing[static_cast<std::size_t>(o.factor)] = true;
    std::vector<int> indices;
    for (std::size_t i = 0; i < missing.size(); ++i)
        if (missing[i]) indices.push_back(static_cast<int>(i));
    return indices;
}

} // namespace velmora

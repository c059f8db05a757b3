#include "refinement/conversion/RefinementCrystalConversion.h"

#include "services/VLAppController.h"
#include "crystal/TWThermalEllipsoid.h"
#include "crystal/TWThermalEllipsoidUij.h"
#include "crystal/VLAtomicScatteringFactor.h"
#include "crystal/VLSite.h"
#include "crystal/VLSiteOccupant.h"

#include <new>
#include <set>
#include <string>
#include <typeinfo>

namespace {

// A label used by an earlier site gets the first free number from 2 on.
void makeLabelsUnique(VLCrystal& g) {
    if (g.sites().size() < 2) return;
    std::set<std::string> taken;
    for (const auto& site : g.sites()) {
        if (!site) continue;
        std::string label = site->label();
        if (taken.count(label)) {
            for (int n = 2;; ++n) {
                std::string candidate = label + std::to_string(n);
                if (!taken.count(candidate)) {
                    label = std::move(candidate);
                    break;
                }
            }
            site->setLabel(label);
        }
        taken.insert(label);
    }
}

std::unique_ptr<VLRefinementAtomicScatteringFactor> engineFactor(const VLAtomicScatteringFactor& f) {
    auto out = std::make_unique<VLRefinementAtomicScatteringFactor>();
    out->hasB = f.hasB();
    out->hasXHi = f.hasXHi();
    out->hasXLo = f.hasXLo();
    out->b = f.b();
    for (int i = 0; i < 4; ++i) out->xHi[i] = f.xHi(i);
    for (int i = 0; i < 9; ++i) out->xLo[i] = f.xLo(i);
    return out;
}

} // namespace

std::unique_ptr<VLRefinementCrystal> createRefinementCrystal(const VLCrystal* crystal) {
    if (!crystal) return nullptr;
    std::shared_ptr<VLCrystal> g = crystal->copy();
    // Which sites are anisotropic, before every site becomes a U tensor.
    std::set<const VLSite*> anisotropic;
    for (const auto& site : g->sites())
        if (site && site->thermalEllipsoid() && site->thermalEllipsoid()->isAnisotropic()) anisotropic.insert(site.get());
    g->calculateReciprocalCell();
    g->calculateMetricTensor();
    g->makeAllSitesAnisotropicUij();
    // The crystal's own operators as the simulation uses them: remade from the
    // symbol only when they no longer belong to it. Operators that no table
    // setting holds (read from a file) stay, and with them the symbol.
    if (!g->operatorsMatchSymbol()) g->generateGepsFromSpacegroup();
    g->setIsCentrosymmetric(g->hasCentreOfSymmetry());
    g->setHasInversionOperator(g->symmetryIncludesInversion());
    g->indexScatteringFactorsInSilentMode(true);

    auto x = allocRefinementCrystal();
    if (!x) return nullptr;
    x->a = g->a();
    x->b = g->b();
    x->c = g->c();
    x->alpha = g->alpha();
    x->beta = g->beta();
    x->gamma = g->gamma();
    x->aStar = g->aStar();
    x->bStar = g->bStar();
    x->cStar = g->cStar();
    x->alphaStar = g->alphaStar();
    x->betaStar = g->betaStar();
    x->gammaStar = g->gammaStar();
    x->volume = g->volume();
    x->reciprocalMetricTensor = g->reciprocalMetricTensor();
    x->directMetricTensor = g->directMetricTensor();
    x->ltyp = g->ltyp();
    x->spaceGroupSymbol = g->spaceGroupSymbol();
    x->originShift = g->originShift();
    x->originChoice = g->originChoice();
    x->useEllipsoids = g->useEllipsoids();
    x->maxIntensity = g->maxIntensity();
    x->particleSize = g->particleSize();
    x->strain = g->strain();
    x->usePreferredOrientation = g->usePreferredOrientation();
    x->preferredOrientationType = g->preferredOrientationType();
    x->preferredOrientationVector = g->preferredOrientationVector();
    x->preferredOrientationVectorType = g->preferredOrientationVectorType();
    x->preferredOrientationAmount = g->preferredOrientationAmount();
    x->isCentrosymmetric = g->isCentrosymmetric();
    x->hasInversionOperator = g->hasInversionOperator();
    x->crystalSystem = g->crystalSystem();

    // The operators of the copy whose atoms are generated below: one list for both.
    x->operators.reserve(g->geps().size());
    for (const auto& op : g->geps()) {
        if (!op) continue;
        auto rec = std::make_unique<VLRefinementSymmetryOperator>();
        rec->rotation = op->rot();
        rec->translation = op->trans();
        rec->xString = op->xString();
        rec->yString = op->yString();
        rec->zString = op->zString();
        x->operators.push_back(std::move(rec));
    }

    makeLabelsUnique(*g);
    g->sortSitesByLabel();
    g->generateUnitCell();
    for (const auto& site : g->sites()) {
        if (!site) continue;
        auto s = std::make_unique<VLRefinementSite>();
        s->x = site->x;
        s->y = site->y;
        s->z = site->z;
        s->include = site->include;
        s->simIndex = static_cast<unsigned int>(site->simIndex);
        s->label = site->label();
        if (const auto& e = site->thermalEllipsoid()) {
            auto t = std::make_unique<VLRefinementThermalEllipsoidUij>();
            t->uIso = e->uIso();
            t->uAni = e->matrixRec();
            t->isAnisotropic = anisotropic.count(site.get()) != 0;
            s->thermalEllipsoid = std::move(t);
        }
        site->sortOccupants();
        for (const auto& o : site->occupants()) {
            if (!o) continue;
            auto occupant = std::make_unique<VLRefinementSiteOccupant>();
            occupant->symbol = o->symbol();
            occupant->occupancy = o->occupancy();
            if (const auto f = o->asf()) occupant->asf = engineFactor(*f);
            s->occupants.push_back(std::move(occupant));
        }
        x->sites.push_back(std::move(s));
    }
    expandRefinementSites(*x);

    const std::vector<IntVectorRec> codes = g->symmetryConstraints();
    for (std::size_t i = 0; i < x->sites.size() && i < codes.size(); ++i) x->sites[i]->constraints = codes[i];
    pinPolarOrigin(*x);
    for (const auto& s : x->sites)
        if (const auto text = describeRefinementSiteConstraints(*s)) VLAppController::writeToLog(*text);
    return x;
}

std::shared_ptr<VLCrystal> createCrystalFromRefinementCrystal(const VLRefinementCrystal* x,
                                                              const VLRefinementProfile* profile) {
    if (!x || !profile) return nullptr;
    auto crystal = std::make_shared<VLCrystal>();
    crystal->setA(x->a);
    crystal->setB(x->b);
    crystal->setC(x->c);
    crystal->setAlpha(x->alpha);
    crystal->setBeta(x->beta);
    crystal->setGamma(x->gamma);
    crystal->setAStar(x->aStar);
    crystal->setBStar(x->bStar);
    crystal->setCStar(x->cStar);
    crystal->setAlphaStar(x->alphaStar);
    crystal->setBetaStar(x->betaStar);
    crystal->setGammaStar(x->gammaStar);
    crystal->setVolume(x->volume);
    crystal->setReciprocalMetricTensor(x->reciprocalMetricTensor);
    crystal->setDirectMetricTensor(x->directMetricTensor);
    crystal->setLtyp(x->ltyp);
    crystal->setSpaceGroupSymbol(x->spaceGroupSymbol);
    crystal->setOriginChoice(x->originChoice);
    crystal->setOriginShift(x->originShift);
    crystal->setUseEllipsoids(x->useEllipsoids);
    crystal->setMaxIntensity(x->maxIntensity);
    crystal->setParticleSize(x->particleSize);
    crystal->setStrain(x->strain);
    crystal->setUsePreferredOrientation(x->usePreferredOrientation);
    crystal->setPreferredOrientationType(x->preferredOrientationType);
    crystal->setPreferredOrientationVector(x->preferredOrientationVector);
    crystal->setPreferredOrientationVectorType(x->preferredOrientationVectorType);
    crystal->setPreferredOrientationAmount(x->preferredOrientationAmount);
    crystal->setIsCentrosymmetric(x->isCentrosymmetric);
    crystal->setHasInversionOperator(x->hasInversionOperator);

    VLCrystal::OperatorList operators;
    operators.reserve(x->operators.size());
    for (const auto& op : x->operators)
        if (op) operators.push_back(std::make_shared<TWSymmetryOperator>(op->rotation, op->translation));
    crystal->setGeps(std::move(operators));

    VLCrystal::SiteList sites;
    for (const auto& s : x->sites) {
        if (!s) continue;
        VLSite::OccupantList occupants;
        for (const auto& o : s->occupants)
            if (o) occupants.push_back(std::make_shared<VLSiteOccupant>(o->symbol, o->occupancy));
        auto site = std::make_shared<VLSite>(s->x, s->y, s->z, s->label, std::move(occupants));
        site->include = s->include;
        site->simIndex = s->simIndex;
        std::vector<VLAtom> atoms;
        atoms.reserve(s->atoms.size());
        for (const VLRefinementAtomPosition& a : s->atoms) atoms.emplace_back(a.x, a.y, a.z);
        site->setAtoms(std::move(atoms));
        if (const VLRefinementThermalEllipsoidUij* e = s->thermalEllipsoid.get()) {
            if (e->isAnisotropic)
                site->setThermalEllipsoid(TWThermalEllipsoidUij::initWithUij(e->uAni));
            else
                site->setThermalEllipsoid(TWThermalEllipsoid::initWithUiso(e->uIso));
        }
        sites.push_back(std::move(site));
    }
    crystal->setSites(std::move(sites));
    crystal->setRefs({});
    crystal->purgeEmptyThermalEllipsoids();
    crystal->convertThermalEllipsoids();
    // The occupants link to the application's scattering data by their symbols.
    crystal->indexScatteringFactorsInSilentMode(true);
    return crystal;
}

// One crystal structure: the unit cell and its reciprocal, the space group
// (symbol, lattice letter, origin choice and shift, the operators), the sites
// of the asymmetric unit, the reflexions of the last computation and the
// sample settings that shape a simulated pattern (crystallite size, strain,
// preferred orientation, use of displacement parameters).
//
// The reciprocal cell, the volume and the metric tensors are derived: each
// setter of the six cell parameters brings them up to date at once and
// announces them, so no observer sees a stale volume. A crystal is edited on
// one thread at a time; the
// parallel loops of a computation only read it.
#pragma once

#include "crystal/CrystalFormulae.h"
#include "core/TWSymmetryOperator.h"
#include "crystal/VLReflexion.h"
#include "crystal/VLSite.h"
#include "core/ReflexionList.h"
#include "core/StructureFactors.h"
#include "core/ValueRecords.h"
#include "platform/KeyedArchive.h"
#include "platform/PropertyObserver.h"

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class VLPlotSpecs;

// One candidate plane of the reflexion generator; multiplicity 0 means
// rejected or merged into another candidate.
struct ReflexionCandidateRec {
    IntVectorRec hkl;
    double dSpacing;
    std::int32_t multiplicity;
    std::int32_t n2; // h² + k² + l²
};

class VLCrystal : public VLCrystalFormulae, public platform::Archivable, public platform::PropertyObservable {
public:
    static constexpr const char* kClassName = "VLCrystal";
    static constexpr std::size_t kMaxOperators = 192;
    // The longest space-group symbol text taken from a file or an archive.
    static constexpr std::size_t kMaxSymbolTextLength = 255;
    using SiteList = std::vector<std::shared_ptr<VLSite>>;
    using OperatorList = std::vector<std::shared_ptr<TWSymmetryOperator>>;

    VLCrystal(); // 8 × 9 × 10 Å, right angles, "P 1", one site, sample settings from the user defaults
    // A deep copy: no site, occupant, operator or reflexion is shared.
    VLCrystal(const VLCrystal& other);
    VLCrystal& operator=(const VLCrystal&) = delete;
    explicit VLCrystal(const platform::KeyedUnarchiver& coder);
    ~VLCrystal() override;

    virtual std::shared_ptr<VLCrystal> copy() const { return std::make_shared<VLCrystal>(*this); }

    static platform::Dictionary factoryDefaults();
    static platform::ArchiveClass archiveClass();
    // Every class a crystal archive holds.
    static platform::ArchiveClasses archiveClasses();
    std::string archiveClassName() const override { return kClassName; }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;

    // ---- cell geometry ------------------------------------------------------------------
    void calculateReciprocalCell();
    void calculateMetricTensor();
    static double cellVolumeWithA(double a, double b, double c, double alpha, double beta, double gamma);
    double reciprocalDSpacingForH(int h, int k, int l) const;
    double dSpacingForH(int h, int k, int l) const { return 1.0 / reciprocalDSpacingForH(h, k, l); }
    double calculateDensity() const; // kg m⁻³
    long numAtomsInCell() const;
    std::string unitCellString() const;

    // ---- crystal system -----------------------------------------------------------------
    static int crystalSystemIndexForSpacegroupSymbol(const std::string& symbol, double alpha, double beta,
                                                     double gamma);
    static std::string crystalSystemStringForIndex(int index);
    static std::string crystalSystemStringForSpacegroupSymbol(const std::string& symbol, double alpha,
                                                              double beta, double gamma);
    int crystalSystem() const;
    std::string crystalSystemString() const;
    bool isCubic() const { return crystalSystem() == 8; }
    bool isHexagonalOrTrigonal() const;
    bool hasSymmetryCompliantUnitCell() const;
    bool axesAreOrthogonal() const;
    bool axesAreTetragonal() const;
    bool axesAreCubic() const;
    bool axesAreHexagonal() const;
    bool axesAreRhombohedral() const;
    bool axesAreMonoclinic() const;

    // ---- composition ----------------------------------------------------------------------
    VLFormulaDictionary formulaDictionary() const;
    std::string formulaString() const;
    std::vector<std::string> siteLabels() const;

    // ---- displacement parameters ------------------------------------------------------------
    void verifyHasEllipsoids();
    void makeAllSitesAnisotropicUij();
    void convertThermalEllipsoids();
    void purgeEmptyThermalEllipsoids();

    std::string description() const;

    // ---- symmetry expansion and unit cell ---------------------------------------------------
    // The operators of `spaceGroupSymbol` (with `originChoice` and, for R symbols,
    // the axes the cell angles imply) followed by their centred copies. An
    // unknown symbol falls back to "P 1" with the identity, and says so in the log.
    void generateGepsFromSpacegroup();
    // Adds the copies of every operator shifted by the centring translations of `ltyp`.
    void appendLatticeCentringGeps();
    // Some operator has the rotation -1 (any translation). The two are the same test.
    bool hasCentreOfSymmetry() const;
    bool symmetryIncludesInversion() const;
    // Appends the identity when no operator is the identity.
    void verifySymmetryHasIdentityOperator();
    // Finds the symbol, lattice letter, origin choice and origin shift of the
    // operators (repeats removed); false, and "P 1" with the identity, when
    // none matches even with an origin shift.
    bool detectSpacegroup();
    // detectSpacegroup; when no setting of the tables holds the operators,
    // they stay the crystal's own, on a primitive lattice (their centred
    // copies are among them), and the symbol becomes `ownSymbol`, or empty
    // when that names a group of the tables (whose operators are others).
    // False in that case.
    bool detectSpacegroupKeepingOwnOperators(std::string_view ownSymbol);
    // A symbol text from a file or an archive: longer ones are cut to
    // kMaxSymbolTextLength bytes (at a character's start) and the log says so,
    // naming `source`.
    static std::string symbolTextFromOutside(std::string_view text, std::string_view source);
    // Every generated atom becomes a site of its own; the symbol becomes "P 1".
    void discardSymmetry();
    void removeDuplicateGeps();
    // The operators in order, each left out when it equals one already taken.
    static OperatorList removeDuplicateGepsFromArray(const OperatorList& operators);
    // The operators without those that differ from an earlier one by a centring translation.
    OperatorList uniqueGeps() const;
    // The operator that carries the site's position onto the atom; null when none does.
    std::shared_ptr<TWSymmetryOperator> symmetryOperatorRelatingAtom(const VLAtom& atom,
                                                                     const VLSite& site) const;
    // Fills every site's atoms with the distinct positions (modulo whole cells)
    // that the operators generate from it.
    void generateUnitCell();
    // On hexagonal axes (and with "AutoDetectHexagonalFractions" on) coordinates
    // within 1e-4 of 1/6, 1/3, 2/3 or 5/6 become those fractions.
    void detectHexagonalFractions();
    // Merges partly occupied sites at the same position whose occupancies fit together.
    void mergeDuplicateSites();
    void sortSitesByLabel();
    // A distinct label for every site (repeats get "_1", "_2" ... that no site uses).
    std::map<const VLSite*, std::string> mapUniqueLabelsToSites() const;

    // ---- site symmetry constraints -----------------------------------------------------------
    // The number of distinct positions the operators generate from the point.
    int multiplicityForPoint(const VectorRec& point) const;
    // Per site, in site order, the codes of x, y and z: 0 fixed; 1 the shared
    // parameter (x also free on its own); 3 y free; 5 z free; -1 minus and 2
    // half the shared parameter's change. The atoms must have been generated.
    // Writes one log line per site on a special position.
    std::vector<IntVectorRec> symmetryConstraints() const;
    bool isMolecule() const { return false; }

    // ---- the crystal as plain data for the computational core --------------------------------
    // The lattice and operators for reflexion generation.
    velmora::ReflexionLattice reflexionLattice() const;
    // Sites, generated atoms, scattering factors (as linked) and displacement
    // for the structure factors; each atom carries the rotation that made it.
    // `factorSymbols`, when given, receives the symbol of each of the model's factors.
    velmora::StructureModel structureModel(std::vector<std::string>* factorSymbols = nullptr) const;
    // Recomputes what derives from the cell and the symbol: reciprocal cell and
    // metric, the operators when the symbol, origin choice or axes changed
    // since they were made, and the atoms of sites that have none (or all
    // atoms when the operators were remade).
    void updateDerivedState();
    // The operators belong to the current symbol, origin choice and axes.
    bool operatorsMatchSymbol() const;

    // ---- reflexion list ---------------------------------------------------------------------
    // The reflexions with d above dMin, equivalent planes and Friedel pairs
    // merged, largest d first, at most maxCount of them (maxCount ≤ 0: no
    // limit); none when the index box is degenerate or nothing survives.
    // Without a limit, a list expected to be larger than kLargeReflexionCount
    // is first put to the user: truncate to that count or continue. On the
    // main thread the answer comes at once; a worker does not wait for it: it
    // truncates, the safe answer, and the user's answer, once given, decides
    // this crystal's later lists without asking again.
    std::optional<std::vector<VLReflexion>> reflexionsArrayWithMinimumDSpacing(double dMin, long maxCount);
    // The limit of a list expected to hold this many reflexions when no limit
    // was set: 0 (none), or kLargeReflexionCount when the user truncates.
    // Asks the large-list question as the list does.
    long largeListLimit(double expected);
    double minDSpacingForPlot(const VLPlotSpecs& plot) const;
    // The index limits for a radius 1/dMin and the count of triples in the box.
    long maxNumRefsFor(double radius, int& hMax, int& kMax, int& lMax) const;
    // Space-group absence: false when the operators extinguish (h k l).
    bool allowedReflexionAtH(int h, int k, int l) const;
    // Centring absence: true when the lattice letter extinguishes (h k l).
    bool latticeAbsenceAtH(int h, int k, int l) const;
    int latticeMultiplicity() const;
    // The index of a candidate in start..end (both included) of a list sorted
    // by descending d whose indices equal the plane's or their negatives, or
    // the largest long when there is none.
    long findPlaneWithIndices(const IntVectorRec& plane, std::span<const ReflexionCandidateRec> sorted,
                              long start, long end) const;
    // The distinct planes related to the plane by the operators, of the same d.
    std::vector<IntVectorRec> planesRelatedBySymmetryTo(const IntVectorRec& plane,
                                                        bool includeFriedelPair) const;

    // ---- diffraction -----------------------------------------------------------------------
    // The whole computation for one set of plot settings: reflexions,
    // intensities, relative intensities and positions; false when no list
    // could be made or every intensity is zero. With an output path the
    // structure-factor listing is written there.
    // `step` is told the fraction done after the list and after the
    // intensities; when it answers false the computation stops there and
    // answers false (the crystal then holds part of the work).
    bool diffractForPlot(const VLPlotSpecs& plot, bool fastMode, bool showErrors,
                         const std::optional<std::string>& outputFile,
                         const std::function<bool(double)>& step = {});
    bool diffractForPlot(const VLPlotSpecs& plot, bool fastMode,
                         const std::optional<std::string>& outputFile) {
        return diffractForPlot(plot, fastMode, true, outputFile);
    }
    // The size of diffractForPlot's work, as expected reflexions times
    // (atoms + 50), with the derived state brought up to date first (and the
    // large-list question asked when the list would need its answer); 0 when
    // the settings or the cell allow no computation.
    double diffractionWorkForPlot(const VLPlotSpecs& plot);
    // A copy to compute on elsewhere: it shares this crystal's answer to the
    // large-list question.
    std::shared_ptr<VLCrystal> copyForComputation() const;
    // The results of diffractForPlot run on a copy made by
    // copyForComputation, taken over (the reflexions announced): the list,
    // its largest intensity, the symmetry flags and test points, the
    // occupants' scattering factors and the sites' similarity indices.
    void takeDiffractionFrom(VLCrystal& worked);
    void indexScatteringFactors() { indexScatteringFactorsInSilentMode(false); }
    void indexScatteringFactorsInSilentMode(bool silent);
    void calculateIntensitiesForPlot(const VLPlotSpecs& plot);
    void calculateSimilarityIndices();
    // One reflexion computed directly (the parallel loop computes the same
    // values through precomputed phase tables). Answers false when the
    // reflexion lies beyond the wavelength's reach (θ ≥ 90°).
    bool calculateIntensityForReflexion(VLReflexion& reflexion, const VLPlotSpecs& plot) const;
    double preferredOrientationCorrectionForReflexion(const VLReflexion& reflexion) const;
    void normalizeMarchEquation();
    void removeZeroIntensityReflexions();
    bool calculateRelativeIntensities();
    void calculatePeakPositionsForPlot(const VLPlotSpecs& plot);
    void calculatePeakWidthsForPlot(const VLPlotSpecs& plot);
    double peakBroadeningForPlot(const VLPlotSpecs& plot, double x) const;
    // The structure-factor listing of the current reflexions, written
    // atomically; false (with a log line) when it cannot be written.
    bool writeStructureFactorsToURL(const std::string& path) const;
    std::string structureFactorListing() const;

    // ---- properties ----------------------------------------------------------------------------
    // The cell; each setter recomputes the derived cell (reciprocal, volume, metrics).
    double a() const { return a_; }
    double b() const { return b_; }
    double c() const { return c_; }
    double alpha() const { return alpha_; }
    double beta() const { return beta_; }
    double gamma() const { return gamma_; }
    void setA(double v) { setCellParameter(a_, v, "a"); }
    void setB(double v) { setCellParameter(b_, v, "b"); }
    void setC(double v) { setCellParameter(c_, v, "c"); }
    void setAlpha(double v) { setCellParameter(alpha_, v, "alpha"); }
    void setBeta(double v) { setCellParameter(beta_, v, "beta"); }
    void setGamma(double v) { setCellParameter(gamma_, v, "gamma"); }
    VL_OBSERVED_PROPERTY(double, aStar, setAStar)
    VL_OBSERVED_PROPERTY(double, bStar, setBStar)
    VL_OBSERVED_PROPERTY(double, cStar, setCStar)
    VL_OBSERVED_PROPERTY(double, alphaStar, setAlphaStar)
    VL_OBSERVED_PROPERTY(double, betaStar, setBetaStar)
    VL_OBSERVED_PROPERTY(double, gammaStar, setGammaStar)
    VL_OBSERVED_PROPERTY(double, volume, setVolume)
    VL_OBSERVED_PROPERTY(MatrixRec, reciprocalMetricTensor, setReciprocalMetricTensor)
    VL_OBSERVED_PROPERTY(MatrixRec, directMetricTensor, setDirectMetricTensor)
    VL_OBSERVED_PROPERTY(std::string, spaceGroupSymbol, setSpaceGroupSymbol)
    VL_OBSERVED_PROPERTY(std::string, notes, setNotes)
    VL_OBSERVED_PROPERTY(char, ltyp, setLtyp)
    VL_OBSERVED_PROPERTY(VectorRec, originShift, setOriginShift)
    VL_OBSERVED_PROPERTY(int, originChoice, setOriginChoice)
    VL_OBSERVED_PROPERTY(bool, hasEllipsoids, setHasEllipsoids)
    VL_OBSERVED_PROPERTY(bool, useEllipsoids, setUseEllipsoids)
    VL_OBSERVED_PROPERTY(double, maxIntensity, setMaxIntensity)
    VL_OBSERVED_PROPERTY(double, particleSize, setParticleSize)
    VL_OBSERVED_PROPERTY(double, strain, setStrain)
    VL_OBSERVED_PROPERTY(bool, usePreferredOrientation, setUsePreferredOrientation)
    VL_OBSERVED_PROPERTY(int, preferredOrientationType, setPreferredOrientationType)
    VL_OBSERVED_PROPERTY(int, preferredOrientationVectorType, setPreferredOrientationVectorType)
    VL_OBSERVED_PROPERTY(VectorRec, preferredOrientationVector, setPreferredOrientationVector)
    VL_OBSERVED_PROPERTY(double, preferredOrientationAmount, setPreferredOrientationAmount)
    VL_OBSERVED_PROPERTY(bool, isCentrosymmetric, setIsCentrosymmetric)
    VL_OBSERVED_PROPERTY(bool, hasInversionOperator, setHasInversionOperator)

    double preferredOrientationHValue() const { return preferredOrientationVector_.x; }
    double preferredOrientationKValue() const { return preferredOrientationVector_.y; }
    double preferredOrientationLValue() const { return preferredOrientationVector_.z; }
    void setPreferredOrientationHValue(double v);
    void setPreferredOrientationKValue(double v);
    void setPreferredOrientationLValue(double v);

    // The operators (at most 192), the identity first in lists from the tables.
    const OperatorList& geps() const { return geps_; }
    void setGeps(OperatorList geps); // announced
    OperatorList& mutableGeps() {
        noteOperatorsMatchSymbol();
        return geps_;
    }
    // The sites of the asymmetric unit. Replacing them announces "sites" and "siteLabels".
    const SiteList& sites() const { return sites_; }
    void setSites(SiteList sites);
    SiteList& mutableSites() { return sites_; }
    // The reflexions of the last computation, largest d-spacing first.
    const std::vector<VLReflexion>& refs() const { return refs_; }
    std::vector<VLReflexion>& mutableRefs() { return refs_; }
    // Replaces the list; observers of "refs" are told only when `announce` is set.
    void setRefs(std::vector<VLReflexion> refs, bool announce = true);

    // Not archived: the March-Dollase normalisation and the images of the
    // general test point under the operators.
    double normalizationForMarchEquation = 1.0;
    std::array<VectorRec, kMaxOperators> symmetryPoints{};

private:
    // Sets one of the six cell parameters and brings the derived cell up to date.
    void setCellParameter(double& field, double value, const char* key);
    // Records that the operators belong to the current symbol and axes.
    void noteOperatorsMatchSymbol();
    struct OperatorSource {
        std::string symbol;
        int originChoice = 0;
        bool rhombohedralAxes = false;
        bool operator==(const OperatorSource&) const = default;
    };
    OperatorSource currentOperatorSource() const;
    OperatorSource operatorSource_;

    // The centring of `letter` added to the operators (R on rhombohedral axes counts as P).
    void appendLatticeCentringGepsForLetter(char letter);
    // The operators parsed from the setting's table texts, without centring; empty when unknown.
    OperatorList operatorsForSymbol(const std::string& symbol, int originChoice, char& lattice) const;

private:
    double a_ = 8.0, b_ = 9.0, c_ = 10.0, alpha_ = 90.0, beta_ = 90.0, gamma_ = 90.0;
    double aStar_ = 0.0, bStar_ = 0.0, cStar_ = 0.0, alphaStar_ = 0.0, betaStar_ = 0.0, gammaStar_ = 0.0;
    double volume_ = 0.0;
    MatrixRec reciprocalMetricTensor_{};
    MatrixRec directMetricTensor_{};
    std::string spaceGroupSymbol_ = "P 1";
    std::string notes_;
    char ltyp_ = 'P';
    VectorRec originShift_{};
    int originChoice_ = 0;
    OperatorList geps_;
    bool hasEllipsoids_ = false;
    bool useEllipsoids_ = true;
    SiteList sites_;
    std::vector<VLReflexion> refs_;
    double maxIntensity_ = 0.0;
    double particleSize_ = 10000.0;
    double strain_ = 0.0;
    bool usePreferredOrientation_ = false;
    int preferredOrientationType_ = 1;
    int preferredOrientationVectorType_ = 1;
    VectorRec preferredOrientationVector_{};
    double preferredOrientationAmount_ = 0.9;
    bool isCentrosymmetric_ = false;
    bool hasInversionOperator_ = false;
    // The answer to the large-list question asked from a worker: -1 while
    // none came; shared with the answer function, which may outlive the crystal.
    // A copy starts without one.
    struct LargeListAnswer {
        std::atomic<int> answer{-1};
        std::atomic<bool> asked{false};
    };
    std::shared_ptr<LargeListAnswer> largeListAnswer_ = std::make_shared<LargeListAnswer>();
};

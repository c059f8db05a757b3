#include "refinement/engine/CalculatedPattern.h"

#include "platform/Dispatch.h"
#include "refinement/engine/BackgroundAndCellDerivatives.h"
#include "refinement/engine/IntensityDerivatives.h"
#include "refinement/engine/ProfileDerivatives.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>

namespace velmora {

namespace {

constexpr std::size_t kPeaksPerTask = 16;
constexpr int kRowsPerBlock = 256; // points per task of the additions

using Peak = RefinementPatternWorkspace::Peak;
using PhasePlan = RefinementPatternWorkspace::PhasePlan;

// Largest number of points in a window of `size`.
int windowCapacity(int size) { return 2 * ((size - 1) / 2) + 1; }

// The peaks of every phase that have a window, in phase and reflexion order.
void collectPeaks(std::span<VLRefinementCrystal* const> phases, const double* xs, int n, int size,
                  std::vector<Peak>& peaks) {
    peaks.clear();
    for (std::size_t c = 0; c < phases.size(); ++c) {
        if (!phases[c]) continue;
        const std::vector<VLRefinementReflexion>& list = phases[c]->reflexions;
        for (std::size_t r = 0; r < list.size(); ++r) {
            Peak peak;
            peak.phase = static_cast<int>(c);
            peak.reflexion = static_cast<int>(r);
            if (fittingWindowForReflexion(list[r], xs, n, size, &peak.window)) peaks.push_back(peak);
        }
    }
}

// Makes room for at least `count` values in the workspace's store. It only
// grows, to twice its size at least: the slots' sizes change a little with
// every iteration's widths, and a store remade to each would touch megabytes
// of fresh pages every time the peaks widen. May throw std::bad_alloc.
void growValues(RefinementPatternWorkspace& w, std::size_t count) {
    if (w.valuesCapacity >= count) return;
    const std::size_t capacity = std::max(count, 2 * w.valuesCapacity);
    w.values.reset();
    w.valuesCapacity = 0;
    w.values = std::make_unique_for_overwrite<double[]>(capacity);
    w.valuesCapacity = capacity;
}

template <class Fn>
void forEachChunk(std::size_t count, std::size_t chunk, const Fn& fn) {
    platform::concurrentPerform((count + chunk - 1) / chunk, [&](std::size_t task) {
        const std::size_t end = std::min(count, (task + 1) * chunk);
        for (std::size_t i = task * chunk; i < end; ++i) fn(i);
    });
}

// Runs fn(first, end) over the points in blocks of kRowsPerBlock.
template <class Fn>
void forEachBlock(int n, const Fn& fn) {
    const std::size_t blocks = static_cast<std::size_t>((n + kRowsPerBlock - 1) / kRowsPerBlock);
    platform::concurrentPerform(blocks, [&](std::size_t b) {
        const int first = static_cast<int>(b) * kRowsPerBlock;
        fn(first, std::min(n, first + kRowsPerBlock));
    });
}

// ---- Jacobian ---------------------------------------------------------------------------------

bool isValidTerm(const JacobianTerm& t, int columns, int phases) {
    if (t.column < 0 || t.column >= columns || t.phase < -1 || t.phase >= phases) return false;
    switch (t.source) {
    case JacobianSource::Background: return t.index >= 0 && t.index < kChebyshevTermCount;
    case JacobianSource::Profile: return t.index >= 0 && t.index < kProfileParameterCount;
    case JacobianSource::CellIntensity: return t.index >= 0 && t.index < kIntensityParameterCount;
    case JacobianSource::Coordinate: return t.phase >= 0 && t.site >= 0 && t.index >= 0 && t.index <= 2;
    case JacobianSource::Uiso: return t.phase >= 0 && t.site >= 0;
    case JacobianSource::Uij: return t.phase >= 0 && t.site >= 0 && t.index >= 1 && t.index <= 6;
    case JacobianSource::Occupancy: return t.phase >= 0 && t.site >= 0 && t.index >= 0;
    }
    return false;
}

bool isStructural(JacobianSource s) {
    return s == JacobianSource::Coordinate || s == JacobianSource::Uiso || s == JacobianSource::Uij ||
           s == JacobianSource::Occupancy;
}

// Sorts the terms for each phase's peaks: by column, the profile terms of a
// column before its intensity terms, each kind in the caller's order.
void makePlans(std::span<VLRefinementCrystal* const> phases, std::span<const JacobianTerm> terms,
               RefinementPatternWorkspace& w) {
    w.background.clear();
    for (const JacobianTerm& t : terms)
        if (t.source == JacobianSource::Background) w.background.push_back(t);
    w.terms.clear();
    w.plans.resize(phases.size());
    for (std::size_t c = 0; c < phases.size(); ++c) {
        PhasePlan& plan = w.plans[c];
        plan.columns.clear();
        plan.firstTerm.clear();
        plan.endProfile.clear();
        plan.endTerm.clear();
        plan.profile = plan.structural = plan.cell = false;
        plan.sites = 0;
        const std::size_t begin = w.terms.size();
        for (const JacobianTerm& t : terms) {
            if (t.source == JacobianSource::Background || (t.phase != -1 && t.phase != static_cast<int>(c)))
                continue;
            w.terms.push_back(t);
            if (t.source == JacobianSource::Profile) plan.profile = true;
            if (isStructural(t.source)) {
                plan.structural = true;
                plan.sites = std::max(plan.sites, t.site + 1);
            }
            if (t.source == JacobianSource::CellIntensity && t.index != static_cast<int>(IntensityParameter::Ratio))
                plan.cell = true;
        }
        if (phases[c]) plan.sites = std::min(plan.sites, static_cast<int>(phases[c]->sites.size()));
        std::stable_sort(w.terms.begin() + static_cast<std::ptrdiff_t>(begin), w.terms.end(),
                         [](const JacobianTerm& a, const JacobianTerm& b) {
                             if (a.column != b.column) return a.column < b.column;
                             return a.source == JacobianSource::Profile && b.source != JacobianSource::Profile;
                         });
        for (std::size_t i = begin; i < w.terms.size();) {
            const int column = w.terms[i].column;
            plan.columns.push_back(column);
            plan.firstTerm.push_back(static_cast<int>(i));
            std::size_t j = i;
            while (j < w.terms.size() && w.terms[j].column == column && w.terms[j].source == JacobianSource::Profile)
                ++j;
            plan.endProfile.push_back(static_cast<int>(j));
            while (j < w.terms.size() && w.terms[j].column == column) ++j;
            plan.endTerm.push_back(static_cast<int>(j));
            i = j;
        }
    }
}

// Each thread's working space for one peak's derivatives, kept between calls.
struct PeakScratch {
    std::vector<double> values;      // P at the window's points
    std::vector<double> derivatives; // ∂P/∂p, kProfileParameterCount per point
    std::vector<double> rows;        // E, P per point
    std::vector<double> intensity;   // ∂I per column
    // The plan's columns by their profile terms: none, one (its factor and
    // parameter), several.
    std::vector<int> plainColumns, singleColumns, severalColumns;
    std::vector<double> singleFactor;
    std::vector<int> singleParameter;
    std::vector<double> factorScratch;
    std::vector<SiteFactorTerms> factorTerms;
    std::vector<SiteIntensityDerivatives> sites;
};

PeakScratch& peakScratch() {
    thread_local PeakScratch scratch;
    return scratch;
}

double structuralDerivative(const JacobianTerm& t, std::span<const SiteIntensityDerivatives> sites) {
    if (t.site >= static_cast<int>(sites.size())) return 0.0;
    const SiteIntensityDerivatives& d = sites[static_cast<std::size_t>(t.site)];
    switch (t.source) {
    case JacobianSource::Coordinate: return d.coordinate[t.index];
    case JacobianSource::Uiso: return d.uIso;
    case JacobianSource::Uij: return d.uij[t.index - 1];
    case JacobianSource::Occupancy:
        return static_cast<std::size_t>(t.index) < d.occupancy.size() ? d.occupancy[static_cast<std::size_t>(t.index)]
                                                                       : 0.0;
    default: return 0.0;
    }
}

struct JacobianPass {
    std::span<VLRefinementCrystal* const> phases;
    const VLRefinementProfile& profile;
    const double* xs;
    const RefinementPatternWorkspace& w;
    const std::vector<RefinementPhaseCell>& cells;
    bool wholeWindow; // the window is the pattern's span: every point of it counts

    // The rows E of the peak over its window into `rows`, compact: window.count
    // rows of the phase plan's columns only (the others are 0 for this peak),
    // every entry written; and its span. With `addTo` (the whole window is
    // the span) each entry is added to its row and column of the Jacobian
    // instead, and `rows` is not used.
    // ∂I of every column of the peak's plan into dI, from one evaluation of
    // the structure factor.
    void peakIntensityDerivatives(const Peak& peak, double* dIOut) const {
        const VLRefinementCrystal& crystal = *phases[static_cast<std::size_t>(peak.phase)];
        const VLRefinementReflexion& r = crystal.reflexions[static_cast<std::size_t>(peak.reflexion)];
        const PhasePlan& plan = w.plans[static_cast<std::size_t>(peak.phase)];
        PeakScratch& s = peakScratch();
        std::array<double, kIntensityParameterCount> cell{};
        std::span<const SiteIntensityDerivatives> sites;
        if (plan.structural) {
            s.sites.resize(static_cast<std::size_t>(plan.sites));
            intensityDerivativesForReflexion(crystal, r, profile, s.factorScratch, s.factorTerms, s.sites,
                                             plan.cell ? std::span<double>(cell) : std::span<double>());
            sites = s.sites;
        } else if (plan.cell) {
            cell = cellIntensityDerivatives(crystal, r, profile, s.factorScratch, s.factorTerms);
        }
        cell[static_cast<std::size_t>(IntensityParameter::Ratio)] = intensityDerivativeWrtRatio(r, profile);
        const std::size_t planColumns = plan.columns.size();
        for (std::size_t c = 0; c < planColumns; ++c) {
            double dI = 0.0;
            for (int t = plan.endProfile[c]; t < plan.endTerm[c]; ++t) {
                const JacobianTerm& term = w.terms[static_cast<std::size_t>(t)];
                const double d = term.source == JacobianSource::CellIntensity
                                     ? cell[static_cast<std::size_t>(term.index)]
                                     : structuralDerivative(term, sites);
                dI += term.factor * d;
            }
            dIOut[c] = dI;
        }
    }

    // `intensity`: the peak's ∂I as peakIntensityDerivatives gives them, or
    // none to find them here.
    void peakRows(Peak& peak, double* rows, VLDynamicMatrixRec* addTo = nullptr,
                  const double* intensity = nullptr) const {
        const VLRefinementCrystal& crystal = *phases[static_cast<std::size_t>(peak.phase)];
        const VLRefinementReflexion& r = crystal.reflexions[static_cast<std::size_t>(peak.reflexion)];
        const PhasePlan& plan = w.plans[static_cast<std::size_t>(peak.phase)];
        const FittingWindow& window = peak.window;
        const int count = window.count;
        const int p = static_cast<int>(plan.columns.size());
        PeakScratch& s = peakScratch();
        s.values.resize(static_cast<std::size_t>(count));
        s.derivatives.resize(static_cast<std::size_t>(count) * kProfileParameterCount);
        const int type = profile.profileType;
        profileValuesOverWindow(type, r, profile, xs, window, s.values.data());
        if (plan.profile)
            profileDerivativesOverWindow(type, cells[static_cast<std::size_t>(peak.phase)], r, profile, xs,
                                         window, s.derivatives.data());
        if (!intensity) {
            s.intensity.resize(static_cast<std::size_t>(p));
            peakIntensityDerivatives(peak, s.intensity.data());
            intensity = s.intensity.data();
        }

        // Point by point over the window, each point's row written in one
        // run: E = scale × (∂I y + I ∂P), with ∂P the sum of the column's
        // profile terms (none, one, or several).
        const double scale = crystal.scale;
        const double I = r.intensity;
        const double* y = s.values.data();
        const double* dP = s.derivatives.data();
        const double* dI = intensity;
        const JacobianTerm* terms = w.terms.data();
        const int* firstTerm = plan.firstTerm.data();
        const int* endProfile = plan.endProfile.data();
        const int* columns = plan.columns.data();
        s.plainColumns.clear();
        s.singleColumns.clear();
        s.severalColumns.clear();
        s.singleFactor.clear();
        s.singleParameter.clear();
        for (int c = 0; c < p; ++c) {
            const int first = firstTerm[c], end = endProfile[c];
            if (first == end) {
                s.plainColumns.push_back(c);
            } else if (end == first + 1) {
                s.singleColumns.push_back(c);
                s.singleFactor.push_back(terms[first].factor);
                s.singleParameter.push_back(terms[first].index);
            } else {
                s.severalColumns.push_back(c);
            }
        }
        const std::size_t plainCount = s.plainColumns.size(), singleCount = s.singleColumns.size();
        const int* plain = s.plainColumns.data();
        const int* single = s.singleColumns.data();
        const double* singleFactor = s.singleFactor.data();
        const int* singleParameter = s.singleParameter.data();
        // Added into the Jacobian's columns, or written into the compact rows.
        auto pointRows = [&](auto adding) {
            for (int k = 0; k < count; ++k) {
                const double yk = y[k];
                const double* point = dP + static_cast<std::ptrdiff_t>(k) * kProfileParameterCount;
                double* out =
                    adding ? addTo->row[window.first + k] : rows + static_cast<std::ptrdiff_t>(k) * p;
                auto put = [&](int c, double e) {
                    if constexpr (decltype(adding)::value)
                        out[columns[c]] += e;
                    else
                        out[c] = e;
                };
                for (std::size_t j = 0; j < plainCount; ++j) {
                    const int c = plain[j];
                    put(c, scale * (dI[c] * yk + I * 0.0));
                }
                for (std::size_t j = 0; j < singleCount; ++j) {
                    const int c = single[j];
                    put(c, scale * (dI[c] * yk + I * (singleFactor[j] * point[singleParameter[j]])));
                }
                for (const int c : s.severalColumns) {
                    double D = 0.0;
                    for (int t = firstTerm[c]; t < endProfile[c]; ++t)
                        D += terms[t].factor * point[terms[t].index];
                    put(c, scale * (dI[c] * yk + I * D));
                }
            }
        };
        if (addTo)
            pointRows(std::true_type{});
        else
            pointRows(std::false_type{});

        if (wholeWindow) {
            peak.span.low = window.first;
            peak.span.high = window.last;
            return;
        }
        // The span: outwards from the centre while some entry exceeds the cutoff.
        auto above = [&](int point) {
            const double* row = rows + static_cast<std::ptrdiff_t>(point - window.first) * p;
            bool over = false;
            for (int j = 0; j < p; ++j) over |= std::fabs(row[j]) > kJacobianCutoff;
            return over;
        };
        int k = window.centre;
        while (above(k) && k > window.first) --k;
        peak.span.low = k;
        peak.span.high = window.centre;
        if (window.centre < window.last) {
            k = window.centre + 1;
            while (above(k) && k < window.last) ++k;
            peak.span.high = k;
        }
    }
};

// Rows first ... end − 1 of J += the peak's compact rows over its span, each
// entry into its plan column.
void addPeakRows(const Peak& peak, const double* rows, const PhasePlan& plan, int first, int end,
                 VLDynamicMatrixRec& J) {
    const int low = std::max(peak.span.low, first);
    const int high = std::min(peak.span.high, end - 1);
    const int* columns = plan.columns.data();
    const int count = static_cast<int>(plan.columns.size());
    for (int i = low; i <= high; ++i) {
        double* out = J.row[i];
        const double* in = rows + static_cast<std::ptrdiff_t>(i - peak.window.first) * count;
        for (int j = 0; j < count; ++j) out[columns[j]] += in[j];
    }
}

} // namespace

bool calculateRefinementPattern(std::span<VLRefinementCrystal* const> phases, const VLRefinementProfile& profile,
                                const double* xs, int n, const double* background, double* ycalc,
                                RefinementPatternWorkspace& w, bool* sawNaN) {
    if (sawNaN) *sawNaN = false;
    if (!xs || !ycalc || n <= 0) return false;
    const int capacity = windowCapacity(kPatternWindowSize);
    try {
        collectPeaks(phases, xs, n, kPatternWindowSize, w.peaks);
        growValues(w, w.peaks.size() * static_cast<std::size_t>(capacity));
    } catch (const std::bad_alloc&) {
        return false;
    }
    const int type = profile.profileType;
    // Each peak into its own slot, in parallel.
    forEachChunk(w.peaks.size(), kPeaksPerTask, [&](std::size_t i) {
        Peak& peak = w.peaks[i];
        peak.slot = static_cast<int>(i);
        const VLRefinementCrystal& crystal = *phases[static_cast<std::size_t>(peak.phase)];
        const VLRefinementReflexion& r = crystal.reflexions[static_cast<std::size_t>(peak.reflexion)];
        double* values = w.values.get() + i * static_cast<std::size_t>(capacity);
        if (!profileValuesOverSpan(type, r, profile, xs, peak.window, kPatternCutoff, values, &peak.span)) {
            peak.span = PeakSpan{};
            return;
        }
        const double amplitude = crystal.scale * r.intensity;
        for (int k = peak.span.low; k <= peak.span.high; ++k) values[k - peak.window.first] *= amplitude;
    });
    // Then added point by point, the peaks in order.
    forEachBlock(n, [&](int first, int end) {
        if (background != ycalc) {
            for (int i = first; i < end; ++i) ycalc[i] = background ? background[i] : 0.0;
        }
        for (const Peak& peak : w.peaks) {
            const int low = std::max(peak.span.low, first);
            const int high = std::min(peak.span.high, end - 1);
            const double* values = w.values.get() + static_cast<std::size_t>(peak.slot) * capacity;
            for (int i = low; i <= high; ++i) ycalc[i] += values[i - peak.window.first];
        }
    });
    bool nan = false;
    for (const Peak& peak : w.peaks) nan = nan || peak.span.sawNaN;
    if (sawNaN) *sawNaN = nan;
    return !nan;
}

void calculateRefinementBackground(const VLRefinementProfile& profile, double minX, double maxX, const double* xs,
                                   int n, double* out) {
    if (!xs || !out || n <= 0) return;
    forEachBlock(n, [&](int first, int end) {
        for (int i = first; i < end; ++i) out[i] = chebyshevBackground(profile.background.data(), xs[i], minX, maxX);
    });
}

namespace {

// Narrows every peak's window to the span at which the calculated pattern
// adds it; peaks that add nothing are dropped.
void narrowToPatternSpans(std::span<VLRefinementCrystal* const> phases, const VLRefinementProfile& profile,
                          const double* xs, std::vector<Peak>& peaks) {
    const int capacity = windowCapacity(kPatternWindowSize);
    forEachChunk(peaks.size(), kPeaksPerTask, [&](std::size_t i) {
        thread_local std::vector<double> values;
        values.resize(static_cast<std::size_t>(capacity));
        Peak& peak = peaks[i];
        const VLRefinementCrystal& crystal = *phases[static_cast<std::size_t>(peak.phase)];
        const VLRefinementReflexion& r = crystal.reflexions[static_cast<std::size_t>(peak.reflexion)];
        PeakSpan span;
        if (!profileValuesOverSpan(profile.profileType, r, profile, xs, peak.window, kPatternCutoff, values.data(),
                                   &span) ||
            span.high < span.low) {
            peak.window.count = 0;
            return;
        }
        peak.window.first = span.low;
        peak.window.last = span.high;
        peak.window.count = span.high - span.low + 1;
    });
    std::erase_if(peaks, [](const Peak& p) { return p.window.count <= 0; });
}

} // namespace

bool calculateRefinementJacobian(std::span<VLRefinementCrystal* const> phases, const VLRefinementProfile& profile,
                                 const double* xs, int n, std::span<const JacobianTerm> terms,
                                 VLDynamicMatrixRec* jacobian, RefinementPatternWorkspace& w, JacobianSpan spanRule) {
    if (!xs || !jacobian || n <= 0 || jacobian->rows != n) return false;
    const int p = jacobian->cols;
    for (const JacobianTerm& t : terms)
        if (!isValidTerm(t, p, static_cast<int>(phases.size()))) return false;
    for (VLRefinementCrystal* phase : phases)
        if (!phase) return false;
    const bool patternSpans = spanRule == JacobianSpan::Pattern;
    const int windowSize = patternSpans ? kPatternWindowSize : kJacobianWindowSize;
    const int capacity = windowCapacity(windowSize);
    const JacobianPass pass{phases, profile, xs, w, w.cells, patternSpans};
    try {
        collectPeaks(phases, xs, n, windowSize, w.peaks);
        if (patternSpans) narrowToPatternSpans(phases, profile, xs, w.peaks);
        makePlans(phases, terms, w);
        w.cells.clear();
        for (VLRefinementCrystal* phase : phases) w.cells.push_back(refinementPhaseCell(*phase));
        // With the pattern's spans every point of a window counts, and each
        // block evaluates its own part of every peak that reaches into it.
        // Otherwise the span depends on the whole window: a peak whose window
        // crosses from one block of points into the next is evaluated ahead,
        // into a slot; the others within their block.
        w.slotted.clear();
        w.slotOffsets.clear();
        std::size_t used = 0;
        for (std::size_t i = 0; i < w.peaks.size(); ++i) {
            Peak& peak = w.peaks[i];
            peak.slot = -1;
            if (!patternSpans && peak.window.first / kRowsPerBlock != peak.window.last / kRowsPerBlock) {
                peak.slot = static_cast<int>(w.slotted.size());
                w.slotted.push_back(static_cast<int>(i));
                w.slotOffsets.push_back(used);
                used += static_cast<std::size_t>(peak.window.count) *
                        w.plans[static_cast<std::size_t>(peak.phase)].columns.size();
            }
        }
        growValues(w, used);
        w.peakIntensityStart.clear();
        if (patternSpans) {
            std::size_t size = 0;
            for (const Peak& peak : w.peaks) {
                w.peakIntensityStart.push_back(size);
                size += w.plans[static_cast<std::size_t>(peak.phase)].columns.size();
            }
            w.peakIntensity.resize(size);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }

    // A peak's span may reach into several blocks of points: its ∂I are found once.
    if (patternSpans)
        forEachChunk(w.peaks.size(), kPeaksPerTask, [&](std::size_t i) {
            pass.peakIntensityDerivatives(w.peaks[i], w.peakIntensity.data() + w.peakIntensityStart[i]);
        });

    forEachChunk(w.slotted.size(), kPeaksPerTask, [&](std::size_t i) {
        Peak& peak = w.peaks[static_cast<std::size_t>(w.slotted[i])];
        pass.peakRows(peak, w.values.get() + w.slotOffsets[i]);
    });

    const double minX = profile.minX, maxX = profile.maxX;
    forEachBlock(n, [&](int first, int end) {
        VLDynamicMatrixRec& J = *jacobian;
        double basis[kChebyshevTermCount];
        for (int i = first; i < end; ++i) {
            double* row = J.row[i];
            std::fill(row, row + p, 0.0);
            if (w.background.empty()) continue;
            chebyshevBasisTerms(xs[i], minX, maxX, basis);
            for (const JacobianTerm& t : w.background) row[t.column] += t.factor * basis[t.index];
        }
        PeakScratch& s = peakScratch();
        for (std::size_t i = 0; i < w.peaks.size(); ++i) {
            Peak& peak = w.peaks[i];
            if (peak.window.last < first || peak.window.first >= end) continue;
            const PhasePlan& plan = w.plans[static_cast<std::size_t>(peak.phase)];
            if (peak.slot >= 0) {
                addPeakRows(peak, w.values.get() + w.slotOffsets[static_cast<std::size_t>(peak.slot)], plan, first,
                            end, J);
                continue;
            }
            if (patternSpans) {
                // The points of the window in this block; the peak's own
                // record is shared with the other blocks and left alone.
                Peak part = peak;
                FittingWindow& window = part.window;
                window.first = std::max(peak.window.first, first);
                window.last = std::min(peak.window.last, end - 1);
                window.count = window.last - window.first + 1;
                window.centre = std::clamp(peak.window.centre, window.first, window.last);
                pass.peakRows(part, nullptr, &J, w.peakIntensity.data() + w.peakIntensityStart[i]);
                continue;
            }
            s.rows.resize(static_cast<std::size_t>(capacity) * plan.columns.size());
            pass.peakRows(peak, s.rows.data());
            addPeakRows(peak, s.rows.data(), plan, first, end, J);
        }
    });
    return true;
}

} // namespace velmora

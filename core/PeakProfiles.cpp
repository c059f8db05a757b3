#include "core/PeakProfiles.h"

#include "core/Constants.h"
#include "core/VectorClones.h"
#include "core/VectorExp.h"
#include "platform/Dispatch.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <tuple>
#include <utility>

namespace {

using velmora::kPi;
constexpr double kGaussNorm = 0.4697186; // √(ln 2 / π)
constexpr double kLn2 = 0.6931472;
constexpr double kGaussReach = 5.0; // a Gaussian is 0 at 5 half widths and beyond

double lorentzian(double d, double w) {
    const double u = d / w;
    return 1.0 / (kPi * w * (1.0 + u * u));
}

double gaussian(double d, double w) {
    if (!(std::fabs(d) < kGaussReach * w)) return 0.0;
    const double u = d / w;
    return kGaussNorm / w * std::exp(-kLn2 * u * u);
}

// ---- the inner loops: add one line's contribution to a buffer -----------------------------
//
// x[i] are grid positions and buf[i] the sums at them, both indexed from the
// same grid point; [i0, i1) is the part of the window to evaluate.

void addDelta(double* buf, const double* x, std::int64_t i0, std::int64_t i1, double x0, double w, double a) {
    for (std::int64_t i = i0; i < i1; ++i) {
        const double t = std::fabs(x[i] - x0);
        buf[i] += t < w ? a * (1.0 - t / w) : 0.0;
    }
}

// a / (π w (1 + (d/w)²)) written as (a w / π) / (w² + d²). The hot loop of
// the wide shapes, also built for wider vector units and chosen at load time.
VELMORA_VECTOR_CLONES("arch=x86-64-v4", "arch=x86-64-v3", "default")
void addLorentzian(double* buf, const double* x, std::int64_t i0, std::int64_t i1, double x0, double w,
                   double a) {
    const double c = a * w / kPi;
    const double w2 = w * w;
    for (std::int64_t i = i0; i < i1; ++i) {
        const double d = x[i] - x0;
        buf[i] += c / (w2 + d * d);
    }
}

// Only where |x − x0| < 5w: the grid is ascending, so that part is one run of
// indices. The exponential is the vector one (within 2 units in the last place).
VELMORA_VECTOR_CLONES("arch=x86-64-v4", "arch=x86-64-v3", "default")
void addGaussian(double* buf, const double* x, std::int64_t i0, std::int64_t i1, double x0, double w,
                 double a) {
    const double reach = kGaussReach * w;
    const std::int64_t lo = std::upper_bound(x + i0, x + i1, x0 - reach) - x;
    const std::int64_t hi = std::lower_bound(x + lo, x + i1, x0 + reach) - x;
    const double c = a * kGaussNorm / w;
    const double k = kLn2 / (w * w);
#pragma omp simd
    for (std::int64_t i = lo; i < hi; ++i) {
        const double d = x[i] - x0;
        buf[i] += std::fabs(d) < reach ? c * velmora::vectorExp(-k * d * d) : 0.0;
    }
}

// ---- Lorentzian tails on cells ----------------------------------------------------------------
//
// Away from its centre a Lorentzian is smooth on the scale of the grid. Its
// window is summed point by point near the centre and at the ends; in
// between, each cell of kCell grid points (cells start at multiples of
// kCell, node a at the cell's first point, node b one step past its last)
// takes the cubic that matches the line's value and slope at both nodes.
// The cubics of all lines add up node value by node value, and each cell's
// sum is evaluated once at its points. A cell is used only where every
// point of [a, b] is at least kTailRatio·H from the line's pole x0 + iw,
// H = b − a: with f = (c/w) Im 1/(u − iw), |f⁗| ≤ 24c / (w|z|⁵) there, and
// the cubic's error, at most H⁴·max|f⁗|/384, is below
// (w/|z|)·kTailRatio⁻⁴/16 < 1e-6 of the line's height c/w² (w/|z| ≤ 1).
constexpr std::int64_t kCell = 8;
constexpr double kTailRatio = 16.0;

// The node sums of one chunk's cells, cell j at [j − first]: value and slope
// (times H) at node a and at node b.
struct TailCells {
    std::int64_t first = 0, count = 0;
    double *fa = nullptr, *da = nullptr, *fb = nullptr, *db = nullptr;
};

// Adds the nodes of one line's cells [j0, j1) (node a of cell j0 at x0 + u0,
// then one cell width h apart), 256 cells at a time.
VELMORA_VECTOR_CLONES("arch=x86-64-v4", "arch=x86-64-v3", "default")
void addTailNodes(const TailCells& cells, std::int64_t j0, std::int64_t j1, double u0, double h, double w,
                  double c) {
    constexpr std::int64_t kBlock = 256;
    const double w2 = w * w;
    double value[kBlock + 1], slope[kBlock + 1];
    for (std::int64_t start = j0; start < j1; start += kBlock) {
        const std::int64_t m = std::min(kBlock, j1 - start), nodes = m + 1;
        const double base = u0 + static_cast<double>(start - j0) * h;
#pragma omp simd
        for (std::int64_t k = 0; k < nodes; ++k) {
            const double u = base + static_cast<double>(k) * h;
            const double r = 1.0 / (w2 + u * u);
            const double v = c * r;
            value[k] = v;
            slope[k] = -2.0 * h * u * v * r;
        }
        double* __restrict fa = cells.fa + (start - cells.first);
        double* __restrict da = cells.da + (start - cells.first);
        double* __restrict fb = cells.fb + (start - cells.first);
        double* __restrict db = cells.db + (start - cells.first);
        const double *va = value, *sa = slope, *vb = value + 1, *sb = slope + 1;
        for (std::int64_t k = 0; k < m; ++k) fa[k] += va[k];
        for (std::int64_t k = 0; k < m; ++k) da[k] += sa[k];
        for (std::int64_t k = 0; k < m; ++k) fb[k] += vb[k];
        for (std::int64_t k = 0; k < m; ++k) db[k] += sb[k];
    }
}

// Adds a·w/(π(w² + (x − x0)²)) over the chunk's indices [i0, i1) (the
// chunk's first point has the grid index lo): on cells where the bound above
// holds, point by point elsewhere.
void addLorentzianLine(double* buf, const double* x, std::int64_t lo, std::int64_t i0, std::int64_t i1, double x0,
                       double w, double a, double dx, const TailCells& cells) {
    const std::int64_t g0 = i0 + lo, g1 = i1 + lo;
    // The cells inside the window, and those far enough from x0 on each side.
    const std::int64_t j0 = (g0 + kCell - 1) / kCell, j1 = g1 / kCell;
    const double h = static_cast<double>(kCell) * dx;
    const double reach2 = kTailRatio * kTailRatio * h * h - w * w;
    const double reach = reach2 > 0.0 ? std::sqrt(reach2) / dx : 0.0; // in grid steps
    const double centre = static_cast<double>(lo) + (x0 - x[0]) / dx;
    if (cells.count == 0 || j0 >= j1 || !std::isfinite(centre)) {
        addLorentzian(buf, x, i0, i1, x0, w, a);
        return;
    }
    // Left cells end where node b (index kCell·(j + 1)) passes centre − reach;
    // right cells begin where node a reaches centre + reach.
    const auto cell = [&](double q, double lower, double upper) {
        return static_cast<std::int64_t>(std::clamp(q, lower, upper));
    };
    const std::int64_t leftEnd =
        cell(std::floor((centre - reach) / kCell), static_cast<double>(j0), static_cast<double>(j1));
    const std::int64_t rightBegin =
        cell(std::ceil((centre + reach) / kCell), static_cast<double>(leftEnd), static_cast<double>(j1));
    const double c = a * w / kPi;
    if (j0 < leftEnd) {
        addLorentzian(buf, x, i0, j0 * kCell - lo, x0, w, a);
        addTailNodes(cells, j0, leftEnd, x[j0 * kCell - lo] - x0, h, w, c);
        addLorentzian(buf, x, leftEnd * kCell - lo, rightBegin * kCell - lo, x0, w, a);
    } else {
        addLorentzian(buf, x, i0, rightBegin * kCell - lo, x0, w, a);
    }
    if (rightBegin < j1) {
        addTailNodes(cells, rightBegin, j1, x[rightBegin * kCell - lo] - x0, h, w, c);
        addLorentzian(buf, x, j1 * kCell - lo, i1, x0, w, a);
    } else {
        addLorentzian(buf, x, rightBegin * kCell - lo, i1, x0, w, a);
    }
}

// Each cell's cubic at its points, added to the chunk's buffer.
VELMORA_VECTOR_CLONES("arch=x86-64-v4", "arch=x86-64-v3", "default")
void addTailCells(double* buf, std::int64_t lo, const TailCells& cells) {
    // The Hermite basis at the cell's points t = k / kCell.
    double h00[kCell], h10[kCell], h01[kCell], h11[kCell];
    for (std::int64_t k = 0; k < kCell; ++k) {
        const double t = static_cast<double>(k) / kCell, t2 = t * t, t3 = t2 * t;
        h00[k] = 2.0 * t3 - 3.0 * t2 + 1.0;
        h10[k] = t3 - 2.0 * t2 + t;
        h01[k] = -2.0 * t3 + 3.0 * t2;
        h11[k] = t3 - t2;
    }
    for (std::int64_t j = 0; j < cells.count; ++j) {
        const double fa = cells.fa[j], da = cells.da[j], fb = cells.fb[j], db = cells.db[j];
        double* out = buf + (cells.first + j) * kCell - lo;
#pragma omp simd
        for (std::int64_t k = 0; k < kCell; ++k) out[k] += h00[k] * fa + h10[k] * da + h01[k] * fb + h11[k] * db;
    }
}

void addLine(int type, double* buf, const double* x, std::int64_t lo, std::int64_t i0, std::int64_t i1, double x0,
             double w, double a, double eta, double dx, const TailCells& cells) {
    switch (type) {
    case VLProfileType::Delta:
        addDelta(buf, x, i0, i1, x0, w, a);
        break;
    case VLProfileType::Lorentzian:
        addLorentzianLine(buf, x, lo, i0, i1, x0, w, a, dx, cells);
        break;
    case VLProfileType::Gaussian:
        addGaussian(buf, x, i0, i1, x0, w, a);
        break;
    case VLProfileType::PseudoVoigt:
        addLorentzianLine(buf, x, lo, i0, i1, x0, w, eta * a, dx, cells);
        addGaussian(buf, x, i0, i1, x0, w, (1.0 - eta) * a);
        break;
    default:
        break;
    }
}

// The grid index of a window end: the truncation of q, where a q that falls
// short of a whole number only by rounding counts as that number, so that a
// window of a whole number of steps keeps its last point.
double gridIndex(double q) {
    return std::trunc(q + 1e-7);
}

// One peak's window on the grid.
struct Window {
    double x0, x2, w, a1, a2;
    std::int64_t first, last; // grid indices [first, last)
    bool second;
};

// A run of consecutive windows summed into one buffer covering [lo, hi).
struct Chunk {
    std::size_t begin = 0, end = 0; // windows
    std::int64_t lo = 0, hi = 0;    // grid indices
    std::size_t offset = 0;         // into the scratch buffer
    std::size_t tailOffset = 0;     // into the tail cells
};

std::vector<Chunk> makeChunks(const std::vector<Window>& windows, std::size_t targetCount) {
    std::int64_t total = 0;
    for (const Window& w : windows) total += (w.last - w.first) * (w.second ? 2 : 1);
    const std::size_t count =
        std::clamp<std::size_t>(targetCount, 1, std::max<std::size_t>(windows.size(), 1));
    const double perChunk = static_cast<double>(total) / static_cast<double>(count);
    std::vector<Chunk> chunks;
    Chunk current;
    std::int64_t done = 0;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const Window& w = windows[i];
        if (current.end == current.begin) {
            current.lo = w.first;
            current.hi = w.last;
        } else {
            current.lo = std::min(current.lo, w.first);
            current.hi = std::max(current.hi, w.last);
        }
        current.end = i + 1;
        done += (w.last - w.first) * (w.second ? 2 : 1);
        const double boundary = perChunk * static_cast<double>(chunks.size() + 1);
        if (static_cast<double>(done) >= boundary && chunks.size() + 1 < count) {
            chunks.push_back(current);
            current = Chunk{};
            current.begin = current.end = i + 1;
        }
    }
    if (current.end > current.begin) chunks.push_back(current);
    return chunks;
}

std::size_t scratchSize(std::vector<Chunk>& chunks) {
    std::size_t size = 0;
    for (Chunk& c : chunks) {
        c.offset = size;
        size += static_cast<std::size_t>(c.hi - c.lo);
    }
    return size;
}

// Scratch arrays of one profile computation.
struct Workspace {
    std::vector<double> xs;
    std::vector<double> scratch;
    std::vector<Window> windows;
    std::vector<double> tails;
};

// Hands out the cached workspace when it is free and a new one otherwise;
// keeps one for the next computation.
class WorkspaceLease {
public:
    WorkspaceLease() {
        std::lock_guard<std::mutex> lock(mutex());
        workspace_ = std::move(spare());
        if (!workspace_) workspace_ = std::make_unique<Workspace>();
    }
    ~WorkspaceLease() {
        std::lock_guard<std::mutex> lock(mutex());
        if (!spare()) spare() = std::move(workspace_);
    }
    WorkspaceLease(const WorkspaceLease&) = delete;
    WorkspaceLease& operator=(const WorkspaceLease&) = delete;
    Workspace& workspace() { return *workspace_; }

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::unique_ptr<Workspace>& spare() {
        static std::unique_ptr<Workspace> s;
        return s;
    }
    std::unique_ptr<Workspace> workspace_;
};

void forEach(bool parallel, std::size_t n, const std::function<void(std::size_t)>& fn) {
    if (parallel)
        platform::concurrentPerform(n, fn);
    else
        for (std::size_t i = 0; i < n; ++i) fn(i);
}

} // namespace

bool isKnownProfileType(int type) {
    return type >= VLProfileType::Delta && type <= VLProfileType::PseudoVoigt;
}

double profileShapeValue(int type, double x, double x0, double w, double eta) {
    const double d = x - x0;
    switch (type) {
    case VLProfileType::Delta:
        return std::fabs(d) < w ? 1.0 - std::fabs(d) / w : 0.0;
    case VLProfileType::Lorentzian:
        return lorentzian(d, w);
    case VLProfileType::Gaussian:
        return gaussian(d, w);
    case VLProfileType::PseudoVoigt:
        return eta * lorentzian(d, w) + (1.0 - eta) * gaussian(d, w);
    default:
        return 0.0;
    }
}

double profileWindowFactor(int type) {
    switch (type) {
    case VLProfileType::Delta:
        return 1.0;
    case VLProfileType::Lorentzian:
    case VLProfileType::PseudoVoigt:
        return 100.0;
    case VLProfileType::Gaussian:
        return 5.0;
    default:
        return 0.0;
    }
}

std::optional<double> secondLinePosition(const velmora::Instrument& p, double d) {
    if (!p.doubletApplies() || !(d > 0.0)) return std::nullopt;
    const double s = p.lambda2 * 0.5 / d;
    if (!(std::fabs(s) <= 1.0)) return std::nullopt;
    return p.xForDSpacing(d * p.wavelength() / p.lambda2);
}

std::optional<std::vector<platform::Point>> computePeakProfile(const std::vector<ProfilePeak>& peaks,
                                                               const velmora::Instrument& p,
                                                               const velmora::ProfileGrid& grid,
                                                               const ProfileOptions& options) {
    const int type = p.profileType;
    if (!isKnownProfileType(type)) return std::nullopt;
    const std::int64_t n = grid.points;
    if (n <= 0) return std::nullopt;

    // Scratch arrays come from a one-slot cache, so that repeated profiles do
    // not pay for fresh pages each time; only the result is new memory.
    WorkspaceLease lease;
    Workspace& ws = lease.workspace();
    std::vector<platform::Point> profile;
    try {
        ws.xs.resize(static_cast<std::size_t>(n));
        profile.resize(static_cast<std::size_t>(n));
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    const double dx = grid.deltaX();
    const double xMinLimit = grid.xMinLimit, xMaxLimit = grid.xMaxLimit;
    std::vector<double>& xs = ws.xs;
    {
        double x = xMinLimit;
        for (std::int64_t i = 0; i < n; ++i) {
            xs[i] = x;
            x += dx;
        }
    }

    // The windows, from the settings once.
    std::vector<Window>& windows = ws.windows;
    windows.clear();
    if (dx > 0.0 && std::isfinite(dx)) {
        double factor = profileWindowFactor(type);
        if (options.fastMode) factor *= 0.5;
        const bool wide = type == VLProfileType::Lorentzian || type == VLProfileType::PseudoVoigt;
        const double minimumWindow =
            (options.minimumWindow && !options.fastMode && wide) ? (xMaxLimit - xMinLimit) / 18.0 : 0.0;
        double firstShare = 1.0, secondShare = 0.0;
        const bool doublet = p.doubletApplies();
        if (doublet) p.doubletWeights(&firstShare, &secondShare);
        const double visibleMin = grid.xMin, visibleMax = grid.xMax;
        windows.reserve(peaks.size());
        for (const ProfilePeak& peak : peaks) {
            const double x0 = peak.position;
            const double w = type == VLProfileType::Delta ? 9.0 * dx : peak.halfWidth;
            if (!std::isfinite(x0) || !std::isfinite(peak.intensity) || !(w > 0.0) || !std::isfinite(w))
                continue;
            Window win{};
            win.x0 = x0;
            win.w = w;
            std::optional<double> x2 = doublet ? secondLinePosition(p, peak.dSpacing) : std::nullopt;
            win.second = x2.has_value() && std::isfinite(*x2);
            double h = factor * w;
            if (h < minimumWindow) h = minimumWindow;
            double lower = x0 - h, upper = x0 + h;
            if (win.second) {
                win.x2 = *x2;
                lower = std::min(x0, win.x2) - h;
                upper = std::max(x0, win.x2) + h;
                win.a1 = peak.intensity * firstShare;
                win.a2 = peak.intensity * secondShare;
            } else {
                win.a1 = peak.intensity;
            }
            lower = std::max(lower, xMinLimit);
            upper = std::min(upper, xMaxLimit);
            if (options.fastMode && (upper < visibleMin || lower > visibleMax)) continue;
            const double firstIndex = std::max(0.0, gridIndex((lower - xMinLimit) / dx));
            const double lastIndex =
                std::min(static_cast<double>(n - 1), gridIndex((upper - xMinLimit) / dx));
            if (!(firstIndex < lastIndex)) continue;
            win.first = static_cast<std::int64_t>(firstIndex);
            win.last = static_cast<std::int64_t>(lastIndex);
            windows.push_back(win);
        }
    }

    // Runs of consecutive windows summed into private buffers, then the
    // buffers added onto the grid in chunk order: the sum does not depend on
    // the number of threads or the order in which they finish.
    constexpr std::size_t kMaxChunks = 64;
    constexpr std::int64_t kWorkPerChunk = 32768;
    std::int64_t work = 0;
    for (const Window& w : windows) work += w.last - w.first;
    std::size_t target =
        static_cast<std::size_t>(std::clamp<std::int64_t>(work / kWorkPerChunk, 1, kMaxChunks));
    std::vector<Chunk> chunks = makeChunks(windows, target);
    std::size_t scratch = scratchSize(chunks);
    // Peaks far out of list order widen every chunk; fewer chunks bound the scratch memory.
    while (chunks.size() > 1 && scratch > 8 * static_cast<std::size_t>(n)) {
        target = std::max<std::size_t>(1, chunks.size() / 2);
        chunks = makeChunks(windows, target);
        scratch = scratchSize(chunks);
    }
    // The tail cells of each chunk: those wholly inside its range.
    const bool tailed = (type == VLProfileType::Lorentzian || type == VLProfileType::PseudoVoigt) && dx > 0.0;
    auto cellRange = [](const Chunk& c) {
        const std::int64_t first = (c.lo + kCell - 1) / kCell;
        return std::pair{first, std::max<std::int64_t>(0, c.hi / kCell - first)};
    };
    std::size_t tailSize = 0;
    if (tailed)
        for (Chunk& c : chunks) {
            c.tailOffset = tailSize;
            tailSize += 4 * static_cast<std::size_t>(cellRange(c).second);
        }
    try {
        if (ws.scratch.size() < scratch) ws.scratch.resize(scratch);
        if (ws.tails.size() < tailSize) ws.tails.resize(tailSize);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }

    const double eta = p.eta;
    double* const buffers = ws.scratch.data();
    forEach(options.parallel, chunks.size(), [&](std::size_t c) {
        const Chunk& chunk = chunks[c];
        // Buffer and positions both indexed from the chunk's first grid point.
        double* buf = buffers + chunk.offset;
        std::fill(buf, buf + (chunk.hi - chunk.lo), 0.0);
        const double* x = xs.data() + chunk.lo;
        TailCells cells;
        if (tailed) {
            std::tie(cells.first, cells.count) = cellRange(chunk);
            const auto count = static_cast<std::size_t>(cells.count);
            cells.fa = ws.tails.data() + chunk.tailOffset;
            cells.da = cells.fa + count;
            cells.fb = cells.da + count;
            cells.db = cells.fb + count;
            std::fill(cells.fa, cells.fa + 4 * count, 0.0);
        }
        for (std::size_t k = chunk.begin; k < chunk.end; ++k) {
            const Window& w = windows[k];
            const std::int64_t i0 = w.first - chunk.lo, i1 = w.last - chunk.lo;
            addLine(type, buf, x, chunk.lo, i0, i1, w.x0, w.w, w.a1, eta, dx, cells);
            if (w.second) addLine(type, buf, x, chunk.lo, i0, i1, w.x2, w.w, w.a2, eta, dx, cells);
        }
        if (cells.count > 0) addTailCells(buf, chunk.lo, cells);
    });

    constexpr std::int64_t kSegment = 16384;
    const std::size_t segments = static_cast<std::size_t>((n + kSegment - 1) / kSegment);
    platform::Point* out = profile.data();
    forEach(options.parallel, segments, [&](std::size_t s) {
        const std::int64_t s0 = static_cast<std::int64_t>(s) * kSegment;
        const std::int64_t s1 = std::min(n, s0 + kSegment);
        for (std::int64_t i = s0; i < s1; ++i) out[i].x = xs[i];
        for (const Chunk& chunk : chunks) {
            const std::int64_t a = std::max(s0, chunk.lo), b = std::min(s1, chunk.hi);
            const double* buf = buffers + chunk.offset;
            for (std::int64_t i = a; i < b; ++i) out[i].y += buf[i - chunk.lo];
        }
    });
    return profile;
}

std::vector<platform::Point> samplePeak(const ProfilePeak& peak, double width, const velmora::Instrument& p,
                                        double start, double step, std::size_t count) {
    const int type = p.profileType;
    const double eta = p.eta;
    std::optional<double> x2 = secondLinePosition(p, peak.dSpacing);
    double firstShare = 1.0, secondShare = 0.0;
    if (x2) p.doubletWeights(&firstShare, &secondShare);
    std::vector<platform::Point> curve;
    curve.reserve(count);
    double x = start;
    for (std::size_t k = 0; k < count; ++k) {
        double y = profileShapeValue(type, x, peak.position, width, eta) * peak.intensity;
        if (x2)
            y = y * firstShare + peak.intensity * secondShare * profileShapeValue(type, x, *x2, width, eta);
        curve.push_back({x, y});
        x += step;
    }
    return curve;
}

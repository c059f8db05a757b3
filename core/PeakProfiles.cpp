#include "core/PeakProfiles.h"

#include "core/Constants.h"
#include "core/VectorClones.h"
#include "platform/Dispatch.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>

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

// Only where |x − x0| < 5w: the grid is ascending, so that part is one run of indices.
void addGaussian(double* buf, const double* x, std::int64_t i0, std::int64_t i1, double x0, double w,
                 double a) {
    const double reach = kGaussReach * w;
    const double* lo = std::upper_bound(x + i0, x + i1, x0 - reach);
    const double* hi = std::lower_bound(lo, x + i1, x0 + reach);
    const double c = a * kGaussNorm / w;
    const double k = kLn2 / (w * w);
    for (const double* p = lo; p < hi; ++p) {
        const double d = *p - x0;
        if (std::fabs(d) < reach) buf[p - x] += c * std::exp(-k * d * d);
    }
}

void addLine(int type, double* buf, const double* x, std::int64_t i0, std::int64_t i1, double x0, double w,
             double a, double eta) {
    switch (type) {
    case VLProfileType::Delta:
        addDelta(buf, x, i0, i1, x0, w, a);
        break;
    case VLProfileType::Lorentzian:
        addLorentzian(buf, x, i0, i1, x0, w, a);
        break;
    case VLProfileType::Gaussian:
        addGaussian(buf, x, i0, i1, x0, w, a);
        break;
    case VLProfileType::PseudoVoigt:
        addLorentzian(buf, x, i0, i1, x0, w, eta * a);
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
    try {
        if (ws.scratch.size() < scratch) ws.scratch.resize(scratch);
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
        for (std::size_t k = chunk.begin; k < chunk.end; ++k) {
            const Window& w = windows[k];
            const std::int64_t i0 = w.first - chunk.lo, i1 = w.last - chunk.lo;
            addLine(type, buf, x, i0, i1, w.x0, w.w, w.a1, eta);
            if (w.second) addLine(type, buf, x, i0, i1, w.x2, w.w, w.a2, eta);
        }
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

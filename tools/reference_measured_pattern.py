#!/usr/bin/python3
"""Reference numbers for the tests of the measured-pattern numerics.

Run once at development time with Debian's python3-scipy; the printed tables
are pasted into tests/core/SmoothingTest.cpp, CubicSplineTest.cpp and
PeakSearchTest.cpp. CI needs no Python.

    /usr/bin/python3 tools/reference_measured_pattern.py
"""
import numpy as np
from scipy.interpolate import CubicSpline
from scipy.optimize import curve_fit
from scipy.signal import savgol_coeffs
from scipy.signal.windows import triang

MASK64 = (1 << 64) - 1


class Lcg:
    """The test's pseudo-noise: a 64-bit LCG, 53-bit uniforms, Irwin-Hall sums."""

    def __init__(self, seed):
        self.state = seed & MASK64

    def uniform(self):
        self.state = (self.state * 6364136223846793005 + 1442695040888963407) & MASK64
        return (self.state >> 11) * 2.0 ** -53

    def normal(self):
        s = 0.0
        for _ in range(12):
            s += self.uniform()
        return s - 6.0


def table(name, values, per_line=4):
    print(f"// {name}")
    items = [repr(float(v)) for v in values]
    for k in range(0, len(items), per_line):
        print("    " + ", ".join(items[k:k + per_line]) + ",")


# ---- Savitzky-Golay coefficients (window order, offsets -4 ... 4) ----------------------------
table("smoothing, quadratic", savgol_coeffs(9, 2, use="dot"))
table("first derivative, cubic", savgol_coeffs(9, 3, deriv=1, use="dot"))
table("quadratic at the first point", savgol_coeffs(9, 2, pos=0, use="dot"))
table("quadratic at the last point", savgol_coeffs(9, 2, pos=8, use="dot"))

# ---- triangular smoothing --------------------------------------------------------------------
rng = Lcg(7)
y = [10.0 * rng.uniform() for _ in range(25)]
table("triangular input y (x = i)", y)
for r in (1, 3, 4):
    w = triang(2 * r + 1)
    table(f"triangular r = {r}", np.convolve(y, w, mode="valid") / (r + 1))

# ---- natural cubic spline ----------------------------------------------------------------------
kx = [0.0, 0.7, 1.5, 2.0, 3.6, 4.1, 5.0]
ky = [1.0, 2.5, 0.5, -1.0, 3.0, 2.0, 4.5]
at = [-0.5, 0.0, 0.35, 0.7, 1.1, 1.9, 2.0, 2.8, 3.9, 4.6, 5.0, 5.5]
spline = CubicSpline(kx, ky, bc_type="natural")
table("spline at", at)
table("spline values", spline(at))

# ---- pseudo-Voigt fits -----------------------------------------------------------------------------
K4LN2 = 2.772588722239781
SQ = 0.46971863934982566
TWO_PI = 6.283185307179586


def model(x, x0, area, b, w, eta):
    d = x - x0
    lor = w / (TWO_PI * (0.25 * w * w + d * d))
    gau = 2.0 / w * SQ * np.exp(-K4LN2 * d * d / (w * w))
    return area * (eta * lor + (1.0 - eta) * gau) + b


# (seed, x start, step, x0, area, background, fwhm, eta, noise sigma)
cases = [
    (11, 20.0, 0.02, 21.0037, 3.0, 40.0, 0.070, 0.25, 0.3),
    (12, 20.0, 0.02, 20.9962, 5.0, 15.0, 0.075, 0.50, 0.4),
    (13, 35.0, 0.05, 37.0151, 12.0, 100.0, 0.160, 0.75, 0.5),
    (14, 5.0, 0.01, 5.5021, 0.8, 5.0, 0.034, 0.10, 0.2),
]
n = 201
for seed, start, step, x0, area, b, w, eta, sigma in cases:
    rng = Lcg(seed)
    x = np.array([start + i * step for i in range(n)])
    clean = model(x, x0, area, b, w, eta)
    y = np.array([clean[i] + sigma * rng.normal() for i in range(n)])
    p = int(np.argmax(y[10:n - 10])) + 10
    left = p
    for k in range(1, 10):
        if y[p - k] < y[left]:
            left = p - k
    right = p
    for k in range(1, 10):
        if y[p + k] < y[right]:
            right = p + k
    xs, ys = x[left:right + 1], y[left:right + 1]
    popt, pcov = curve_fit(model, xs, ys, p0=[x0, area, b, w, eta], maxfev=20000)
    esd = np.sqrt(np.diag(pcov))
    print(f"// case seed {seed}: peak point {p}, window {left}..{right}")
    table("fitted", popt, 5)
    table("esd", esd, 5)

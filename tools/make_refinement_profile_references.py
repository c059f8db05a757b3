#!/usr/bin/python3
"""Prints the reference tables of tests/refinement/engine/ (profile functions,
exponential integral, fit statistics).

Run at development time only (the build and the tests never need it):

    apt-get install -y python3-mpmath python3-scipy
    tools/make_refinement_profile_references.py > /tmp/tables.txt

  - E1(z): mpmath.e1 at 30 digits, at points on both sides of every switch
    of the engine's evaluation (|z| = 5, Re z = -2|Im z|, |z| = 40, the cut).
    On the cut the value of the upper side, -Ei(x) - i pi.
  - Time-of-flight peaks: numerical convolution (mpmath.quad) of the
    back-to-back exponentials 2N e^(a t) (t < 0), 2N e^(-b t) (t > 0),
    N = ab/2(a+b), with a Gaussian of variance s2 (type 3) or with the
    pseudo-Voigt (1 - eta) G(s2) + eta L(gamma) (type 4), L the Lorentzian of
    full width gamma. eta from the Thompson-Cox-Hastings formulas with
    HG = sqrt(8 ln 2 s2), HL = gamma.
  - Thompson, Cox and Hastings, J. Appl. Cryst. 20 (1987) 79-83, eqs. 3, 4:
    H and eta for a few (HG, HL).
  - The correlation matrix of a covariance: C_ij / sqrt(C_ii C_jj).
"""

import math

import mpmath as mp
import numpy as np

mp.mp.dps = 30


def c(x):
    return repr(float(x))


def e1_table():
    pts = []
    for r in (4.999, 5.001):
        for phi in (0.0, math.pi / 4, math.pi / 2, 3 * math.pi / 4, -math.pi / 3):
            pts.append(complex(r * math.cos(phi), r * math.sin(phi)))
    # the wedge Re z < -2|Im z| about the cut, at |z| near 10, both half planes
    for im in (4.47, -4.47):
        for re in (-2 * abs(im) - 0.01, -2 * abs(im) + 0.01):
            pts.append(complex(re, im))
    # |z| = 40 inside the wedge
    for r in (39.99, 40.01):
        phi = math.pi - 0.1
        pts.append(complex(r * math.cos(phi), r * math.sin(phi)))
    # the cut (imaginary part +0)
    for x in (-0.5, -4.99, -5.01, -39.9, -40.1, -100.0):
        pts.append(complex(x, 0.0))
    # elsewhere: large and small moduli, the time-of-flight region
    pts += [complex(10, 0), complex(50, 0), complex(700, 0), complex(100, 100), complex(1, 500),
            complex(1e-10, 0), complex(1e-3, 1e-3), complex(-30, 20), complex(0.3, 0.9), complex(-6, 3.2)]
    print("// z, E1(z) (mpmath.e1)")
    for z in pts:
        v = mp.e1(mp.mpc(z.real, z.imag))
        print("    {{%s, %s}, {%s, %s}}," % (c(z.real), c(z.imag), c(v.real), c(v.imag)))


def tch(hg, hl):
    h = (hg**5 + 2.69269 * hg**4 * hl + 2.42843 * hg**3 * hl**2 + 4.47163 * hg**2 * hl**3
         + 0.07842 * hg * hl**4 + hl**5) ** 0.2
    q = hl / h
    return h, 1.36603 * q - 0.47719 * q**2 + 0.11116 * q**3


def tch_table():
    print("// HG, HL, H, eta (Thompson, Cox and Hastings 1987)")
    for hg, hl in ((0.1, 0.0), (0.0, 0.1), (0.1, 0.1), (0.05, 0.2), (0.3, 0.02), (14.0, 6.0)):
        h, eta = tch(hg, hl)
        print("    {%s, %s, %s, %s}," % (c(hg), c(hl), c(h), c(eta)))


# Profile parameter sets of the tests (d in A, fields of the profile record).
TOF_SETS = [
    dict(d=1.5, sigma0=10.0, sigma1=8.0, sigma2=0.0, alpha0=0.1, alpha1=0.3, beta0=0.03, beta1=0.2,
         gamma0=2.0, gamma1=2.0, gamma2=0.5),
    dict(d=0.8, sigma0=2.0, sigma1=20.0, sigma2=1.0, alpha0=0.05, alpha1=0.6, beta0=0.02, beta1=0.01,
         gamma0=0.5, gamma1=4.0, gamma2=0.0),
]
DELTAS = (-200.0, -50.0, -10.0, -3.0, 0.0, 2.0, 8.0, 30.0, 100.0, 400.0, 3000.0)


def tof_reference(s, profile_type, dt):
    d = s["d"]
    s2 = s["sigma0"] + s["sigma1"] * d**2 + s["sigma2"] * d**4
    a = (s["alpha0"] if profile_type == 3 else 0.0) + s["alpha1"] / d
    b = s["beta0"] + s["beta1"] / d**4
    n = a * b / (2 * (a + b))
    g = s["gamma0"] + s["gamma1"] * d + s["gamma2"] * d**2
    eta = 0.0 if profile_type == 3 else tch(math.sqrt(8 * math.log(2) * s2), g)[1]
    s2, a, b, n, g, eta = (mp.mpf(v) for v in (s2, a, b, n, g, eta))

    def kernel(t):
        gauss = mp.exp(-t * t / (2 * s2)) / mp.sqrt(2 * mp.pi * s2)
        lor = (g / (2 * mp.pi)) / (t * t + g * g / 4)
        return (1 - eta) * gauss + eta * lor

    def left(t):  # t < 0
        return 2 * n * mp.exp(a * t) * kernel(dt - t)

    def right(t):
        return 2 * n * mp.exp(-b * t) * kernel(dt - t)

    # Break the lines at 0 and about the peaks of both integrands, so that
    # the quadrature resolves them wherever they lie.
    sigma = mp.sqrt(s2)
    marks = {mp.mpf(dt) + k * sigma for k in range(-12, 13)}
    marks |= {mp.mpf(dt) + a * s2 + k * sigma for k in range(-12, 13)}
    marks |= {mp.mpf(dt) - b * s2 + k * sigma for k in range(-12, 13)}
    if eta > 0:
        marks |= {mp.mpf(dt) + k * g for k in (-1000, -100, -10, -3, -1, 1, 3, 10, 100, 1000)}
    below = sorted(m for m in marks if m < 0)
    above = sorted(m for m in marks if m > 0)
    total = mp.quad(left, [-mp.inf] + below + [0])
    total += mp.quad(right, [0] + above + [mp.inf])
    return total


def tof_tables():
    for profile_type in (3, 4):
        print("// type %d: set, delta t (us), value per us (numerical convolution)" % profile_type)
        for i, s in enumerate(TOF_SETS):
            for dt in DELTAS:
                print("    {%d, %s, %s}," % (i, c(dt), c(tof_reference(s, profile_type, dt))))


def correlation_table():
    cov = np.array([[4.0, 1.2, -0.6], [1.2, 9.0, 0.9], [-0.6, 0.9, 0.25]])
    s = np.sqrt(np.diag(cov))
    print("// covariance, esd, correlation")
    print("   ", [list(r) for r in cov], list(s))
    print("   ", [[c(v) for v in r] for r in cov / np.outer(s, s)])


if __name__ == "__main__":
    e1_table()
    tch_table()
    tof_tables()
    correlation_table()

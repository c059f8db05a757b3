#!/usr/bin/python3
"""Writes the scattering-factor resource tables and the element-mass table.

Run at development time only (the build and the tests never need it):

    apt-get install -y python3-cctbx python3-gemmi python3-periodictable libcctbx-dev g++ \
        libxray-scattering-perl
    tools/generate_scattering_tables.py            # writes the files
    tools/generate_scattering_tables.py --check    # only compares the present files

Sources (all Debian packages):
  XSF   International Tables for Crystallography Vol. C, Table 6.1.1.4 (four
        Gaussians and a constant, 0 < s < 2 A^-1): cctbx eltbx.xray_scattering.it1992,
        compared with gemmi's IT92 table.
  ESF   Vol. C, Table 4.3.2.2 (electrons, five Gaussians, 0 < s < 2 A^-1): the
        table text carried by cctbx eltbx.e_scattering, compared with gemmi's C4322.
  ESF2  Vol. C, Table 4.3.2.3 (electrons, five Gaussians, 0 < s < 6 A^-1; Peng,
        Ren, Dudarev & Whelan 1996): cctbx's peng1996 table (C++ library), checked
        against ESF below 2 A^-1 and against the Mott-Bethe formula applied to
        the Waasmaier-Kirfel X-ray factors from 2 to 6 A^-1.
  NSL   Bound coherent neutron scattering lengths (Sears, Neutron News 3 (1992)
        26), real parts in fm: cctbx eltbx.neutron, compared with gemmi's
        Neutron92 and periodictable's nsf tables.
  XSF2  ln f as a cubic in s for 2 < s < 6 A^-1 (the form of Vol. C, Table 6.1.1.5,
        whose coefficients none of these packages carries): a least-squares fit
        of ln f to the Waasmaier-Kirfel functions (Acta Cryst. A51 (1995) 416-431,
        valid 0 < s < 6 A^-1), cctbx eltbx.xray_scattering.wk1995, for every
        symbol of XSF that they cover; the file states the fit's errors. The
        coefficients are compared with the copy of the table in Xray::Scattering.
  Masses: standard atomic weights as gemmi gives them, compared with the
        NIST compilation in periodictable; deuterium's atomic mass from
        periodictable; for elements without a standard atomic weight, the mass
        number given there.

Every table file is read back with the table-file rules and each entry is
evaluated against the library it came from at several s.
"""

import decimal
import math
import os
import struct
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TABLES = os.path.join(ROOT, "resources", "Scattering Factors")
MASSES = os.path.join(ROOT, "core", "ElementMasses.inc")
GENERATOR = "tools/generate_scattering_tables.py"


def f32(x):
    """The shortest decimal text that gives the same single-precision number."""
    target = struct.unpack("f", struct.pack("f", x))[0]
    for digits in range(1, 12):
        text = "%.*g" % (digits, target)
        if struct.unpack("f", struct.pack("f", float(text)))[0] == target:
            text = format(decimal.Decimal(text), "f")
            return text if "." in text else text + ".0"
    raise ValueError(x)


def gauss(a, b, c, s):
    return sum(ai * math.exp(-bi * s * s) for ai, bi in zip(a, b)) + c


# ---- sources -----------------------------------------------------------------------

def xray_low():
    from cctbx.eltbx import xray_scattering
    rows = []
    for e in xray_scattering.it1992_iterator():
        g = e.fetch()
        a = [f32(v) for v in g.array_of_a()]
        b = [f32(v) for v in g.array_of_b()]
        rows.append((e.label(), a, b, f32(g.c())))
    return rows


def electron_low():
    from cctbx.eltbx import e_scattering
    rows = []
    for line in e_scattering.ito_vol_c_2011_table_4_3_2_2:
        f = line.split()
        assert len(f) == 12, line
        text = [format(decimal.Decimal(v), "f") for v in f[2:12]]
        rows.append((f[0], text[0:5], text[5:10]))
    return rows


PENG_DUMP = r"""
#include <cctbx/eltbx/electron_scattering.h>
#include <charconv>
#include <cstdio>
static void put(double v) {
    char b[32];
    auto r = std::to_chars(b, b + 31, static_cast<float>(v));
    *r.ptr = 0;
    std::printf(" %s", b);
}
int main() {
    cctbx::eltbx::electron_scattering::peng1996_iterator it;
    for (;;) {
        auto e = it.next();
        if (!e.is_valid()) break;
        auto g = e.fetch();
        std::printf("%s", e.label());
        for (std::size_t i = 0; i < 5; ++i) put(g.array_of_a()[i]);
        for (std::size_t i = 0; i < 5; ++i) put(g.array_of_b()[i]);
        put(g.c());
        std::printf("\n");
    }
}
"""


def electron_high():
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "dump.cpp")
        exe = os.path.join(tmp, "dump")
        with open(src, "w") as fh:
            fh.write(PENG_DUMP)
        subprocess.run(["g++", "-std=c++17", "-O1", src, "-o", exe, "-lcctbx"], check=True)
        out = subprocess.run([exe], check=True, capture_output=True, text=True).stdout
    rows = []
    for line in out.splitlines():
        f = line.split()
        label = f[0]
        if not label.isalpha():  # ions: parameterised for the whole range only
            continue
        assert float(f[11]) == 0.0, label
        rows.append((label, [f32(float(v)) for v in f[1:6]], [f32(float(v)) for v in f[6:11]]))
    return rows


def neutron():
    from cctbx.eltbx import neutron as n
    rows = []
    for e in n.neutron_news_1992_table_iterator():
        b = e.bound_coh_scatt_length()
        rows.append((e.label(), f32(b.real), f32(b.imag)))
    return rows


# s of the least-squares fit, and the finer s at which its error is measured.
XSF2_FIT_S = [2.0 + 0.01 * i for i in range(401)]
XSF2_ERROR_S = [2.0 + 0.001 * i for i in range(4001)]


def cubic(c, s):
    return c[0] + s * (c[1] + s * (c[2] + s * c[3]))


def xray_high(xl):
    """ln f of the Waasmaier-Kirfel functions as a cubic in s on 2 <= s <= 6 A^-1.

    Rows (symbol, four coefficients as written) in the order of XSF, and the
    symbols of XSF left out with the reason.
    """
    import numpy as np
    from cctbx.eltbx import xray_scattering
    wk = {e.label(): e.fetch() for e in xray_scattering.wk1995_iterator()}
    # cctbx's "H" is an entry of its own (bonded hydrogen fitted to another
    # table); Waasmaier and Kirfel's free hydrogen atom is its "Hiso".
    assert abs(wk["Hiso"].array_of_a()[0] - 0.413048) < 1e-6
    rows, left_out = [], []
    fit_s = np.array(XSF2_FIT_S)
    for label, *_ in xl:
        if label == "H":
            left_out.append((label, "the source has the free atom (Hiso), not the bonded hydrogen"))
            continue
        if label == "D":
            left_out.append((label, "as H"))
            continue
        if label not in wk:
            left_out.append((label, "not in the source"))
            continue
        f = np.array([wk[label].at_stol(s) for s in XSF2_FIT_S])
        if (f <= 0.0).any():
            left_out.append((label, "its function turns negative below 6 A^-1"))
            continue
        c = np.polynomial.polynomial.polyfit(fit_s, np.log(f), 3)
        rows.append((label, ["%.7f" % v for v in c]))
    return rows, left_out


def xray_high_errors(rows):
    """Per symbol: largest relative error of the written cubic against the source
    on 2 <= s <= 6 A^-1, the step at s = 2 from the XSF value relative to the
    source's value there (XSF's own can be far off, even negative, for a few ions),
    and the source's value at s = 2."""
    from cctbx.eltbx import xray_scattering
    out = {}
    for label, c in rows:
        c = [float(v) for v in c]
        wk = xray_scattering.wk1995(label, True).fetch()
        rel = max(abs(math.exp(cubic(c, s)) / wk.at_stol(s) - 1.0) for s in XSF2_ERROR_S)
        low = xray_scattering.it1992(label, True).fetch().at_stol(2.0)
        out[label] = (rel, (math.exp(cubic(c, 2.0)) - low) / wk.at_stol(2.0), wk.at_stol(2.0))
    return out


def xray_high_text(rows, left_out):
    errors = xray_high_errors(rows)

    def listing(pairs):
        """'A 12.3, B 4.5, ...' wrapped into header lines."""
        lines, line = [], ""
        for label, v in pairs:
            item = "%s %.1f" % (label, 100.0 * v)
            if line and len(line) + len(item) + 2 > 78:
                lines.append(line + ",")
                line = ""
            line = item if not line else line + ", " + item
        return lines + [line]

    by_error = sorted(((l, e[0]) for l, e in errors.items()), key=lambda p: -p[1])
    by_step = sorted(((l, e[1]) for l, e in errors.items()), key=lambda p: -abs(p[1]))
    median = sorted(e for _, e in by_error)[len(by_error) // 2]
    within2 = sum(1 for _, e in by_error if e <= 0.02)
    lines = [
        "ln f(s) = c0 + c1 s + c2 s^2 + c3 s^3, s = sin(theta)/lambda, 2 < s < 6 A^-1",
        "(the form of International Tables for Crystallography Vol. C, Table 6.1.1.5).",
        "",
        "Source: the Waasmaier-Kirfel functions (D. Waasmaier & A. Kirfel, Acta Cryst.",
        "A51 (1995) 416-431; five Gaussians and a constant, valid for 0 < s < 6 A^-1) as",
        "cctbx eltbx.xray_scattering.wk1995 gives them. c0 ... c3 are the least-squares fit",
        "of ln f at s = 2.00, 2.01, ..., 6.00 A^-1.",
        "",
        "Largest relative error of the fit against the source, 2 <= s <= 6 A^-1:",
        "%.1f %% (%s). Median of the entries' largest errors %.1f %%; %d of %d entries"
        % (100.0 * by_error[0][1], by_error[0][0], 100.0 * median, within2, len(by_error)),
        "within 2 %. Largest errors above 5 % (in %):",
    ]
    lines += ["  " + l for l in listing([p for p in by_error if p[1] > 0.05])]
    lines += [
        "Step at s = 2 A^-1 from the four-Gaussian value of XSF, in % of the source's",
        "value there, where it exceeds 10 %:",
    ]
    big_steps = [p for p in by_step if abs(p[1]) > 0.10]
    lines += ["  " + l for l in listing(big_steps)]
    tiny = [l for l, _ in big_steps if errors[l][2] < 0.01]
    if tiny:
        lines += ["  (%s: f below 0.01 electrons there.)" % ", ".join(tiny)]
    lines += [
        "",
        "Left out (above 2 A^-1 the four-Gaussian sum of XSF applies):",
    ]
    lines += ["  %s: %s." % (label, why) for label, why in left_out]
    lines += ["", "Symbol  c0  c1  c2  c3"]
    text = header("High-angle x-ray scattering factors: ln f as a cubic in s, above 2 A^-1", lines)
    for label, c in rows:
        text += "%-6s %s\n" % (label, " ".join("%12s" % v for v in c))
    return text


MASS_ORDER = (
    "HO OH H D He Li Be B C N O F Ne Na Mg Al Si P S Cl Ar K Ca Sc Ti V Cr Mn Fe Co Ni Cu Zn Ga Ge As Se "
    "Br Kr Rb Sr Y Zr Nb Mo Tc Ru Rh Pd Ag Cd In Sn Sb Te I Xe Cs Ba La Hf Ta W Re Os Ir Pt Au Hg Tl Pb "
    "Bi Po At Rn Fr Ra Ac Ce Pr Nd Pm Sm Eu Gd Tb Dy Ho Er Tm Yb Lu Th Pa U Np Pu Am Cm Bk Cf Es Fm Md "
    "No Lr").split()


def masses():
    import periodictable as pt
    import gemmi
    out = []
    for sym in MASS_ORDER:
        if sym == "HO":  # water
            m = 2 * gemmi.Element("H").weight + gemmi.Element("O").weight
        elif sym == "OH":
            m = gemmi.Element("H").weight + gemmi.Element("O").weight
        elif sym == "D":
            m = pt.D.mass
        else:
            m = gemmi.Element(sym).weight
            # periodictable keeps the 2001 values, which differ slightly for a few elements
            assert abs(m - float(getattr(pt, sym).mass)) < 0.03, sym
        out.append((sym, round(m, 6)))
    return out


# ---- cross-checks against a second implementation ----------------------------------

def check_against_gemmi(xl, el, nl):
    import gemmi
    import periodictable as pt
    worst = 0.0
    for label, a, b, c in xl:
        if not label.isalpha() or label in ("Hiso", "Cval", "Sival"):
            continue
        g = gemmi.Element(label).it92
        for s in (0.0, 0.25, 0.5, 1.0, 1.5, 2.0):
            ours = gauss(map(float, a), map(float, b), float(c), s)
            theirs = g.calculate_sf(s * s)
            worst = max(worst, abs(ours - theirs))
    assert worst < 2e-3, worst
    print("XSF  vs gemmi IT92: largest difference %.2e electrons" % worst)

    worst = 0.0
    for label, a, b in el:
        g = gemmi.Element(label).c4322
        for s in (0.0, 0.25, 0.5, 1.0, 1.5, 2.0):
            ours = gauss(map(float, a), map(float, b), 0.0, s)
            worst = max(worst, abs(ours - g.calculate_sf(s * s)))
    assert worst < 1e-4, worst
    print("ESF  vs gemmi C4322: largest difference %.2e A" % worst)

    differ = []
    for label, re_b, im_b in nl:
        if not label.isalpha() or label == "D":
            continue
        gb = gemmi.Element(label).neutron92.get_coefs()[0]
        if abs(float(re_b) - gb) > 1e-3:
            differ.append((label, re_b, gb))
        el_pt = getattr(pt, label)
        if el_pt.neutron.b_c is not None and abs(float(re_b) - el_pt.neutron.b_c) > 0.05:
            print("NSL  note: %s %s fm here, %s fm in periodictable" % (label, re_b, el_pt.neutron.b_c))
    assert not differ, differ
    print("NSL  vs gemmi Neutron92: equal")


WAASKIRF_DB = "/usr/share/perl5/Xray/Scattering/waaskirf.db"


def check_waasmaier_kirfel(rows):
    """The Waasmaier-Kirfel coefficients of cctbx against the copy in Xray::Scattering
    (a Storable hash: lower-case symbol -> a1..a5 c b1..b5 as text). That copy was read
    from fixed columns, so a few fields run together; compare the digits without blanks."""
    from cctbx.eltbx import xray_scattering
    out = subprocess.run(["perl", "-MStorable", "-e",
                          'my $d = Storable::retrieve($ARGV[0]); print "$_ @{$d->{$_}}\\n" for sort keys %$d;',
                          WAASKIRF_DB], check=True, capture_output=True, text=True).stdout
    theirs = {line.split()[0]: "".join(line.split()[1:]) for line in out.splitlines()}
    names = {"Hiso": "h", "Sival": "siva"}
    absent = []
    for label, _ in rows:
        key = names.get(label, label.lower())
        if key not in theirs:
            absent.append(label)
            continue
        g = xray_scattering.wk1995(label, True).fetch()
        ours = "".join("%.6f" % v for v in list(g.array_of_a()) + [g.c()] + list(g.array_of_b()))
        assert ours == theirs[key], (label, ours, theirs[key])
    assert absent == ["Y3+"], absent
    print("WK1995 vs Xray::Scattering: equal coefficients for %d entries (Y3+ only in cctbx)"
          % (len(rows) - len(absent)))


def check_high_range(el, eh):
    from cctbx.eltbx import xray_scattering
    low = {label: (list(map(float, a)), list(map(float, b))) for label, a, b in el}
    worst_low = 0.0
    worst_mb = 0.0
    for label, a, b in eh:
        a = list(map(float, a))
        b = list(map(float, b))
        if label in low:
            la, lb = low[label]
            f0 = gauss(la, lb, 0.0, 0.0)
            for s in (0.1, 0.5, 1.0, 1.5, 2.0):
                worst_low = max(worst_low, abs(gauss(a, b, 0.0, s) - gauss(la, lb, 0.0, s)) / f0)
        try:
            wk = xray_scattering.wk1995(label, True).fetch()
        except Exception:
            continue
        z = xray_scattering.it1992(label, True).fetch().at_stol(0.0)  # neutral atom: f(0) = Z
        f0 = gauss(a, b, 0.0, 0.0)
        for s in (2.0, 2.5, 3.0, 4.0, 5.0, 6.0):
            mott = 0.023934 * (round(z) - wk.at_stol(s)) / (s * s)
            worst_mb = max(worst_mb, abs(gauss(a, b, 0.0, s) - mott) / f0)
    print("ESF2 vs ESF below 2 A^-1: largest difference %.3f of f(0)" % worst_low)
    print("ESF2 vs Mott-Bethe of WK1995, 2 to 6 A^-1: largest difference %.4f of f(0)" % worst_mb)
    assert worst_low < 0.03 and worst_mb < 0.01


# ---- writing and reading back ------------------------------------------------------

def with_deuterium(rows):
    """Deuterium scatters X-rays and electrons as hydrogen does."""
    out = []
    for r in rows:
        out.append(r)
        if r[0] == "H":
            out.append(("D",) + tuple(r[1:]))
    return out


def header(title, lines):
    text = ["! %s" % title,
            "! Generated by %s; do not edit by hand." % GENERATOR,
            "!"]
    text += ["! " + l if l else "!" for l in lines]
    return "\n".join(text) + "\n"


def write(name, text):
    os.makedirs(TABLES, exist_ok=True)
    with open(os.path.join(TABLES, name + ".txt"), "w", encoding="ascii", newline="\n") as fh:
        fh.write(text)


def read_back(name, numbers):
    """The data lines of a table file as (symbol, numbers), read as the application reads them."""
    rows = []
    with open(os.path.join(TABLES, name + ".txt"), "rb") as fh:
        data = fh.read()
    for line in data.decode("ascii").replace("\r", "\n").split("\n"):
        t = line.strip(" \t")
        if not t or t[0] in "!/":
            continue
        f = t.split()
        rows.append((f[0], [float(v) for v in f[1:1 + numbers]]))
    return rows


def generate():
    xl = xray_low()
    el = electron_low()
    eh = electron_high()
    nl = neutron()
    check_against_gemmi(xl, el, nl)
    check_high_range(el, eh)

    text = header("Low-angle x-ray scattering factors: a1 b1 a2 b2 a3 b3 a4 b4 c", [
        "International Tables for Crystallography Vol. C, Table 6.1.1.4:",
        "f(s) = Sum(i=1,4) a(i) exp(-b(i) s^2) + c, s = sin(theta)/lambda, 0 < s < 2 A^-1.",
        "a(i) and c in electrons, b(i) in A^2. D takes the values of H.",
        "",
        "Symbol  a1  b1  a2  b2  a3  b3  a4  b4  c  \"note\""])
    for label, a, b, c in with_deuterium(xl):
        pairs = " ".join("%10s %10s" % (ai, bi) for ai, bi in zip(a, b))
        note = '   "as H"' if label == "D" else ""
        text += "%-6s %s %10s%s\n" % (label, pairs, c, note)
    write("XSF", text)

    xh, left_out = xray_high(with_deuterium(xl))
    check_waasmaier_kirfel(xh)
    write("XSF2", xray_high_text(xh, left_out))

    def electron_text(title, table, rng, rows):
        text = header(title, [
            "International Tables for Crystallography Vol. C, Table %s:" % table,
            "f(e)(s) = Sum(i=1,5) a(i) exp(-b(i) s^2), s = sin(theta)/lambda, %s." % rng,
            "a(i) in A, b(i) in A^2, written as pairs a1 b1 a2 b2 ... a5 b5. D takes the values of H.",
            "",
            "Symbol  a1  b1  a2  b2  a3  b3  a4  b4  a5  b5  \"note\""])
        for label, a, b in with_deuterium(rows):
            pairs = " ".join("%8s %8s" % (ai, bi) for ai, bi in zip(a, b))
            note = '   "as H"' if label == "D" and "Low" in title else ""
            text += "%-6s %s%s\n" % (label, pairs, note)
        return text

    write("ESF", electron_text("Low-angle electron scattering factors: five Gaussians", "4.3.2.2",
                               "0 < s < 2 A^-1", el))
    write("ESF2", electron_text("High-angle electron scattering factors: five Gaussians", "4.3.2.3",
                                "0 < s < 6 A^-1, used above 2 A^-1", eh))

    text = header("Neutron scattering lengths: bound coherent b in fm", [
        "V. F. Sears, Neutron News 3 (1992) 26-37; natural isotopic abundance, except D.",
        "The real part of b; where b is complex the imaginary part is given in the note.",
        "An ion takes the value of its element.",
        "",
        "Symbol  b  \"note\""])
    for label, re_b, im_b in nl:
        note = '   "imaginary part %s fm"' % im_b if float(im_b) != 0.0 else ""
        text += "%-6s %10s%s\n" % (label, re_b, note)
    write("NSL", text)

    rows = masses()
    with open(MASSES, "w", encoding="ascii", newline="\n") as fh:
        fh.write("// Generated by %s; do not edit by hand.\n" % GENERATOR)
        fh.write("// Standard atomic weights (IUPAC, as gemmi gives them); for elements without\n")
        fh.write("// one, the mass number of the isotope quoted there. HO is water (H2O), OH is H + O, D is 2H.\n")
        for sym, m in rows:
            fh.write('{"%s", %r},\n' % (sym, m))
        fh.write('{"##", 0.0},\n')

    verify(xl, el, eh, nl)


def verify(xl=None, el=None, eh=None, nl=None):
    """Reads the written files back and evaluates every entry against the library."""
    from cctbx.eltbx import xray_scattering
    xl = xl or xray_low()
    el = el or electron_low()
    eh = eh or electron_high()
    nl = nl or neutron()
    svals = (0.0, 0.3, 0.7, 1.2, 2.0)

    lib = {label: g for label, g in ((e.label(), e.fetch()) for e in xray_scattering.it1992_iterator())}
    lib["D"] = lib["H"]
    rows = read_back("XSF", 9)
    assert len(rows) == len(xl) + 1
    for label, v in rows:
        for s in svals:
            ours = gauss(v[0:8:2], v[1:8:2], v[8], s)
            assert abs(ours - lib[label].at_stol(s)) < 1e-4, (label, s)

    for name, src in (("ESF", el), ("ESF2", eh)):
        ref = {label: (list(map(float, a)), list(map(float, b))) for label, a, b in src}
        ref["D"] = ref["H"]
        rows = read_back(name, 10)
        assert len(rows) == len(src) + 1
        for label, v in rows:
            for s in svals + (4.0, 6.0):
                ours = gauss(v[0::2], v[1::2], 0.0, s)
                assert abs(ours - gauss(*ref[label], 0.0, s)) < 1e-6, (name, label, s)

    ref = {label: float(b) for label, b, _ in nl}
    rows = read_back("NSL", 1)
    assert len(rows) == len(nl)
    for label, v in rows:
        assert v[0] == ref[label]
    xh, left_out = xray_high(with_deuterium(xl))
    with open(os.path.join(TABLES, "XSF2.txt"), encoding="ascii") as fh:
        assert fh.read() == xray_high_text(xh, left_out), "XSF2 is not the fit's output"
    rows = read_back("XSF2", 4)
    assert [(label, [float(v) for v in c]) for label, c in xh] == rows
    errors = xray_high_errors(xh)
    worst = max(errors.items(), key=lambda p: p[1][0])
    print("XSF2 vs WK1995, 2 to 6 A^-1: %d entries, largest relative error %.4f (%s)"
          % (len(rows), worst[1][0], worst[0]))
    print("Read back: every entry of XSF, ESF, ESF2 and NSL evaluates as its source, XSF2 is the fit")


if __name__ == "__main__":
    if "--check" in sys.argv:
        verify()
    else:
        generate()

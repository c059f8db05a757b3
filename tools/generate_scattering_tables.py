#!/usr/bin/python3
"""Writes the scattering-factor resource tables and the element-mass table.

Run at development time only (the build and the tests never need it):

    apt-get install -y python3-cctbx python3-gemmi python3-periodictable libcctbx-dev g++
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
  XSF2  Vol. C, Table 6.1.1.5 (ln f as a cubic in s above 2 A^-1): none of these
        packages carries it, so the table is written without entries.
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

    # Deuterium scatters X-rays and electrons as hydrogen does.
    def with_deuterium(rows):
        out = []
        for r in rows:
            out.append(r)
            if r[0] == "H":
                out.append(("D",) + tuple(r[1:]))
        return out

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

    write("XSF2", header("High-angle x-ray scattering factors: ln f as a cubic in s, above 2 A^-1", [
        "International Tables for Crystallography Vol. C, Table 6.1.1.5:",
        "ln f(s) = c0 + c1 s + c2 s^2 + c3 s^3, 2 < s < 6 A^-1.",
        "",
        "No entries: no source of these coefficients could be verified when this",
        "file was made. Above 2 A^-1 the four-Gaussian sum of XSF applies.",
        "",
        "Symbol  c0  c1  c2  c3"]))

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
    assert read_back("XSF2", 4) == []
    print("Read back: every entry of XSF, ESF, ESF2 and NSL evaluates as its source")


if __name__ == "__main__":
    if "--check" in sys.argv:
        verify()
    else:
        generate()

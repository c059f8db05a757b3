#!/usr/bin/python3
"""Writes core/SpacegroupSettings.cpp: the 543 space-group settings.

Developer-time tool; the build never runs it. It needs the Debian packages
python3-gemmi and python3-cctbx (libccp4-data comes with them):

    apt-get install -y python3-gemmi python3-cctbx
    /usr/bin/python3 tools/make_spacegroup_table.py > core/SpacegroupSettings.cpp

Facts of International Tables Vol. A and where they come from here:
- the group of every setting (all operators with centring): gemmi's Hall
  symbols, cross-checked against cctbx;
- the order of the general positions: the generator sequence of the tables
  (each new generator g appends g.L, g^2.L, ... to the list L), applied to the
  standard setting; other settings are the standard one transformed by their
  change of basis, operator by operator, so the order is kept;
- Schoenflies symbols: cctbx; full Hermann-Mauguin symbols of the standard
  settings: the CCP4 symmetry library (libccp4-data), with a few corrections;
- a symbol that two settings of a group share with different operators
  (P 2 21 2 in bca and a-cb) names the first of them in the tables' order of
  settings (abc, ba-c, cab, -cba, bca, a-cb), the setting of its Hall symbol.
  Every setting lists its own operators; only the named one carries the short
  symbol.
"""
import sys
from fractions import Fraction as F

import gemmi
from cctbx import sgtbx


# --------------------------------------------------------------------------
# Operators: (R, t) with R a tuple of three row tuples of ints, t a tuple of
# three Fractions kept in [0, 1).


def parse_triplet(text):
    rows, trans = [], []
    for part in text.replace(' ', '').split(','):
        row = [0, 0, 0]
        t = F(0)
        i = 0
        sign = 1
        while i < len(part):
            c = part[i]
            if c in '+-':
                sign = 1 if c == '+' else -1
                i += 1
                continue
            if c in 'xyz':
                row['xyz'.index(c)] += sign
                sign = 1
                i += 1
                continue
            j = i
            while j < len(part) and (part[j].isdigit() or part[j] == '/'):
                j += 1
            t += sign * F(part[i:j])
            sign = 1
            i = j
        rows.append(tuple(row))
        trans.append(t % 1)
    return (tuple(rows), tuple(trans))


def matmul(a, b):
    return tuple(tuple(sum(a[i][k] * b[k][j] for k in range(3)) for j in range(3)) for i in range(3))


def matvec(a, v):
    return tuple(sum(a[i][k] * v[k] for k in range(3)) for i in range(3))


def compose(a, b):
    """a after b."""
    return (matmul(a[0], b[0]), tuple((x + y) % 1 for x, y in zip(matvec(a[0], b[1]), a[1])))


IDENTITY = (((1, 0, 0), (0, 1, 0), (0, 0, 1)), (F(0),) * 3)


def op_text(op):
    parts = []
    for i in range(3):
        s = ''
        for k in range(3):
            c = op[0][i][k]
            if c:
                s += ('+' if c > 0 else '-') + ('' if abs(c) == 1 else str(abs(c))) + 'xyz'[k]
        if op[1][i]:
            s += '+' + str(op[1][i])
        parts.append(s.lstrip('+'))
    return ','.join(parts)


def gemmi_group(symbol):
    sg = gemmi.find_spacegroup_by_name(symbol)
    if sg is None:
        raise SystemExit('unknown setting ' + symbol)
    return sg, set(parse_triplet(o.triplet()) for o in sg.operations())


def centring_of(group):
    return sorted(t for r, t in group if r == IDENTITY[0])


def close(ops, centring):
    out = set()
    for r, t in ops:
        for c in centring:
            out.add((r, tuple((x + y) % 1 for x, y in zip(t, c))))
    return out


# --------------------------------------------------------------------------
# Generator sequences of the standard settings (rotation parts only; the
# translation of a generator is taken from the group).

def R(text):
    return parse_triplet(text)[0]


SLOTS_CUBIC = [['-x,-y,z'], ['-x,y,-z'], ['z,x,y'], ['y,x,-z', 'y,x,z'], ['-x,-y,-z']]
SLOTS_HEX = [['-y,x-y,z'], ['-x,-y,z', 'x,y,-z'], ['y,x,-z', '-y,-x,z', '-y,-x,-z', 'y,x,z'], ['-x,-y,-z']]
SLOTS_RHOMB = [['z,x,y'], ['-z,-y,-x', 'z,y,x'], ['-x,-y,-z']]
SLOTS_TETRA = [['-x,-y,z'], ['-y,x,z', 'y,-x,-z'], ['-x,y,-z', 'x,-y,z'], ['-x,-y,-z']]
SLOTS_ORTHO = [['-x,-y,z'], ['-x,y,-z', 'x,-y,z'], ['-x,-y,-z']]
SLOTS_MONO = [['-x,y,-z', 'x,-y,z'], ['-x,-y,-z']]
SLOTS_TRI = [['-x,-y,-z']]


def slots_for(number, rhombohedral):
    if rhombohedral:
        return SLOTS_RHOMB
    if number >= 195:
        return SLOTS_CUBIC
    if number >= 143:
        return SLOTS_HEX
    if number >= 75:
        return SLOTS_TETRA
    if number >= 16:
        return SLOTS_ORTHO
    if number >= 3:
        return SLOTS_MONO
    return SLOTS_TRI


def in_list(op, lst, centring):
    return any(op[0] == o[0] and any(tuple((a - b - c) % 1 for a, b, c in zip(op[1], o[1], cv)) == (0, 0, 0)
                                    for cv in centring) for o in lst)


def ordered_positions(number, group, reps, rhombohedral):
    """Coset representatives of the group in the tables' order; generators
    take the translations of the Hall symbol's representatives."""
    centring = centring_of(group)
    rotations = {}
    for r, t in reps:
        rotations.setdefault(r, []).append(t)
    lst = [IDENTITY]
    for slot in slots_for(number, rhombohedral):
        for cand in slot:
            r = R(cand)
            if r not in rotations or any(o[0] == r for o in lst):
                continue
            # the representative with the smallest translation
            t = min(rotations[r], key=lambda v: (sum(v), v))
            g = (r, t)
            power, block = g, []
            added = []
            while not in_list(power, lst, centring):
                added.append([compose(power, o) for o in lst])
                power = compose(g, power)
            for blk in added:
                lst.extend(blk)
            break
    if len(lst) * len(centring) != len(group):
        raise SystemExit('generation failed for %d: %d ops' % (number, len(lst)))
    return lst


# --------------------------------------------------------------------------
# Changes of basis: x_new = M x_old.

def change_basis(ops, m):
    mi = inverse3(m)
    out = []
    for r, t in ops:
        r2 = matmul(matmul(m, r), mi)
        r2 = tuple(tuple(int(x) for x in row) for row in r2)
        t2 = tuple(x % 1 for x in matvec(m, t))
        out.append((r2, t2))
    return out


def inverse3(m):
    m = [[F(x) for x in row] for row in m]
    det = (m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0])
           + m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]))
    adj = [[m[(j + 1) % 3][(i + 1) % 3] * m[(j + 2) % 3][(i + 2) % 3] - m[(j + 1) % 3][(i + 2) % 3] * m[(j + 2) % 3][(i + 1) % 3]
            for j in range(3)] for i in range(3)]
    return tuple(tuple(adj[i][j] / det for j in range(3)) for i in range(3))


# Orthorhombic settings: new axis i is old axis PERM[i] (signs do not matter
# for symbols; the matrices carry them).
ORTHO = {
    101: ((1, 0, 0), (0, 1, 0), (0, 0, 1)),    # abc
    102: ((0, 1, 0), (1, 0, 0), (0, 0, -1)),   # ba-c
    103: ((1, 0, 0), (0, 0, -1), (0, 1, 0)),   # a-cb: a'=a, b'=-c, c'=b
    104: ((0, 1, 0), (0, 0, 1), (1, 0, 0)),    # bca
    105: ((0, 0, -1), (0, 1, 0), (1, 0, 0)),   # -cba
    106: ((0, 0, 1), (1, 0, 0), (0, 1, 0)),    # cab
}
ORTHO_QUALIFIER = {101: '', 102: 'ba-c', 103: 'a-cb', 104: 'bca', 105: '-cba', 106: 'cab'}
# The order of the six settings in International Tables.
ITA_ORDER = {101: 0, 102: 1, 106: 2, 105: 3, 104: 4, 103: 5}


def basis_matrix(code):
    """x_new = M x_old for a setting whose new axes are the rows of the table above."""
    vecs = ORTHO[code]
    # new axis vectors in old coordinates are the rows; coordinates transform
    # with the inverse transpose, which for these signed permutations is the
    # matrix itself.
    return vecs


def permute_symbol(symbol, code):
    """Hermann-Mauguin symbol of an orthorhombic group in another setting."""
    vecs = ORTHO[code]
    perm = [next(k for k in range(3) if v[k]) for v in vecs]    # new i <- old perm[i]
    old_to_new = {perm[i]: i for i in range(3)}
    parts = symbol.split()
    lat, axes = parts[0], parts[1:]

    def relabel(ch):
        if ch in 'abc':
            return 'abc'[old_to_new['abc'.index(ch)]]
        if ch in 'ABC':
            return 'ABC'[old_to_new['ABC'.index(ch)]]
        return ch

    new_axes = [''.join(relabel(c) for c in axes[perm[i]]) for i in range(3)]
    return ' '.join([relabel(lat)] + new_axes)


# --------------------------------------------------------------------------
# The rows the table lists.

MONO_QUAL = {21: 'b1', 22: 'b2', 23: 'b3', 31: 'c1', 32: 'c2', 33: 'c3', 11: 'a1', 12: 'a2', 13: 'a3',
             20: 'b', 30: 'c', 10: 'a', 24: '-b3'}
C_TO_F = ((1, 0, -1), (0, 1, 0), (0, 0, 2))      # inverse of a'=a, b'=b, c'=a+2c: x' = x - z/2 ... see below
# For the F cells of the monoclinic groups: new basis a'=a, b'=b, c'=a+2c, so
# x_old = x' + z', y_old = y', z_old = 2z'  ->  x' = x - z/2, z' = z/2.
C_TO_F = ((F(1), F(0), F(-1, 2)), (F(0), F(1), F(0)), (F(0), F(0), F(1, 2)))
B_TO_C = ((0, 0, 1), (1, 0, 0), (0, 1, 0))       # unique b -> unique c (cab): x'=z, y'=x, z'=y
B_TO_A = ((0, 1, 0), (0, 0, 1), (1, 0, 0))       # unique b -> unique a (bca): x'=y, y'=z, z'=x


def row_plan():
    """(number, code, origin choice, lattice letter or None) in table order."""
    plan = []
    for n in range(1, 231):
        if n in (1, 2):
            plan += [(n, 0, 0, L) for L in 'PABCIF']
        elif n in (3, 4, 6, 10, 11):
            plan += [(n, c, 0, None) for c in (20, 30, 10)]
        elif n in (5, 8):
            plan += [(n, c, 0, L) for c, L in ((21, 'C'), (22, 'A'), (23, 'I'), (20, 'F'), (31, 'A'), (32, 'B'),
                                                (33, 'I'), (30, 'F'), (11, 'B'), (12, 'C'), (13, 'I'), (10, 'F'))]
        elif n in (7, 13, 14):
            plan += [(n, c, 0, None) for c in (21, 22, 23, 31, 32, 33, 11, 12, 13)]
        elif n in (9, 12):
            plan += [(n, c, 0, L) for c, L in ((21, 'C'), (22, 'A'), (23, 'I'), (21, 'F'), (31, 'A'), (32, 'B'),
                                                (33, 'I'), (31, 'F'), (11, 'B'), (12, 'C'), (13, 'I'), (10, 'F'))]
        elif n == 15:
            plan += [(n, c, 0, L) for c, L in ((21, 'C'), (22, 'A'), (23, 'I'), (24, 'I'), (21, 'F'), (31, 'A'),
                                                (32, 'B'), (33, 'I'), (31, 'F'), (11, 'B'), (12, 'C'), (13, 'I'),
                                                (10, 'F'))]
        elif n in (17, 26, 28, 29, 30, 31, 33, 51, 52, 53, 54, 57, 60, 62, 20, 36, 63, 64, 67, 38, 39, 40, 41,
                   46, 74):
            plan += [(n, c, 0, None) for c in range(101, 107)]
        elif n == 18:
            plan += [(n, c, 0, None) for c in (101, 104, 105)]
        elif n == 21:
            plan += [(n, 0, 0, 'C'), (n, 0, 0, 'A'), (n, 0, 0, 'B')]
        elif n in (25, 27, 32, 34, 49, 55, 56, 58, 35, 37, 65, 66, 42, 44, 45, 72):
            plan += [(n, c, 0, None) for c in (101, 103, 105)]
        elif n == 43:
            # a-cb and -cba would put the d-glides about another origin than
            # the symbols F d 2 d and F 2 d d name
            plan += [(n, c, 0, None) for c in (101, 104, 106)]
        elif n in (48, 70, 201, 203, 222, 224, 227, 228):
            plan += [(n, 0, 1, None), (n, 0, 2, None)]
        elif n in (50, 59):
            plan += [(n, c, o, None) for c in (101, 103, 105) for o in (1, 2)]
        elif n == 61:
            plan += [(n, c, 0, None) for c in (101, 102)]
        elif n == 68:
            plan += [(n, c, o, None) for c in range(101, 107) for o in (1, 2)]
        elif 75 <= n <= 142:
            if n in (85, 86, 88, 125, 126, 129, 130, 133, 134, 137, 138, 141, 142):
                plan += [(n, 30, 1, None), (n, 30, 2, None)]
            else:
                plan.append((n, 30, 0, None))
        elif n in (146, 148, 155, 160, 161, 166, 167):
            plan += [(n, 112, 0, None), (n, 111, 0, None)]
        else:
            plan.append((n, 0, 0, None))
    return plan


# --------------------------------------------------------------------------

CCP4_FULL = {}
SHORT_FIX = {}
FULL_FIX = {68: 'C 2/c 2/c 2/a', 142: 'I 41/a 2/c 2/d', 228: 'F 41/d -3 2/c'}


def load_syminfo(path='/usr/share/ccp4/syminfo.lib'):
    out, cur = [], None
    for line in open(path):
        line = line.strip()
        if line.startswith('begin_spacegroup'):
            cur = {'old': ''}
        elif line.startswith('end_spacegroup'):
            out.append(cur)
            cur = None
        elif cur is not None:
            if line.startswith('number'):
                cur['number'] = int(line.split()[1])
            elif line.startswith('symbol xHM'):
                cur['xhm'] = line.split("'")[1]
            elif line.startswith('symbol old'):
                cur['old'] = line.split("'")[1]
    return out


def load_ccp4():
    seen = set()
    for e in load_syminfo():
        if e['number'] not in seen:
            seen.add(e['number'])
            full = e['old'] or e['xhm']
            if full.startswith('H '):
                full = 'R ' + full[2:]
            CCP4_FULL[e['number']] = full


def standard_symbol(n, origin):
    s = gemmi.find_spacegroup_by_number(n).hm
    return s + (':%d' % origin if origin else '')


def short_of_mono(full):
    parts = full.split()
    axes = [p for p in parts[1:] if p != '1']
    return ' '.join([parts[0]] + (axes or ['1']))


TRANSLATION_CODES = [F(0), F(1, 6), F(1, 4), F(1, 3), F(1, 2), F(2, 3), F(3, 4), F(5, 6)]
TERMS = {(1, 0, 0): 0, (-1, 0, 0): 1, (0, 1, 0): 2, (0, -1, 0): 3, (0, 0, 1): 4, (0, 0, -1): 5, (1, -1, 0): 6,
         (-1, 1, 0): 7}


def pack(op, centring):
    for cv in sorted(centring, key=lambda v: (sum(v), v)):
        t = tuple((a + b) % 1 for a, b in zip(op[1], cv))
        if all(x in TRANSLATION_CODES for x in t):
            code = 0
            for i in range(3):
                code = (code << 8) | (TRANSLATION_CODES.index(t[i]) << 4) | TERMS[op[0][i]]
            return code, (op[0], t)
    raise SystemExit('translation not packable: ' + op_text(op))


def main():
    load_ccp4()
    standards = {}
    rows = []
    for n, code, origin, letter in row_plan():
        rhomb = code == 111
        std_key = (n, origin, rhomb)
        if std_key not in standards:
            name = standard_symbol(n, origin)
            if n in (146, 148, 155, 160, 161, 166, 167):
                name = gemmi.find_spacegroup_by_number(n).hm + (':R' if rhomb else ':H')
            sg, group = gemmi_group(name)
            reps = [parse_triplet(o.triplet()) for o in sg.operations().sym_ops]
            standards[std_key] = (sg, group, ordered_positions(n, group, reps, rhomb))
        sg, std_group, std_ops = standards[std_key]
        std_centring = centring_of(std_group)
        full_std = FULL_FIX.get(n, CCP4_FULL[n])
        short_std = sg.hm
        m = None
        check_name = None
        if 3 <= n <= 15:
            qual = MONO_QUAL[code]
            if letter == 'F':
                m = C_TO_F
                if code in (30, 31):
                    m = matmul(B_TO_C, m)
                elif code == 10:
                    m = matmul(B_TO_A, m)
            else:
                entry = next(s for s in gemmi.spacegroup_table() if s.number == n and s.qualifier == qual)
                bo = parse_triplet(entry.basisop.triplet())
                assert bo[1] == (0, 0, 0), entry.xhm()
                m = None if bo[0] == IDENTITY[0] else bo[0]
                check_name = entry.xhm()
        elif 16 <= n <= 74 and code >= 101:
            m = basis_matrix(code) if code != 101 else None
            entry = next((s for s in gemmi.spacegroup_table() if s.number == n and s.qualifier ==
                          ORTHO_QUALIFIER[code] and (not origin or s.ext == str(origin))), None)
            if entry is not None:
                check_name = entry.xhm()
        elif n == 21 and letter in ('A', 'B'):
            m = basis_matrix(106 if letter == 'A' else 104)
        elif n in (1, 2) and letter != 'P':
            pass
        if m is not None:
            mm = tuple(tuple(F(x) for x in row) for row in m)
            ops = change_basis(std_ops, mm)
            # lattice points of the new cell: images of old lattice points and centrings
            pts = set()
            for c in std_centring:
                for a in range(-2, 3):
                    for b in range(-2, 3):
                        for d in range(-2, 3):
                            v = matvec(mm, (c[0] + a, c[1] + b, c[2] + d))
                            pts.add(tuple(x % 1 for x in v))
            centring = sorted(pts)
        else:
            ops = list(std_ops)
            centring = std_centring
        if n in (1, 2) and letter != 'P':
            centring = {'A': [(0, F(1, 2), F(1, 2))], 'B': [(F(1, 2), 0, F(1, 2))], 'C': [(F(1, 2), F(1, 2), 0)],
                        'I': [(F(1, 2),) * 3],
                        'F': [(0, F(1, 2), F(1, 2)), (F(1, 2), 0, F(1, 2)), (F(1, 2), F(1, 2), 0)]}[letter]
            centring = [(F(0),) * 3] + [tuple(F(x) for x in c) for c in centring]
        group = close(ops, centring)
        if check_name:
            _, g2 = gemmi_group(check_name)
            if g2 != group:
                raise SystemExit('setting %s differs from its transform' % check_name)
        # symbols
        if n <= 2:
            lat = letter or 'P'
            full = lat + (' 1' if n == 1 else ' -1')
            short = full
        elif n <= 15:
            if letter == 'F':
                base = full_std.split()
                axis = base[2].replace('c', 'd') if n in (9, 15) else base[2]
                full = {10: 'F %s 1 1', 20: 'F 1 %s 1', 30: 'F 1 1 %s', 21: 'F 1 %s 1', 31: 'F 1 1 %s'}[code] % axis
            else:
                full = check_name
            short = short_of_mono(full)
        elif n <= 74:
            c = code if code >= 101 else {'C': 101, 'A': 106, 'B': 104, None: 101}[letter]
            full = permute_symbol(full_std, c)
            short = permute_symbol(short_std, c)
            if check_name and check_name.split(':')[0] != short:
                raise SystemExit('symbol %s vs %s' % (check_name, short))
        else:
            full = full_std
            short = short_std
        lat_letter = full[0]
        packed, reps = [], []
        for op in ops:
            code_, rep = pack(op, centring)
            packed.append(code_)
            reps.append(rep)
        if close(reps, centring) != group or reps[0] != IDENTITY:
            raise SystemExit('row %d %s broken' % (n, full))
        sch = sgtbx.space_group_symbols(n).schoenflies().replace('^', '(') + ')'
        rows.append(dict(number=n, code=code, origin=origin, full=full, short=short, ops=packed,
                         lattice=lat_letter, centring=len(centring), group=group, sch=sch,
                         origin_text=origin_text(group)))
    # Two settings of a group may share a symbol and still differ in their
    # operators (P 2 2 21 in ba-c has its twofold axis along a at z = 1/4, in
    # abc at z = 0). Every setting keeps its own operators; the symbol names
    # the first of them in the order of International Tables (abc, ba-c, cab,
    # -cba, bca, a-cb), and only that row carries it as short symbol.
    first_named = {}
    for r in sorted(rows, key=lambda r: ITA_ORDER.get(r['code'], 0)):
        first_named.setdefault((r['number'], r['origin'], r['code'] == 111, r['full']), r)
    for r in rows:
        first = first_named[(r['number'], r['origin'], r['code'] == 111, r['full'])]
        if first is not r and first['group'] != r['group']:
            r['short'] = ''
    # Schoenflies only on the first row of a number and on both rhombohedral rows
    prev = None
    seen_short = {}
    for r in rows:
        first = r['number'] != prev
        if not first and not (r['code'] == 111):
            r['sch'] = ''
        prev = r['number']
        key = r['short'].replace(' ', '')
        if not key:
            continue
        owner = seen_short.get(key)
        if owner is None:
            seen_short[key] = r
        elif owner['number'] == r['number'] and (owner['group'] == r['group'] or r['origin'] or r['code'] == 111):
            pass
        else:
            r['short'] = ''
    if len(rows) != 543:
        raise SystemExit('%d rows' % len(rows))
    write(rows)


def origin_text(group):
    """Site symmetry of the origin, as "centre (-3m)" where it is a centre."""
    g = sgtbx.space_group()
    for op in sorted(group):
        g.expand_smx(sgtbx.rt_mx(op_text(op)))
    info = sgtbx.space_group_info(group=g)
    site = sgtbx.site_symmetry(info.any_compatible_unit_cell(volume=1000), g, (0, 0, 0))
    pg = site.point_group_type()
    centric = any(r == ((-1, 0, 0), (0, -1, 0), (0, 0, -1)) and t == (0, 0, 0) for r, t in group)
    if centric and pg != '-1' and len('centre (%s)' % pg) < 14:
        return 'centre (%s)' % pg
    return pg


def cstr(s):
    return '"' + s + '"'


def write(rows):
    out = sys.stdout
    out.write('// Generated by tools/make_spacegroup_table.py; do not edit.\n')
    out.write('// The settings of the 230 space groups (International Tables for Crystallography,\n')
    out.write('// Vol. A): number, Schoenflies symbol, short and full Hermann-Mauguin symbols,\n')
    out.write('// setting code, origin choice, origin text, operator count and packed operators.\n')
    out.write('#include "core/SpacegroupTables.h"\n\n')
    out.write('const SpacegroupSettingRec spacegroupSettings[spacegroupSettingCount + 1] = {\n')
    for r in rows:
        for f, w in (('sch', 8), ('short', 11), ('full', 17), ('origin_text', 14)):
            assert len(r[f]) < w, r
        ops = ','.join('0x%06x' % c for c in r['ops'])
        out.write('{%d,%s,%s,%s,%d,%d,%s,%d,{%s}},\n' % (r['number'], cstr(r['sch']), cstr(r['short']),
                                                          cstr(r['full']), r['code'], r['origin'],
                                                          cstr(r['origin_text']), len(r['ops']), ops))
    out.write('{231,"END","END","END",0,0,"END-OF-ARRAY",1,{0}},\n')
    out.write('};\n')


if __name__ == '__main__':
    main()

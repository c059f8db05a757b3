#!/usr/bin/python3
# Reference Uij ties: cctbx site_symmetry(...).adp_constraints(); components in the
# order U11 U22 U33 U23 U13 U12, each dependent one as factor x an earlier independent one.
from cctbx import sgtbx, uctbx
import numpy as np
cases = [
 ("P -1", (10,11,12,80,85,95), (0,0,0)),
 ("P 1 2/m 1", (6,7,8,90,100,90), (0.2,0,0.3)),
 ("P m m m", (5,6,7,90,90,90), (0,0,0)),
 ("P 4/m m m", (5,5,7,90,90,90), (0,0,0)),
 ("P 4 2 2", (5,5,7,90,90,90), (0.2,0.2,0)),
 ("P 42/m n m", (4.6,4.6,2.96,90,90,90), (0.3,0.3,0)),
 ("P 6/m m m", (5,5,7,90,90,120), (1/3.,2/3.,0)),
 ("P 6/m m m", (5,5,7,90,90,120), (0.3,0,0)),
 ("P 6/m m m", (5,5,7,90,90,120), (0.2,0.4,0.1)),
 ("P -3 m 1", (5,5,7,90,90,120), (0.2,0.8,0.3)),
 ("R -3 m :H", (5,5,14,90,90,120), (0,0,0.25)),
 ("F m -3 m", (5.4,5.4,5.4,90,90,90), (0.25,0.25,0.25)),
 ("F m -3 m", (5.4,5.4,5.4,90,90,90), (0.2,0,0)),
 ("P m -3 m", (4,4,4,90,90,90), (0.5,0.2,0.2)),
]
perm = [0,1,2,5,4,3]  # our order U11 U22 U33 U23 U13 U12 from cctbx order 11 22 33 12 13 23
for sym, cell, site in cases:
    uc = uctbx.unit_cell(cell); sg = sgtbx.space_group_info(sym).group()
    c = sgtbx.site_symmetry(uc, sg, site, min_distance_sym_equiv=0.01).adp_constraints()
    n = c.n_independent_params()
    B = np.array([[c.all_params([1.0 if j==i else 0.0 for j in range(n)])[p] for p in perm] for i in range(n)])
    # reduced row echelon form
    A = B.copy(); r = 0; piv = []
    for col in range(6):
        rows = [i for i in range(r, n) if abs(A[i,col]) > 1e-9]
        if not rows: continue
        A[[r, rows[0]]] = A[[rows[0], r]]; A[r] /= A[r,col]
        for i in range(n):
            if i != r: A[i] -= A[i,col]*A[r]
        piv.append(col); r += 1
    out = []
    for col in range(6):
        if col in piv: out.append((col, 1.0)); continue
        nz = [(i, A[i,col]) for i in range(n) if abs(A[i,col]) > 1e-9]
        assert len(nz) <= 1
        out.append((piv[nz[0][0]], round(nz[0][1],6)) if nz else (col, 0.0))
    cells = ", ".join("{%d, %g}" % (f, w) for f, w in out)
    print('    {"%s", {%g, %g, %g, %g, %g, %g}, {%.6f, %.6f, %.6f}, %d, {{%s}}},' % (((sym.replace(" :H","")),)+cell+site+(n, cells)))

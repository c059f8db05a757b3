#!/usr/bin/python3
# Reference numbers of the engine's derivative tests (tests/refinement/engine/
# BackgroundAndCellDerivativesTest.cpp, ProfileDerivativesTest.cpp): Chebyshev
# terms from numpy's chebval and d-spacings of a triclinic cell from gemmi.
# Run once with the Debian science packages; the output is pasted as tables.
import gemmi
import numpy.polynomial.chebyshev as chebyshev

ts = [-1, -0.73, -0.2, 0.1, 0.55, 1, 1.3]
for t in ts:
    terms = ', '.join('%.17g' % chebyshev.chebval(t, [0] * n + [1]) for n in range(13))
    print('{%r, {%s}},' % (t, terms))
B = [100, -20, 7.5, 3, -1.2, 0.8, 0.5, -0.3, 0.2, 0.1, -0.05, 0.02, 0.01]
print(', '.join('%.17g' % chebyshev.chebval(t, B) for t in ts))

cell = gemmi.UnitCell(5.1, 6.3, 7.4, 82, 97, 103)
for hkl in [(1, 0, 0), (2, -1, 3), (1, 2, -2), (-3, 1, 1)]:
    print(hkl, '%.17g' % cell.calculate_d(list(hkl)))
print('volume %.17g' % cell.volume)

#!/usr/bin/python3
"""Reference results of Ramer-Douglas-Peucker simplification for the graph's tests.

An independent, plainly recursive implementation: the farthest inner point
(first on ties) by its distance to the infinite chord line is kept when that
distance is at least the threshold. The polylines come from a small linear
congruential generator so that the C++ test rebuilds them exactly.
Prints the kept indices of each case as C++ initialiser lists.
"""
import math


def lcg(seed):
    state = seed
    while True:
        state = (state * 1103515245 + 12345) % 2**31
        yield state


def polyline(seed, n):
    g = lcg(seed)
    pts = []
    x = 0.0
    y = 50.0
    for _ in range(n):
        x += 1 + next(g) % 4          # 1 .. 4 points apart in x
        y += (next(g) % 41) - 20      # a random walk in y, -20 .. 20
        pts.append((x, y))
    return pts


def rdp(pts, first, last, eps, keep):
    if last <= first + 1:
        return
    ax, ay = pts[first]
    dx, dy = pts[last][0] - ax, pts[last][1] - ay
    length = math.hypot(dx, dy)
    best, k = -1.0, first + 1
    for i in range(first + 1, last):
        d = abs((pts[i][0] - ax) * dy - (pts[i][1] - ay) * dx) / length if length > 0 else 0.0
        if d > best:
            best, k = d, i
    if best >= eps:
        keep.add(k)
        rdp(pts, first, k, eps, keep)
        rdp(pts, k, last, eps, keep)


for seed, n, eps in [(1, 60, 0.5), (7, 80, 5.0), (42, 120, 12.0), (99, 50, 30.0)]:
    pts = polyline(seed, n)
    keep = {0, n - 1}
    rdp(pts, 0, n - 1, eps, keep)
    print("{%d, %d, %.1f, {%s}}," % (seed, n, eps, ", ".join(str(i) for i in sorted(keep))))

// The operators of a row of the space-group settings table, for tests that
// check the symmetry routines against the table.
#pragma once

#include "core/SpacegroupTables.h"
#include "core/TWSymmetryOperator.h"
#include "core/VectorRoutines.h"

#include <array>
#include <cmath>
#include <vector>

// The row's operators with its centring, seen from an origin moved by s: the
// translations t + R.s - s wrapped into [0, 1), each one that is not zero
// less `off`.
inline std::vector<TWSymmetryOperator> settingRowOperators(const SpacegroupSettingRec& row,
                                                           const std::array<double, 3>& s, double off = 0.0) {
    int m = 0;
    std::array<VectorRec, 4> centring;
    latticeCentringVectors(row.settingCode == 111 ? 'P' : row.fullSymbol[0], m, centring);
    std::vector<TWSymmetryOperator> ops;
    for (int c = 0; c < m; ++c) {
        for (int i = 0; i < row.operatorCount; ++i) {
            SymmetryOperatorRec rec;
            symmetryOperatorRecForCode(row.operators[i], rec);
            IntMatrixRec r;
            VectorRec t;
            for (int a = 0; a < 3; ++a) {
                double v = rec.translation[a] + centring[static_cast<std::size_t>(c)].xyz[a] - s[a];
                for (int k = 0; k < 3; ++k) {
                    r.m[a][k] = rec.rotation[a][k];
                    v += rec.rotation[a][k] * s[static_cast<std::size_t>(k)];
                }
                v -= std::floor(v);
                t.xyz[a] = v == 0.0 ? v : v - off;
            }
            ops.emplace_back(r, t);
        }
    }
    return ops;
}

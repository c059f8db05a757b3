// Site symmetry found numerically: a site on a special position keeps its
// multiplicity only while it moves within the subspace its site symmetry
// allows. Steps along single coordinates, pairs and combined directions tell
// which coordinates are fixed, free or tied together.
#include "crystal/VLCrystal.h"

#include "services/VLAppController.h"
#include "core/VectorRoutines.h"
#include "platform/NumberText.h"

#include <array>

namespace {

// Works out, for each site, three integer codes that say how its coordinates may move without
// leaving its special position. symmetryConstraints displaces a site by trial steps, and
// multiplicityForPoint counts the distinct images of the displaced point under the crystal's
// operators; a count no higher than the site's own means the move is allowed. Single coordinates
// are tried first, and the number that fail decides whether pairs or combined directions follow.
// The outcome rests on geps_ and originShift_ matching the count each site reports.
constexpr double kImageTolerance = 1.0e-5;
constexpr double kStep = 0.0991382; // fractional; chosen to avoid special values

// Step coefficient of a constraint code.
double coefficientForCode(int code) {
    // Code 2 halves the step: the row {1, 2, 0} moves x by 0.0991382 and y by 0.0495691.
    switch (code) {
    case -1:
        return -1.0;
    case 1:
        return 1.0;
    case 2:
        return 0.5;
    default:
        return 0.0;
    }
}

struct PairDirection {
    double first, second;
    int firstCode, secondCode;
};
constexpr PairDirection kPairDirections[4] = {
    {1.0, 1.0, 1, 1}, {1.0, -1.0, 1, -1}, {1.0, 0.5, 1, 2}, {0.5, 1.0, 2, 1}};

constexpr std::array<std::array<int, 3>, 22> kCombinedDirections = {{
    {1, 1, 0},  {1, 0, 1},  {0, 1, 1}, {1, 1, -1}, {1, -1, 1}, {-1, 1, 1}, {1, 0, -1}, {1, -1, 0},
    {0, -1, 1}, {1, 1, 2},  {1, 2, 1}, {0, 1, 2},  {1, 2, 0},  {2, 1, 1},  {2, 1, 0},  {-1, 1, 2},
    {2, -1, 1}, {1, 2, -1}, {1, 1, 1}, {2, 2, 1},  {2, 1, 2},  {1, 2, 2},
}};

} // namespace

// The point and its images are wrapped into the cell before comparison, so images a whole cell
// apart count once.
int VLCrystal::multiplicityForPoint(const VectorRec& point) const {
    if (geps_.empty()) return 0;
    VectorRec p;
    wrapVectorRecIntoCell(p, point);
    std::vector<VectorRec> images;
    images.reserve(geps_.size());
    for (const auto& op : geps_) {
        // An absent operator still contributes an image, the zero vector, unless an equal one is
        // already listed.
        VectorRec q = zeroVectorRec();
        if (op) wrapVectorRecIntoCell(q, op->transformVector(p, originShift_));
        bool seen = false;
        for (const VectorRec& image : images)
            if (vectorRecsEqualWithTolerance(image, q, kImageTolerance)) {
                seen = true;
                break;
            }
        if (!seen) images.push_back(q);
    }
    return static_cast<int>(images.size());
}

std::vector<IntVectorRec> VLCrystal::symmetryConstraints() const {
    std::vector<IntVectorRec> result;
    result.reserve(sites_.size());
    const long operatorCount = static_cast<long>(geps_.size());
    for (const auto& site : sites_) {
        // 1, 3 and 5 mark independent coordinates and 0 a fixed one; tied coordinates share the
        // values 1, -1 and 2.
        int code[3] = {1, 3, 5};
        const long n = site ? site->numInCell() : operatorCount;
        if (!site || n >= operatorCount) {
            // An absent site gets an entry too, so the result keeps the indices of sites_.
            result.push_back(makeIntVectorRec(code[0], code[1], code[2]));
            continue;
        }
        const VectorRec p = site->fracCoordinates();
        // Whether a step keeps the multiplicity (the point stays on the special position).
        auto staysSpecial = [&](const double step[3]) {
            const VectorRec q = makeVectorRec(p.x + step[0], p.y + step[1], p.z + step[2]);
            return multiplicityForPoint(q) <= n;
        };
        // Moves two coordinates together along the four pair directions.
        auto tryPair = [&](int first, int second) {
            for (const PairDirection& d : kPairDirections) {
                double step[3] = {0.0, 0.0, 0.0};
                step[first] = kStep * d.first;
                step[second] = kStep * d.second;
                if (staysSpecial(step)) {
                    // Codes change only on success; after a failed pair both coordinates keep what
                    // they had.
                    code[first] = d.firstCode;
                    code[second] = d.secondCode;
                    return true;
                }
            }
            return false;
        };

        int fixed = 0;
        for (int k = 0; k < 3; ++k) {
            double step[3] = {0.0, 0.0, 0.0};
            step[k] = kStep;
            if (!staysSpecial(step)) {
                code[k] = 0;
                ++fixed;
            }
        }
        if (fixed == 2) {
            if (code[0] != 0) {
                // x is free but gives up code 1, which the pair y, z may need: a site x, y, y ends
                // as {3, 1, 1}.
                code[0] = 3;
                tryPair(1, 2);
            } else {
                // Pairs the two coordinates that failed, while the free one keeps its 3 or 5: a
                // site x, x, z ends as {1, 1, 5}.
                tryPair(0, code[1] == 0 ? 1 : 2);
            }
        } else if (fixed == 3) {
            bool found = false;
            // The first row that holds wins, so the order of the table matters.
            for (const auto& row : kCombinedDirections) {
                const double step[3] = {kStep * coefficientForCode(row[0]),
                                        kStep * coefficientForCode(row[1]),
                                        kStep * coefficientForCode(row[2])};
                if (staysSpecial(step)) {
                    code[0] = row[0];
                    code[1] = row[1];
                    code[2] = row[2];
                    found = true;
                    break;
                }
            }
            // The pairs add directions the table lacks, such as {1, 0, 2}; if none holds, all
            // three codes stay 0.
            if (!found && !tryPair(1, 2) && !tryPair(0, 2)) tryPair(0, 1);
        }
        VLAppController::writeToLog(
            platform::format("Atomic coordinate constraints for site %s: [x = %d, y = %d, z = %d]",
                             site->label().c_str(), code[0], code[1], code[2]));
        result.push_back(makeIntVectorRec(code[0], code[1], code[2]));
    }
    return result;
}

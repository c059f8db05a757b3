#include "document/PatternCommands.h"

#include "crystal/TWAnisotropicThermalEllipsoid.h"
#include "crystal/TWThermalEllipsoidUij.h"
#include "crystal/VLCrystal.h"
#include "crystal/VLSite.h"
#include "pattern/VLCrystalPattern.h"
#include "pattern/VLObservedPattern.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace velmora {

std::shared_ptr<VLCrystalPattern> makeNewCrystalPattern(const std::string& title) {
    auto crystal = std::make_shared<VLCrystal>();
    crystal->generateUnitCell();
    auto pattern = std::make_shared<VLCrystalPattern>();
    pattern->setCrystal(crystal);
    pattern->setVisible(true);
    pattern->setSelected(true);
    pattern->setTitle(title);
    return pattern;
}

std::shared_ptr<VLObservedPattern> makeNewObservedPattern(const std::string& title) {
    auto pattern = std::make_shared<VLObservedPattern>();
    pattern->setVisible(true);
    pattern->setSelected(true);
    pattern->setPoints(std::make_shared<const VLPattern::PointList>(
        VLPattern::PointList{{0.0, 0.0}, {10.0, 1.0}, {20.0, 2.0}}));
    pattern->setTitle(title);
    return pattern;
}

CrystalSheetValues crystalSheetValuesOfCrystal(const VLCrystal& crystal) {
    CrystalSheetValues v;
    v.spacegroupSymbol = crystal.spaceGroupSymbol();
    v.originChoice = crystal.originChoice();
    v.originShift = crystal.originShift();
    v.a = crystal.a();
    v.b = crystal.b();
    v.c = crystal.c();
    v.alpha = crystal.alpha();
    v.beta = crystal.beta();
    v.gamma = crystal.gamma();
    for (const std::shared_ptr<VLSite>& site : crystal.sites()) {
        if (!site) continue;
        std::shared_ptr<VLSite> copy = site->copy();
        if (auto* beta = dynamic_cast<const TWAnisotropicThermalEllipsoid*>(site->thermalEllipsoid().get()))
            copy->setThermalEllipsoid(
                TWThermalEllipsoidUij::initWithUij(beta->uijWithAStar(crystal.aStar(), crystal.bStar(), crystal.cStar())));
        v.sites.push_back(std::move(copy));
    }
    return v;
}

void applyCrystalSheetValues(VLCrystal& crystal, const CrystalSheetValues& v) {
    const bool newSymmetry = v.spacegroupSymbol != crystal.spaceGroupSymbol() || v.originChoice != crystal.originChoice() ||
                             !(v.originShift.x == crystal.originShift().x && v.originShift.y == crystal.originShift().y &&
                               v.originShift.z == crystal.originShift().z);
    crystal.setSpaceGroupSymbol(v.spacegroupSymbol);
    crystal.setOriginChoice(v.originChoice);
    crystal.setOriginShift(v.originShift);
    crystal.setA(v.a);
    crystal.setB(v.b);
    crystal.setC(v.c);
    crystal.setAlpha(v.alpha);
    crystal.setBeta(v.beta);
    crystal.setGamma(v.gamma);
    crystal.calculateReciprocalCell();
    crystal.setSites(v.sites); // announces "sites" and "siteLabels"
    for (const std::shared_ptr<VLSite>& site : crystal.sites()) {
        if (!site) continue;
        if (auto* u = dynamic_cast<const TWThermalEllipsoidUij*>(site->thermalEllipsoid().get()))
            if (auto beta = TWAnisotropicThermalEllipsoid::initWithUij(u->uAni(), crystal.aStar(), crystal.bStar(),
                                                                       crystal.cStar()))
                site->setThermalEllipsoid(beta);
    }
    if (newSymmetry || crystal.geps().empty()) {
        crystal.setGeps({});
        crystal.generateGepsFromSpacegroup();
    }
    crystal.detectHexagonalFractions();
    crystal.generateUnitCell();
}

VLPattern::PointList pointsOfSheet(std::vector<platform::Point> points) {
    std::stable_sort(points.begin(), points.end(),
                     [](const platform::Point& p, const platform::Point& q) { return p.x < q.x; });
    return points;
}

namespace {

// An empty cell is 0; otherwise the whole text, blanks aside, is one finite number.
std::optional<double> readPointCell(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return 0.0;
    const auto last = text.find_last_not_of(" \t");
    const char* begin = text.data() + first;
    const char* end = text.data() + last + 1;
    if (*begin == '+') ++begin;
    double value = 0.0;
    const auto [stop, error] = std::from_chars(begin, end, value, std::chars_format::general);
    if (error != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

} // namespace

PointRowsReading pointsOfRows(const std::vector<PointCells>& rows) {
    PointRowsReading reading;
    reading.points.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::optional<double> x = readPointCell(rows[i].x);
        const std::optional<double> y = x ? readPointCell(rows[i].y) : std::nullopt;
        if (!x || !y) {
            const bool isX = !x;
            reading.points.clear();
            reading.badRow = i;
            reading.badColumn = isX ? 0 : 1;
            reading.problem = InputProblem{
                "Invalid point!", "The " + std::string(isX ? "x" : "y") + " value of row " +
                                      std::to_string(i + 1) + ", \"" + (isX ? rows[i].x : rows[i].y) +
                                      "\", is not a number. Please enter a number with a full stop for its "
                                      "decimals, such as 25.5, or leave the cell empty for 0."};
            return reading;
        }
        reading.points.push_back({*x, *y});
    }
    return reading;
}

} // namespace velmora

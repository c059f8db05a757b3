#include "support/CrystalFixtures.h"

#include <cmath>

namespace velmora::test {

std::shared_ptr<VLSite> makeSite(const std::string& label, double x, double y, double z,
                                 const std::string& element, double occupancy) {
    return std::make_shared<VLSite>(
        x, y, z, label, VLSite::OccupantList{std::make_shared<VLSiteOccupant>(element, occupancy)});
}

std::shared_ptr<VLCrystal> makeCrystal(const std::string& symbol, const Cell& cell, int originChoice) {
    auto c = std::make_shared<VLCrystal>();
    c->setA(cell.a);
    c->setB(cell.b);
    c->setC(cell.c);
    c->setAlpha(cell.alpha);
    c->setBeta(cell.beta);
    c->setGamma(cell.gamma);
    c->calculateReciprocalCell();
    c->calculateMetricTensor();
    c->setSpaceGroupSymbol(symbol);
    c->setOriginChoice(originChoice);
    return c;
}

std::shared_ptr<VLCrystal> makeStructure(const std::string& symbol, const Cell& cell,
                                         VLCrystal::SiteList sites, int originChoice) {
    auto c = makeCrystal(symbol, cell, originChoice);
    c->setSites(std::move(sites));
    c->generateGepsFromSpacegroup();
    c->generateUnitCell();
    return c;
}

double textbookXForDSpacing(int axisType, double d, double lambda) {
    const double pi = 3.14159265358979323846;
    switch (axisType) {
    case 1:
        return 2.0 * std::asin(lambda / (2.0 * d)) * 180.0 / pi;
    case 2:
        return d;
    case 3:
        return 1.0 / d;
    case 4:
        return d * 2.0 * 100.0 * 0.2527776 * std::sin(1.57);
    case 5:
        return 6.19921 / std::sin(0.06981) / d;
    case 6:
        return 2.0 * pi / d;
    default:
        return 0.0;
    }
}

} // namespace velmora::test

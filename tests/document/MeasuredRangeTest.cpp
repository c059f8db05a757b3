// Measured x values against the document's x axis: data beyond what a powder
// pattern reaches on the axis are named with the axes that could hold them.
#include "document/MeasuredRange.h"

#include "core/PlotCodes.h"

#include <gtest/gtest.h>

TEST(MeasuredRange, ValuesBeyondTheAxisAreNamedWithTheAxesThatFit) {
    struct Case {
        double lo, hi;
        int axis;
        const char* found; // empty: no problem; else a part of the message or its informative text
    };
    const Case cases[] = {
        {5.0, 120.0, VLAxisType::TwoTheta, ""},
        {-0.5, 179.9, VLAxisType::TwoTheta, ""},
        // Time of flight in microseconds read as 2θ: no axis fits.
        {1000.0, 20000.0, VLAxisType::TwoTheta, "microseconds"},
        {1000.0, 20000.0, VLAxisType::TwoTheta, "(1000 to 20000) cannot be 2\u03b8 in degrees"},
        // d-spacings of a large cell read as 2θ: they could be d-spacings (or energies, or times of flight).
        {150.0, 400.0, VLAxisType::TwoTheta, "d-spacing in \u00c5"},
        // 2θ read as Q.
        {10.0, 150.0, VLAxisType::Q, "2\u03b8 in degrees"},
        {0.5, 8.0, VLAxisType::Q, ""},
        {1.0, 900.0, VLAxisType::DSpacing, ""},
        {2.0, 120.0, VLAxisType::Energy, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lo) + " to " + std::to_string(c.hi) + " on axis " +
                     std::to_string(c.axis));
        const auto p = velmora::measuredRangeProblem("scan", c.lo, c.hi, c.axis);
        if (std::string(c.found).empty()) {
            EXPECT_FALSE(p) << p->message;
            continue;
        }
        ASSERT_TRUE(p);
        EXPECT_NE((p->message + " " + p->info).find(c.found), std::string::npos)
            << p->message << " | " << p->info;
    }
}

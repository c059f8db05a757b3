// The codes shared by patterns, plot settings and graphs. Fields that hold
// them are plain ints, since files and settings may carry codes outside
// these lists; every computation says what it does with an unknown code.
#pragma once

// The experiment being simulated.
namespace VLSimulationType {
enum : int {
    ConstantWavelengthXRay = 1,
    ConstantWavelengthNeutron = 2,
    EnergyDispersiveXRay = 3,
    TimeOfFlightNeutron = 4,
    ConstantWavelengthElectron = 5,
};
}

// The kind of radiation of a simulation type.
namespace VLRadiationType {
enum : int { Electrons = 1, XRays = 2, Neutrons = 3 };
}

// The quantity on the x axis.
namespace VLAxisType {
enum : int { TwoTheta = 1, DSpacing = 2, InverseDSpacing = 3, TimeOfFlight = 4, Energy = 5, Q = 6 };
}

// The peak shape of simulated patterns.
namespace VLProfileType {
enum : int { Delta = 1, Lorentzian = 2, Gaussian = 3, PseudoVoigt = 4 };
}

// The colour scheme of film strips (2 is not used).
namespace VLFilmType {
enum : int { Greyscale = 1, Fire = 3, Ice = 4, Rainbow = 5, PatternColor = 6 };
}

// A curve's line: none, solid, or dashed with the patterns {8, 4}, {2, 2}
// and {8, 4, 2, 4} points.
namespace VLLineStyle {
enum : int { None = 0, Solid = 1, Dashed = 2, Dotted = 3, DashDot = 4 };
}

// A curve's point markers; 0 and any other code draw none.
namespace VLMarkerStyle {
enum : int {
    None = 0,
    Plus = 1,
    Cross = 2,
    OpenTriangleUp = 3,
    OpenTriangleDown = 4,
    OpenDiamond = 5,
    OpenSquare = 6,
    OpenCircle = 7,
    FilledTriangleUp = 8,
    FilledTriangleDown = 9,
    FilledDiamond = 10,
    FilledSquare = 11,
    FilledCircle = 12,
};
}

// The graph's mouse tool.
namespace VLScreenTool {
enum : int { Hand = 1, Zoom = 2, ArrowAndCursor = 3, Move = 4 };
}

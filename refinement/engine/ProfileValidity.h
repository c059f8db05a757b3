// Whether the profile parameters give real, positive peak widths over the
// whole fitting range. The refinement controller asks before each
// least-squares cycle (and to enable its controls); a failing test stops the
// cycle with the message, which names what is wrong and where.
#pragma once

#include "refinement/engine/EngineBasics.h"
#include "refinement/engine/VLRefinementProfile.h"

#include <string>

// False for none, a profile type outside 0 to 4 (without a message) or widths
// that fail the type's test; the reason then goes to `message` when it is not
// null. When a message is asked for, a failure of the Gaussian or the
// time-of-flight test also hands the diagnostic line ("Invalid Gaussian FWHM
// for U = …", "Invalid TOF profile …") to `diagnostics`.
bool refinementProfileIsValid(const VLRefinementProfile* profile, std::string* message,
                              const velmora::EngineDiagnosticSink& diagnostics = {});

#pragma once

#include <string>

// The reference frequency the chip runs from, kept beside the port in the
// same settings (key reference_khz): chosen or calibrated in the window, or
// calibrated on the command line, and used by both when no --reference is
// given; either can forget it. Needs Qt Core only.

namespace settings {

struct KeptReference {
    double khz = 0.0;     // the reference to use: the kept one, else 20000 kHz
    bool kept = false;    // whether a usable one was kept
    std::string problem;  // why a kept value was not used, as a sentence; else empty
};

KeptReference RememberedReference();

// Keeps `referenceKhz` to its last bit. Returns an empty string, or why it
// could not be kept (naming the settings file).
std::string RememberReference(double referenceKhz);

struct ForgottenReference {
    bool wasKept = false;  // a value was kept, usable or not
    std::string failure;   // why it could not be removed (naming the file); else empty
};

// Removes the kept reference, so that 20000 kHz is used from then on unless
// a run is given another.
ForgottenReference ForgetReference();

// Where the settings are kept, for messages: a file, or the registry's path.
std::string SettingsPlace();

}  // namespace settings

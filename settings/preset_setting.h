#pragma once

#include <QString>
#include <optional>
#include <string>

// The texts of the window's two preset fields, kept beside the port (keys
// preset1 and preset2), so that a user's favourite frequencies are there at
// the next start. Kept as typed: the field reads them when its button is
// pressed, not before. The server's *SAV and *RCL keep and read the same
// two, as kHz text the field reads the same way.

namespace settings {

// `which` is 1 or 2; none when nothing is remembered (an empty text is
// remembered as such).
std::optional<QString> RememberedPreset(int which);
// What a field holds before anything was kept: 100000 and 200000 kHz.
QString DefaultPresetText(int which);
// The remembered text, else the default: what the field shows at start and
// what *RCL reads.
QString PresetText(int which);
// Returns an empty string, or why it could not be kept (naming the file).
std::string RememberPreset(int which, const QString& text);

}  // namespace settings

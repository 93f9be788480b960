#pragma once

#include <QString>
#include <optional>

// The texts of the window's two preset fields, kept beside the port (keys
// preset1 and preset2), so that a user's favourite frequencies are there at
// the next start. Kept as typed: the field reads them when its button is
// pressed, not before.

namespace settings {

// `which` is 1 or 2; none when nothing is remembered (an empty text is
// remembered as such).
std::optional<QString> RememberedPreset(int which);
void RememberPreset(int which, const QString& text);

}  // namespace settings

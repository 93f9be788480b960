#pragma once

#include <QStringList>
#include <string>

// Qt's own window options (-platform, -style, -geometry, -display, ...), which
// QApplication takes out of the arguments once the window opens. The program's
// own option parser would otherwise read "-style" as the short options s, t,
// y, l and e.

namespace cli {

struct SplitArguments {
    QStringList own;      // the program's name and its own options
    QStringList toolkit;  // Qt's window options with their values, as given
    // A Qt option that needs a value and came last without one, or empty.
    std::string missingValue;
};

// Takes Qt's window options, in the single or double dash form that Qt
// accepts, out of `arguments` (the program's name first).
SplitArguments SplitToolkitOptions(const QStringList& arguments);

}  // namespace cli

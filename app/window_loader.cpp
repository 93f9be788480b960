/*
 * Finds the window module, loads it through QLibrary, and calls its entry point only when the
 * build id the module exports matches this program's; otherwise it prints the reason on standard
 * error and returns 1. Candidates gives the paths to try in order, and Missing skips those known
 * to be absent. The first candidate that is not missing decides the outcome, whether or not it
 * loads.
 */
#include <QLibrary>
#include <QString>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/window_module.h"

namespace app {

namespace {

namespace fs = std::filesystem;

constexpr char kName[] = ICS307_WINDOW_MODULE_NAME;
constexpr char kFinish[] =
    " The command-line modes (--set, --plan, --sweep, --list-ports) do not need it.\n";

// Where the module may be: next to the program in the build tree, or where
// the install put it, relative to the program's folder. Windows finds a
// bare name in the program's folder by itself.
std::vector<std::string> Candidates() {
#ifdef __linux__
    std::error_code error;
    const fs::path exe = fs::read_symlink("/proc/self/exe", error);
    if (!error) {
        const fs::path dir = exe.parent_path();
        return {(dir / kName).string(),
                (dir / ICS307_WINDOW_MODULE_DIR / kName).lexically_normal().string()};
    }
#endif
    return {kName};
}

// A bare name has no parent path, so it is never counted missing and the library loader's own
// search decides. A path is missing when exists says no or fails: "/opt/x/lib.so" counts only if
// it is found.
bool Missing(const std::string& candidate) {
    if (!fs::path(candidate).has_parent_path()) return false;  // left to the system's search
    std::error_code error;
    return !fs::exists(candidate, error);
}

void Tell(const std::string& text) { std::fputs(("ics307-tune: " + text).c_str(), stderr); }

}  // namespace

int RunWindowModule(int& argc, char** argv, const std::optional<std::string>& portName,
                    std::optional<double> referenceKhz, const FrontPanel* panel) {
    const std::vector<std::string> candidates = Candidates();
    // No later candidate is tried once one is present: a failed load or a build mismatch returns 1
    // at once.
    for (const std::string& candidate : candidates) {
        if (Missing(candidate)) continue;
        QLibrary module(QString::fromStdString(candidate));
        if (!module.load()) {
            Tell("the window cannot open: the installation is incomplete. Its module " + candidate +
                 " is there but cannot be loaded (" + module.errorString().toStdString() +
                 "); reinstall ics307-tune with the Qt libraries it needs." + kFinish);
            return 1;
        }
        const auto* buildId = reinterpret_cast<const char*>(module.resolve(WINDOW_BUILD_ID_SYMBOL));
        const std::string theirs = buildId != nullptr ? buildId : "none";
        const auto entry = reinterpret_cast<WindowMain>(module.resolve(WINDOW_MAIN_SYMBOL));
        // Both symbols are resolved, but only the exported data is compared before anything is
        // called; a module without the id shows "none".
        if (buildId == nullptr || theirs != ICS307_BUILD_ID || entry == nullptr) {
            Tell("the window cannot open: its module " + candidate +
                 " belongs to another build of ics307-tune (its build \"" + theirs +
                 "\", this program's \"" ICS307_BUILD_ID
                 "\"), so it is not used. Reinstall ics307-tune so that the program and its "
                 "module come from one build." +
                 kFinish);
            return 1;
        }
        // The reference is passed as a pointer into this call's own optional, which outlives the
        // whole run of entry.
        return entry(&argc, argv, portName ? portName->c_str() : nullptr,
                     referenceKhz ? &*referenceKhz : nullptr, panel);
    }
    // Reached only when every candidate was missing; with two of them, the installed path is named
    // first.
    std::string where = candidates.back();
    if (candidates.size() > 1) {
        where += " (or beside the program, as " + candidates.front() + ")";
    }
    Tell("the window cannot open: the installation is incomplete. Its module " +
         std::string(kName) + " was expected at " + where + ", and is not there." + kFinish);
    return 1;
}

}  // namespace app

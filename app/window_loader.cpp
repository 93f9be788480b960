#include <QLibrary>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/window_module.h"

namespace app {

namespace {

// Where the module may be: next to the program in the build tree, or where
// the install put it, relative to the program's folder. Windows finds a
// bare name in the program's folder by itself.
QStringList Candidates() {
    QStringList candidates;
#ifdef __linux__
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        const std::filesystem::path dir = exe.parent_path();
        candidates << QString::fromStdString((dir / ICS307_WINDOW_MODULE_NAME).string())
                   << QString::fromStdString(
                          (dir / ICS307_WINDOW_MODULE_DIR / ICS307_WINDOW_MODULE_NAME).string());
    }
#endif
    candidates << QStringLiteral(ICS307_WINDOW_MODULE_NAME);
    return candidates;
}

}  // namespace

int RunWindowModule(int& argc, char** argv, const std::optional<std::string>& portName,
                    std::optional<double> referenceKhz) {
    QString reasons;
    for (const QString& candidate : Candidates()) {
        QLibrary module(candidate);
        const auto entry = reinterpret_cast<WindowMain>(module.resolve(WINDOW_MAIN_SYMBOL));
        if (entry != nullptr) {
            return entry(&argc, argv, portName ? portName->c_str() : nullptr,
                         referenceKhz ? &*referenceKhz : nullptr);
        }
        reasons += QStringLiteral("\n  ") + module.errorString();
    }
    std::fprintf(stderr, "ics307-tune: the window could not be loaded:%s\n",
                 reasons.toLocal8Bit().constData());
    return 1;
}

}  // namespace app

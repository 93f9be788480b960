#include "cli/toolkit_options.h"

#include <QString>
#include <array>

namespace cli {

namespace {

// The options that QGuiApplication, QApplication and the X11 platform read,
// as their documentation lists them. Qt also takes them with two dashes.
constexpr std::array kWithValue = {
    "platform",
    "platformpluginpath",
    "platformtheme",
    "plugin",
    "qwindowgeometry",
    "qwindowicon",
    "qwindowtitle",
    "session",
    "display",
    "geometry",
    "title",
    "icon",
    "name",
    "visual",
    "style",
    "stylesheet",
};
constexpr std::array kAlone = {"reverse", "widgetcount", "nograb", "dograb", "sync"};
// Taken as -name=value as well.
constexpr std::array kJoined = {"style", "stylesheet", "qmljsdebugger"};

// The option's name without its dashes, or empty when `argument` is no
// single-dash word (or a double-dash one that Qt takes).
QString Bare(const QString& argument) {
    if (argument.startsWith(QLatin1String("--"))) return argument.mid(2);
    if (argument.startsWith(QLatin1Char('-'))) return argument.mid(1);
    return {};
}

template <std::size_t N>
bool Among(const std::array<const char*, N>& names, const QString& name) {
    for (const char* known : names) {
        if (name == QLatin1String(known)) return true;
    }
    return false;
}

}  // namespace

SplitArguments SplitToolkitOptions(const QStringList& arguments) {
    SplitArguments split;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        const QString name = i == 0 ? QString() : Bare(argument);
        const QString joined = name.section(QLatin1Char('='), 0, 0);
        if (name.isEmpty()) {
            split.own << argument;
        } else if (Among(kAlone, name) ||
                   (name.contains(QLatin1Char('=')) && Among(kJoined, joined))) {
            split.toolkit << argument;
        } else if (Among(kWithValue, name)) {
            split.toolkit << argument;
            if (i + 1 < arguments.size()) {
                split.toolkit << arguments[++i];
            } else {
                split.missingValue = argument.toStdString();
            }
        } else {
            split.own << argument;
        }
    }
    return split;
}

}  // namespace cli

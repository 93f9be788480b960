/*
 * Keeps the two preset texts under the keys preset1 and preset2, in the same QSettings place as
 * the port, and falls back to fixed defaults when none is kept. A write is synced at once, so that
 * a failure can be returned as words naming the file.
 */
#include "settings/preset_setting.h"

#include <QSettings>

#include "settings/reference_setting.h"

namespace settings {

namespace {

constexpr char kName[] = "ics307-tune";

QString Key(int which) { return QStringLiteral("preset%1").arg(which); }

}  // namespace

std::optional<QString> RememberedPreset(int which) {
    const QSettings settings(QString::fromLatin1(kName), QString::fromLatin1(kName));
    const QVariant value = settings.value(Key(which));
    if (!value.isValid()) return std::nullopt;
    return value.toString();
}

QString DefaultPresetText(int which) {
    // Any value of `which` but 1 gets the second default.
    return which == 1 ? QStringLiteral("100000") : QStringLiteral("200000");
}

QString PresetText(int which) { return RememberedPreset(which).value_or(DefaultPresetText(which)); }

std::string RememberPreset(int which, const QString& text) {
    QSettings settings(QString::fromLatin1(kName), QString::fromLatin1(kName));
    settings.setValue(Key(which), text);
    settings.sync();
    // The sync just before makes this status reflect the write. An empty result means it was kept.
    if (settings.status() != QSettings::NoError) {
        return "preset " + std::to_string(which) + " could not be kept in " + SettingsPlace() +
               (settings.status() == QSettings::AccessError ? ": it cannot be written"
                                                            : ": its format is not understood");
    }
    return {};
}

}  // namespace settings

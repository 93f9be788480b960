/*
 * Keeps the reference frequency in kHz under reference_khz in the shared settings file, as text
 * free of any locale. It reads the value back checked against the planner's range, and it can
 * remove it. Reading always yields a frequency: the planner's default when nothing is kept, or
 * when the kept text is refused, together with a sentence naming the file. Writes and removals
 * sync at once and return any failure in words.
 */
#include "settings/reference_setting.h"

#include <QSettings>
#include <QString>
#include <charconv>
#include <system_error>

#include "planning/divider_search.h"

namespace settings {

namespace {

// The same place as the port's (port_setting.cpp).
constexpr char kName[] = "ics307-tune";
constexpr char kReferenceKey[] = "reference_khz";

QString Latin1(const char* text) { return QString::fromLatin1(text); }

}  // namespace

KeptReference RememberedReference() {
    const QSettings settings(Latin1(kName), Latin1(kName));
    KeptReference result;
    // Starting from the default gives every early return a usable frequency.
    result.khz = planning::REFERENCE_KHZ;
    if (!settings.contains(Latin1(kReferenceKey))) return result;
    // Written and read as text in C's own number format, so that no locale
    // and no variant encoding of the settings format can change a digit.
    const std::string text = settings.value(Latin1(kReferenceKey)).toString().toStdString();
    double khz = 0.0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), khz, std::chars_format::general);
    // Refuses a text that does not parse, one with characters left over ("20000kHz" stops at the
    // k, so end falls short), and a number outside the planner's range. The message quotes the raw
    // text.
    if (error != std::errc() || end != text.data() + text.size() ||
        !planning::ReferenceInRange(khz)) {
        result.problem = "the kept reference \"" + text + "\" (" + kReferenceKey + " in " +
                         SettingsPlace() + ") is not a frequency from 5000 to 27000 kHz; " +
                         "20000 kHz is used instead";
        return result;
    }
    result.khz = khz;
    result.kept = true;
    return result;
}

std::string RememberReference(double referenceKhz) {
    char buffer[64];
    // The shortest text that reads back as the same double.
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, referenceKhz);
    QSettings settings(Latin1(kName), Latin1(kName));
    settings.setValue(Latin1(kReferenceKey),
                      QString::fromLatin1(buffer, static_cast<int>(written.ptr - buffer)));
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        return "the reference could not be kept in " + SettingsPlace() +
               (settings.status() == QSettings::AccessError ? ": it cannot be written"
                                                            : ": its format is not understood");
    }
    return {};
}

ForgottenReference ForgetReference() {
    QSettings settings(Latin1(kName), Latin1(kName));
    ForgottenReference result;
    result.wasKept = settings.contains(Latin1(kReferenceKey));
    // When nothing is kept there is nothing to sync, and no failure is set.
    if (!result.wasKept) return result;
    settings.remove(Latin1(kReferenceKey));
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        result.failure =
            "the kept reference could not be removed from " + SettingsPlace() +
            (settings.status() == QSettings::AccessError ? ": it cannot be written"
                                                         : ": its format is not understood");
    }
    return result;
}

// Opens the settings only to learn the file they live in, for messages.
std::string SettingsPlace() {
    const QSettings settings(Latin1(kName), Latin1(kName));
    return settings.fileName().toLocal8Bit().toStdString();
}

}  // namespace settings

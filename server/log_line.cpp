/*
 * Formats each log line in a single fprintf call, then flushes straight away.
 */
#include "server/log_line.h"

#include <cstdio>

namespace server {

void LogLine(const std::string& line) {
    std::fprintf(stderr, "ics307-tune: %s\n", line.c_str());
    std::fflush(stderr);
}

void LogLine(const QString& line) { LogLine(line.toLocal8Bit().toStdString()); }

}  // namespace server

#pragma once

#include <QString>
#include <string>

// The server's log: one line on standard error, "ics307-tune: ...", written
// whole, so that a line from Avahi's thread is never mixed into another.

namespace server {

void LogLine(const std::string& line);
void LogLine(const QString& line);
inline void LogLine(const char* line) { LogLine(std::string(line)); }

}  // namespace server

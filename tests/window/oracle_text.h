#pragma once

#include <QString>

#include "tests/support/divider_oracle.h"

// The bytes the window should show for slider value v, " b1  b2  b3", and as
// the rig's loads() lists a load, "b1 b2 b3"; from the test's own oracle.

namespace windowtest {

inline QString OracleBytes(int v) {
    const auto bytes = testsupport::OracleWordBytes(testsupport::OracleDividersForSlider(v));
    return QStringLiteral("%1 %2 %3").arg(bytes[0]).arg(bytes[1]).arg(bytes[2]);
}

inline QString OracleLabel4(int v) {
    const auto bytes = testsupport::OracleWordBytes(testsupport::OracleDividersForSlider(v));
    return QStringLiteral(" %1  %2  %3").arg(bytes[0]).arg(bytes[1]).arg(bytes[2]);
}

}  // namespace windowtest

#include "planning/divider_search.h"

#include <cmath>
#include <limits>

namespace planning {

bool ReferenceInRange(double referenceKhz) {
    return referenceKhz >= REFERENCE_MIN_KHZ && referenceKhz <= REFERENCE_MAX_KHZ;
}

double VcoKhz(int rdw, int vdw, double referenceKhz) {
    return 2.0 * referenceKhz * static_cast<double>(vdw + 8) / static_cast<double>(rdw + 2);
}

DividerChoice FindDividers(double target, double referenceKhz) {
    DividerChoice best{0, 0, 0.0, std::numeric_limits<double>::infinity()};
    double bestError = INITIAL_BEST_ERROR_KHZ;
    // The whole range is searched even after an exact hit: the result then
    // costs the same for every target and depends on nothing but the target
    // and the reference.
    for (int rdw = RDW_MIN; rdw <= RDW_MAX; ++rdw) {
        for (int vdw = VDW_MIN; vdw <= VDW_MAX; ++vdw) {
            const double vco = VcoKhz(rdw, vdw, referenceKhz);
            const double error = std::fabs(vco - target);
            if (error < bestError) {
                // Rare (a few times a search), so the exact comparison of the
                // ratios costs nothing worth measuring.
                if (best.found() && (vdw + 8) * (best.rdw + 2) == (best.vdw + 8) * (rdw + 2)) {
                    continue;
                }
                bestError = error;
                best = DividerChoice{rdw, vdw, vco, error};
            }
        }
    }
    return best;
}

}  // namespace planning

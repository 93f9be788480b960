#include "planning/divider_search.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace planning {

double VcoKhz(int rdw, int vdw) {
    const std::int32_t numerator = 2 * REFERENCE_KHZ * (vdw + 8);
    return static_cast<double>(numerator) / static_cast<double>(rdw + 2);
}

DividerChoice FindDividers(double target) {
    DividerChoice best{0, 0, 0.0, std::numeric_limits<double>::infinity()};
    double bestError = INITIAL_BEST_ERROR_KHZ;
    // The whole range is searched even after an exact hit: the result then
    // costs the same for every target and depends on nothing but the target.
    for (int rdw = RDW_MIN; rdw <= RDW_MAX; ++rdw) {
        for (int vdw = VDW_MIN; vdw <= VDW_MAX; ++vdw) {
            const double vco = VcoKhz(rdw, vdw);
            const double error = std::fabs(vco - target);
            if (error < bestError) {
                bestError = error;
                best = DividerChoice{rdw, vdw, vco, error};
            }
        }
    }
    return best;
}

}  // namespace planning

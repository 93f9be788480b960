#include "planning/divider_search.h"

#include <algorithm>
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
    // For one RDW the VCO rises with VDW in steps of at least 160 kHz, so the
    // error is V-shaped and only the whole numbers around the ideal VDW can
    // be that RDW's best; any other pair of it is worse by a whole step. Two
    // on each side cover a floor that rounding put one off, and the VDWs are
    // still taken in ascending order, so the choice is the one a walk over
    // all 29618 pairs makes, in a fiftieth of the time: a load is planned
    // between a request and its first line change. Every RDW is searched
    // even after an exact hit, so the search costs the same for every target.
    constexpr int SPREAD = 2;
    for (int rdw = RDW_MIN; rdw <= RDW_MAX; ++rdw) {
        const double ideal = target * static_cast<double>(rdw + 2) / (2.0 * referenceKhz) - 8.0;
        // Far-off targets (and NaN) are held to the VDW range, whose end is
        // then the best of that RDW.
        const int below = static_cast<int>(
            std::floor(ideal > VDW_MIN ? std::min(ideal, double{VDW_MAX}) : double{VDW_MIN}));
        const int first = std::max(VDW_MIN, below - SPREAD + 1);
        const int last = std::min(VDW_MAX, below + SPREAD);
        for (int vdw = first; vdw <= last; ++vdw) {
            const double vco = VcoKhz(rdw, vdw, referenceKhz);
            const double error = std::fabs(vco - target);
            if (error < bestError) {
                // A pair of the ratio already chosen gives the same frequency,
                // even where rounding makes its VCO differ in the last bit.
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

"""The bytes the window shows for a slider value, from the test's own
divider search (VCO = 40000 (VDW + 8) / (RDW + 2), the first best pair in
RDW then VDW order) and packing (00111, select 1, V8..V0, R6..R0)."""

import math


def label4(value):
    target = 20.0 * value
    best, best_error = None, math.inf
    for rdw in range(2, 61):
        below = math.floor(target * (rdw + 2) / 40000.0 - 8.0)
        for vdw in (below, below + 1):
            vdw = min(max(vdw, 10), 511)
            error = abs(40000.0 * (vdw + 8) / (rdw + 2) - target)
            if error < best_error:
                best, best_error = (rdw, vdw), error
    rdw, vdw = best
    word = (0b00111 << 19) | (1 << 16) | (vdw << 7) | rdw
    return " %d  %d  %d" % (word >> 16, (word >> 8) & 0xFF, word & 0xFF)

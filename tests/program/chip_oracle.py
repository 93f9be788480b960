"""What the ICS307-2 should be sent for a CLK1 frequency, worked out here from
the chip's data sheet rather than taken from the program: VCO = 2 x reference
x (VDW + 8) / (RDW + 2), 20 MHz unless a test names another, CLK1 = VCO / 2
and CLK2 = VCO / 4 (output select 1), and the word 00111 S2..S0 V8..V0
R6..R0."""

import math

REF_KHZ = 20000


def slider_for(khz):
    """kHz to the 10 kHz step, halfway cases to the even step (Python's
    round does just that), or None outside 60000..300000 kHz."""
    n = round(khz / 10)
    return n if 6000 <= n <= 30000 else None


def vco_of(rdw, vdw, ref_khz=REF_KHZ):
    """The ratio in lowest terms, so that pairs of one ratio give one value to
    the bit whatever the reference; the first of them is then kept."""
    common = math.gcd(vdw + 8, rdw + 2)
    return 2 * ref_khz * ((vdw + 8) // common) / ((rdw + 2) // common)


def dividers(clk1_khz, ref_khz=REF_KHZ):
    """(rdw, vdw, vco): the pair whose VCO is nearest 2 x CLK1, the first one
    found on a tie with RDW outer and VDW inner."""
    target = 2.0 * clk1_khz
    best = None
    for rdw in range(2, 61):
        for vdw in range(10, 512):
            vco = vco_of(rdw, vdw, ref_khz)
            err = abs(vco - target)
            if best is None or err < best[0]:
                best = (err, rdw, vdw, vco)
    return best[1], best[2], best[3]


def expect(clk1_khz, ref_khz=REF_KHZ):
    rdw, vdw, vco = dividers(clk1_khz, ref_khz)
    word = (0b00111 << 19) | (1 << 16) | (vdw << 7) | rdw
    return {
        "clk1_khz": clk1_khz,
        "clk1_out_khz": vco / 2,
        "clk1_error_ppm": (vco / 2 - clk1_khz) / clk1_khz * 1e6,
        # The data sheet rates the output, so the real CLK1 (to the Hz, as
        # shown) is what is judged, not the request.
        "beyond_rating": round(vco / 2 * 1000) > 200000 * 1000,
        "reference_khz": ref_khz,
        "clk2_khz": math.floor(vco / 4 * 10) / 10,
        "rdw": rdw,
        "vdw": vdw,
        "vco_khz": vco,
        "bytes": [(word >> 16) & 0xFF, (word >> 8) & 0xFF, word & 0xFF],
    }


# Fields of a plan that are worked out in floating point: compared to a few
# places rather than to the bit.
INEXACT = ("vco_khz", "clk1_out_khz", "clk1_error_ppm", "reference_khz")

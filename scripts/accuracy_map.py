"""Turns the program's plan of the band (one JSON object a step, from
--plan FROM:TO:STEP --json) into the columns that accuracy_map.gp draws:
high.dat and low.dat (CLK1 in MHz, |offset| in ppm) for steps whose real CLK1
is above or below the request, exact.dat for the steps met exactly, and
notes.gp with the counts and the worst offsets, below and above the 200 MHz
rating, for the picture's labels.

usage: accuracy_map.py PLAN.jsonl OUTPUT_DIR"""

import json
import os
import sys

RATED_KHZ = 200000


def main(plan_path, out_dir):
    with open(plan_path) as f:
        steps = [json.loads(line) for line in f if line.strip()]
    if not steps:
        sys.exit("accuracy_map.py: %s holds no plan" % plan_path)
    files = {name: open(os.path.join(out_dir, name + ".dat"), "w")
             for name in ("high", "low", "exact")}
    worst = {}
    for step in steps:
        mhz = step["clk1_khz"] / 1000.0
        ppm = step["clk1_error_ppm"]
        if step["clk1_out_khz"] == step["clk1_khz"]:
            files["exact"].write("%.2f\n" % mhz)
        else:
            files["high" if ppm > 0 else "low"].write("%.2f %.6g\n" % (mhz, abs(ppm)))
        side = "beyond" if step["beyond_rating"] else "rated"
        if side not in worst or abs(ppm) > abs(worst[side]["clk1_error_ppm"]):
            worst[side] = step
    for f in files.values():
        f.close()

    exact = sum(1 for s in steps if s["clk1_out_khz"] == s["clk1_khz"])
    lines = ['steps = %d' % len(steps), 'exact = %d' % exact,
             'reference = "%g"' % steps[0]["reference_khz"]]
    for side in ("rated", "beyond"):
        if side in worst:
            s = worst[side]
            lines.append('worst_%s = "worst %+.1f ppm at %g kHz"'
                         % (side, s["clk1_error_ppm"], s["clk1_khz"]))
        else:
            lines.append('worst_%s = ""' % side)
    with open(os.path.join(out_dir, "notes.gp"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])

# Draws the map of the band from the columns that accuracy_map.py writes.
# Called by accuracy_map.sh with data (the folder of the columns) and output
# (the PNG) set.
load data.'/notes.gp'

set terminal pngcairo size 1200,560 font "DejaVu Sans,10" noenhanced
set output output

set title sprintf("How far the real CLK1 is from each 10 kHz step, reference %s kHz: %d steps, %d of them exact", reference, steps, exact)
set xlabel "requested CLK1 (MHz)"
set ylabel "offset of the real CLK1 from the request (ppm, |value|, log scale)"
set xrange [60:300]
set xtics 20
set mxtics 2
set logscale y
set yrange [0.2:5000]
set format y "%g"
set grid xtics ytics mytics lc rgb "#e0e0e0"
set key top left opaque box

# Above the rated 200 MHz output: still planned and sent, but beyond what the
# data sheet promises.
set object 1 rect from 200, graph 0 to 300, graph 1 fc rgb "#fbeaea" fs solid noborder behind
set arrow 1 from 200, graph 0 to 200, graph 1 nohead lw 2 lc rgb "#b00000"
set label 1 "200 MHz rating: beyond it, outside the data sheet" at 202, graph 0.95 tc rgb "#b00000"
set label 2 worst_rated at 62, graph 0.11
set label 3 worst_beyond at 202, graph 0.11

plot data.'/high.dat' using 1:2 with points pt 7 ps 0.18 lc rgb "#1f5fbf" title "real CLK1 above the request", \
     data.'/low.dat' using 1:2 with points pt 7 ps 0.18 lc rgb "#e07000" title "real CLK1 below the request", \
     data.'/exact.dat' using 1:(0.3) with points pt "|" ps 0.7 lc rgb "#008000" title "exact (0 ppm): a mark along the foot"

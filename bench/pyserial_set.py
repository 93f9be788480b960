#!/usr/bin/env python3
"""The yardstick for `ics307-tune --set`: what a bench engineer would write
with pySerial (Debian's python3-serial) to set the ICS307-2 by hand. The same
exhaustive divider search and the same load, with time.sleep(0.0001) for each
0.1 ms pause. RTS is the clock, TXD (as break) the data and DTR the strobe.

    pyserial_set.py PORT KHZ
"""

import sys
import time

import serial

PAUSE_S = 0.0001


def find_dividers(target):
    best = (10000.0, 0, 0, 0.0)
    for rdw in range(2, 61):
        for vdw in range(10, 512):
            vco = 40000.0 * (vdw + 8) / (rdw + 2)
            err = abs(vco - target)
            if err < best[0]:
                best = (err, rdw, vdw, vco)
    return best[1], best[2], best[3]


def program_bytes(rdw, vdw):
    word = (0b00111 << 19) | (1 << 16) | (vdw << 7) | rdw
    return [(word >> 16) & 0xFF, (word >> 8) & 0xFF, word & 0xFF]


def clock_out_byte(ser, value):
    time.sleep(PAUSE_S)
    for bit in range(7, -1, -1):
        ser.rts = False
        ser.break_condition = bool(value >> bit & 1)
        time.sleep(PAUSE_S)
        ser.rts = True
        time.sleep(PAUSE_S)
    time.sleep(PAUSE_S)
    ser.break_condition = False


def main():
    port, khz = sys.argv[1], int(round(float(sys.argv[2]) / 10)) * 10
    rdw, vdw, vco = find_dividers(2.0 * khz)
    data = program_bytes(rdw, vdw)
    ser = serial.Serial(port)
    ser.dtr = False
    for value in data:
        clock_out_byte(ser, value)
    ser.dtr = True
    time.sleep(PAUSE_S)
    print("CLK1 %d kHz  CLK2 %.1f kHz  bytes %d  %d  %d" % (khz, int(vco / 4 * 10) / 10, *data))


if __name__ == "__main__":
    main()

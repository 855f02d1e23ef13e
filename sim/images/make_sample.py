#!/usr/bin/env python3
"""Writes sample.bin, the virtual board's sample flash image, and sample.sum beside it.

The image is 327 000 bytes (not a multiple of 64 KiB, so the Check Sum pads it):
a 256-byte header that starts with "ZEPTOOL SAMPLE IMAGE", then pseudo-random
bytes from a fixed seed with an erased (0xFF) stretch of 20 KiB in the middle.
sample.sum holds the line the Flash Upgrade window's Check Sum logs for it, and
the upgrade's "Finished!(....)" line shows the same four digits: the 16-bit sum of
the image padded with 0xFF to a multiple of 64 KiB, in 256-byte blocks, where an
all-0xFF block counts the value of the last block that was not.
Run it again to make the same bytes: python3 sim/images/make_sample.py
"""
import os

SIZE = 327000
ERASED = (0x20000, 0x20000 + 20 * 1024)


def image():
    head = b"ZEPTOOL SAMPLE IMAGE\x00version 1, made by sim/images/make_sample.py\x00"
    data = bytearray(head + b"\x00" * (256 - len(head)))
    x = 0x2545F491
    while len(data) < SIZE:
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        data.append(x & 0xFF)
    data[ERASED[0]:ERASED[1]] = b"\xff" * (ERASED[1] - ERASED[0])
    return bytes(data)


def check_sum(data):
    padded = data + b"\xff" * (-len(data) % 0x10000)
    total = block = 0
    for at in range(0, len(padded), 256):
        b = padded[at:at + 256]
        if b != b"\xff" * 256:
            block = sum(b) & 0xFFFF
        total = (total + block) & 0xFFFF
    return total


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    data = image()
    with open(os.path.join(here, "sample.bin"), "wb") as f:
        f.write(data)
    with open(os.path.join(here, "sample.sum"), "w") as f:
        f.write("sample.bin's Sum: %04X\n" % check_sum(data))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes the seed corpus: a few well-formed calls per function, in the
fuzzer's input format (function byte, count byte, then per argument a kind
byte, two payload bytes and, for raw doubles and fractions, more bytes)."""
import os
import re
import struct

here = os.path.dirname(os.path.abspath(__file__))
# The functions in registration order, from the signature table.
with open(os.path.join(here, "..", "..", "api", "signatures.h")) as header:
    FUNCTIONS = re.findall(r'^ *\{"([A-Za-z_]+)", ResultKind::', header.read(), re.M)
NIL, BOOL, SMALL, RAW, SPECIAL, STRING, LIGHT, FULL, TABLE, FRACTION, FUNCTION = range(11)


def light(seed, flush_end=False, extra=0):
    return bytes([LIGHT, extra | (4 if flush_end else 0), seed])


def full(seed):
    return bytes([FULL, 1, seed])


def small(v):
    return bytes([SMALL, v & 0xFF, 0])


def frac(v):  # v in sixteenths
    return bytes([FRACTION, 0, 0]) + struct.pack("<h", v)


def raw(d):
    return bytes([RAW, 0, 0]) + struct.pack("<d", d)


def call(name, *args):
    return bytes([FUNCTIONS.index(name), 0]) + b"".join(args)


SEEDS = {
    "RotBlur_L": [
        call("RotBlur_L", light(3), small(9), small(7), small(45), frac(8), frac(-4), small(10), small(1)),
        call("RotBlur_L", full(5), small(12), small(5), small(90), small(3), small(-2), small(100), frac(4)),
        call("RotBlur_L", light(6, True), small(16), small(16), raw(-30.0), raw(40.0), small(0), small(-50), small(0)),
    ],
    "RotBlur_S": [
        call("RotBlur_S", light(3), small(9), small(7), small(45), frac(8), frac(-4), small(10), small(1)),
        call("RotBlur_S", full(5), small(12), small(5), small(90), small(3), small(-2), small(100), frac(4)),
        call("RotBlur_S", light(6, True), small(16), small(16), raw(-30.0), raw(40.0), small(0), small(-50), small(0)),
    ],
    "RadBlur": [
        call("RadBlur", light(3), small(9), small(7), small(50), frac(8), frac(-4), frac(4)),
        call("RadBlur", full(5), small(12), small(5), small(-120), small(3), small(-2), small(1)),
        call("RadBlur", light(6, True), small(16), small(16), raw(300.0), raw(40.0), small(0), frac(-24)),
    ],
    "RotHardBlur": [
        call("RotHardBlur", light(1), light(2, True), small(11), small(9), small(30), small(10), frac(8), frac(-16),
             small(5), frac(8), frac(8), frac(0), small(7)),
        call("RotHardBlur", full(4), full(2), small(16), small(6), small(-90), frac(40), small(20), small(0),
             small(3), frac(0), frac(-12), frac(6), small(-3)),
    ],
    "Whirlpool": [
        call("Whirlpool", light(1), light(2, True), small(11), small(9), small(90), small(8), small(1), small(-1), small(0)),
        call("Whirlpool", full(4), full(2), small(16), small(6), small(-45), frac(40), small(20), small(0), small(1)),
    ],
    "RadHardBlur": [
        call("RadHardBlur", light(1), light(2, True), small(11), small(9), frac(4), frac(8), frac(-16),
             small(4), frac(8), frac(8), frac(0), small(7)),
        call("RadHardBlur", full(4), full(2), small(16), small(6), frac(-12), small(20), small(0),
             small(3), frac(0), frac(-12), frac(6), small(-3)),
    ],
    "DirHardBlur": [
        call("DirHardBlur", light(1), light(2, True), small(11), small(9), small(3), small(4), frac(12),
             frac(8), frac(8), frac(0), small(7)),
        call("DirHardBlur", full(4), full(2), small(16), small(6), frac(-40), small(-2), raw(2.5),
             frac(0), frac(-12), frac(6), small(-3)),
    ],
}

assert sorted(SEEDS) == sorted(FUNCTIONS), "seeds for every function"
corpus = os.path.join(here, "corpus")
for name, seeds in SEEDS.items():
    os.makedirs(os.path.join(corpus, name), exist_ok=True)
    for i, seed in enumerate(seeds):
        with open(os.path.join(corpus, name, "seed-%d" % i), "wb") as f:
            f.write(seed)

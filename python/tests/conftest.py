"""Helpers of the Python tests: the images of the Lua suites' pixbuf module,
their hash, and the Lua module's words for a list of calls.

The tests import kessrond from PYTHONPATH (CTest puts <build>/python first);
KESSROND_LUA names the lua5.1 interpreter and LUA_CPATH finds Kessrond.so and
pixbuf.so (both set by python/tests/CMakeLists.txt)."""
import math
import os
import subprocess
from pathlib import Path

import numpy as np
import pytest

import kessrond

HERE = Path(__file__).resolve().parent
INFO = {f["id"]: f for f in kessrond.filters}


def noise(width, height, seed):
    """The words of pixbuf.random(block, seed): xorshift32 from seed * 2654435761 + 1."""
    s = (seed * 2654435761 + 1) & 0xFFFFFFFF
    words = []
    for _ in range(width * height):
        s ^= (s << 13) & 0xFFFFFFFF
        s ^= s >> 17
        s ^= (s << 5) & 0xFFFFFFFF
        words.append(s)
    return np.array(words, dtype=np.uint32).reshape(height, width)


def fnv(image):
    """pixbuf.hash: FNV-1a over the 32-bit words, row by row, as 16 hex digits."""
    words = np.ascontiguousarray(image).view(np.uint32).ravel().tolist()
    h = 1469598103934665603
    for w in words:
        h = ((h ^ w) * 1099511628211) & 0xFFFFFFFFFFFFFFFF
    return "%016x" % h


def full_args(fid, width, height, kwargs):
    """Every parameter of a call in order, as the Lua module gets it: a
    missing or None one takes the default for the size, a choice's name its
    number."""
    defaults = kessrond.defaults(fid, width, height)
    values = []
    for p in INFO[fid]["params"]:
        v = kwargs.get(p["name"])
        if v is None:
            v = defaults[p["name"]]
        elif isinstance(v, str):
            v = p["choices"].index(v)
        values.append(v)
    return values


def lua_word(v):
    v = float(v)
    if math.isnan(v):
        return "nan"
    if math.isinf(v):
        return "inf" if v > 0 else "-inf"
    return repr(v)


def lua_hashes(calls):
    """The Lua module's result hash for each call (fid, width, height, seed, kwargs)."""
    lua = os.environ.get("KESSROND_LUA")
    if not lua:
        pytest.skip("KESSROND_LUA is not set (CTest sets it)")
    lines = []
    for fid, w, h, seed, kwargs in calls:
        f = INFO[fid]
        words = [f["name"], "in" if f["in_place"] else "two", str(w), str(h), str(seed)]
        words += [lua_word(v) for v in full_args(fid, w, h, kwargs)]
        lines.append(" ".join(words))
    run = subprocess.run([lua, str(HERE / "lua_reference.lua")], input="\n".join(lines) + "\n",
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    hashes = run.stdout.split()
    assert len(hashes) == len(calls), run.stdout + run.stderr
    return hashes

"""Python call time against the Lua module's, and Python threads against one.

    /usr/bin/python3 bench/python_calls.py [BUILD_DIR] [--calls N] [--rounds R] [--busy K] [--threads T]

BUILD_DIR (default build/release) holds python/kessrond, Kessrond.so and
pixbuf.so. For RotBlur_S and RadBlur on 1920 x 1080 (bench/per_call.lua's
settings and noise) it times, in turn for R rounds, the Lua module's calls
(lua5.1 bench/per_call.lua) and the same calls from Python: in place, and
returning a new array (which adds the copy of the source). Then it filters
16 frames with one Python thread and with four, with the library's default
thread count and with one thread a call. --threads T gives every call T
threads, in Lua too, and leaves out the thread rows. --busy K repeats everything with K
busy loops beside it (the loaded case). Best and median
milliseconds; the ratios are measured side by side in this one run.
"""
import argparse
import os
import statistics
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import numpy as np

ROOT = Path(__file__).resolve().parents[1]
W, H = 1920, 1080
SETTINGS = {"RotBlur_S": ("rot_blur_s", dict(angle=30)), "RadBlur": ("rad_blur", dict(amount=30))}


def pixbuf_noise(count, seed):
    """pixbuf.random's words (xorshift32), as bench/per_call.lua fills its picture."""
    s = (seed * 2654435761 + 1) & 0xFFFFFFFF
    out = np.empty(count, np.uint32)
    for i in range(count):
        s ^= (s << 13) & 0xFFFFFFFF
        s ^= s >> 17
        s ^= (s << 5) & 0xFFFFFFFF
        out[i] = s
    return out


def lua_medians(build, calls, threads):
    env = dict(os.environ, LUA_CPATH=str(build / "?.so"))
    if threads:
        env["OMP_NUM_THREADS"] = str(threads)
    run = subprocess.run(["lua5.1", str(ROOT / "bench" / "per_call.lua"), str(calls), *SETTINGS],
                         cwd=ROOT / "bench", env=env, capture_output=True, text=True, check=True)
    return {name: (float(best), float(median)) for name, best, median in (l.split() for l in run.stdout.splitlines())}


def python_medians(kessrond, source, calls):
    rows = {}
    for name, (fid, kwargs) in SETTINGS.items():
        f = getattr(kessrond, fid)
        for how in ("in place", "new array"):
            times = []
            for i in range(calls + 1):
                img = source.copy()
                t0 = time.perf_counter()
                if how == "in place":
                    f(img, inplace=True, **kwargs)
                else:
                    f(img, **kwargs)
                if i:  # the first call warms up
                    times.append((time.perf_counter() - t0) * 1000)
            rows[name, how] = (min(times), statistics.median(times))
    return rows


def threads_rows(kessrond, source, frames=16):
    images = [np.roll(source, i * 7, axis=1) for i in range(frames)]
    rows = []
    for cap in (0, 1):
        before = kessrond.set_threads(cap)
        try:
            for name, (fid, kwargs) in SETTINGS.items():
                f = getattr(kessrond, fid)
                job = lambda img: f(img, **kwargs)  # noqa: E731
                job(images[0])
                t0 = time.perf_counter()
                for img in images:
                    job(img)
                one = time.perf_counter() - t0
                with ThreadPoolExecutor(4) as pool:
                    list(pool.map(job, images[:4]))
                    t0 = time.perf_counter()
                    list(pool.map(job, images))
                    four = time.perf_counter() - t0
                rows.append((name, "default" if cap == 0 else "1 a call", one * 1000 / frames,
                             four * 1000 / frames, one / four))
        finally:
            kessrond.set_threads(before)
    return rows


LUA_TINY = """
require "pixbuf"
local K = require "Kessrond"
local img, n = pixbuf.new(16), %d
for _, f in ipairs({"RotBlur_S", "RadBlur"}) do
  local best = math.huge
  for r = 1, 5 do
    local t0 = pixbuf.clock()
    for i = 1, n do K[f](img, 4, 4, 30, 0, 0, 0) end
    best = math.min(best, pixbuf.clock() - t0)
  end
  io.write(f, " ", best / n * 1e6, "\\n")
end
"""


def overhead_rows(kessrond, build, n=20000):
    """Microseconds a call on a 4 x 4 image, the cost of the hand-over itself."""
    env = dict(os.environ, LUA_CPATH=str(build / "?.so"))
    run = subprocess.run(["lua5.1", "-e", LUA_TINY % n], env=env, capture_output=True, text=True, check=True)
    lua = {name: float(us) for name, us in (l.split() for l in run.stdout.splitlines())}
    img = np.zeros((4, 4), np.uint32)
    rows = []
    for name, (fid, kwargs) in SETTINGS.items():
        f = getattr(kessrond, fid)
        best = {}
        for how, call in (("in place", lambda: f(img, inplace=True, **kwargs)),
                          ("new array", lambda: f(img, **kwargs))):
            times = []
            for _ in range(5):
                t0 = time.perf_counter()
                for _ in range(n):
                    call()
                times.append((time.perf_counter() - t0) / n * 1e6)
            best[how] = min(times)
        rows.append((name, lua[name], best["in place"], best["new array"]))
    return rows


def measure(kessrond, build, source, calls, rounds, threads, label):
    lua, py = [], []
    before = kessrond.set_threads(threads)
    try:
        for _ in range(rounds):
            lua.append(lua_medians(build, calls, threads))
            py.append(python_medians(kessrond, source, calls))
    finally:
        kessrond.set_threads(before)
    label += ", %s" % ("%d thread(s) a call" % threads if threads else "the default threads")
    print("\n%s: ms a call, best and median of %d calls, each the median of %d rounds "
          "(Lua and Python in turn)" % (label, calls, rounds))
    print("%-10s %-6s %9s %16s %7s %17s %7s" % ("filter", "", "Lua", "Python in place", "ratio",
                                                "Python new array", "ratio"))
    for name in SETTINGS:
        for k, stat in enumerate(("best", "median")):
            l = statistics.median(r[name][k] for r in lua)
            a = statistics.median(r[name, "in place"][k] for r in py)
            b = statistics.median(r[name, "new array"][k] for r in py)
            print("%-10s %-6s %9.2f %16.2f %7.3f %17.2f %7.3f" % (name, stat, l, a, a / l, b, b / l))
    print("\n%s: microseconds a call on a 4 x 4 image (the hand-over itself), best of 5 x 20000"
          % label)
    print("%-10s %9s %16s %17s" % ("filter", "Lua", "Python in place", "Python new array"))
    for name, lua_us, a, b in overhead_rows(kessrond, build):
        print("%-10s %9.2f %16.2f %17.2f" % (name, lua_us, a, b))
    if threads:
        return
    print("\n%s: 16 frames, ms a frame, one Python thread against four" % label)
    print("%-10s %-10s %9s %9s %9s" % ("filter", "threads", "1 thread", "4 threads", "speed-up"))
    for name, cap, one, four, up in threads_rows(kessrond, source):
        print("%-10s %-10s %9.2f %9.2f %9.2f" % (name, cap, one, four, up))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("build", nargs="?", default=str(ROOT / "build" / "release"))
    ap.add_argument("--calls", type=int, default=5)
    ap.add_argument("--rounds", type=int, default=7)
    ap.add_argument("--busy", type=int, default=0)
    ap.add_argument("--threads", type=int, default=0,
                    help="threads a call (Lua: OMP_NUM_THREADS); 0, the default, and no thread rows")
    args = ap.parse_args()
    build = Path(args.build).resolve()
    sys.path.insert(0, str(build / "python"))
    import kessrond

    print("kessrond %s, %s kernels, %d CPUs" % (kessrond.version(), kessrond.kernel_level(), os.cpu_count()))
    source = pixbuf_noise(W * H, 7).reshape(H, W)
    measure(kessrond, build, source, args.calls, args.rounds, args.threads, "quiet")
    if args.busy:
        busy = [subprocess.Popen(["timeout", "600", "sh", "-c", "while :; do :; done"]) for _ in range(args.busy)]
        try:
            measure(kessrond, build, source, args.calls, args.rounds, args.threads,
                    "loaded (%d busy loops)" % args.busy)
        finally:
            for p in busy:
                p.kill()
            for p in busy:
                p.wait()


if __name__ == "__main__":
    main()

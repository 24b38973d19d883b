"""Python threads filtering at once give the words they give one after
another, a process forked after a filter ran can still filter, the
interpreter exits cleanly with threads inside calls, and Ctrl-C stops a
long call."""
import multiprocessing
import os
import signal
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

import pytest

import kessrond
from conftest import fnv, noise

# Frames of several sizes through the in-place and the two-buffer filters.
JOBS = [
    ("rot_blur_s", 320, 200, dict(angle=30)),
    ("rad_blur", 300, 170, dict(amount=40, offset_x=20)),
    ("whirlpool", 257, 190, dict(angle=200)),
    ("rot_hard_blur", 310, 160, dict(count=9)),
    ("rot_blur_l", 200, 333, dict(angle=90, bias=50)),
    ("dir_hard_blur", 280, 150, dict(strength=30)),
    ("rad_hard_blur", 240, 180, dict(strength=0.4)),
    ("rot_blur_s", 160, 120, dict(angle=360, offset_y=-30)),
]


def run(job, seed):
    fid, w, h, kwargs = job
    return fnv(getattr(kessrond, fid)(noise(w, h, seed), **kwargs))


def test_four_threads_give_the_words_of_one():
    work = [(job, seed) for seed in range(3) for job in JOBS]
    alone = [run(job, seed) for job, seed in work]
    with ThreadPoolExecutor(4) as pool:
        together = list(pool.map(lambda js: run(*js), work))
    assert together == alone
    # Again with every call on one thread of its own: the calls then
    # overlap for longer.
    before = kessrond.set_threads(1)
    try:
        with ThreadPoolExecutor(4) as pool:
            assert list(pool.map(lambda js: run(*js), work)) == alone
    finally:
        kessrond.set_threads(before)


def child(queue):
    queue.put(run(JOBS[0], 1))


def test_a_forked_child_can_filter():
    parent = run(JOBS[0], 1)  # the library's worker threads now exist
    ctx = multiprocessing.get_context("fork")
    queue = ctx.Queue()
    p = ctx.Process(target=child, args=(queue,))
    p.start()
    p.join(30)
    if p.is_alive():
        p.kill()
        p.join()
        raise AssertionError("the forked child hung in its filter call")
    assert p.exitcode == 0
    assert queue.get(timeout=5) == parent


def test_set_threads_below_one_is_the_default():
    """As in the C face: 0 or below goes back to the default."""
    before = kessrond.set_threads(3)
    try:
        assert kessrond.set_threads(-1) == 3
        assert kessrond.set_threads(0) == kessrond.set_threads(-5)
    finally:
        kessrond.set_threads(before)


DAEMONS = """
import threading, time, numpy as np, kessrond
frame = np.full((540, 960), 0xFF336699, np.uint32)
def work():
    while True:
        kessrond.rot_blur_s(frame.copy(), angle=360)
for _ in range(4):
    threading.Thread(target=work, daemon=True).start()
time.sleep(0.2)
"""


def test_exit_with_daemon_threads_in_calls():
    """The interpreter exits while four daemon threads are inside calls:
    a clean exit every time."""
    for attempt in range(10):
        run = subprocess.run([sys.executable, "-c", DAEMONS], capture_output=True, text=True,
                             timeout=60)
        assert (run.returncode, run.stderr) == (0, ""), "attempt %d" % attempt


# The KeyboardInterrupt must come from inside the call, not from the next
# line once the call has finished.
INTERRUPTED = """
import sys, traceback, numpy as np, kessrond  # noqa: E401
kessrond.set_threads(int(sys.argv[1]))
frame = np.full((4500, 6000), 0xFF336699, np.uint32)
print("calling", flush=True)
try:
    line = sys._getframe().f_lineno + 1
    kessrond.rot_blur_s(frame, angle=360, inplace=True)
    print("finished", flush=True)
except KeyboardInterrupt as e:
    where = traceback.extract_tb(e.__traceback__)[-1].lineno
    untouched = bool((frame == 0xFF336699).all())
    print("interrupted in the call" if where == line else "interrupted after it",
          "untouched" if untouched else "half written", flush=True)
    sys.stdin.read()  # until the test has read this process's CPU time
"""


def child_cpu_seconds(pid):
    """User and system CPU time of a running process, from /proc."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


@pytest.mark.parametrize("threads", [1, 2])
def test_ctrl_c_stops_a_long_call(threads):
    """SIGINT in the middle of a call that takes seconds: KeyboardInterrupt
    from the call at once, the image filtered in place left as it was
    (docs/python.md gives the time it takes)."""
    child = subprocess.Popen([sys.executable, "-c", INTERRUPTED, str(threads)],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "calling\n"
        time.sleep(0.2)
        cpu = child_cpu_seconds(child.pid)
        child.send_signal(signal.SIGINT)
        line = child.stdout.readline()
        spent = child_cpu_seconds(child.pid) - cpu
        assert line == "interrupted in the call untouched\n", child.stderr.read()
        # The call stops within a little of its own work (the whole call is
        # seconds of it): counted in the child's CPU time, which a loaded
        # machine does not stretch as it stretches the wall clock.
        assert spent < 0.5, spent
    finally:
        child.kill()
        child.wait()

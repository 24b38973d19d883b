"""Python threads filtering at once give the words they give one after
another, and a process forked after a filter ran can still filter."""
import multiprocessing
from concurrent.futures import ThreadPoolExecutor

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

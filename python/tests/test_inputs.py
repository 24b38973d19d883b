"""Bad inputs: each a clear exception naming what was expected, and nothing
written; the docstrings and the type stubs say what the table says."""
import re
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

import kessrond
from conftest import noise

ROOT = Path(__file__).resolve().parents[2]


def rgba(h, w):
    return noise(w, h, 3).view(np.uint8).reshape(h, w, 4)


def read_only(a):
    a = a.copy()
    a.flags.writeable = False
    return a


def big_padded():
    return noise(12, 8, 4)


# (label, filter, image, keyword arguments, exception, words the message must hold)
BAD = [
    ("a list", "rad_blur", [[1, 2], [3, 4]], {}, TypeError, "numpy array"),
    ("float64", "rad_blur", np.zeros((4, 4, 4)), {}, TypeError, "uint8"),
    ("int32 packed", "whirlpool", np.zeros((4, 4), np.int32), {}, TypeError, "uint32"),
    ("uint16", "rot_blur_s", np.zeros((4, 4, 4), np.uint16), {}, TypeError, "uint8"),
    ("big-endian uint32", "rot_blur_l", np.zeros((4, 4), ">u4"), {}, TypeError, "byte order"),
    ("3 channels", "rot_blur_s", np.zeros((4, 5, 3), np.uint8), {}, ValueError, "COLOR_BGR2BGRA"),
    ("grey", "rot_blur_s", np.zeros((4, 5), np.uint8), {}, ValueError, "grey"),
    ("2 channels", "dir_hard_blur", np.zeros((4, 5, 2), np.uint8), {}, ValueError, "H x W x 4"),
    ("5 channels", "dir_hard_blur", np.zeros((4, 5, 5), np.uint8), {}, ValueError, "H x W x 4"),
    ("1-d uint32", "rad_hard_blur", np.zeros(16, np.uint32), {}, ValueError, "H x W uint32"),
    ("3-d uint32", "rad_hard_blur", np.zeros((2, 2, 2), np.uint32), {}, ValueError, "H x W uint32"),
    ("no rows", "rot_blur_l", np.zeros((0, 5, 4), np.uint8), {}, ValueError, "empty"),
    ("no columns", "whirlpool", np.zeros((5, 0), np.uint32), {}, ValueError, "empty"),
    ("transposed", "rot_blur_s", rgba(6, 5).transpose(1, 0, 2), {}, ValueError, "np.ascontiguousarray"),
    ("flipped rows", "rad_blur", rgba(6, 5)[::-1], {}, ValueError, "np.ascontiguousarray"),
    ("every other column", "whirlpool", noise(8, 4, 1)[:, ::2], {}, ValueError, "np.ascontiguousarray"),
    ("BGR view of RGBA", "rot_blur_s", rgba(4, 4)[:, :, 2::-1], {}, ValueError, "alpha"),
    ("channels reversed", "rot_blur_s", rgba(4, 4)[:, :, ::-1], {}, ValueError, "np.ascontiguousarray"),
    ("rows 2 bytes apart", "rad_blur",
     np.lib.stride_tricks.as_strided(np.zeros(64, np.uint8), (3, 2, 4), (10, 4, 1)), {}, ValueError,
     "np.ascontiguousarray"),
    ("not aligned", "rot_blur_l", np.frombuffer(bytes(65), np.uint8, 64, 1).reshape(4, 4, 4), {},
     ValueError, "4-byte"),
    ("read-only, inplace", "rot_blur_s", read_only(rgba(4, 4)), dict(inplace=True), ValueError, "read-only"),
    ("inplace and out", "rad_blur", rgba(4, 4), dict(inplace=True, out=rgba(4, 4)), ValueError, "not both"),
    ("out of another shape", "whirlpool", rgba(4, 4), dict(out=np.zeros((4, 5, 4), np.uint8)),
     ValueError, "shape of image"),
    ("out of another dtype", "rot_hard_blur", rgba(4, 4), dict(out=np.zeros((4, 4), np.uint32)),
     ValueError, "dtype and shape"),
    ("out read-only", "dir_hard_blur", rgba(4, 4), dict(out=read_only(rgba(4, 4))), ValueError, "read-only"),
    ("out not an array", "rad_hard_blur", rgba(4, 4), dict(out=bytearray(64)), TypeError, "out must be"),
    ("out transposed", "rot_blur_l", noise(4, 6, 1), dict(out=np.zeros((6, 4), np.uint32).T),
     ValueError, "out is not C-contiguous"),
    ("a text angle", "rot_blur_s", rgba(4, 4), dict(angle="30"), TypeError, "angle must be a number"),
    ("a list amount", "rad_blur", rgba(4, 4), dict(amount=[1]), TypeError, "amount must be a number"),
    ("an unknown mode", "whirlpool", rgba(4, 4), dict(mode="sideways"), ValueError, "expected one of"),
    ("an unknown argument", "rot_blur_s", rgba(4, 4), dict(radius=3), TypeError, "radius"),
    ("inplace on a two-buffer filter", "whirlpool", rgba(4, 4), dict(inplace=True), TypeError,
     "whirlpool() got an unexpected keyword argument 'inplace'"),
    ("a misspelt parameter", "rot_blur_s", rgba(4, 4), dict(angel=30), TypeError,
     "rot_blur_s() got an unexpected keyword argument 'angel' (did you mean 'angle'?)"),
    ("the Lua spelling", "rad_blur", rgba(4, 4), dict(offsetX=3), TypeError,
     "rad_blur() got an unexpected keyword argument 'offsetX' (did you mean 'offset_x'?)"),
    ("a misspelt option", "rot_blur_l", rgba(4, 4), dict(keep_opaq=True), TypeError,
     "(did you mean 'keep_opaque'?)"),
    ("a parameter twice", "whirlpool", (rgba(4, 4), 30), dict(angle=30), TypeError,
     "whirlpool() got multiple values for argument 'angle'"),
    ("too many positional", "rad_blur", (rgba(4, 4), 1, 2, 3, 4, 5), {}, TypeError,
     "rad_blur() takes from 1 to 5 positional arguments but 6 were given"),
    ("no image", "rot_blur_s", (), dict(angle=3), TypeError,
     "rot_blur_s() missing 1 required positional argument: 'image'"),
    ("keep_opaque not a flag", "dir_hard_blur", rgba(4, 4), dict(keep_opaque="yes"), TypeError,
     "keep_opaque must be True or False"),
]


@pytest.mark.parametrize("label,fid,image,kwargs,error,words", BAD, ids=[b[0] for b in BAD])
def test_bad_input(label, fid, image, kwargs, error, words):
    # A tuple: the positional arguments, image first.
    args = image if isinstance(image, tuple) else (image,)
    image = args[0] if args else np.zeros(1)
    image_before = np.array(image, copy=True)
    out = kwargs.get("out")
    out_before = np.array(out, copy=True) if isinstance(out, np.ndarray) else None
    with pytest.raises(error) as caught:
        getattr(kessrond, fid)(*args, **kwargs)
    assert words in str(caught.value)
    assert np.array_equal(np.asarray(image), image_before), "the image was written"
    if out_before is not None:
        assert np.array_equal(out, out_before), "out was written"


def test_out_sharing_memory_with_image():
    """As in the C face, out may share memory with image in any way: the
    result is the one of separate arrays."""
    for fid, image, out in [
        ("whirlpool", lambda b: b[:, :5], lambda b: b[:, 5:]),      # rows interleaved in one buffer
        ("rot_hard_blur", lambda b: b[:, :6], lambda b: b[:, 4:]),  # overlapping
        ("rot_hard_blur", lambda b: b, lambda b: b),                # the same array
        ("rot_blur_s", lambda b: b[:, :6], lambda b: b[:, 4:]),     # in place, not the same pixels
        ("rot_blur_l", lambda b: b[:, 1:], lambda b: b[:, :-1]),    # one pixel along
    ]:
        big = noise(10, 6, 2)
        want = getattr(kessrond, fid)(image(big).copy(), angle=30)
        got = getattr(kessrond, fid)(image(big), out=out(big), angle=30)
        assert got is not None and np.array_equal(out(big), want), fid


def test_a_view_of_a_region_is_filtered_alone():
    """A region of a larger image filtered in place gives the words of the
    same region filtered as a copy, and leaves the rest as it was."""
    big = noise(20, 12, 9)
    region = big[3:9, 4:15]
    alone = kessrond.rad_blur(region.copy(), amount=80)
    before = big.copy()
    kessrond.rad_blur(region, amount=80, inplace=True)
    assert np.array_equal(region, alone)
    before[3:9, 4:15] = alone
    assert np.array_equal(big, before)


def test_too_large_an_image_is_refused():
    # W*H*4 of 2^31 in a real array (mapped lazily and never touched: the
    # filter refuses it before it reads a pixel).
    a = np.zeros((1, 2**29), np.uint32)
    for call in [lambda: kessrond.whirlpool(a, angle=10), lambda: kessrond.rot_blur_l(a, inplace=True)]:
        with pytest.raises(ValueError, match="too large"):
            call()


def test_docstrings_say_what_the_table_says():
    for f in kessrond.filters:
        doc = getattr(kessrond, f["id"]).__doc__
        first = doc.splitlines()[0]
        names = [p["name"] for p in f["params"]]
        assert first.startswith(f["id"] + "(image, " + names[0] + "="), first
        assert ("inplace=False" in first) == f["in_place"]
        for p in f["params"]:
            assert p["description"] in doc
            assert re.search(r"\b%s \(" % p["name"], doc), p["name"]
            if p["default_text"]:
                assert p["default_text"] in doc


def test_stubs_are_those_of_the_table():
    """python/src/kessrond/__init__.pyi is what python/make_stubs.py writes for the
    module's table (run it after changing the table)."""
    made = subprocess.run([sys.executable, str(ROOT / "python" / "make_stubs.py"), "--print"],
                          capture_output=True, text=True, check=True).stdout
    assert made == (ROOT / "python" / "src" / "kessrond" / "__init__.pyi").read_text(), \
        "stale stubs: run python/make_stubs.py"
    compile(made, "__init__.pyi", "exec")  # stubs are valid Python
    for f in kessrond.filters:
        assert "def %s(" % f["id"] in made

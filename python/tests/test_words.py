"""Every filter gives the Lua module's words for the same arguments, through
every way of handing over an image: a new result, out=, inplace=True, packed
uint32 or RGBA bytes, rows of a larger image."""
import numpy as np
import pytest

import kessrond
from conftest import INFO, fnv, lua_hashes, noise

nan, inf = float("nan"), float("inf")
PROFILE = dict(uniformity=0.3, curve=-0.5, balance=0.25)

# filter, width, height, keyword arguments (the rest take their defaults)
CALLS = [
    ("rot_blur_l", 64, 48, {}),
    ("rot_blur_l", 33, 17, dict(angle=90, offset_x=-5.5, offset_y=3, bias=40, step_exponent=1)),
    ("rot_blur_l", 16, 9, dict(angle=360, bias=-100, step_exponent=-2.5)),
    ("rot_blur_l", 16, 9, dict(angle=0)),
    ("rot_blur_l", 16, 9, dict(angle=nan, offset_x=inf)),
    ("rot_blur_l", 1, 7, dict(angle=200)),
    ("rot_blur_s", 64, 48, {}),
    ("rot_blur_s", 33, 17, dict(angle=45.5, offset_x=40, offset_y=-1e3, bias=-30, step_exponent=0.5)),
    ("rot_blur_s", 7, 1, dict(angle=300)),
    ("rot_blur_s", 16, 9, dict(angle=-10)),
    ("rot_blur_s", 16, 9, dict(angle=1e300)),
    ("rot_blur_s", 1, 1, dict(angle=90)),
    ("rad_blur", 64, 48, {}),
    ("rad_blur", 33, 17, dict(amount=60, offset_x=3.25, offset_y=-2, zoom_bias=0.5)),
    ("rad_blur", 33, 17, dict(amount=250, zoom_bias=-1)),
    ("rad_blur", 16, 9, dict(amount=-40, zoom_bias=4)),
    ("rad_blur", 16, 9, dict(amount=0)),
    ("rad_blur", 2, 3, dict(amount=100, offset_x=nan)),
    ("rot_hard_blur", 64, 48, {}),
    ("rot_hard_blur", 33, 17, dict(angle=60, radius=4, offset_x=0.5, offset_y=-0.25, count=3, seed=1, **PROFILE)),
    ("rot_hard_blur", 33, 17, dict(angle=20, radius=-9.5, count=-4, curve=2)),
    ("rot_hard_blur", 16, 9, dict(angle=30, count=3.9, seed=2**31)),
    ("rot_hard_blur", 16, 9, dict(angle=0)),
    ("rot_hard_blur", 16, 9, dict(angle=inf)),
    ("rot_hard_blur", 1, 7, dict(angle=45, radius=0)),
    ("whirlpool", 64, 48, {}),
    ("whirlpool", 33, 17, dict(angle=90, radius=4, offset_x=1, offset_y=-1, mode=0)),
    ("whirlpool", 33, 17, dict(angle=-500, radius=-12, offset_x=2.9, mode=7)),
    ("whirlpool", 16, 9, dict(angle=60, radius=0, mode=0)),
    ("whirlpool", 16, 9, dict(angle=0)),
    ("whirlpool", 7, 1, dict(angle=720, offset_y=-2**31 - 1)),
    ("rad_hard_blur", 64, 48, {}),
    ("rad_hard_blur", 33, 17, dict(strength=0.8, offset_x=1.25, offset_y=-2.5, count=3, seed=7, **PROFILE)),
    ("rad_hard_blur", 33, 17, dict(strength=2.5, count=0, uniformity=1.5)),
    ("rad_hard_blur", 16, 9, dict(strength=0.3, count=-5, seed=-7)),
    ("rad_hard_blur", 16, 9, dict(strength=0)),
    ("rad_hard_blur", 2, 3, dict(strength=nan)),
    ("dir_hard_blur", 64, 48, {}),
    ("dir_hard_blur", 33, 17, dict(strength=5, segment_width=3, direction=0.7, seed=2, **PROFILE)),
    ("dir_hard_blur", 33, 17, dict(strength=-40, segment_width=-6, direction=1.5708, balance=1)),
    ("dir_hard_blur", 16, 9, dict(strength=12, segment_width=0.5)),
    ("dir_hard_blur", 16, 9, dict(strength=0)),
    ("dir_hard_blur", 1, 1, dict(strength=3, curve=-2)),
]
IDS = ["%s-%dx%d-%d" % (c[0], c[1], c[2], i) for i, c in enumerate(CALLS)]


def test_the_table_covers_every_filter():
    assert sorted({c[0] for c in CALLS}) == sorted(INFO)


@pytest.fixture(scope="module")
def lua_words():
    calls = [(fid, w, h, 100 + i, kwargs) for i, (fid, w, h, kwargs) in enumerate(CALLS)]
    return lua_hashes(calls)


def ways(fid, image):
    """(label, call) for every way of handing image to the filter; each call
    returns the array holding the result."""
    f = getattr(kessrond, fid)
    h, w = image.shape
    rgba = lambda a: a.view(np.uint8).reshape(a.shape[0], a.shape[1], 4)  # noqa: E731

    def padded(a):
        # The image as rows of a larger one, 3 pixels to the right and 2
        # down of a frame of other words.
        big = noise(w + 5, h + 4, 999)
        view = big[2:2 + h, 3:3 + w]
        view[...] = a
        return big, view

    yield "new packed", lambda kw: f(image.copy(), **kw)
    yield "new rgba", lambda kw: f(rgba(image.copy()), **kw)
    yield "out packed", lambda kw: f(image, out=np.full_like(image, 0x12345678), **kw)
    yield "out rgba", lambda kw: f(rgba(image), out=np.zeros((h, w, 4), np.uint8), **kw)

    def from_padded(kw):
        big, view = padded(image)
        before = big.copy()
        r = f(view, **kw)
        assert np.array_equal(big, before), "the image was changed"
        return r
    yield "from rows of a larger image", from_padded

    def into_padded(kw):
        big, view = padded(np.zeros_like(image))
        before = big.copy()
        r = f(image, out=view, **kw)
        assert r is view
        outside = np.ones(big.shape, bool)
        outside[2:2 + h, 3:3 + w] = False
        assert np.array_equal(big[outside], before[outside]), "written outside out"
        return r
    yield "into rows of a larger image", into_padded

    if INFO[fid]["in_place"]:
        def inplace(kw):
            a = rgba(image.copy())
            assert f(a, inplace=True, **kw) is a
            return a
        yield "inplace rgba", inplace

        def inplace_padded(kw):
            big, view = padded(image)
            before = big.copy()
            assert f(view, inplace=True, **kw) is view
            outside = np.ones(big.shape, bool)
            outside[2:2 + h, 3:3 + w] = False
            assert np.array_equal(big[outside], before[outside]), "written outside the view"
            return view
        yield "inplace in rows of a larger image", inplace_padded

    # Every filter takes out=image (a two-buffer filter reads a copy).
    def out_is_image(kw):
        a = image.copy()
        assert f(a, out=a, **kw) is a
        return a
    yield "out is image", out_is_image

    # Not every alpha is 255: keep_opaque changes nothing.
    yield "keep_opaque on an image with alpha", lambda kw: f(image.copy(), keep_opaque=True, **kw)


@pytest.mark.parametrize("index", range(len(CALLS)), ids=IDS)
def test_same_words_as_lua(index, lua_words):
    fid, w, h, kwargs = CALLS[index]
    image = noise(w, h, 100 + index)
    original = image.copy()
    for label, call in ways(fid, image):
        result = call(kwargs)
        assert fnv(result) == lua_words[index], label
    assert np.array_equal(image, original), "the input was changed"


def test_defaults_and_choice_names():
    """Positional arguments, None and a choice's name mean what they say."""
    image = noise(40, 30, 5)
    whirl = INFO["whirlpool"]["params"]
    mode = next(p for p in whirl if p["name"] == "mode")
    for number, name in enumerate(mode["choices"]):
        assert np.array_equal(kessrond.whirlpool(image, mode=name), kessrond.whirlpool(image, mode=number))
    d = kessrond.defaults("Whirlpool", 40, 30)
    assert d == kessrond.defaults("whirlpool", 40, 30)
    assert np.array_equal(kessrond.whirlpool(image, radius=None), kessrond.whirlpool(image, radius=d["radius"]))
    assert np.array_equal(kessrond.whirlpool(image, 90, None, 2), kessrond.whirlpool(image, angle=90, offset_x=2))
    # The defaults that follow the size, as docs/filters.md says: half the
    # shorter side.
    assert kessrond.defaults("rot_hard_blur", 640, 480)["radius"] == 240
    assert kessrond.defaults("whirlpool", 480, 641)["radius"] == 240


def test_keep_opaque():
    """An opaque image keeps every alpha at 255 with keep_opaque=True, the
    colours those of the plain call; a flat colour through the multi-pass
    blurs shows that the plain call loses alpha."""
    lost = 0
    for index, (fid, w, h, kwargs) in enumerate(CALLS):
        f = getattr(kessrond, fid)
        for image in [noise(w, h, index) | np.uint32(0xFF000000), np.full((h, w), 0xFF0080FF, np.uint32)]:
            plain = f(image, **kwargs)
            kept = f(image, keep_opaque=True, **kwargs)
            assert np.array_equal(kept, plain | np.uint32(0xFF000000)), (fid, kwargs)
            lost += int(np.count_nonzero(plain >> 24 != 255))
    flat = np.full((1080 // 8, 1920 // 8, 4), (255, 128, 0, 255), np.uint8)
    assert (kessrond.rad_blur(flat)[..., 3] < 255).any()
    assert (kessrond.rad_blur(flat, keep_opaque=True)[..., 3] == 255).all()
    assert lost > 0

"""Kessrond's seven image filters on numpy arrays: spin, zoom and twirl blurs,
exact to the bit and the same words as the Lua module gives.

    import numpy as np, kessrond
    from PIL import Image
    rgba = np.asarray(Image.open("photo.jpg").convert("RGBA"))
    Image.fromarray(kessrond.rot_blur_s(rgba, angle=30)).save("spin.png")

An image is a C-contiguous H x W x 4 uint8 array (RGBA or BGRA: alpha is the
last byte, the three colour channels are treated alike) or an H x W uint32
array of packed pixels (alpha in bits 24-31). kessrond.filters describes every
filter and parameter; help(kessrond.whirlpool) shows one.
"""
from ._kessrond import *  # noqa: F401,F403  (the filters, filters, defaults, ...)
from ._kessrond import __version__  # noqa: F401

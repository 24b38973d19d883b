# Written by python/make_stubs.py from the filters' table; do not edit.
from typing import Any, Literal, TypeVar

import numpy as np
import numpy.typing as npt

Image = TypeVar("Image", npt.NDArray[np.uint8], npt.NDArray[np.uint32])
"""H x W x 4 uint8 (RGBA or BGRA, alpha last) or H x W uint32 packed pixels."""

__version__: str
filters: tuple[dict[str, Any], ...]
"""Every filter's row: name, id, summary, in_place, params (name, lua_name,
label, description, kind, is_amount, default, default_text, useful, choices)."""

def defaults(filter: str, width: int, height: int) -> dict[str, float | int]:
    """The value every parameter of filter (its function name or its Lua
    name) takes when it is None or not given, for a width x height image."""

def version() -> str:
    """The library's version."""

def kernel_level() -> str:
    """The kernels in use: "reference", "portable", "sse2", "avx2" or "avx512"."""

def set_threads(n: int) -> int:
    """The most threads one call uses (0 or below: the default); returns the cap before."""

def rot_blur_l(
    image: Image,
    angle: float = 14.0,
    offset_x: float = 0.0,
    offset_y: float = 0.0,
    bias: float = 0.0,
    step_exponent: float = 0.0,
    *,
    out: Image | None = None,
    inplace: bool = False,
    keep_opaque: bool = False,
) -> Image:
    """Rotational blur about a movable centre, nearest-pixel taps. Kessrond.RotBlur_L in Lua.

    image: H x W x 4 uint8 (RGBA or BGRA, alpha last) or H x W uint32 packed pixels,
        rows C-contiguous (a view of a region of a larger image works too).
    angle (number, default 14.0): Total blur angle in degrees: the samples spread over about half of it to either side of each pixel; 0 or negative changes nothing (useful 1 to 360).
    offset_x (number, default 0.0): Moves the centre from the middle of the image, in pixels (right is positive). Useful values: -1.5 to 1.5 times the width.
    offset_y (number, default 0.0): Moves the centre from the middle of the image, in pixels (down is positive). Useful values: -1.5 to 1.5 times the height.
    bias (number, default 0.0): Percent that shifts the spread along the arc: 0 symmetric, 100 and -100 all to one side (useful -100 to 100).
    step_exponent (number, default 0.0): Each unit halves the number of samples: faster and coarser; its sign is ignored (useful 0 to 3).
    out: an array of image's dtype and shape to write the result into; it may
        share memory with image (image itself, too): the image is then read first.
    inplace: True to filter image itself (it must be writable).
    keep_opaque: True to give an image whose every alpha is 255 a result whose
        every alpha is 255 (truncation otherwise takes a unit or a few of alpha
        from the multi-pass blurs); other images are not changed by it.

Numbers are read as floats; integer parameters are truncated toward zero (NaN and
values beyond 32 bits read as -2147483648), as the Lua module reads them. None is a
parameter's default. Returns a new array like image, or out, or image itself with
inplace=True.
The interpreter lock is released while the filter runs."""

def rot_blur_s(
    image: Image,
    angle: float = 14.0,
    offset_x: float = 0.0,
    offset_y: float = 0.0,
    bias: float = 0.0,
    step_exponent: float = 0.0,
    *,
    out: Image | None = None,
    inplace: bool = False,
    keep_opaque: bool = False,
) -> Image:
    """Rotational (spin) blur about a movable centre, bilinear taps. Kessrond.RotBlur_S in Lua.

    image: H x W x 4 uint8 (RGBA or BGRA, alpha last) or H x W uint32 packed pixels,
        rows C-contiguous (a view of a region of a larger image works too).
    angle (number, default 14.0): Total blur angle in degrees: the samples spread over about half of it to either side of each pixel; 0 or negative changes nothing (useful 1 to 360).
    offset_x (number, default 0.0): Moves the centre from the middle of the image, in pixels (right is positive). Useful values: -1.5 to 1.5 times the width.
    offset_y (number, default 0.0): Moves the centre from the middle of the image, in pixels (down is positive). Useful values: -1.5 to 1.5 times the height.
    bias (number, default 0.0): Percent that shifts the spread along the arc: 0 symmetric, 100 and -100 all to one side (useful -100 to 100).
    step_exponent (number, default 0.0): Each unit halves the number of samples: faster and coarser; its sign is ignored (useful 0 to 3).
    out: an array of image's dtype and shape to write the result into; it may
        share memory with image (image itself, too): the image is then read first.
    inplace: True to filter image itself (it must be writable).
    keep_opaque: True to give an image whose every alpha is 255 a result whose
        every alpha is 255 (truncation otherwise takes a unit or a few of alpha
        from the multi-pass blurs); other images are not changed by it.

Numbers are read as floats; integer parameters are truncated toward zero (NaN and
values beyond 32 bits read as -2147483648), as the Lua module reads them. None is a
parameter's default. Returns a new array like image, or out, or image itself with
inplace=True.
The interpreter lock is released while the filter runs."""

def rot_hard_blur(
    image: Image,
    angle: float = 16.0,
    radius: float | None = None,
    offset_x: float = 0.0,
    offset_y: float = 0.0,
    count: int = 6,
    uniformity: float = 0.35,
    curve: float = 0.6,
    balance: float = 0.0,
    seed: int = 7,
    *,
    out: Image | None = None,
    keep_opaque: bool = False,
) -> Image:
    """Concentric rings turned back and forth by varied angles. Kessrond.RotHardBlur in Lua.

    image: H x W x 4 uint8 (RGBA or BGRA, alpha last) or H x W uint32 packed pixels,
        rows C-contiguous (a view of a region of a larger image works too).
    angle (number, default 16.0): Turn of a ring per unit of profile, in degrees: rings turn up to half of it either way; the sign swaps the directions, 0 changes nothing (useful 2 to 90).
    radius (number, default None: half the shorter side): Distance from the centre, in pixels, over which `count` rings pass (useful 20 to 1000).
    offset_x (number, default 0.0): Moves the centre from (width div 2), in pixels (right is positive). Useful values: -1.5 to 1.5 times the width.
    offset_y (number, default 0.0): Moves the centre from (height div 2), in pixels (down is positive). Useful values: -1.5 to 1.5 times the height.
    count (integer, default 6): Rings (profile segments) per radius (useful 1 to 50).
    uniformity (number, default 0.35): 0: segment strengths drawn at random; 1: all equal, a plain zig-zag; between: a mix (useful 0 to 1).
    curve (number, default 0.6): Transition between segments: 0 linear, positive eased, negative abrupt (useful -1 to 1).
    balance (number, default 0.0): Weights the two directions of displacement: 0 even, 1 only positive, -1 only negative (useful -1 to 1).
    seed (integer, default 7): Chooses the pattern of the segment strengths; seed and -seed give the same one (any whole number).
    out: an array of image's dtype and shape to write the result into; it may
        share memory with image (image itself, too): the image is then read first.
    keep_opaque: True to give an image whose every alpha is 255 a result whose
        every alpha is 255 (truncation otherwise takes a unit or a few of alpha
        from the multi-pass blurs); other images are not changed by it.

Numbers are read as floats; integer parameters are truncated toward zero (NaN and
values beyond 32 bits read as -2147483648), as the Lua module reads them. None is a
parameter's default. Returns a new array like image, or out.
The interpreter lock is released while the filter runs."""

def whirlpool(
    image: Image,
    angle: float = 140.0,
    radius: float | None = None,
    offset_x: int = 0,
    offset_y: int = 0,
    mode: int | Literal["square", "fade"] = 1,
    *,
    out: Image | None = None,
    keep_opaque: bool = False,
) -> Image:
    """Twists the image about a movable centre. Kessrond.Whirlpool in Lua.

    image: H x W x 4 uint8 (RGBA or BGRA, alpha last) or H x W uint32 packed pixels,
        rows C-contiguous (a view of a region of a larger image works too).
    angle (number, default 140.0): Rotation in degrees: at the radius (mode 0) or at the centre (other modes); negative turns the other way, 0 changes nothing (useful -720 to 720).
    radius (number, default None: half the shorter side): Reference distance from the centre in pixels at which the turn is measured (useful 20 to 1000).
    offset_x (integer, default 0): Moves the centre from (width div 2), in whole pixels (right is positive). Useful values: -1.5 to 1.5 times the width.
    offset_y (integer, default 0): Moves the centre from (height div 2), in whole pixels (down is positive). Useful values: -1.5 to 1.5 times the height.
    mode (choice, default 1): 0 (square): the turn grows with the square of the distance, without bound beyond the radius; 1 (fade), or any other value: it fades out exponentially from the centre. Useful values: 0 to 1. Values: 0 or "square", 1 or "fade".
    out: an array of image's dtype and shape to write the result into; it may
        share memory with image (image itself, too): the image is then read first.
    keep_opaque: True to give an image whose every alpha is 255 a result whose
        every alpha is 255 (truncation otherwise takes a unit or a few of alpha
        from the multi-pass blurs); other images are not changed by it.

Numbers are read as floats; integer parameters are truncated toward zero (NaN and
values beyond 32 bits read as -2147483648), as the Lua module reads them. None is a
parameter's default. Returns a new array like image, or out.
The interpreter lock is released while the filter runs."""

def rad_blur(
    image: Image,
    amount: float = 18.0,
    offset_x: float = 0.0,
    offset_y: float = 0.0,
    zoom_bias: float = 0.0,
    *,
    out: Image | None = None,
    inplace: bool = False,
    keep_opaque: bool = False,
) -> Image:
    """Radial (zoom) blur towards or away from a movable centre. Kessrond.RadBlur in Lua.

    image: H x W x 4 uint8 (RGBA or BGRA, alpha last) or H x W uint32 packed pixels,
        rows C-contiguous (a view of a region of a larger image works too).
    amount (number, default 18.0): Streak length in percent of each pixel's distance from the centre; 0 changes nothing (useful 2 to 100).
    offset_x (number, default 0.0): Moves the centre from the middle of the image, in pixels (right is positive). Useful values: -1.5 to 1.5 times the width.
    offset_y (number, default 0.0): Moves the centre from the middle of the image, in pixels (down is positive). Useful values: -1.5 to 1.5 times the height.
    zoom_bias (number, default 0.0): Where the streak lies: 0 centred on the pixel, 1 on the centre side, -1 on the outer side (useful -1 to 1).
    out: an array of image's dtype and shape to write the result into; it may
        share memory with image (image itself, too): the image is then read first.
    inplace: True to filter image itself (it must be writable).
    keep_opaque: True to give an image whose every alpha is 255 a result whose
        every alpha is 255 (truncation otherwise takes a unit or a few of alpha
        from the multi-pass blurs); other images are not changed by it.

Numbers are read as floats; integer parameters are truncated toward zero (NaN and
values beyond 32 bits read as -2147483648), as the Lua module reads them. None is a
parameter's default. Returns a new array like image, or out, or image itself with
inplace=True.
The interpreter lock is released while the filter runs."""

def rad_hard_blur(
    image: Image,
    strength: float = 0.16,
    offset_x: float = 0.0,
    offset_y: float = 0.0,
    count: int = 9,
    uniformity: float = 0.35,
    curve: float = 0.6,
    balance: float = 0.0,
    seed: int = 7,
    *,
    out: Image | None = None,
    keep_opaque: bool = False,
) -> Image:
    """Wedges about a movable centre zoomed in and out by varied factors. Kessrond.RadHardBlur in Lua.

    image: H x W x 4 uint8 (RGBA or BGRA, alpha last) or H x W uint32 packed pixels,
        rows C-contiguous (a view of a region of a larger image works too).
    strength (number, default 0.16): Change of the distance factor per unit of profile, a fraction: factors between 1 - strength/2 and 1 + strength/2; the sign swaps zooming in and out, 0 changes nothing (useful 0.02 to 0.6).
    offset_x (number, default 0.0): Moves the centre from the middle of the image, in pixels (right is positive). Useful values: -1.5 to 1.5 times the width.
    offset_y (number, default 0.0): Moves the centre from the middle of the image, in pixels (down is positive). Useful values: -1.5 to 1.5 times the height.
    count (integer, default 9): Profile cycles per full turn, two wedges each; the pattern closes without a seam (useful 1 to 60).
    uniformity (number, default 0.35): 0: segment strengths drawn at random; 1: all equal, a plain zig-zag; between: a mix (useful 0 to 1).
    curve (number, default 0.6): Transition between segments: 0 linear, positive eased, negative abrupt (useful -1 to 1).
    balance (number, default 0.0): Weights the two directions of displacement: 0 even, 1 only positive, -1 only negative (useful -1 to 1).
    seed (integer, default 7): Chooses the pattern of the segment strengths; seed and -seed give the same one (any whole number).
    out: an array of image's dtype and shape to write the result into; it may
        share memory with image (image itself, too): the image is then read first.
    keep_opaque: True to give an image whose every alpha is 255 a result whose
        every alpha is 255 (truncation otherwise takes a unit or a few of alpha
        from the multi-pass blurs); other images are not changed by it.

Numbers are read as floats; integer parameters are truncated toward zero (NaN and
values beyond 32 bits read as -2147483648), as the Lua module reads them. None is a
parameter's default. Returns a new array like image, or out.
The interpreter lock is released while the filter runs."""

def dir_hard_blur(
    image: Image,
    strength: float = 24.0,
    segment_width: int = 14,
    direction: float = 0.35,
    uniformity: float = 0.35,
    curve: float = 0.6,
    balance: float = 0.0,
    seed: int = 7,
    *,
    out: Image | None = None,
    keep_opaque: bool = False,
) -> Image:
    """Parallel bands shifted back and forth along a direction. Kessrond.DirHardBlur in Lua.

    image: H x W x 4 uint8 (RGBA or BGRA, alpha last) or H x W uint32 packed pixels,
        rows C-contiguous (a view of a region of a larger image works too).
    strength (number, default 24.0): Displacement in pixels per unit of profile: bands move up to half of it either way; the sign reverses every shift, 0 changes nothing (useful 2 to 100).
    segment_width (integer, default 14): Band width in pixels, measured across the direction; a negative width reverses the pattern (useful 2 to 100).
    direction (number, default 0.35): Direction in radians: 0 shifts to the right, 1.5708 downwards (useful 0 to 6.2832).
    uniformity (number, default 0.35): 0: segment strengths drawn at random; 1: all equal, a plain zig-zag; between: a mix (useful 0 to 1).
    curve (number, default 0.6): Transition between segments: 0 linear, positive eased, negative abrupt (useful -1 to 1).
    balance (number, default 0.0): Weights the two directions of displacement: 0 even, 1 only positive, -1 only negative (useful -1 to 1).
    seed (integer, default 7): Chooses the pattern of the segment strengths; seed and -seed give the same one (any whole number).
    out: an array of image's dtype and shape to write the result into; it may
        share memory with image (image itself, too): the image is then read first.
    keep_opaque: True to give an image whose every alpha is 255 a result whose
        every alpha is 255 (truncation otherwise takes a unit or a few of alpha
        from the multi-pass blurs); other images are not changed by it.

Numbers are read as floats; integer parameters are truncated toward zero (NaN and
values beyond 32 bits read as -2147483648), as the Lua module reads them. None is a
parameter's default. Returns a new array like image, or out.
The interpreter lock is released while the filter runs."""

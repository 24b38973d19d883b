"""Writes python/src/kessrond/__init__.pyi, the type stubs editors show, from the
filters' table of a built module:

    PYTHONPATH=build/release/python /usr/bin/python3 python/make_stubs.py [--print]

--print writes them to standard output instead (the tests compare that with
the file)."""
import sys
from pathlib import Path

# The built package from PYTHONPATH, not the sources beside this script.
HERE = Path(__file__).resolve().parent
sys.path = [p for p in sys.path if Path(p or ".").resolve() not in (HERE, HERE / "src")]
import kessrond  # noqa: E402

HEADER = '''\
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
'''


def annotation(p):
    base = "float" if p["kind"] == "number" else "int"
    if p["choices"]:
        base += " | Literal[%s]" % ", ".join('"%s"' % c for c in p["choices"])
    if p["default"] is None:
        return base + " | None = None"
    return "%s = %r" % (base, p["default"])


def stub(f):
    args = ["image: Image"] + ["%s: %s" % (p["name"], annotation(p)) for p in f["params"]]
    args += ["*", "out: Image | None = None"]
    if f["in_place"]:
        args.append("inplace: bool = False")
    args.append("keep_opaque: bool = False")
    doc = getattr(kessrond, f["id"]).__doc__.split("\n", 2)[2].rstrip()
    lines = ["def %s(" % f["id"]] + ["    %s," % a for a in args] + [") -> Image:"]
    lines += ['    """' + doc.replace("\\", "\\\\") + '"""']
    return "\n".join(lines) + "\n"


def main():
    text = HEADER + "".join("\n" + stub(f) for f in kessrond.filters)
    if "--print" in sys.argv[1:]:
        sys.stdout.write(text)
    else:
        (HERE / "src" / "kessrond" / "__init__.pyi").write_text(text)


if __name__ == "__main__":
    main()

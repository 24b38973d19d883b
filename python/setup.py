"""The extension is built by the project's own CMake build (the core, the C
face and python/src), so it gets the same compiler flags as every other
face; setuptools only packs it with kessrond/. The version is the project's,
from the top CMakeLists.txt."""
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
VERSION = re.search(r"project\(Kessrond VERSION ([0-9.]+)",
                    (ROOT / "CMakeLists.txt").read_text()).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = Path(self.build_temp).resolve() / "cmake"
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                        "-DKESSROND_BUILD_TESTS=OFF", "-DKESSROND_BUILD_TOOL=OFF",
                        "-DKESSROND_BUILD_BENCH=OFF", "-DKESSROND_PYTHON_REQUIRED=ON",
                        "-DPython3_EXECUTABLE=" + sys.executable], check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(min(8, os.cpu_count() or 1))
        subprocess.run(["cmake", "--build", str(build), "--target", "kessrond_python", "-j", jobs],
                       check=True)
        built = next((build / "python" / "kessrond").glob("_kessrond*"))
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


setup(
    version=VERSION,
    # The package's files lie in src/, so that python/ itself, the folder
    # pip installs from, holds no kessrond/ to shadow the installed package.
    packages=["kessrond"],
    package_dir={"": "src"},
    package_data={"kessrond": ["__init__.pyi", "py.typed"]},
    ext_modules=[Extension("kessrond._kessrond", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)

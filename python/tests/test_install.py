"""docs/python.md as a user follows it: the install commands run in a copy of
the sources (offline), and its Pillow and OpenCV examples run as written."""
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

import kessrond
from conftest import fnv, noise

ROOT = Path(os.environ.get("KESSROND_SOURCE_DIR") or Path(__file__).resolve().parents[2])
DOC = (ROOT / "docs" / "python.md").read_text()


def block(name):
    """The code block after <!-- tested: name --> in docs/python.md."""
    m = re.search(r"<!-- tested: %s -->\n```\w+\n(.*?)```" % name, DOC, re.S)
    assert m, "no tested block %s in docs/python.md" % name
    return m.group(1)


def copy_sources(target):
    files = subprocess.run(["git", "-C", str(ROOT), "ls-files", "-z", "--cached", "--others",
                            "--exclude-standard"], capture_output=True, check=True).stdout
    for name in files.decode().split("\0"):
        if name and (ROOT / name).is_file():
            (target / name).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(ROOT / name, target / name)


def user_env(**extra):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("PYTHON", "PIP_", "VIRTUAL_ENV"))}
    env.update(extra)
    return env


def test_install_commands(tmp_path):
    src = tmp_path / "kessrond"
    copy_sources(src)
    # Everything after ./deps.sh (the packages are there already), with no
    # package index: the build must need nothing from the network.
    env = user_env(PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1",
                   CMAKE_BUILD_PARALLEL_LEVEL=os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "8"))
    for line in block("install").splitlines():
        command = line.split("  #")[0].strip()
        if not command or command.startswith("./deps.sh"):
            continue
        run = subprocess.run(["bash", "-c", command], cwd=src, env=env, capture_output=True,
                             text=True, timeout=900)
        assert run.returncode == 0, "%s\n%s\n%s" % (command, run.stdout[-3000:], run.stderr[-3000:])
    # The installed package, imported away from the sources and from inside
    # them (python/, where `pip install .` runs, holds no kessrond/ to shadow
    # it), gives the build's words and carries its stubs.
    check = ("import kessrond, numpy as np, os, sys; d = os.path.dirname(kessrond.__file__); "
             "assert os.path.exists(os.path.join(d, '__init__.pyi')) and os.path.exists(os.path.join(d, 'py.typed')); "
             "a = np.frombuffer(sys.stdin.buffer.read(), np.uint32).reshape(90, 120); "
             "sys.stdout.buffer.write(kessrond.rot_blur_s(a, angle=40).tobytes()); "
             "print(d, file=sys.stderr)")
    image = noise(120, 90, 6)
    for cwd in [tmp_path, src / "python", src]:
        run = subprocess.run([str(src / ".venv" / "bin" / "python"), "-c", check], input=image.tobytes(),
                             cwd=cwd, env=user_env(), capture_output=True, timeout=60)
        assert run.returncode == 0, "in %s: %s" % (cwd, run.stderr.decode())
        assert str(src / ".venv") in run.stderr.decode()
        got = np.frombuffer(run.stdout, np.uint32).reshape(90, 120)
        assert fnv(got) == fnv(kessrond.rot_blur_s(image, angle=40))


def run_example(name, cwd):
    run = subprocess.run([sys.executable, "-c", block(name)], cwd=cwd, capture_output=True, text=True,
                         timeout=120)
    assert run.returncode == 0, run.stderr


def test_pillow_example(tmp_path):
    Image = pytest.importorskip("PIL.Image")
    photo = noise(640, 480, 8).view(np.uint8).reshape(480, 640, 4)[:, :, :3]
    Image.fromarray(np.ascontiguousarray(photo)).save(tmp_path / "photo.jpg")
    run_example("pillow", tmp_path)
    rgba = np.asarray(Image.open(tmp_path / "photo.jpg").convert("RGBA"))
    spin = np.asarray(Image.open(tmp_path / "spin.png"))
    assert np.array_equal(spin, kessrond.rot_blur_s(rgba, angle=30, offset_x=-40))
    boxed = np.asarray(Image.open(tmp_path / "twirl-in-a-box.png"))
    inside = np.zeros(rgba.shape, bool)
    inside[100:300, 200:400] = True
    assert np.array_equal(boxed[~inside], rgba[~inside])
    assert not np.array_equal(boxed[inside], rgba[inside])


def test_opencv_example(tmp_path):
    cv2 = pytest.importorskip("cv2")
    clip = cv2.VideoWriter(str(tmp_path / "clip.mp4"), cv2.VideoWriter_fourcc(*"mp4v"), 10, (160, 120))
    for i in range(6):
        clip.write(np.ascontiguousarray(noise(160, 120, i).view(np.uint8).reshape(120, 160, 4)[:, :, :3]))
    clip.release()
    run_example("opencv", tmp_path)
    video = cv2.VideoCapture(str(tmp_path / "zoom.mp4"))
    frames = 0
    while video.read()[0]:
        frames += 1
    assert frames == 6

"""The Python package leemap, built from a clone with the system's pybind11 and setuptools:

    python3 -m venv --system-site-packages ~/leemap-env
    ~/leemap-env/bin/pip install --no-build-isolation .

It compiles the same sources as the CMake build, with the same flags that fix the model's
arithmetic: the core's sources as src/CMakeLists.txt lists them and the module's as
python/CMakeLists.txt does, so that the two builds cannot drift apart. Nothing is downloaded.
"""

import os
import platform
import re

from pybind11.setup_helpers import Pybind11Extension
from setuptools import setup

here = os.path.dirname(os.path.abspath(__file__))


def listed(cmake_file, pattern):
    with open(os.path.join(here, cmake_file), encoding="utf-8") as text:
        return re.findall(pattern, text.read())


def core_sources():
    with open(os.path.join(here, "src", "CMakeLists.txt"), encoding="utf-8") as text:
        block = re.search(r"add_library\(leemap_core STATIC(.*?)\)", text.read(), re.S).group(1)
    return [os.path.join("src", name) for name in block.split()]


module_sources = listed("python/CMakeLists.txt", r"\$\{PROJECT_SOURCE_DIR\}/(tools/common/\S+\.cc)")
module_sources += [os.path.join("python", name) for name in listed("python/CMakeLists.txt", r"\b(src/\w+\.cc)\b")]

definitions = []
if platform.machine() in ("x86_64", "AMD64"):
    # The AVX2 versions of the quick passes, chosen when a sweep starts, as in the CMake build.
    definitions.append(("LEEMAP_QUICK_PASS_AVX2", None))

# Where setuptools works: in the build folder, out of the source tree.
work = os.path.join("build", "setuptools")
os.makedirs(work, exist_ok=True)

setup(
    ext_modules=[
        Pybind11Extension(
            "leemap._leemap",
            sources=core_sources() + module_sources,
            include_dirs=["src", "tools"],
            define_macros=definitions,
            cxx_std=20,
            # The number type relies on IEEE double arithmetic exactly as written.
            extra_compile_args=["-O2", "-ffp-contract=off"],
        )
    ],
    packages=["leemap"],
    package_dir={"": "python"},
    options={"build": {"build_base": work}, "egg_info": {"egg_base": work}},
)

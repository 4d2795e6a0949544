"""The velmora_image package's build backend, and the maker of its wheel.

pyproject.toml names this file as the backend of ``pip install .``: its
build_wheel configures the project with CMake in ``build-python/`` of the
source tree, builds the module (target ``velmora_python``) for the Python
that runs pip, and packs it with the package's files. It needs only the
standard library, CMake and a C++ compiler, so nothing is fetched, with or
without build isolation.

The build runs it too, for the wheel among the release files:
    wheel_backend.py --name VERSION            prints the wheel's name
    wheel_backend.py --wheel MODULE OUT_DIR    packs MODULE into it
Its entries are in name order, dated SOURCE_DATE_EPOCH, mode 0644, so that
one commit gives the same wheel.
"""

import base64
import hashlib
import os
import re
import subprocess
import sys
import sysconfig
import time
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DISTRIBUTION = "velmora-flash-tools"
PACKAGE = "velmora_image"
PACKAGE_FILES = ("__init__.py", "__init__.pyi", "py.typed")
SUMMARY = "Lay out, wrap and check Velmora flash images: the jobs of velmora_image, in-process"
OLDEST_ZIP_DATE = 315532800  # 1980-01-01, the earliest date a zip entry holds


def version():
    """The project's version, from the one place that sets it."""
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
        return re.search(r"project\(velmora_flash_tools VERSION ([0-9.]+)", f.read()).group(1)


def tag():
    """The wheel's tag for this Python: its version, ABI and platform."""
    python = f"cp{sys.version_info.major}{sys.version_info.minor}"
    platform = re.sub(r"[-.]", "_", sysconfig.get_platform())
    return f"{python}-{python}{sys.abiflags}-{platform}"


def wheel_name(version_text):
    return f"{DISTRIBUTION.replace('-', '_')}-{version_text}-{tag()}.whl"


def _record_hash(data):
    return "sha256=" + base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()


def write_wheel(module, out_dir, version_text):
    """Packs the module and the package's files; returns the wheel's path."""
    files = {}
    for name in PACKAGE_FILES:
        with open(os.path.join(ROOT, "python", PACKAGE, name), "rb") as f:
            files[f"{PACKAGE}/{name}"] = f.read()
    with open(module, "rb") as f:
        files[f"{PACKAGE}/{os.path.basename(module)}"] = f.read()
    info = f"{DISTRIBUTION.replace('-', '_')}-{version_text}.dist-info"
    files[f"{info}/METADATA"] = (
        f"Metadata-Version: 2.1\nName: {DISTRIBUTION}\nVersion: {version_text}\nSummary: {SUMMARY}\n"
    ).encode()
    files[f"{info}/WHEEL"] = (
        f"Wheel-Version: 1.0\nGenerator: {DISTRIBUTION} wheel_backend\nRoot-Is-Purelib: false\nTag: {tag()}\n"
    ).encode()
    files[f"{info}/top_level.txt"] = f"{PACKAGE}\n".encode()
    record = "".join(f"{n},{_record_hash(d)},{len(d)}\n" for n, d in sorted(files.items())) + f"{info}/RECORD,,\n"
    files[f"{info}/RECORD"] = record.encode()

    epoch = max(int(os.environ.get("SOURCE_DATE_EPOCH", OLDEST_ZIP_DATE)), OLDEST_ZIP_DATE)
    date = time.gmtime(epoch)[:6]
    os.makedirs(out_dir, exist_ok=True)
    path = os.path.join(out_dir, wheel_name(version_text))
    # Whole or not at all: written beside, then put under its name.
    partial = path + ".partial"
    with zipfile.ZipFile(partial, "w", zipfile.ZIP_DEFLATED) as z:
        # RECORD last, as the wheel format asks; the rest in name order.
        for name in sorted(files, key=lambda n: (n.endswith("/RECORD"), n)):
            entry = zipfile.ZipInfo(name, date)
            entry.external_attr = 0o100644 << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(entry, files[name])
    os.replace(partial, path)
    return path


def build_module():
    """Builds the module for this Python with CMake; returns its path."""
    # A folder for each Python installation: two of one version may differ.
    place = hashlib.sha256(os.path.realpath(sys.base_prefix).encode()).hexdigest()[:8]
    build = os.path.join(ROOT, "build-python", f"{tag()}-{place}")
    configure = ["cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release", "-DVELMORA_BUILD_TESTS=OFF",
                 "-DVELMORA_BUILD_WEB=OFF", "-DVELMORA_BUILD_PYTHON=ON", f"-DPython3_EXECUTABLE={sys.executable}"]
    subprocess.run(configure, check=True, stdout=sys.stderr)
    jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "2")
    subprocess.run(["cmake", "--build", build, "--target", "velmora_python", "-j", jobs], check=True, stdout=sys.stderr)
    module = os.path.join(build, "python", "package", PACKAGE, "_core" + sysconfig.get_config_var("EXT_SUFFIX"))
    if not os.path.exists(module):
        sys.exit(f"{module}: not built; the configure step above says what is missing")
    return module


# The hooks of PEP 517 that pip calls.


def get_requires_for_build_wheel(config_settings=None):
    return []


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    return os.path.basename(write_wheel(build_module(), wheel_directory, version()))


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--name":
        print(wheel_name(sys.argv[2]))
    elif len(sys.argv) == 4 and sys.argv[1] == "--wheel":
        write_wheel(sys.argv[2], sys.argv[3], version())
    else:
        sys.exit("usage: wheel_backend.py --name VERSION | --wheel MODULE OUT_DIR")

#!/usr/bin/env bash
# Times the Python package's build of a download image of two 64 MiB
# applications from bytes against velmora_image's build of the same image
# from files, alternately in one run, and prints both median times and their
# ratio; then the memory each holds at its peak beyond its inputs, in copies
# of the image.
#   bench/python.sh [rounds]
set -euo pipefail

rounds=${1:-11}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
# On tmpfs where there is one, so that the disk does not set the pace.
work=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_WEB=OFF >/dev/null
cmake --build "$build" -j2 --target velmora_image velmora_python >/dev/null
python=$(sed -n 's/^Python3_EXECUTABLE:[A-Z]*=//p' "$build/CMakeCache.txt")

head -c $((0x1F00)) /dev/urandom >"$work/boot"
head -c $((64 << 20)) /dev/urandom >"$work/app1"
head -c $((64 << 20)) /dev/urandom >"$work/app2"

cd "$work"
PYTHONPATH=$build/python/package "$python" - "$build/velmora_image/velmora_image" "$rounds" <<'EOF'
import os, statistics, subprocess, sys, time
import velmora_image

program, rounds = sys.argv[1], int(sys.argv[2])
args = ["--boot", "boot", "--app1", "app1", "--addr1", "0x10000000", "--state1", "1",
        "--app2", "app2", "--addr2", "0x11000000", "--state2", "2"]
inputs = {name: open(name, "rb").read() for name in ("boot", "app1", "app2")}
values = dict(boot=inputs["boot"], app1=inputs["app1"], addr1=0x10000000, state1=1,
              app2=inputs["app2"], addr2=0x11000000, state2=2)

def command_line():
    start = time.perf_counter()
    subprocess.run([program, "build", *args, "-o", "out.bin"], check=True)
    return time.perf_counter() - start

def package():
    start = time.perf_counter()
    image = velmora_image.build(**values)
    return time.perf_counter() - start, image

cli, py, ratios = [], [], []
for _ in range(rounds):
    c = command_line()
    p, image = package()
    del image
    cli.append(c), py.append(p), ratios.append(p / c)
assert velmora_image.build(**values) == open("out.bin", "rb").read()
print(f"build (0x1F00 + 2 x 64 MiB)  velmora_image from files {statistics.median(cli):.4f} s"
      f"  velmora_image.build from bytes {statistics.median(py):.4f} s"
      f"  median ratio {statistics.median(ratios):.2f}  slowest {max(py) / statistics.median(cli):.2f}")

# Peak memory beyond the inputs, in copies of the image: the package's in
# this process (its high-water mark reset before the call), the command
# line's of the whole process, which streams the image into its file.
def kib(field):
    for line in open("/proc/self/status"):
        if line.startswith(field + ":"):
            return int(line.split()[1])

size = os.path.getsize("out.bin")
with open("/proc/self/clear_refs", "w") as f:
    f.write("5")  # the high-water mark starts again from here
before = kib("VmRSS")
image = velmora_image.build(**values)
python_copies = (kib("VmHWM") - before) * 1024 / size
# GNU time (Debian's time), since a child of this process starts with its memory.
timed = subprocess.run(["/usr/bin/time", "-f", "%M", program, "build", *args, "-o", "out.bin"], check=True,
                       capture_output=True, text=True)
program_peak = int(timed.stderr.split()[-1])
print(f"peak memory beyond the inputs: velmora_image.build {python_copies:.2f} images (the result and the job's image);"
      f" velmora_image {program_peak / 1024:.1f} MiB in all ({program_peak * 1024 / size:.2f} images)")
EOF

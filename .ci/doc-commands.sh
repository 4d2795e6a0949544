#!/usr/bin/env bash
# Runs every command block of README.md and docs/*.md as a reader would, in a
# scratch clone of the checked-out commit: README.md's blocks first (its first
# is the quick start's demo, which builds the programs alone; the firmware
# guide's install command runs right after it, as a reader who goes there
# next runs it), then each of docs/*.md by name, each file's blocks in
# order. A block fenced ```sh runs in its own shell, stopping at the first
# command that fails, with no input, from the clone's top folder or, when its
# first line is
#   # in examples/out, with the quick start's programs on the PATH
# from examples/out with build/'s four program folders first on the PATH.
# A block fenced js runs as an ES module under node in try-npm/, where
# docs/javascript.md's first block installs the npm package. A block fenced
# python runs from the clone's top folder under the python3 of ~/venv, the
# virtual environment that docs/python.md's first sh block makes and
# installs the package into.
# Blocks fenced console, text, json, cmake or make are illustrations and are
# skipped; a block fenced any other way fails the run, so that none is left
# unmarked. HOME is a folder of the run's own, so that `~` stays inside it.
# The web tests' runner is copied from the checkout's build/web-runner, where
# .ci/run installs it, so that the clone needs no network.
#   .ci/doc-commands.sh [WORK_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-$root/build-docs}
rm -rf "$work"
mkdir -p "$work/blocks" "$work/home"
work=$(cd "$work" && pwd)
clone=$work/clone

# Each sh block into blocks/NNN.sh (a js block into NNN.mjs, a python block
# into NNN.py) with its place in blocks/NNN.where; the
# place of any block that is neither run nor an illustration on stderr.
(cd "$root" && python3 - "$work/blocks" README.md docs/*.md) <<'EOF'
import re, sys
out, files = sys.argv[1], sys.argv[2:]
illustrations = {"console", "text", "json", "cmake", "make"}

def blocks(name):
    """Each fenced block of the file: its tag, its first line's number, its lines."""
    lines = open(name, encoding="utf-8").read().split("\n")
    i = 0
    while i < len(lines):
        m = re.match(r"^( *)```(.*)$", lines[i])
        if not m:
            i += 1
            continue
        indent, tag, start = m.group(1), m.group(2).strip(), i + 1
        i += 1
        body = []
        while i < len(lines) and lines[i].strip() != "```":
            body.append(lines[i][len(indent):] if lines[i].startswith(indent) else lines[i])
            i += 1
        i += 1
        yield tag, start, body

# The firmware guide's install command, with its line.
guide = "docs/firmware-projects.md"
install = next(((start + n, line) for tag, start, body in blocks(guide) if tag == "sh"
                for n, line in enumerate(body, 1) if line.startswith("cmake --install build")), None)
if install is None:
    sys.exit(f"{guide}: no sh block with a line that starts 'cmake --install build'")

count, unmarked = 0, []
def emit(body, where, ext="sh"):
    global count
    count += 1
    open(f"{out}/{count:03}.{ext}", "w").write("\n".join(body) + "\n")
    open(f"{out}/{count:03}.where", "w").write(where + "\n")

for name in files:
    for tag, start, body in blocks(name):
        if tag == "sh":
            emit(body, f"{name}:{start}")
            if count == 1:
                emit([install[1]], f"{guide}:{install[0]}, right after the demo alone")
        elif tag == "js":
            emit(body, f"{name}:{start}", "mjs")
        elif tag == "python":
            emit(body, f"{name}:{start}", "py")
        elif tag not in illustrations:
            unmarked.append(f"{name}:{start}: a block fenced '```{tag}': mark it sh, js or python, or console, text, json, cmake or make")
for u in unmarked:
    print(u, file=sys.stderr)
sys.exit(1 if unmarked else 0)
EOF

git clone -q --no-checkout "$root" "$clone"
git -C "$clone" checkout -q --detach "$(git -C "$root" rev-parse HEAD)"
if [ -d "$root/build/web-runner/node_modules" ]; then
    mkdir -p "$clone/build"
    cp -a "$root/build/web-runner" "$clone/build/"
fi

setting='# in examples/out, with the quick start'"'"'s programs on the PATH'
programs=$clone/build/velmora_image:$clone/build/image_info:$clone/build/boot2_tools:$clone/build/boot_wrapper
for place in "$work"/blocks/*.where; do
    block=${place%.where}.sh
    [ -e "$block" ] || block=${place%.where}.mjs
    [ -e "$block" ] || block=${place%.where}.py
    where=$(cat "$place")
    printf '\n== %s\n' "$where" # on a line of its own, whatever the last block printed
    sed 's/^/    /' "$block"
    folder=$clone
    path=$PATH
    if [ "$(head -n 1 "$block")" = "$setting" ]; then
        folder=$clone/examples/out
        path=$programs:$PATH
    fi
    run=(bash -e -o pipefail "$block")
    if [ "${block##*.}" = mjs ]; then
        folder=$clone/try-npm
        cp "$block" "$folder/"
        run=(node "$folder/$(basename "$block")")
    elif [ "${block##*.}" = py ]; then
        run=(python3 "$block")
        path=$work/home/venv/bin:$path
    fi
    if ! (cd "$folder" && HOME=$work/home PATH=$path "${run[@]}" </dev/null); then
        echo "the commands of $where failed" >&2
        exit 1
    fi
done
echo "every command block of README.md and docs/*.md ran"

"""The velmora_image package against the velmora_image program: for each
function a table of cases, each run by the program (VELMORA_IMAGE) and by
the package on the same inputs, from paths and from bytes; the same bytes,
the same JSON documents, the same messages."""

import json
import os
import random
import shutil
import subprocess
import warnings
from concurrent.futures import ThreadPoolExecutor

import pytest

import velmora_image

PROGRAM = os.environ.get("VELMORA_IMAGE", "velmora_image")
LOW = 0x10000000
HIGH = 0x11000000


def intel_hex(data, address):
    """Intel HEX of data at address: 16-byte data records under extended linear addresses."""
    lines, upper = [], None

    def record(kind, offset, payload):
        body = bytes([len(payload), offset >> 8, offset & 0xFF, kind]) + payload
        lines.append(":" + (body + bytes([-sum(body) & 0xFF])).hex().upper())

    for at in range(0, len(data), 16):
        a = address + at
        if a >> 16 != upper:
            upper = a >> 16
            record(4, 0, upper.to_bytes(2, "big"))
        record(0, a & 0xFFFF, data[at : at + 16])
    record(1, 0, b"")
    return ("\n".join(lines) + "\n").encode()


def s_record(data, address):
    """S-record of data at address: a header, S3 data records, an S7 termination."""

    def record(kind, addr_bytes, payload):
        body = bytes([len(addr_bytes) + len(payload) + 1]) + addr_bytes + payload
        return f"S{kind}" + (body + bytes([~sum(body) & 0xFF])).hex().upper()

    lines = [record(0, b"\0\0", b"test")]
    lines += [record(3, (address + at).to_bytes(4, "big"), data[at : at + 16]) for at in range(0, len(data), 16)]
    lines.append(record(7, address.to_bytes(4, "big"), b""))
    return ("\n".join(lines) + "\n").encode()


def run(*args, cwd):
    return subprocess.run([PROGRAM, *args], cwd=cwd, capture_output=True)


def program_output(args, cwd, name="out"):
    """The bytes the program writes to `name` for `args`, which must succeed."""
    r = run(*args, "-o", name, cwd=cwd)
    assert r.returncode == 0, r.stderr.decode()
    return (cwd / name).read_bytes()


def program_json(args, cwd, status=(0, 1)):
    r = run(*args, cwd=cwd)
    assert r.returncode in status, r.stderr.decode()
    return json.loads(r.stdout)


def program_message(command, args, cwd, usage):
    """The program's message on standard error, without its name (and command, for a usage error)."""
    r = run(command, *args, cwd=cwd)
    assert r.returncode == 2 if usage else r.returncode in (1, 2)
    text = r.stderr.decode()
    prefix = "velmora_image: " + (command + ": " if usage else "")
    assert text.startswith(prefix)
    return text[len(prefix) :].split("\n")[0] if usage else text[len(prefix) :].rstrip("\n")


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    """The inputs and the images the program makes of them."""
    d = tmp_path_factory.mktemp("inputs")
    rnd = random.Random(35)
    inputs = {
        "boot.bin": rnd.randbytes(300),
        "s1.bin": rnd.randbytes(5000),
        "s2.bin": rnd.randbytes(3001),
    }
    inputs["s1.hex"] = intel_hex(inputs["s1.bin"], LOW)
    inputs["s2.srec"] = s_record(inputs["s2.bin"], HIGH)
    for name, data in inputs.items():
        (d / name).write_bytes(data)
    made = [
        ("download.bin", ["build", "--boot", "boot.bin", "--app1", "s1.hex", "--state1", "1", "--app2", "s2.srec", "--state2", "2"]),
        ("download.hex", ["build", "--boot", "boot.bin", "--app1", "s1.hex", "--state1", "1", "--app2", "s2.srec", "--state2", "2"]),
        ("other.bin", ["build", "--boot", "boot.bin", "--app1", "s1.hex", "--state1", "0", "--app2", "s2.srec", "--state2", "1"]),
        ("boot.img", ["wrap", "download.bin", "--params", "1,2,3,4"]),
    ]
    for name, args in made:
        program_output(args, d, name)
    damaged = bytearray((d / "download.bin").read_bytes())
    damaged[0x3000] ^= 0xFF
    (d / "damaged.bin").write_bytes(bytes(damaged))
    return d


def read(files, name):
    return (files / name).read_bytes()


def as_bytes(files, value):
    """An input given by path, as a (name, bytes) pair of the same file."""
    return (value, read(files, value))


def each_input_way(files, inputs):
    """The inputs as paths, as (name, bytes) pairs, and for raw files as bare bytes."""
    yield dict(inputs)
    yield {k: as_bytes(files, v) for k, v in inputs.items()}
    if all(v.endswith(".bin") or v.endswith(".img") for v in inputs.values()):
        yield {k: read(files, v) for k, v in inputs.items()}


BUILD_CASES = [
    # (the package's values, the program's options)
    (dict(boot="boot.bin", app1="s1.bin", addr1=LOW, state1=1, app2="s2.bin", addr2=HIGH, state2=2),
     ["--boot", "boot.bin", "--app1", "s1.bin", "--addr1", "0x10000000", "--state1", "1", "--app2", "s2.bin", "--addr2", "0x11000000", "--state2", "2"]),
    (dict(boot="boot.bin", app1="s1.hex", state1="0x80", app2="s2.srec", state2=2),
     ["--boot", "boot.bin", "--app1", "s1.hex", "--state1", "0x80", "--app2", "s2.srec", "--state2", "2"]),
    (dict(boot="boot.bin", app1="s1.bin", addr1="0x10000000", state1=3, format="ihex"),
     ["--boot", "boot.bin", "--app1", "s1.bin", "--addr1", "0x10000000", "--state1", "3", "--format", "ihex"]),
    (dict(boot="boot.bin", app1="s1.hex", state1=1, format="srec", base=0x8000000),
     ["--boot", "boot.bin", "--app1", "s1.hex", "--state1", "1", "--format", "srec", "--base", "0x8000000"]),
    (dict(boot="boot.bin", app1="s2.srec", addr1=0x20000000, state1=1, input_format="raw"),
     ["--boot", "boot.bin", "--app1", "s2.srec", "--addr1", "0x20000000", "--state1", "1", "--input-format", "raw"]),
]


@pytest.mark.parametrize("values, options", BUILD_CASES)
def test_build_gives_the_programs_bytes(files, values, options, tmp_path, monkeypatch):
    expected = program_output(["build", *options], files)
    monkeypatch.chdir(files)
    names = {k: v for k, v in values.items() if k in ("boot", "app1", "app2")}
    others = {k: v for k, v in values.items() if k not in names}
    for inputs in each_input_way(files, names):
        assert velmora_image.build(**inputs, **others) == expected
    assert velmora_image.build(**values, output=tmp_path / "out") is None
    assert (tmp_path / "out").read_bytes() == expected


WRAP_CASES = [
    (dict(params="1,2,3,4"), ["--params", "1,2,3,4"]),
    (dict(params=[1, 0x22, "0x33", 255], no_swap=True), ["--params", "1,0x22,0x33,255", "--no-swap"]),
    (dict(format="srec", base=0x1000), ["--format", "srec", "--base", "0x1000"]),
    (dict(), []),
]


@pytest.mark.parametrize("image", ["download.bin", "download.hex"])
@pytest.mark.parametrize("values, options", WRAP_CASES)
def test_wrap_gives_the_programs_bytes(files, image, values, options, tmp_path, monkeypatch):
    expected = program_output(["wrap", image, *options], files)
    monkeypatch.chdir(files)
    for inputs in each_input_way(files, {"input": image}):
        assert velmora_image.wrap(inputs["input"], **values) == expected
    velmora_image.wrap(files / image, output=tmp_path / "boot.img", **values)
    assert (tmp_path / "boot.img").read_bytes() == expected


SET_CASES = [
    (dict(state1=0), ["--state1", "0"]),
    (dict(state1=2, state2=0x7F), ["--state1", "2", "--state2", "0x7F"]),
    (dict(state2=0, format="ihex"), ["--state2", "0", "--format", "ihex"]),
]


@pytest.mark.parametrize("image", ["download.bin", "download.hex"])
@pytest.mark.parametrize("values, options", SET_CASES)
def test_set_states_gives_the_programs_bytes(files, image, values, options, monkeypatch):
    expected = program_output(["set", image, *options], files)
    monkeypatch.chdir(files)
    for inputs in each_input_way(files, {"image": image}):
        assert velmora_image.set_states(inputs["image"], **values) == expected


INFO_CASES = [["download.bin"], ["download.hex", "boot.img"], ["damaged.bin", "other.bin"]]


@pytest.mark.parametrize("names", INFO_CASES)
def test_info_gives_the_programs_document(files, names, monkeypatch):
    expected = program_json(["info", "--json", *names], files)
    monkeypatch.chdir(files)
    assert velmora_image.info(*names) == expected
    assert velmora_image.info(*(as_bytes(files, n) for n in names)) == expected


DIFF_CASES = [("download.bin", "download.hex", []), ("download.bin", "other.bin", []),
              ("download.bin", "damaged.bin", ["--all"]), ("download.bin", "boot.img", ["--all"])]


@pytest.mark.parametrize("a, b, options", DIFF_CASES)
def test_diff_gives_the_programs_document(files, a, b, options, monkeypatch):
    expected = program_json(["diff", "--json", a, b, *options], files)
    monkeypatch.chdir(files)
    for inputs in each_input_way(files, {"a": a, "b": b}):
        if not isinstance(inputs["a"], bytes):
            assert velmora_image.diff(inputs["a"], inputs["b"], all=bool(options)) == expected
    # Bare bytes are named <a> and <b>.
    bare = velmora_image.diff(read(files, a), read(files, b), all=bool(options))
    assert bare == {**expected, "a": "<a>", "b": "<b>"}


MAP_CASES = [(["download.bin"], "map.svg", {}), (["boot.img"], "map.html", {}),
             (["download.bin", "other.bin"], "map.svg", {}), (["download.hex"], "map.svg", {"format": "html"})]


@pytest.mark.parametrize("images, output, values", MAP_CASES)
def test_map_gives_the_programs_picture(files, images, output, values, tmp_path, monkeypatch):
    options = ["--format", values["format"]] if values else []
    expected = program_output(["map", *images, *options], files, output)
    monkeypatch.chdir(files)
    html = {"format": "html"} if output.endswith(".html") else {}
    assert velmora_image.map(*(as_bytes(files, i) for i in images), **values, **html) == expected
    velmora_image.map(*images, output=tmp_path / output, **values)
    assert (tmp_path / output).read_bytes() == expected


@pytest.mark.parametrize("image, force", [("download.bin", False), ("download.hex", False), ("boot.img", False),
                                          ("damaged.bin", True)])
def test_unpack_writes_the_programs_parts(files, image, force, tmp_path, monkeypatch):
    by_program, by_package = tmp_path / "program", tmp_path / "package"
    for d in (by_program, by_package):
        d.mkdir()
        shutil.copy(files / image, d / image)
    r = run("unpack", image, "-d", "parts", "--json", *(["--force"] if force else []), cwd=by_program)
    assert r.returncode == 0, r.stderr.decode()
    monkeypatch.chdir(by_package)
    with warnings.catch_warnings(record=True) as warned:
        warnings.simplefilter("always")
        assert velmora_image.unpack(image, "parts", force=force) == json.loads(r.stdout)
    # Each warning as the program words it on standard error.
    assert "".join(f"velmora_image: {w.message}\n" for w in warned) == r.stderr.decode()
    parts = sorted(os.listdir(by_program / "parts"))
    assert parts == sorted(os.listdir(by_package / "parts"))
    for p in parts:
        assert (by_package / "parts" / p).read_bytes() == (by_program / "parts" / p).read_bytes()


VERIFY_CASES = [
    ("download.bin", dict(boot="boot.bin", app1="s1.hex", state1=1, app2="s2.srec", state2=2),
     ["build", "--boot", "boot.bin", "--app1", "s1.hex", "--state1", "1", "--app2", "s2.srec", "--state2", "2"]),
    ("download.hex", dict(boot="boot.bin", app1="s1.hex", state1=1, app2="s2.srec", state2=2),
     ["build", "--boot", "boot.bin", "--app1", "s1.hex", "--state1", "1", "--app2", "s2.srec", "--state2", "2"]),
    ("other.bin", dict(boot="boot.bin", app1="s1.hex", state1=1, app2="s2.srec", state2=2),
     ["build", "--boot", "boot.bin", "--app1", "s1.hex", "--state1", "1", "--app2", "s2.srec", "--state2", "2"]),
    ("boot.img", dict(input="download.bin", params="1,2,3,4"), ["wrap", "download.bin", "--params", "1,2,3,4"]),
    ("boot.img", dict(input="download.bin", params=[1, 2, 3, 5]), ["wrap", "download.bin", "--params", "1,2,3,5"]),
]


@pytest.mark.parametrize("image, values, options", VERIFY_CASES)
def test_verify_gives_the_programs_document(files, image, values, options, monkeypatch):
    expected = program_json([*options, "--verify", image, "--json"], files)
    monkeypatch.chdir(files)
    assert velmora_image.verify(image, **values) == expected
    assert velmora_image.verify(as_bytes(files, image), **values) == expected


ERROR_CASES = [
    # (function, its values, the program's command and options, the field, the kind)
    (velmora_image.build, dict(boot="boot.bin", app1="s1.bin", addr1="10000000", state1=1),
     ["build", "--boot", "boot.bin", "--app1", "s1.bin", "--addr1", "10000000", "--state1", "1", "-o", "x"],
     "addr1", "usage"),
    (velmora_image.build, dict(boot="boot.bin", app1="s1.bin", state1=1),
     ["build", "--boot", "boot.bin", "--app1", "s1.bin", "--state1", "1", "-o", "x"], "addr1", "malformed"),
    (velmora_image.build, dict(boot="missing.bin", app1="s1.bin", addr1=LOW, state1=1),
     ["build", "--boot", "missing.bin", "--app1", "s1.bin", "--addr1", "0x10000000", "--state1", "1", "-o", "x"],
     "boot", "read"),
    (velmora_image.build, dict(boot="boot.bin", app1="s1.hex", state1=256),
     ["build", "--boot", "boot.bin", "--app1", "s1.hex", "--state1", "0x100", "-o", "x"], "state1", "usage"),
    (velmora_image.wrap, dict(input="download.bin", params=[1, 2, 3, 256]),
     ["wrap", "download.bin", "--params", "0x1,0x2,0x3,0x100", "-o", "x"], "params", "usage"),
    (velmora_image.set_states, dict(image="boot.img", state1=0),
     ["set", "boot.img", "--state1", "0", "-o", "x"], "image", "malformed"),
    (velmora_image.set_states, dict(image="download.bin", state1=0, output="download.bin"),
     ["set", "download.bin", "--state1", "0", "-o", "download.bin"], "output", "output"),
    (velmora_image.unpack, dict(image="damaged.bin", dir="parts"),
     ["unpack", "damaged.bin", "-d", "parts"], "image", "malformed"),
    (velmora_image.map, dict(image="s1.bin"), ["map", "s1.bin", "-o", "x.svg"], "image", "malformed"),
    (velmora_image.diff, dict(a="download.bin", b="missing.bin"), ["diff", "download.bin", "missing.bin"],
     "b", "read"),
]


@pytest.mark.parametrize("function, values, program, field, kind", ERROR_CASES)
def test_an_error_carries_the_programs_message_its_field_and_kind(files, function, values, program, field, kind, monkeypatch):
    monkeypatch.chdir(files)
    with pytest.raises(velmora_image.Error) as raised:
        function(**values)
    e = raised.value
    assert (e.field, e.kind) == (field, kind)
    assert e.message == str(e) == program_message(program[0], program[1:], files, kind == "usage")
    assert not (files / "x").exists()


def test_an_unreadable_file_of_info_raises_and_a_failed_check_is_reported(files, monkeypatch):
    monkeypatch.chdir(files)
    with pytest.raises(velmora_image.Error) as raised:
        velmora_image.info("download.bin", "missing.bin")
    assert (raised.value.field, raised.value.kind) == ("file", "read")
    assert velmora_image.info("damaged.bin")["ok"] is False


def test_a_far_apart_input_warns_as_the_program_does(files, tmp_path):
    sparse = tmp_path / "sparse.hex"
    sparse.write_bytes(intel_hex(b"\1" * 16, LOW)[:-12] + intel_hex(b"\2" * 16, LOW + (17 << 20)))
    args = ["build", "--boot", str(files / "boot.bin"), "--app1", str(sparse), "--state1", "1"]
    r = run(*args, "-o", str(tmp_path / "out.bin"), cwd=tmp_path)
    assert r.returncode == 0
    with pytest.warns(UserWarning) as warned:
        velmora_image.build(boot=files / "boot.bin", app1=str(sparse), state1=1)
    assert [str(w.message) for w in warned] == [r.stderr.decode().removeprefix("velmora_image: ").rstrip("\n")]


def test_values_of_a_wrong_type_are_refused_by_name(files):
    with pytest.raises(TypeError, match="state1"):
        velmora_image.build(boot=files / "boot.bin", app1=files / "s1.hex", state1=1.0)
    with pytest.raises(TypeError, match="app1"):
        velmora_image.build(boot=files / "boot.bin", app1=12, state1=1)
    with pytest.raises(velmora_image.Error, match="not both") as raised:
        velmora_image.verify(files / "boot.img", input=files / "download.bin", boot=files / "boot.bin")
    assert raised.value.kind == "usage"


def test_jobs_on_several_threads_at_once_give_each_its_own_image(files, tmp_path):
    rnd = random.Random(7)
    apps = [rnd.randbytes(1 << 20) for _ in range(4)]
    expected = []
    for i, data in enumerate(apps):
        (tmp_path / f"{i}.bin").write_bytes(data)
        expected.append(program_output(["build", "--boot", str(files / "boot.bin"), "--app1", f"{i}.bin", "--addr1",
                                        "0x10000000", "--state1", "1"], tmp_path, f"{i}.out"))
    with ThreadPoolExecutor(4) as pool:
        made = list(pool.map(lambda a: velmora_image.build(boot=files / "boot.bin", app1=a, addr1=LOW, state1=1), apps))
    assert made == expected


def test_the_version_is_the_programs(tmp_path):
    assert velmora_image.__version__ == run("--version", cwd=tmp_path).stdout.decode().split()[1]

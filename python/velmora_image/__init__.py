"""Velmora flash images from Python: the jobs of the velmora_image command.

Each function is one command of ``velmora_image``, run in this process by the
same library, with its rules and messages: the same inputs and values give
the same bytes and the same JSON documents.

- Inputs are paths (``str`` or ``os.PathLike``), read as the command line
  reads files; bytes-like objects (``bytes``, ``bytearray``, ``memoryview``),
  taken as the bytes of a file named ``<FIELD>`` (``<app1>``); or a pair
  ``(name, bytes)``, taken as the bytes of a file of that name (its extension
  claims a format, as a file's does).
- Values are named as the command line names them (``addr1``, ``state1``,
  ``params``, ``format``, ``base``, ``input_format``, ``force``, ``all``).
  Numbers are ``int`` or ``str``: a ``str`` as typed on the command line, an
  ``int`` as its ``0x`` text, so that its rules and messages apply as they
  are (a ``str`` of two or more bare digits is refused as ambiguous).
- Images are returned as ``bytes`` (as ``-o`` would write them: binary, or
  Intel HEX or S-record text); with ``output=PATH`` they are written to the
  file instead, all or nothing, as the programs write them. Reports are the
  ``--json`` documents, as plain dicts and lists.
- Every failure of a job raises :class:`Error`, with the command line's
  message, the field it concerns and its kind. A warning of the command line
  (an input whose bytes lie far apart) is a :class:`UserWarning`.

The jobs run without the GIL, so other threads go on meanwhile.
"""

from __future__ import annotations

import json
import os
import warnings as _warnings

__all__ = ["Error", "build", "wrap", "set_states", "info", "diff", "unpack", "verify"]
# map is left out of __all__: ``from velmora_image import *`` would hide the
# builtin map. Call it as velmora_image.map.

class Error(Exception):
    """A job's failure, as velmora_image reports it.

    Attributes:
        message: the command line's message, without the program's name
            (``"app1.hex:12: checksum mismatch"``).
        field: the value it concerns, named as the keyword (``"addr1"``,
            ``"output"``; ``"input"`` for wrap's input); ``""`` for none.
        kind: ``"usage"`` (a value missing or malformed: the command line's
            status 2), ``"malformed"``, ``"no_data"``, ``"too_large"``,
            ``"read"``, ``"memory"`` or ``"output"``.
        line: the line of a text file it concerns; 0 for none.
    """

    def __init__(self, message: str, field: str = "", kind: str = "malformed", line: int = 0):
        super().__init__(message)
        self.message = message
        self.field = field
        self.kind = kind
        self.line = line

    def __repr__(self) -> str:
        return f"Error({self.message!r}, field={self.field!r}, kind={self.kind!r}, line={self.line})"


from . import _core  # noqa: E402  (its errors are the Error above)

__version__ = _core.version  # the project's version, set once in its CMakeLists.txt

_MEMORY_OUTPUT = "<output>"  # the output's name when the image is returned, not written


def _text(field, value):
    """A value as the command line takes it: a str as typed, an int as its 0x text."""
    if value is None or isinstance(value, str):
        return value
    if isinstance(value, int) and not isinstance(value, bool):
        return hex(value)
    raise TypeError(f"{field}: an int or a str, not {type(value).__name__}")


def _params(value):
    if value is None or isinstance(value, str):
        return value
    try:
        items = list(value)
    except TypeError:
        raise TypeError(f"params: a str or a sequence of four numbers, not {type(value).__name__}") from None
    return ",".join(_text("params", p) for p in items)


class _Call:
    """The values and inputs of one job, as its module call takes them."""

    def __init__(self):
        self.values = {}
        self.held = []  # (field, name, bytes) of the inputs given as bytes

    def input(self, field, value, by_name=False, default_name=None):
        """The name the job reads `value` by; its bytes held when it is bytes-like."""
        if value is None:
            return None
        if isinstance(value, (str, os.PathLike)):
            return os.fsdecode(value)
        if isinstance(value, tuple) and len(value) == 2 and isinstance(value[0], (str, os.PathLike)):
            name, data = os.fsdecode(value[0]), value[1]
        else:
            name, data = default_name or f"<{field}>", value
        try:
            view = memoryview(data).cast("B")
        except TypeError:
            raise TypeError(
                f"{field}: a path, a bytes-like object or a (name, bytes) pair, not {type(data).__name__}"
            ) from None
        self.held.append(("" if by_name else field, name, view))
        return name

    def set(self, **values):
        for field, value in values.items():
            self.values[field] = value if isinstance(value, bool) else _text(field, value)

    def output(self, output):
        """Whether the output goes to a file; the job's output name either way."""
        self.values["output"] = _MEMORY_OUTPUT if output is None else os.fsdecode(output)
        return output is not None


def _warn(warnings):
    for w in warnings:
        _warnings.warn(w, UserWarning, stacklevel=3)


def _made(call, function, to_files):
    made, _, warnings = function(call.values, call.held, to_files)
    _warn(warnings)
    return made


def _document(report, warnings):
    _warn(warnings)
    return json.loads(report)


def build(
    *,
    boot=None,
    app1=None,
    state1=None,
    addr1=None,
    app2=None,
    state2=None,
    addr2=None,
    output=None,
    format=None,
    base=None,
    input_format=None,
):
    """The download image of a bootloader and one or two applications.

    As ``velmora_image build --boot BOOT --app1 APP1 [--addr1 ADDR] --state1 N
    [--app2 APP2 [--addr2 ADDR] --state2 N] -o OUT [--format F] [--base ADDR]
    [--input-format F]``. Each input is a path, bytes or a (name, bytes) pair,
    in raw, ELF, Intel HEX or S-record (told by content unless input_format
    says); addr1 is needed for a raw application. Returns the image as the
    format asks (binary by default, or ``"ihex"``/``"srec"`` text), or writes
    it to ``output`` (its extension tells the format) and returns None.
    Raises Error.
    """
    c = _Call()
    to_files = c.output(output)
    c.values.update(boot=c.input("boot", boot), app1=c.input("app1", app1), app2=c.input("app2", app2))
    c.set(state1=state1, addr1=addr1, state2=state2, addr2=addr2, format=format, base=base, input_format=input_format)
    return _made(c, _core.build, to_files)


def wrap(input=None, *, output=None, params=None, no_swap=False, format=None, base=None, input_format=None):
    """The wrapped boot image of a download image (or any payload).

    As ``velmora_image wrap IN -o OUT [--params P1,P2,P3,P4] [--no-swap]
    [--format F] [--base ADDR] [--input-format F]``. params is ``"1,2,3,4"``
    or a sequence of four numbers. Returns the image, or writes it to
    ``output`` and returns None. Raises Error.
    """
    c = _Call()
    to_files = c.output(output)
    c.values.update(input=c.input("input", input), params=_params(params))
    c.set(no_swap=bool(no_swap), format=format, base=base, input_format=input_format)
    return _made(c, _core.wrap, to_files)


def set_states(image=None, *, state1=None, state2=None, output=None, force=False, format=None, base=None, input_format=None):
    """A download image with new application states.

    As ``velmora_image set IMAGE [--state1 N] [--state2 N] -o OUT [--force]
    [--format F] [--base ADDR] [--input-format F]``: each active flag and
    high-region marker set as build sets them, the table checksum made
    again, every other byte kept. (Named set_states, not set, so that it does
    not hide the builtin set.) Returns the image, or writes it to ``output``
    and returns None. Raises Error.
    """
    c = _Call()
    to_files = c.output(output)
    c.values["image"] = c.input("image", image)
    c.set(state1=state1, state2=state2, force=bool(force), format=format, base=base, input_format=input_format)
    return _made(c, _core.set_states, to_files)


def info(*files, input_format=None):
    """What images hold and whether every check of their format holds.

    The document of ``velmora_image info --json FILE...``: ``{"files":
    [...], "ok": ...}``, with every digest. A file that cannot be read raises
    Error (field ``"file"``); an image whose checks fail is reported, with
    ``"ok": False``.
    """
    c = _Call()
    c.values["files"] = [c.input("file", f, by_name=True, default_name=f"<file{i + 1}>") for i, f in enumerate(files)]
    c.set(input_format=input_format)
    _, report, warnings = _core.info(c.values, c.held)
    return _document(report, warnings)


def diff(a=None, b=None, *, all=False, input_format=None):
    """Where two images differ, field by field and region by region.

    The document of ``velmora_image diff --json A B [--all]``; its
    ``"identical"`` says whether they are the same bytes. Raises Error when
    either cannot be read.
    """
    c = _Call()
    c.values.update(a=c.input("a", a), b=c.input("b", b))
    c.set(all=bool(all), input_format=input_format)
    _, report, warnings = _core.diff(c.values, c.held)
    return _document(report, warnings)


def map(image=None, image2=None, *, output=None, format=None, input_format=None):
    """The flash map of an image, or of two side by side with their differences.

    As ``velmora_image map IMAGE [IMAGE2] -o OUT [--format svg|html]``:
    returns the SVG (or with ``format="html"`` the HTML page) as bytes, or
    writes it to ``output`` (``.html`` names a page) and returns None.
    Raises Error.
    """
    c = _Call()
    to_files = c.output(output)
    c.values["images"] = [c.input(f, i) for f, i in (("image", image), ("image2", image2)) if i is not None]
    c.set(format=format, input_format=input_format)
    return _made(c, _core.map, to_files)


def unpack(image=None, dir=None, *, force=False, input_format=None):
    """An image taken apart into the folder ``dir``.

    As ``velmora_image unpack IMAGE -d DIR --json [--force]``: writes the
    parts (each all or nothing) and returns the document: each part's path,
    size and SHA-256, and the two commands that rebuild the image. A part
    that could not be taken raises Error, its message the command line's
    warnings.
    """
    c = _Call()
    c.values["image"] = c.input("image", image)
    c.values["dir"] = None if dir is None else os.fsdecode(dir)
    c.set(force=bool(force), input_format=input_format)
    _, report, warnings = _core.unpack(c.values, c.held)
    return _document(report, warnings)


_BUILD_ONLY = ("boot", "app1", "state1", "addr1", "app2", "state2", "addr2")


def verify(
    image=None,
    *,
    boot=None,
    app1=None,
    state1=None,
    addr1=None,
    app2=None,
    state2=None,
    addr2=None,
    input=None,
    params=None,
    no_swap=False,
    format=None,
    base=None,
    input_format=None,
):
    """A released image compared with the one its inputs make, nothing written.

    With build's values (boot, app1, ...) as ``velmora_image build ...
    --verify IMAGE --json``, with wrap's (input, params, no_swap) as ``wrap
    IN ... --verify IMAGE --json``. IMAGE is read in the format that output
    IMAGE would be written in (format, else its name's extension). Returns
    diff's document; its ``"identical"`` is True for the same bytes. Raises
    Error when no comparison is made.
    """
    given = {"boot": boot, "app1": app1, "state1": state1, "addr1": addr1, "app2": app2, "state2": state2, "addr2": addr2}
    c = _Call()
    c.values.update(verify=c.input("verify", image, default_name="<image>"), json=True)
    if input is None:
        c.values.update(boot=c.input("boot", boot), app1=c.input("app1", app1), app2=c.input("app2", app2))
        c.set(state1=state1, addr1=addr1, state2=state2, addr2=addr2)
        function = _core.build
    else:
        if any(given[k] is not None for k in _BUILD_ONLY):
            raise Error("verify takes build's values or wrap's input, not both", "input", "usage")
        c.values.update(input=c.input("input", input), params=_params(params))
        c.set(no_swap=bool(no_swap))
        function = _core.wrap
    c.set(format=format, base=base, input_format=input_format)
    _, report, warnings = function(c.values, c.held, False)
    return _document(report, warnings)

# The types of velmora_image's functions; their texts are in __init__.py.
import os
from typing import Any, Literal, Sequence, Tuple, Union

_Buffer = Union[bytes, bytearray, memoryview]

# A path, read as the command line reads a file; bytes, taken as the bytes of
# a file named <FIELD>; or (name, bytes), the bytes of a file of that name.
Input = Union[str, os.PathLike[str], _Buffer, Tuple[Union[str, os.PathLike[str]], _Buffer]]
# A str as typed on the command line, or an int.
Number = Union[int, str]
Path = Union[str, os.PathLike[str]]
ImageFormat = Literal["bin", "ihex", "hex", "srec"]
InputFormat = Literal["auto", "raw", "elf", "ihex", "srec"]
Document = dict[str, Any]

__version__: str

class Error(Exception):
    message: str
    field: str
    kind: Literal["usage", "malformed", "no_data", "too_large", "read", "memory", "output"]
    line: int
    def __init__(self, message: str, field: str = "", kind: str = "malformed", line: int = 0) -> None: ...

def build(
    *,
    boot: Input,
    app1: Input,
    state1: Number,
    addr1: Number | None = None,
    app2: Input | None = None,
    state2: Number | None = None,
    addr2: Number | None = None,
    output: Path | None = None,
    format: ImageFormat | str | None = None,
    base: Number | None = None,
    input_format: InputFormat | str | None = None,
) -> bytes | None: ...
def wrap(
    input: Input,
    *,
    output: Path | None = None,
    params: str | Sequence[Number] | None = None,
    no_swap: bool = False,
    format: ImageFormat | str | None = None,
    base: Number | None = None,
    input_format: InputFormat | str | None = None,
) -> bytes | None: ...
def set_states(
    image: Input,
    *,
    state1: Number | None = None,
    state2: Number | None = None,
    output: Path | None = None,
    force: bool = False,
    format: ImageFormat | str | None = None,
    base: Number | None = None,
    input_format: InputFormat | str | None = None,
) -> bytes | None: ...
def info(*files: Input, input_format: InputFormat | str | None = None) -> Document: ...
def diff(a: Input, b: Input, *, all: bool = False, input_format: InputFormat | str | None = None) -> Document: ...
def map(
    image: Input,
    image2: Input | None = None,
    *,
    output: Path | None = None,
    format: Literal["svg", "html"] | str | None = None,
    input_format: InputFormat | str | None = None,
) -> bytes | None: ...
def unpack(
    image: Input, dir: Path, *, force: bool = False, input_format: InputFormat | str | None = None
) -> Document: ...
def verify(
    image: Input,
    *,
    boot: Input | None = None,
    app1: Input | None = None,
    state1: Number | None = None,
    addr1: Number | None = None,
    app2: Input | None = None,
    state2: Number | None = None,
    addr2: Number | None = None,
    input: Input | None = None,
    params: str | Sequence[Number] | None = None,
    no_swap: bool = False,
    format: ImageFormat | str | None = None,
    base: Number | None = None,
    input_format: InputFormat | str | None = None,
) -> Document: ...

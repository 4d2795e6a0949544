"""Puts the page together as one file: the HTML with its style, its script
and the worker's script (the library's JavaScript and WebAssembly, then the
worker's message loop) inline, so that it works from file:// with no other
file and no network."""
import sys

page, css, app, worker, core, out = sys.argv[1:7]


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


worker_source = read(core) + "\n" + read(worker)
for name, text in (("worker", worker_source), ("page script", read(app))):
    if "</script" in text.lower():
        sys.exit(f"assemble.py: the {name} holds '</script', which would end its element")
html = read(page)
for mark, text in (("/*STYLE*/", read(css)), ("/*WORKER*/", worker_source), ("/*SCRIPT*/", read(app))):
    if html.count(mark) != 1:
        sys.exit(f"assemble.py: {mark} is not in {page} exactly once")
    html = html.replace(mark, text)
with open(out, "w", encoding="utf-8", newline="\n") as f:
    f.write(html)

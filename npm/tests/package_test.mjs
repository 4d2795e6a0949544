// The npm package against velmora_image: for the quick start's example
// inputs and images, each function gives the bytes velmora_image writes or
// the document its --json prints; a refusal arrives with velmora_image's
// message, its field and its kind; and the packed tarball installs into an
// empty folder and runs there.
//   node package_test.mjs --package DIR --tarball FILE --npm NPM
//        --image velmora_image --inputs make_example_inputs --work DIR
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { pathToFileURL } from "node:url";

const option = (name) => {
  const at = process.argv.indexOf("--" + name);
  if (at < 0) throw new Error("--" + name + " is required");
  return process.argv[at + 1];
};
const work = path.resolve(option("work"));
fs.rmSync(work, { recursive: true, force: true });
fs.mkdirSync(work, { recursive: true });
const run = (program, args, cwd = work) => spawnSync(program, args, { cwd, encoding: "buffer" });
assert.equal(run(option("inputs"), []).status, 0);

// velmora_image run in the inputs' folder, so that it names files as the package is told to.
function cli(...args) {
  const r = run(option("image"), args);
  return { status: r.status, stdout: r.stdout, stderr: r.stderr.toString() };
}
const file = (name) => ({ name, bytes: new Uint8Array(fs.readFileSync(path.join(work, name))) });
const velmora = await import(pathToFileURL(path.join(option("package"), "index.js")));

const buildArgs = ["--boot", "boot2.bin", "--app1", "s1.elf", "--state1", "1", "--app2", "s2.hex", "--state2", "2"];
const buildValues = () => ({ boot: file("boot2.bin"), app1: file("s1.elf"), state1: 1, app2: file("s2.hex"), state2: 2 });
assert.equal(cli("build", ...buildArgs, "-o", "download.bin").status, 0);
assert.equal(cli("wrap", "download.bin", "-o", "boot.img", "--params", "1,2,3,4").status, 0);

test("images: build, wrap and setStates give velmora_image's bytes", async () => {
  const rows = [
    ["build.bin", () => velmora.build(buildValues()), ["build", ...buildArgs, "-o", "build.bin"]],
    ["build.hex", () => velmora.build({ ...buildValues(), output: "build.hex" }), ["build", ...buildArgs, "-o", "build.hex"]],
    ["build.s37", () => velmora.build({ ...buildValues(), format: "srec", base: 0x08000000, output: "x" }),
     ["build", ...buildArgs, "-o", "build.s37", "--format", "srec", "--base", "0x08000000"]],
    ["wrap.img", () => velmora.wrap(file("download.bin"), { params: [1, 2, 3, 4] }),
     ["wrap", "download.bin", "-o", "wrap.img", "--params", "1,2,3,4"]],
    ["plain.img", () => velmora.wrap(file("s1.bin"), { noSwap: true, params: "255" }),
     ["wrap", "s1.bin", "-o", "plain.img", "--no-swap", "--params", "255"]],
    ["set.bin", () => velmora.setStates(file("download.bin"), { state1: 0, state2: "0x80" }),
     ["set", "download.bin", "--state1", "0", "--state2", "0x80", "-o", "set.bin"]],
  ];
  for (const [name, made, args] of rows) {
    assert.equal(cli(...args).status, 0, name);
    assert.deepEqual(Buffer.from(await made()), fs.readFileSync(path.join(work, name)), name);
  }
});

test("documents: info, diff, verify, unpack and map are velmora_image's", async () => {
  const json = (...args) => JSON.parse(cli(...args).stdout.toString());
  assert.deepEqual(await velmora.info([file("download.bin"), file("boot.img")]), json("info", "--json", "download.bin", "boot.img"));
  assert.deepEqual(await velmora.diff(file("download.bin"), file("boot.img"), { all: true }),
                   json("diff", "--json", "--all", "download.bin", "boot.img"));
  assert.equal(cli("build", ...buildArgs, "-o", "download.hex").status, 0);
  for (const state2 of [2, 0]) {
    const verified = await velmora.verify(file("download.hex"), { ...buildValues(), state2 });
    const args = ["build", ...buildArgs.slice(0, -1), String(state2), "--verify", "download.hex", "--json"];
    assert.deepEqual(verified, json(...args), "state2 " + state2);
    assert.equal(verified.identical, state2 === 2);
  }
  assert.deepEqual(await velmora.verify(file("boot.img"), { input: file("download.bin"), params: "1,2,3,4" }),
                   json("wrap", "download.bin", "--params", "1,2,3,4", "--verify", "boot.img", "--json"));

  const { document, parts } = await velmora.unpack(file("download.bin"), { dir: "parts" });
  assert.deepEqual(document, json("unpack", "download.bin", "-d", "parts", "--json"));
  assert.deepEqual(Object.keys(parts), document.parts.map((p) => p.path));
  for (const [name, bytes] of Object.entries(parts)) assert.deepEqual(Buffer.from(bytes), fs.readFileSync(path.join(work, name)));

  for (const [out, args] of [["map.svg", []], ["map.html", []], ["two.svg", ["boot.img"]]]) {
    assert.equal(cli("map", "download.bin", ...args, "-o", out).status, 0);
    const made = await velmora.map(file("download.bin"), args.length ? file("boot.img") : undefined, { output: out });
    assert.deepEqual(Buffer.from(made), fs.readFileSync(path.join(work, out)), out);
  }
});

test("refusals: velmora_image's message, with the field and kind it concerns", async () => {
  const message = (stderr) => stderr.split("\n")[0].replace(/^velmora_image: ((build|wrap|set): )?/, "");
  const rows = [
    [() => velmora.build({ ...buildValues(), addr1: "10000000" }), ["build", ...buildArgs, "--addr1", "10000000", "-o", "x"],
     "addr1", "usage"],
    [() => velmora.build({ ...buildValues(), boot: undefined }), ["build", ...buildArgs.slice(2), "-o", "x"], "boot", "usage"],
    [() => velmora.wrap(file("s2.hex"), { params: "1,2,3,4,5" }), ["wrap", "s2.hex", "--params", "1,2,3,4,5", "-o", "x"],
     "params", "usage"],
    [() => velmora.setStates(file("boot.img"), { state1: 1 }), ["set", "boot.img", "--state1", "1", "-o", "x"], "image", "malformed"],
    [() => velmora.build({ ...buildValues(), app1: { name: "cut.hex", bytes: new TextEncoder().encode(":0400000") } }),
     null, "app1", "malformed"],
  ];
  for (const [call, args, field, kind] of rows) {
    const error = await call().then(() => null, (e) => e);
    assert.ok(error instanceof velmora.VelmoraError, String(error));
    assert.equal(error.field, field, error.message);
    assert.equal(error.kind, kind, error.message);
    if (args) assert.equal(error.message, message(cli(...args).stderr));
  }
});

test("the tarball installs into an empty folder and runs there, offline", () => {
  const folder = path.join(work, "installed");
  fs.mkdirSync(folder);
  const install = run(option("npm"), ["install", "--offline", "--no-audit", "--no-fund", option("tarball")], folder);
  assert.equal(install.status, 0, install.stderr.toString());
  fs.writeFileSync(path.join(folder, "try.mjs"),
    'import { wrap } from "velmora-flash-tools";\n' +
    "console.log((await wrap(new Uint8Array(3))).length);\n");
  const tried = run(process.execPath, ["try.mjs"], folder);
  assert.equal(tried.stderr.toString(), "");
  assert.equal(tried.stdout.toString(), "512\n"); // the header and one unit of payload
});

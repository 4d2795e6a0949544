// velmora-flash-tools: the jobs of velmora_image on bytes, for Node.js and
// browsers. The library is the one the browser page runs, compiled to
// WebAssembly and held inside velmora-module.mjs, so nothing is fetched.
// Each function takes its inputs as bytes (a Uint8Array, an ArrayBuffer, or
// { name, bytes } to give the file a name), its values as the command line
// names them, and gives the bytes the command line writes or the document its
// --json prints. A refusal is a VelmoraError with the job's own message.

import createVelmoraModule from "./velmora-module.mjs";

// A job's refusal: its message in the command line's words, the value it
// concerns (the option's name without dashes: "addr1", "output") and its
// kind ("usage" for a value missing or malformed, "malformed", "no_data",
// "too_large", "read", "memory", "output").
export class VelmoraError extends Error {
  constructor(message, field = "", kind = "malformed") {
    super(message);
    this.name = "VelmoraError";
    this.field = field;
    this.kind = kind;
  }
}

let loaded = null;
function library() {
  loaded ??= createVelmoraModule();
  return loaded;
}

// The bytes and name of an input; bytes alone are named after their field.
function fileOf(value, field) {
  if (value instanceof Uint8Array) return { name: field, bytes: value };
  if (value instanceof ArrayBuffer || ArrayBuffer.isView(value))
    return { name: field, bytes: new Uint8Array(ArrayBuffer.isView(value) ? value.buffer : value,
                                               value.byteOffset ?? 0, value.byteLength) };
  if (value && typeof value === "object" && "bytes" in value)
    return { name: String(value.name ?? field), bytes: fileOf(value.bytes, field).bytes };
  throw new VelmoraError(field + " must be bytes (a Uint8Array or ArrayBuffer) or { name, bytes }", field, "usage");
}

// A value as the command line takes it: a number as hex (bare digits would be
// ambiguous to the job's rules), a list of numbers joined by commas, a
// switch as 1 or 0, text as typed.
function textOf(value) {
  if (typeof value === "number" || typeof value === "bigint") return "0x" + value.toString(16);
  if (Array.isArray(value)) return value.map(textOf).join(",");
  if (typeof value === "boolean") return value ? "1" : "0";
  return String(value);
}

// Runs one call of the library: the inputs handed over in slots, the values
// set by name, the answer read, every input let go again.
async function run(call, inputs, values) {
  const m = await library();
  const slots = [];
  try {
    const fields = { ...values };
    for (const [field, value] of Object.entries(inputs)) {
      if (value === undefined || value === null) continue;
      const list = field === "files" ? value : [value];
      const taken = [];
      for (const [i, item] of list.entries()) {
        const { name, bytes } = fileOf(item, field === "files" ? "file" + (i + 1) : field);
        const slot = slots.length + 1;
        const at = m._vm_alloc(bytes.length);
        if (!at) throw new VelmoraError(name + ": no memory for its " + bytes.length + " bytes", field, "memory");
        m.HEAPU8.set(bytes, at);
        m.ccall("vm_put", null, ["number", "string", "number", "number"], [slot, name, at, bytes.length]);
        slots.push(slot);
        taken.push(slot);
      }
      fields[field] = taken.join(",");
    }
    for (const [name, value] of Object.entries(fields))
      if (value !== undefined && value !== null) m.ccall("vm_field", null, ["string", "string"], [name, textOf(value)]);
    const answer = JSON.parse(m.ccall(call, "string", [], []));
    if (answer.error) throw new VelmoraError(answer.error, answer.concerns, answer.kind);
    answer.output = (i) => m.HEAPU8.slice(m._vm_output(i), m._vm_output(i) + m._vm_output_size(i));
    return answer;
  } finally {
    for (const slot of slots) m._vm_drop(slot);
  }
}

const imageValues = ({ format, base, inputFormat, output }) => ({ format, base, "input-format": inputFormat, output });

// A download image, as velmora_image build writes it: its bytes in the format
// that `format` or `output`'s extension asks (binary by default).
export async function build({ boot, app1, app2, addr1, state1, addr2, state2, ...rest }) {
  const answer = await run("vm_build", { boot, app1, app2 },
                           { addr1, state1, addr2, state2, ...imageValues({ output: "download.bin", ...rest }) });
  return answer.output(0);
}

// A wrapped boot image, as velmora_image wrap writes it.
export async function wrap(input, { params, noSwap = false, ...rest } = {}) {
  const answer = await run("vm_wrap", { input }, { params, "no-swap": noSwap, ...imageValues({ output: "boot.img", ...rest }) });
  return answer.output(0);
}

// A download image with new states, as velmora_image set writes it.
export async function setStates(image, { state1, state2, force = false, ...rest } = {}) {
  const answer = await run("vm_set", { image }, { state1, state2, force, ...imageValues({ output: "image.bin", ...rest }) });
  return answer.output(0);
}

// What images hold and whether their checks hold: velmora_image info --json's
// document, the digests included.
export async function info(files, { inputFormat } = {}) {
  const answer = await run("vm_info", { files: Array.isArray(files) ? files : [files] }, { "input-format": inputFormat });
  return JSON.parse(answer.json);
}

// Where two images differ: velmora_image diff --json's document.
export async function diff(a, b, { all = false } = {}) {
  return JSON.parse((await run("vm_diff", { a, b }, { all })).json);
}

// The flash map of one image or of two, as velmora_image map writes it: SVG,
// or HTML when `format` or `output`'s extension asks.
export async function map(image, image2, { output = "map.svg", format, inputFormat } = {}) {
  const answer = await run("vm_map", { image, image2 }, { output, format, "input-format": inputFormat });
  return answer.output(0);
}

// An image taken apart: velmora_image unpack --json's document, and each part's
// bytes by the path the document names (in the library's default folder
// unless `dir` is given).
export async function unpack(image, { dir, force = false } = {}) {
  const answer = await run("vm_unpack", { image }, { dir, force });
  const document = JSON.parse(answer.json);
  const parts = {};
  document.parts.forEach((part, i) => { parts[part.path] = answer.output(i); });
  return { document, parts };
}

// The image that build (given `boot`) or wrap (given `input`) makes,
// compared with a released one as --verify compares them: diff --json's
// document, nothing made to keep.
export async function verify(released, values) {
  const { input, boot, app1, app2, addr1, state1, addr2, state2, params, noSwap = false, format, base, inputFormat } = values;
  const common = { format, base, "input-format": inputFormat, json: true };
  const answer = input !== undefined
    ? await run("vm_wrap", { input, verify: released }, { params, "no-swap": noSwap, ...common })
    : await run("vm_build", { boot, app1, app2, verify: released }, { addr1, state1, addr2, state2, ...common });
  return JSON.parse(answer.text);
}

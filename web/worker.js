// The page's worker: the library (above, compiled to WebAssembly) does every
// job here, off the page's thread, one message at a time. A message names a
// call of binding.cpp and its fields (named values); the answer is its JSON
// and the bytes of its outputs, handed over without a copy.
"use strict";
const ready = createVelmora();

function outputs(m, count) {
  const list = [];
  for (let i = 0; i < count; i++) {
    const at = m._vm_output(i), size = m._vm_output_size(i);
    list.push(m.HEAPU8.slice(at, at + size).buffer);
  }
  return list;
}

// Hands a file's bytes to the library; false when there is no memory for them.
function put(m, slot, name, bytes) {
  const at = m._vm_alloc(bytes.length);
  if (!at) return false;
  m.HEAPU8.set(bytes, at);
  m.ccall("vm_put", null, ["number", "string", "number", "number"], [slot, name, at, bytes.length]);
  return true;
}

function callLibrary(m, call, fields) {
  for (const [key, value] of Object.entries(fields)) m.ccall("vm_field", null, ["string", "string"], [key, String(value)]);
  return JSON.parse(m.ccall(call, "string", [], []));
}

// The browser's own SHA-256, which runs at the speed of the processor's
// instructions, where the page may use it; else the library takes the digests.
const subtle = globalThis.crypto && globalThis.crypto.subtle;

// The digests a report asks for: of each span of the bytes at `at`, in hex,
// separated by commas. Each digest copies its bytes when it is asked for, so
// that the library may go on.
async function digests(m, { at, spans }) {
  const hex = (buffer) => Array.from(new Uint8Array(buffer), (b) => b.toString(16).padStart(2, "0")).join("");
  const taken = await Promise.all(spans.map(([begin, end]) => subtle.digest("SHA-256", m.HEAPU8.subarray(at + begin, at + end))));
  return taken.map(hex).join(",");
}

// A failure inside the library (out of memory, a trap) leaves it in no state
// to trust: the answer says so (`fatal`), and the page starts a new worker.
async function handle(message) {
  const { id, op, slot, name, file, call, fields, outputCount } = message;
  let inLibrary = false;
  try {
    const m = await ready;
    if (op === "put") {
      const bytes = new Uint8Array(await file.arrayBuffer());
      inLibrary = true;
      postMessage({ id, result: { error: put(m, slot, name, bytes) ? "" : "no memory for " + name } });
    } else if (op === "drop") {
      inLibrary = true;
      m._vm_drop(slot);
      postMessage({ id, result: { error: "" } });
    } else {
      inLibrary = true;
      const asked = call === "vm_inspect" && subtle ? { ...fields, digests: "outside" } : fields;
      let result = callLibrary(m, call, asked);
      if (result.hash) result = callLibrary(m, "vm_inspect_digests", { sha256: await digests(m, result.hash) });
      const count = result.error ? 0 : call === "vm_unpack" ? result.parts.length : outputCount || 0;
      const bytes = outputs(m, count);
      postMessage({ id, result, bytes }, bytes);
    }
  } catch (error) {
    const reason = error && error.message ? error.message : String(error);
    postMessage({ id, fatal: inLibrary, result: { error: "the page's worker failed: " + reason } });
  }
}

// Messages are handled one after the other, each to its end: a call never
// runs while a file sent before it is still being read in (as after a new
// worker has been handed the page's files).
let handled = Promise.resolve();
onmessage = (event) => {
  handled = handled.then(() => handle(event.data));
};

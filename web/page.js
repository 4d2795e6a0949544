// The page: each view's controls, the worker that does the work, and what it
// answers shown beside the file or field concerned. The library runs in the
// worker (its script is inline, started from a Blob URL, so that file:// works),
// so that a malformed or huge file never holds up the page.
"use strict";

const $ = (id) => document.getElementById(id);

// ---- The worker and its calls --------------------------------------------

let worker = null;
let nextId = 1;
const pending = new Map();
const known = new Map(); // slot -> File, handed to a new worker should one fail

function startWorker() {
  const source = $("worker-source").textContent;
  const url = URL.createObjectURL(new Blob([source], { type: "text/javascript" }));
  worker = new Worker(url);
  URL.revokeObjectURL(url);
  worker.onmessage = (event) => {
    const done = pending.get(event.data.id);
    pending.delete(event.data.id);
    if (done) done(event.data);
  };
  worker.onerror = (event) => {
    event.preventDefault();
    // A worker that failed is replaced; its files are handed to the new one.
    const failed = [...pending.values()];
    pending.clear();
    worker.terminate();
    startWorker();
    for (const [slot, file] of known) send({ op: "put", slot, name: file.name, file });
    for (const done of failed) done({ result: { error: "the page's worker stopped: " + (event.message || "unknown error") } });
  };
}

function send(message) {
  return new Promise((resolve) => {
    const id = nextId++;
    pending.set(id, resolve);
    worker.postMessage({ id, ...message });
  });
}

let busyCount = 0;
async function work(what, message) {
  busyCount++;
  $("busy").textContent = what + "…";
  try {
    return await send(message);
  } finally {
    if (--busyCount === 0) $("busy").textContent = "";
  }
}

async function putFile(slot, file) {
  known.set(slot, file);
  return (await work("Reading " + file.name, { op: "put", slot, name: file.name, file })).result;
}

async function call(what, name, args, outputCount = 0) {
  return work(what, { call: name, args, outputCount });
}

// ---- Small helpers --------------------------------------------------------

function hex(n, digits = 8) {
  return "0x" + Number(n).toString(16).padStart(digits, "0");
}

function el(tag, attributes = {}, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attributes)) {
    if (k === "text") e.textContent = v;
    else e.setAttribute(k, v);
  }
  for (const c of children) e.append(c);
  return e;
}

function saveBytes(name, bytes) {
  const url = URL.createObjectURL(new Blob([bytes], { type: "application/octet-stream" }));
  const a = el("a", { href: url, download: name });
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

// Shows an error beside the field it concerns (or the form's own place).
function showError(places, fallback, result) {
  const id = places[result.concerns] || fallback;
  $(id).textContent = result.error;
  const field = $(id).closest(".row")?.querySelector("input, select");
  if (field) field.setAttribute("aria-invalid", "true");
}

function clearErrors(form) {
  for (const e of form.querySelectorAll(".error")) e.textContent = "";
  for (const f of form.querySelectorAll("[aria-invalid]")) f.removeAttribute("aria-invalid");
}

// ---- Tabs -----------------------------------------------------------------

const tabs = [...document.querySelectorAll('[role="tab"]')];
function choose(tab) {
  for (const t of tabs) {
    const on = t === tab;
    t.setAttribute("aria-selected", on);
    t.tabIndex = on ? 0 : -1;
    $(t.getAttribute("aria-controls")).hidden = !on;
  }
}
for (const tab of tabs) {
  tab.addEventListener("click", () => choose(tab));
  tab.addEventListener("keydown", (event) => {
    const i = tabs.indexOf(tab);
    const to = { ArrowRight: i + 1, ArrowLeft: i - 1, Home: 0, End: tabs.length - 1 }[event.key];
    if (to === undefined) return;
    event.preventDefault();
    const next = tabs[(to + tabs.length) % tabs.length];
    choose(next);
    next.focus();
  });
}

// ---- Maps: regions that can be chosen with the mouse or the keyboard ------

// Puts an SVG map into `holder`; choosing a region shows its fields and the
// hex of its first bytes in `details`, read from the slot of its image.
function showMap(holder, svg, slots, details) {
  holder.innerHTML = svg;
  for (const region of holder.querySelectorAll("g.region")) {
    const title = region.querySelector("title")?.textContent || region.dataset.region;
    region.setAttribute("tabindex", "0");
    region.setAttribute("role", "button");
    region.setAttribute("aria-label", title.split("\n")[0]);
    const index = Number(region.closest("g.image")?.dataset.index || 0);
    const open = () => showRegion(holder, region, title, slots[index], details);
    region.addEventListener("click", open);
    region.addEventListener("keydown", (event) => {
      if (event.key === "Enter" || event.key === " ") {
        event.preventDefault();
        open();
      }
    });
  }
}

async function showRegion(holder, region, title, slot, details) {
  for (const r of holder.querySelectorAll("g.region.chosen")) r.classList.remove("chosen");
  region.classList.add("chosen");
  const offset = Number(region.dataset.offset), size = Number(region.dataset.size);
  const list = el("dl");
  const add = (k, v) => list.append(el("dt", { text: k }), el("dd", { text: v }));
  add("Region", region.dataset.region);
  add("Offset", hex(offset) + " (" + offset + ")");
  add("Size", size + " bytes (" + hex(size, 1) + ")");
  const lines = title.split("\n").slice(1).filter((l) => l.trim());
  details.replaceChildren(el("h4", { text: title.split("\n")[0] }), list);
  if (lines.length) details.append(el("pre", { class: "fields", text: lines.join("\n") }));
  const answer = (await call("Reading bytes", "vm_hex", [slot, offset, Math.min(size, 256)])).result;
  if (answer.error) details.append(el("p", { class: "error", text: answer.error }));
  else details.append(el("p", { text: "Its first " + answer.shown + " bytes:" }), el("pre", { class: "hex", text: answer.hex }));
}

// ---- Look -----------------------------------------------------------------

let lookSlot = 100;
async function look(files) {
  const results = $("look-results");
  results.replaceChildren();
  for (const file of files) {
    const slot = lookSlot++;
    const card = el("article", { class: "card" }, el("h3", { text: file.name }));
    results.append(card);
    const put = await putFile(slot, file);
    const r = put.error ? put : (await call("Checking " + file.name, "vm_inspect", [slot])).result;
    if (r.error) {
      card.append(el("p", { class: "error", role: "alert", text: r.error }));
      continue;
    }
    const kind = { download: "a download image", boot: "a wrapped boot image", unknown: "neither a download image nor a wrapped boot image" }[r.format];
    const verdict = r.ok ? "Every check holds. " : r.format === "unknown" ? "Not an image of a known format. " : "Not every check holds. ";
    card.append(el("p", {}, el("span", { class: r.ok ? "verdict-ok" : "verdict-bad", text: verdict }),
                    "It is " + kind + ", " + r.size + " bytes, held as " + r.file_format + "."));
    const map = el("div", { class: "map" });
    const details = el("div", { class: "details", "aria-live": "polite" },
                       el("p", { text: "Choose a region of the map (click it, or Tab to it and press Enter) to see its fields and first bytes." }));
    if (r.map) {
      card.append(el("div", { class: "panes" }, map, details));
      showMap(map, r.map, [slot], details);
    }
    card.append(el("h4", { text: "The checker's report" }), el("pre", { class: "report", text: r.text }));
    card.append(el("details", {}, el("summary", { text: "As JSON" }), el("pre", { class: "json", text: r.json })));
  }
}

$("look-files").addEventListener("change", (event) => look([...event.target.files]));
const drop = $("look-drop");
drop.addEventListener("dragover", (event) => {
  event.preventDefault();
  drop.classList.add("over");
});
drop.addEventListener("dragleave", () => drop.classList.remove("over"));
drop.addEventListener("drop", (event) => {
  event.preventDefault();
  drop.classList.remove("over");
  look([...event.dataTransfer.files]);
});

// ---- Build and wrap -------------------------------------------------------

const slots = { boot: 1, app1: 2, app2: 3, wrap: 4, unpack: 5, a: 6, b: 7 };
const chosen = new Set();
const autoAddress = {}; // the address field's text as filled from the file

async function inputChosen(name, input, addressField) {
  const info = $(input.id + "-info");
  const errorPlace = $(name === "wrap" ? "wrap-input-error" : name + "-error");
  info.textContent = "";
  errorPlace.textContent = "";
  input.removeAttribute("aria-invalid");
  chosen.delete(name);
  const file = input.files[0];
  if (!file) return;
  const put = await putFile(slots[name], file);
  const inputFormat = name === "wrap" ? "" : $("build-input-format").value;
  const r = put.error ? put : (await call("Reading " + file.name, "vm_read_input", [slots[name], Number(input.dataset.role), inputFormat])).result;
  chosen.add(name);
  if (r.error) {
    errorPlace.textContent = r.error;
    input.setAttribute("aria-invalid", "true");
    return;
  }
  info.textContent = r.format + ", " + r.span + " bytes" + (r.addressed ? " from " + r.low_text : "") + (r.warning ? "; " + r.warning : "");
  if (addressField) {
    const field = $(addressField);
    if (r.addressed && (field.value === "" || field.value === autoAddress[addressField])) {
      field.value = autoAddress[addressField] = r.low_text;
    } else if (!r.addressed && field.value === autoAddress[addressField]) {
      field.value = autoAddress[addressField] = "";
    }
  }
}

$("boot-file").addEventListener("change", (e) => inputChosen("boot", e.target));
$("app1-file").addEventListener("change", (e) => inputChosen("app1", e.target, "addr1"));
$("app2-file").addEventListener("change", (e) => inputChosen("app2", e.target, "addr2"));
$("wrap-file").addEventListener("change", (e) => inputChosen("wrap", e.target));
$("build-input-format").addEventListener("change", () => {
  for (const [name, addr] of [["boot"], ["app1", "addr1"], ["app2", "addr2"]])
    if ($(name + "-file").files[0]) inputChosen(name, $(name + "-file"), addr);
});
$("app2-clear").addEventListener("click", () => {
  $("app2-file").value = "";
  inputChosen("app2", $("app2-file"), "addr2");
});

let built = null;
$("build-form").addEventListener("submit", async (event) => {
  event.preventDefault();
  const form = $("build-form");
  clearErrors(form);
  const slot = (name) => (chosen.has(name) ? slots[name] : -1);
  const name = $("build-name").value.trim();
  const answer = await call("Building", "vm_build", [slot("boot"), slot("app1"), $("addr1").value.trim(), $("state1").value.trim(),
    slot("app2"), $("addr2").value.trim(), $("state2").value.trim(), $("build-format").value, $("build-base").value.trim(),
    $("build-input-format").value, name], 1);
  const r = answer.result;
  $("build-result").hidden = !!r.error;
  if (r.error) {
    built = null;
    showError({ boot: "boot-error", app1: "app1-error", app2: "app2-error", addr1: "addr1-error", state1: "state1-error",
                addr2: "addr2-error", state2: "state2-error", base: "build-base-error", format: "build-format-error",
                "input-format": "build-input-format-error", output: "build-output-error" }, "build-error", r);
    return;
  }
  built = { name, bytes: answer.bytes[0] };
  $("build-summary").textContent = name + ": a download image of " + r.image_size + " bytes, saved as " + r.size + " bytes";
  showMap($("build-map"), r.map, [-1], el("div"));
  $("build-report").textContent = r.report;
});
$("build-save").addEventListener("click", () => built && saveBytes(built.name, built.bytes));
$("build-to-wrap").addEventListener("click", async () => {
  if (!built) return;
  $("wrap-file").value = "";
  known.delete(slots.wrap);
  await work("Keeping the image", { op: "keep-output", slot: slots.wrap, name: built.name });
  chosen.add("wrap");
  $("wrap-file-info").textContent = "the image built above: " + built.name;
  $("wrap-input-error").textContent = "";
  $("wrap-params").focus();
});

let wrapped = null;
$("wrap-form").addEventListener("submit", async (event) => {
  event.preventDefault();
  clearErrors($("wrap-form"));
  const name = $("wrap-name").value.trim();
  const answer = await call("Wrapping", "vm_wrap", [chosen.has("wrap") ? slots.wrap : -1, $("wrap-params").value.trim(),
    $("wrap-no-swap").checked ? 0 : 1, $("wrap-format").value, $("wrap-base").value.trim(), "", name], 1);
  const r = answer.result;
  $("wrap-result").hidden = !!r.error;
  if (r.error) {
    wrapped = null;
    showError({ input: "wrap-input-error", params: "wrap-params-error", base: "wrap-base-error", format: "wrap-format-error",
                output: "wrap-output-error" }, "wrap-error", r);
    return;
  }
  wrapped = { name, bytes: answer.bytes[0] };
  $("wrap-summary").textContent = name + ": a wrapped boot image of " + r.image_size + " bytes, saved as " + r.size + " bytes";
  showMap($("wrap-map"), r.map, [-1], el("div"));
  $("wrap-report").textContent = r.report;
});
$("wrap-save").addEventListener("click", () => wrapped && saveBytes(wrapped.name, wrapped.bytes));

// ---- Unpack ---------------------------------------------------------------

$("unpack-form").addEventListener("submit", async (event) => {
  event.preventDefault();
  clearErrors($("unpack-form"));
  $("unpack-result").hidden = true;
  const file = $("unpack-file").files[0];
  if (!file) {
    $("unpack-file-error").textContent = "IMAGE is required";
    return;
  }
  const put = await putFile(slots.unpack, file);
  const answer = put.error ? { result: put } : await call("Unpacking " + file.name, "vm_unpack",
    [slots.unpack, $("unpack-dir").value.trim(), $("unpack-force").checked ? 1 : 0]);
  const r = answer.result;
  if (r.error) {
    $("unpack-file-error").textContent = r.error;
    return;
  }
  const list = $("unpack-parts");
  list.replaceChildren();
  r.parts.forEach((part, i) => {
    const save = el("button", { type: "button", text: "Save " + part.name });
    save.addEventListener("click", () => saveBytes(part.name, answer.bytes[i]));
    list.append(el("li", {}, save, " " + part.size + " bytes" + (part.missing ? ", " + part.missing + " bytes beyond the end of the image not taken" : "")));
  });
  $("unpack-commands").textContent = r.problems ? r.problems + "(no commands: not every part could be taken)" : r.commands;
  $("unpack-result").hidden = false;
});

// ---- Diff -----------------------------------------------------------------

$("diff-form").addEventListener("submit", async (event) => {
  event.preventDefault();
  clearErrors($("diff-form"));
  $("diff-result").hidden = true;
  const files = [$("diff-a").files[0], $("diff-b").files[0]];
  if (!files[0] || !files[1]) {
    $("diff-error").textContent = "two files are compared";
    return;
  }
  for (const [i, key] of [[0, "a"], [1, "b"]]) {
    const put = await putFile(slots[key], files[i]);
    if (put.error) {
      $("diff-" + key + "-error").textContent = put.error;
      return;
    }
  }
  const r = (await call("Comparing", "vm_diff", [slots.a, slots.b, $("diff-all").checked ? 1 : 0])).result;
  if (r.error) {
    showError({ a: "diff-a-error", b: "diff-b-error" }, "diff-error", r);
    return;
  }
  $("diff-text").textContent = r.text;
  const map = $("diff-map");
  if (r.map) showMap(map, r.map, [slots.a, slots.b], el("div"));
  else map.replaceChildren();
  $("diff-result").hidden = false;
});

startWorker();

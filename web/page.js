// The page: each view's controls, the worker that does the work, and what it
// answers shown beside the file or field concerned. The library runs in the
// worker (its script is inline, started from a Blob URL, so that file:// works),
// so that a malformed or huge file never holds up the page.
"use strict";

const $ = (id) => document.getElementById(id);

// ---- The worker and its calls --------------------------------------------

let worker = null;
let nextId = 1;
const pending = new Map(); // id -> { message, resolve, resent, restore }: the calls the worker has not answered
const known = new Map(); // slot -> File, handed to a new worker should one fail

function startWorker() {
  const source = $("worker-source").textContent;
  const url = URL.createObjectURL(new Blob([source], { type: "text/javascript" }));
  const started = new Worker(url);
  worker = started;
  URL.revokeObjectURL(url);
  // Whatever a replaced worker still says is not listened to.
  started.onmessage = (event) => {
    if (started !== worker) return;
    const call = pending.get(event.data.id);
    pending.delete(event.data.id);
    if (event.data.fatal) replaceWorker(event.data.result.error, true);
    else failuresInARow = 0;
    if (call) call.resolve(event.data);
  };
  started.onerror = (event) => {
    event.preventDefault();
    if (started === worker) replaceWorker(event.message || "unknown error");
  };
  started.onmessageerror = () => {
    if (started === worker) replaceWorker("a message could not be read");
  };
}

function post(call) {
  pending.set(call.id, call);
  worker.postMessage({ id: call.id, ...call.message });
}

// A worker that failed is no longer trusted: a new one takes its place. It is
// handed every file the page holds first, then the calls the old one had not
// answered, in their order, so that none is lost. A call handed over once
// already (it may be what makes workers fail) fails instead, as does the call
// whose failure this was (it is answered already); after a few failures in a
// row with no answer between them, nothing more is handed over. The notice
// stays in view until the next action.
let failuresInARow = 0;
const mostFailuresInARow = 3;
function replaceWorker(reason, callFailed = false) {
  const unanswered = [...pending.values()].filter((c) => !c.restore);
  pending.clear();
  worker.terminate();
  startWorker();
  const hand = ++failuresInARow <= mostFailuresInARow;
  const notes = [];
  const resent = unanswered.filter((c) => hand && !c.resent);
  const resentPuts = new Set(resent.filter((c) => c.message.op === "put").map((c) => c.message.slot));
  for (const [slot, file] of hand ? known : []) {
    if (resentPuts.has(slot)) continue;
    post({ id: nextId++, message: { op: "put", slot, name: file.name, file }, restore: true, resolve: (answer) => {
      if (answer.result.error) showWorkerNote(notes, file.name + " could not be handed to it (" + answer.result.error + "): choose it again.");
    } });
  }
  for (const call of unanswered) {
    if (resent.includes(call)) post({ ...call, resent: true });
    else call.resolve({ result: { error: "the page's worker stopped: " + reason } });
  }
  const failed = callFailed || unanswered.length > resent.length;
  notes.unshift("The page's worker stopped (" + reason + "). A new one has taken its place" +
                (hand ? ", with the files you chose" : ", without your files: choose them again") +
                (failed ? "; what it was doing failed: try again." : "."));
  showWorkerNote(notes);
}

function showWorkerNote(notes, more) {
  if (more) notes.push(more);
  $("worker-note-text").textContent = notes.join(" ");
  $("worker-note").hidden = false;
}

function clearWorkerNote() {
  $("worker-note").hidden = true;
  $("worker-note-text").textContent = "";
}
$("worker-note-close").addEventListener("click", clearWorkerNote);

function send(message) {
  return new Promise((resolve) => post({ id: nextId++, message, resolve }));
}

let busyCount = 0;
async function work(what, message) {
  if (busyCount === 0) clearWorkerNote();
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

// A call of the library with its fields by name (a held file by its slot).
async function call(what, name, fields, outputCount = 0) {
  return work(what, { call: name, fields, outputCount });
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

// A text of the library's ("all checks hold") as a sentence of the page's.
function sentence(text) {
  return text.charAt(0).toUpperCase() + text.slice(1) + ".";
}

function saveBytes(name, bytes) {
  const blob = bytes instanceof Blob ? bytes : new Blob([bytes], { type: "application/octet-stream" });
  const url = URL.createObjectURL(blob);
  const a = el("a", { href: url, download: name });
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

// Every field that a job's failure can concern, by form and by the name the
// failure gives it: the label the page shows, the option the command line
// spells (messages name options; the page names its labels instead), the
// control, and where its message goes.
// The fields of a form that makes an image (build, wrap, set), by its ids' prefix.
const outputFields = (form) => ({
  output: ["Output file name", "-o", form + "-name", form + "-output-error"],
  format: ["Output format", "--format", form + "-format", form + "-format-error"],
  base: ["Base address", "--base", form + "-base", form + "-base-error"],
});
const fields = {
  build: {
    boot: ["Bootloader file", "--boot", "boot-file", "boot-error"],
    app1: ["APP1 file", "--app1", "app1-file", "app1-error"],
    addr1: ["APP1 load address", "--addr1", "addr1", "addr1-error"],
    state1: ["State of APP1", "--state1", "state1", "state1-error"],
    app2: ["APP2 file", "--app2", "app2-file", "app2-error"],
    addr2: ["APP2 load address", "--addr2", "addr2", "addr2-error"],
    state2: ["State of APP2", "--state2", "state2", "state2-error"],
    ...outputFields("build"),
    "input-format": ["Read the inputs as", "--input-format", "build-input-format", "build-input-format-error"],
    verify: ["Released image to verify against", "--verify", "build-verify-file", "build-verify-error"],
  },
  wrap: {
    input: ["Payload file", "IN", "wrap-file", "wrap-input-error"],
    params: ["Parameters", "--params", "wrap-params", "wrap-params-error"],
    ...outputFields("wrap"),
    verify: ["Released image to verify against", "--verify", "wrap-verify-file", "wrap-verify-error"],
  },
  set: {
    image: ["Image to set", "IMAGE", "set-file", "set-file-error"],
    state1: ["State of APP1", "--state1", "set-state1", "set-state1-error"],
    state2: ["State of APP2", "--state2", "set-state2", "set-state2-error"],
    ...outputFields("set"),
    force: ["Force", "--force", "set-force", null],
  },
  unpack: {
    image: ["Image", "IMAGE", "unpack-file", "unpack-file-error"],
    dir: ["Folder of the parts", "-d", "unpack-dir", "unpack-dir-error"],
    force: ["Force", "--force", "unpack-force", null],
  },
  diff: {
    a: ["First image (A)", null, "diff-a", "diff-a-error"],
    b: ["Second image (B)", null, "diff-b", "diff-b-error"],
  },
};

// A job's message in the page's words: each option it names becomes the label
// of the field it stands for.
function pageWords(form, message) {
  for (const [label, option] of Object.values(fields[form])) {
    if (option) message = message.replace(new RegExp("(?<![\\w-])" + option + "(?![\\w-])", "g"), "\u201c" + label + "\u201d");
  }
  return message;
}

// Each control is described by its hint and its message.
for (const form of Object.values(fields)) {
  for (const [, , control, error] of Object.values(form)) {
    const ids = [control + "-hint", error].filter((id) => id && $(id));
    if (ids.length) $(control).setAttribute("aria-describedby", ids.join(" "));
  }
}

// Brings what a run or a choice showed into view and marks it as new.
function reveal(element, focus = element) {
  element.classList.remove("fresh");
  void element.offsetWidth; // restarts the animation
  element.classList.add("fresh");
  if (focus) focus.focus({ preventScroll: true });
  // Its top when it is taller than the window, so that it is read from its start.
  const tall = element.getBoundingClientRect().height > window.innerHeight;
  element.scrollIntoView({ block: tall ? "start" : "nearest" });
}

// A box of text that keeps its lines and scrolls sideways on its own; a Tab
// stop, so that the keyboard scrolls it too.
function scrollBox(kind, text, name) {
  return el("pre", { class: kind, text, tabindex: "0", role: "region", "aria-label": name });
}

// The hex view: the library's dumps at 16, 8 and 4 bytes a line, of which the
// style sheet shows the widest whose lines fit the pane, so that no row is cut.
function hexView(dumps) {
  const view = el("div", { class: "hexes" });
  for (const { per_line: perLine, text } of dumps)
    view.append(el("pre", { class: "hex", "data-per-line": perLine, text, tabindex: "0", role: "region",
                            "aria-label": "First bytes, " + perLine + " a line" }));
  return view;
}

// Shows a failure in the page's words beside the field it concerns (or in the
// form's own place), marks the field, and brings it into view with focus.
function showError(form, result) {
  const field = fields[form][result.concerns];
  const place = $(field && field[3] ? field[3] : form + "-error");
  place.textContent = pageWords(form, result.error);
  if (field) {
    const control = $(field[2]);
    control.setAttribute("aria-invalid", "true");
    control.focus({ preventScroll: true });
    (place.closest(".row") || place).scrollIntoView({ block: "center" });
  } else {
    place.focus({ preventScroll: true });
    place.scrollIntoView({ block: "center" });
  }
  reveal(place, null);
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
  details.replaceChildren(el("p", { text: "Choose a region of the map (click it, or Tab to it and press Enter) to see its fields and first bytes." }));
  const svgElement = holder.querySelector("svg");
  if (svgElement) {
    svgElement.setAttribute("role", "group");
    svgElement.setAttribute("aria-label", "Flash map");
  }
  for (const region of holder.querySelectorAll("g.region")) {
    const title = region.querySelector("title")?.textContent || region.dataset.region;
    region.setAttribute("tabindex", "0");
    region.setAttribute("role", "button"); // named by its <title>: the region and its fields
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
  // An image the page does not hold (the one a verify built, which is not kept) shows its fields alone.
  const answer = slot === null ? null : (await call("Reading bytes", "vm_hex", { file: slot, offset, count: Math.min(size, 256) })).result;
  details.replaceChildren(el("h4", { text: title.split("\n")[0] }), list);
  if (lines.length) details.append(el("pre", { class: "fields", text: lines.join("\n") }));
  if (answer?.error) details.append(el("p", { class: "error", text: answer.error }));
  else if (answer) details.append(el("p", { text: "Its first " + answer.shown + " bytes:" }), hexView(answer.hex));
  // Focus stays on the region, so that the next one is a Tab away.
  reveal(details, null);
}

// A map with its pane of details, for an image held in `slots`.
function mapPanes(svg, slots) {
  const map = el("div", { class: "map" });
  const details = el("div", { class: "details", "aria-live": "polite" });
  showMap(map, svg, slots, details);
  return el("div", { class: "panes" }, map, details);
}

// ---- Files dropped on any file field --------------------------------------

// A file dropped on a file field's row is taken as if chosen there.
function takeDrops(zone, input) {
  zone.addEventListener("dragover", (event) => {
    event.preventDefault();
    zone.classList.add("over");
  });
  zone.addEventListener("dragleave", () => zone.classList.remove("over"));
  zone.addEventListener("drop", (event) => {
    event.preventDefault();
    zone.classList.remove("over");
    const dropped = [...event.dataTransfer.files];
    if (!dropped.length) return;
    const list = new DataTransfer();
    for (const file of input.multiple ? dropped : dropped.slice(0, 1)) list.items.add(file);
    input.files = list.files;
    input.dispatchEvent(new Event("change", { bubbles: true }));
  });
}
for (const input of document.querySelectorAll('input[type="file"]')) takeDrops(input.closest(".drop, .row"), input);

// ---- Look -----------------------------------------------------------------

const firstLookSlot = 100;
let lookSlot = firstLookSlot;
async function look(files) {
  const results = $("look-results");
  results.replaceChildren();
  // The files looked at before are let go.
  for (const slot of [...known.keys()].filter((s) => s >= firstLookSlot)) {
    known.delete(slot);
    work("Letting go of a file", { op: "drop", slot });
  }
  for (const file of files) {
    const slot = lookSlot++;
    const card = el("article", { class: "card" }, el("h3", { text: file.name }));
    results.append(card);
    const put = await putFile(slot, file);
    const r = put.error ? put : (await call("Checking " + file.name, "vm_inspect", { file: slot })).result;
    if (r.error) {
      card.append(el("p", { class: "error", role: "alert", text: r.error }));
      continue;
    }
    // The report's verdict and headline; a file of neither format has its headline alone, which says so.
    const verdict = el("span", { class: r.ok ? "verdict-ok" : "verdict-bad", text: sentence(r.format === "unknown" ? r.headline : r.verdict) });
    card.append(el("p", { class: "said" }, verdict, ...(r.format === "unknown" ? [] : [" ", sentence(r.headline)])));
    if (r.format === "download") {
      const set = el("button", { type: "button", class: "set-this", text: "Set its states" });
      set.addEventListener("click", () => setThis(file));
      card.append(el("p", {}, set));
    }
    if (r.map) card.append(mapPanes(r.map, [slot]));
    if (r.digests.length) card.append(el("h4", { text: "SHA-256 digests" }), digestList(r.digests));
    card.append(el("h4", { text: "The checker's report" }), scrollBox("report", r.text, "The checker's report"));
    card.append(el("details", {}, el("summary", { text: "As JSON" }), scrollBox("json", r.json, "The report as JSON")));
  }
}

// The report's digest rows as a list: each region, the bytes it covers and
// its digest (or why there is none), as the library words them.
function digestList(rows) {
  const list = el("dl", { class: "digests" });
  for (const { region, covers, digest } of rows) {
    list.append(el("dt", {}, el("b", { text: region }), " ", el("span", { class: "covers", text: covers })),
                el("dd", {}, /^[0-9a-f]{64}$/.test(digest) ? el("code", { text: digest }) : digest));
  }
  return list;
}

$("look-files").addEventListener("change", (event) => look([...event.target.files]));

// ---- Build and wrap -------------------------------------------------------

// Slots of the files the page holds: each field's, and the images it made.
const slots = { boot: 1, app1: 2, app2: 3, wrap: 4, unpack: 5, a: 6, b: 7, built: 8, wrapped: 9,
                "build-verify": 10, "wrap-verify": 11, set: 12, setMade: 13 };
const madeSlots = { build: slots.built, wrap: slots.wrapped, set: slots.setMade };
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
  const r = put.error ? put : (await call("Reading " + file.name, "vm_read_input", { file: slots[name], role: input.dataset.role, "input-format": inputFormat })).result;
  chosen.add(name);
  if (r.error) {
    errorPlace.textContent = pageWords(name === "wrap" ? "wrap" : "build", r.error);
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

// A released image chosen to verify against: held in its slot; the Verify
// button beside Build or Wrap is ready once it is.
async function releasedChosen(view) {
  const input = $(view + "-verify-file"), file = input.files[0];
  $(view + "-verify-error").textContent = "";
  input.removeAttribute("aria-invalid");
  chosen.delete(view + "-verify");
  $(view + "-verify").disabled = true;
  if (!file) return;
  const put = await putFile(slots[view + "-verify"], file);
  if (put.error) return showError(view, { error: put.error, concerns: "verify" });
  chosen.add(view + "-verify");
  $(view + "-verify").disabled = false;
}
for (const view of ["build", "wrap"]) {
  $(view + "-verify").disabled = true;
  $(view + "-verify-file").addEventListener("change", () => releasedChosen(view));
}

// Shows a job's comparison of the image it made with the released one: the
// comparison's verdict (its last line) and text, and the two maps with their
// differences marked; the image made is not kept, so its regions show their
// fields alone.
function showVerified(view, r) {
  $(view + "-result").hidden = true;
  const verdict = $(view + "-verdict");
  verdict.textContent = sentence(r.text.trimEnd().split("\n").pop().trim());
  verdict.className = "sentence " + (r.identical ? "verdict-ok" : "verdict-bad");
  $(view + "-verified-summary").textContent = sentence(r.summary);
  $(view + "-verified-warning").textContent = r.warning;
  $(view + "-verify-text").textContent = r.text;
  if (r.map) showMap($(view + "-verify-map"), r.map, [slots[view + "-verify"], null], $(view + "-verify-details"));
  else for (const id of ["-verify-map", "-verify-details"]) $(view + id).replaceChildren();
  $(view + "-verified").hidden = false;
  reveal($(view + "-verified"), $(view + "-verified-heading"));
}

// Shows an image the page made: held in its own slot (so that its regions
// show their bytes), the job's words for it, its map and report, brought
// into view with focus.
async function showMade(view, made, r) {
  if ($(view + "-verified")) $(view + "-verified").hidden = true;
  await putFile(madeSlots[view], new File([made.bytes], made.name));
  made.file = made.name + " (" + r.size + " bytes)";
  $(view + "-summary").textContent = sentence(r.summary);
  $(view + "-state").textContent = "Ready to save as " + made.file + "; not saved yet.";
  $(view + "-warning").textContent = r.warning; // as the command line warns on standard error
  showMap($(view + "-map"), r.map, [madeSlots[view]], $(view + "-details"));
  $(view + "-report").textContent = r.report;
  $(view + "-result").hidden = false;
  reveal($(view + "-result"), $(view + "-heading"));
}

// A held file's slot for a job's field, or none when no file is chosen there
// (the job then says what it needs).
const slot = (name) => (chosen.has(name) ? slots[name] : -1);

let built = null;
// Build, or with `verify` the same build compared with the released image.
async function build(verify) {
  clearErrors($("build-form"));
  const name = $("build-name").value.trim();
  const answer = await call(verify ? "Verifying" : "Building", "vm_build", {
    boot: slot("boot"), app1: slot("app1"), addr1: $("addr1").value.trim(), state1: $("state1").value.trim(),
    app2: slot("app2"), addr2: $("addr2").value.trim(), state2: $("state2").value.trim(), format: $("build-format").value,
    base: $("build-base").value.trim(), "input-format": $("build-input-format").value,
    ...(verify ? { verify: slot("build-verify") } : { output: name }) }, verify ? 0 : 1);
  const r = answer.result;
  $("build-result").hidden = true;
  $("build-verified").hidden = true;
  built = null;
  if (r.error) return showError("build", r);
  if (r.verified) return showVerified("build", r);
  built = { name, bytes: answer.bytes[0] };
  await showMade("build", built, r);
}
$("build-form").addEventListener("submit", (event) => {
  event.preventDefault();
  build(false);
});
$("build-verify").addEventListener("click", () => build(true));
// Saves an image the page made and says so where it said it was ready.
function saveMade(view, made) {
  if (!made) return;
  saveBytes(made.name, made.bytes);
  $(view + "-state").textContent = "Saved as " + made.file + "; see the browser's downloads.";
}

$("build-save").addEventListener("click", () => saveMade("build", built));
$("build-to-wrap").addEventListener("click", async () => {
  if (!built) return;
  $("wrap-file").value = "";
  clearErrors($("wrap-form"));
  await putFile(slots.wrap, new File([built.bytes], built.name));
  chosen.add("wrap");
  $("wrap-file-info").textContent = "the image built above: " + built.name;
  $("wrap-params").focus();
});

let wrapped = null;
// Wrap, or with `verify` the same wrap compared with the released image.
async function wrap(verify) {
  clearErrors($("wrap-form"));
  const name = $("wrap-name").value.trim();
  const answer = await call(verify ? "Verifying" : "Wrapping", "vm_wrap", {
    input: slot("wrap"), params: $("wrap-params").value.trim(), "no-swap": $("wrap-no-swap").checked ? 1 : 0,
    format: $("wrap-format").value, base: $("wrap-base").value.trim(),
    ...(verify ? { verify: slot("wrap-verify") } : { output: name }) }, verify ? 0 : 1);
  const r = answer.result;
  $("wrap-result").hidden = true;
  $("wrap-verified").hidden = true;
  wrapped = null;
  if (r.error) return showError("wrap", r);
  if (r.verified) return showVerified("wrap", r);
  wrapped = { name, bytes: answer.bytes[0] };
  await showMade("wrap", wrapped, r);
}
$("wrap-form").addEventListener("submit", (event) => {
  event.preventDefault();
  wrap(false);
});
$("wrap-verify").addEventListener("click", () => wrap(true));
$("wrap-save").addEventListener("click", () => saveMade("wrap", wrapped));

// ---- Set (in Look) ----------------------------------------------------------

$("set-file").addEventListener("change", async () => {
  const file = $("set-file").files[0];
  clearErrors($("set-form"));
  $("set-file-info").textContent = "";
  chosen.delete("set");
  if (!file) return;
  const put = await putFile(slots.set, file);
  if (put.error) return showError("set", { error: put.error, concerns: "image" });
  chosen.add("set");
});

// A card's image put into the Set form, as if chosen there.
async function setThis(file) {
  $("set-file").value = "";
  clearErrors($("set-form"));
  chosen.delete("set");
  const put = await putFile(slots.set, file);
  if (put.error) return showError("set", { error: put.error, concerns: "image" });
  chosen.add("set");
  $("set-file-info").textContent = "the image of the card above: " + file.name;
  $("set-state1").focus();
  $("set-form").scrollIntoView({ block: "nearest" });
}

let setMade = null;
$("set-form").addEventListener("submit", async (event) => {
  event.preventDefault();
  clearErrors($("set-form"));
  const name = $("set-name").value.trim();
  const answer = await call("Setting the states", "vm_set", {
    image: slot("set"), state1: $("set-state1").value.trim(), state2: $("set-state2").value.trim(), output: name,
    format: $("set-format").value, base: $("set-base").value.trim(), force: $("set-force").checked ? 1 : 0 }, 1);
  const r = answer.result;
  $("set-result").hidden = true;
  setMade = null;
  if (r.error) return showError("set", r);
  setMade = { name, bytes: answer.bytes[0] };
  await showMade("set", setMade, r);
});
$("set-save").addEventListener("click", () => saveMade("set", setMade));

// ---- Unpack ---------------------------------------------------------------

// A zip archive of files stored as they are (no compression): for each, a
// local header and its bytes (with their CRC-32, which the library gives);
// then the central directory and its end record. Offsets and sizes are
// 32-bit, enough for the parts of any image.
function zipStored(files, when = new Date()) {
  const time = (when.getHours() << 11) | (when.getMinutes() << 5) | (when.getSeconds() >> 1);
  const date = ((Math.max(when.getFullYear(), 1980) - 1980) << 9) | ((when.getMonth() + 1) << 5) | when.getDate();
  const utf8 = 0x0800; // general purpose flag: names in UTF-8
  const chunks = [], central = [];
  let offset = 0;
  const header = (size) => new DataView(new ArrayBuffer(size));
  for (const { name, bytes, crc } of files) {
    const nameBytes = new TextEncoder().encode(name);
    const data = new Uint8Array(bytes);
    const local = header(30);
    local.setUint32(0, 0x04034b50, true);
    local.setUint16(4, 20, true);
    local.setUint16(6, utf8, true);
    local.setUint16(8, 0, true); // stored
    local.setUint16(10, time, true);
    local.setUint16(12, date, true);
    local.setUint32(14, crc, true);
    local.setUint32(18, data.length, true);
    local.setUint32(22, data.length, true);
    local.setUint16(26, nameBytes.length, true);
    const entry = header(46);
    entry.setUint32(0, 0x02014b50, true);
    entry.setUint16(4, 20, true);
    entry.setUint16(6, 20, true);
    entry.setUint16(8, utf8, true);
    entry.setUint16(12, time, true);
    entry.setUint16(14, date, true);
    entry.setUint32(16, crc, true);
    entry.setUint32(20, data.length, true);
    entry.setUint32(24, data.length, true);
    entry.setUint16(28, nameBytes.length, true);
    entry.setUint32(42, offset, true);
    chunks.push(local, nameBytes, data);
    central.push(entry, nameBytes);
    offset += 30 + nameBytes.length + data.length;
  }
  const centralSize = central.reduce((n, c) => n + c.byteLength, 0);
  const end = header(22);
  end.setUint32(0, 0x06054b50, true);
  end.setUint16(8, files.length, true);
  end.setUint16(10, files.length, true);
  end.setUint32(12, centralSize, true);
  end.setUint32(16, offset, true);
  return new Blob([...chunks, ...central, end], { type: "application/zip" });
}

// The folder of the parts as the archive holds it: the one the commands name
// when it is a plain relative path, else none (the parts at the top).
function archiveFolder(dir) {
  const parts = dir.replace(/\\/g, "/").split("/").filter((p) => p !== "" && p !== ".");
  const plain = !/^([/\\]|[A-Za-z]:)/.test(dir) && parts.length > 0 && !parts.includes("..");
  return plain ? parts.join("/") : "";
}

let unpacked = null;
$("unpack-form").addEventListener("submit", async (event) => {
  event.preventDefault();
  clearErrors($("unpack-form"));
  $("unpack-result").hidden = true;
  unpacked = null;
  // With no file the job itself says that it needs one.
  const file = $("unpack-file").files[0];
  const put = file ? await putFile(slots.unpack, file) : { error: "" };
  const answer = put.error ? { result: { ...put, concerns: "image" } } : await call("Unpacking" + (file ? " " + file.name : ""), "vm_unpack",
    { image: file ? slots.unpack : -1, dir: $("unpack-dir").value.trim(), force: $("unpack-force").checked ? 1 : 0 });
  const r = answer.result;
  if (r.error) return showError("unpack", r);
  // The folder the job used (its own when none was given); the archive is named after it, or else after the image.
  const folder = archiveFolder(r.dir);
  const zipName = (folder ? folder.split("/").pop() : file.name.replace(/\.[^.]*$/, "")) + ".zip";
  unpacked = { folder, zipName, parts: r.parts.map((part, i) => ({ name: part.name, bytes: answer.bytes[i], crc: part.zip_crc32 })) };
  const list = $("unpack-parts");
  list.replaceChildren();
  r.parts.forEach((part, i) => {
    const save = el("button", { type: "button", text: "Save " + part.name });
    save.addEventListener("click", () => saveBytes(part.name, answer.bytes[i]));
    list.append(el("li", {}, save, " " + part.size + " bytes" + (part.missing ? ", " + part.missing + " bytes beyond the end of the image not taken" : "")));
  });
  $("unpack-summary").textContent = r.parts.length + " parts as one zip archive, " +
    (folder ? "in the folder " + folder + " that the commands name" : "at its top");
  $("unpack-commands").textContent = r.warnings + (r.commands || (r.complete ? "" : "(no commands: not every part could be taken)"));
  $("unpack-result").hidden = false;
  reveal($("unpack-result"), $("unpack-heading"));
});
$("unpack-save-all").addEventListener("click", () => {
  if (!unpacked) return;
  const { folder, zipName, parts } = unpacked;
  saveBytes(zipName, zipStored(parts.map((p) => ({ name: (folder ? folder + "/" : "") + p.name, bytes: p.bytes, crc: p.crc }))));
});

// ---- Diff -----------------------------------------------------------------

$("diff-form").addEventListener("submit", async (event) => {
  event.preventDefault();
  clearErrors($("diff-form"));
  $("diff-result").hidden = true;
  // A file not chosen is given no slot: the job itself says what it needs.
  const files = { a: $("diff-a").files[0], b: $("diff-b").files[0] };
  for (const key of ["a", "b"]) {
    const put = files[key] ? await putFile(slots[key], files[key]) : { error: "" };
    if (put.error) return showError("diff", { error: put.error, concerns: key });
  }
  const r = (await call("Comparing", "vm_diff", { a: files.a ? slots.a : -1, b: files.b ? slots.b : -1,
                                                   all: $("diff-all").checked ? 1 : 0 })).result;
  if (r.error) return showError("diff", r);
  $("diff-text").textContent = r.text;
  if (r.map) {
    showMap($("diff-map"), r.map, [slots.a, slots.b], $("diff-details"));
  } else {
    $("diff-map").replaceChildren();
    $("diff-details").replaceChildren();
  }
  $("diff-result").hidden = false;
  reveal($("diff-result"), $("diff-heading"));
});

startWorker();

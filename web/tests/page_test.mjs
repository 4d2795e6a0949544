// The browser page in a real headless Chromium, opened from file://: its
// reports, maps, images, parts and differences compared with velmora_image's
// for the same files, its digests with the SHA-256 of bytes cut by the
// formats' own offsets, its errors with velmora_image's messages in the page's
// words, results and errors brought into view, narrow windows, dropped files,
// the keyboard alone, a worker that dies, axe-core's accessibility rules, and
// no request that leaves the machine. Screenshots of each view with a result
// and with an error, 1280 and 400 pixels wide, light and dark, go to --shots.
//
// node --test-name-pattern=PATTERN page_test.mjs --page velmora.html
//      --image velmora_image --inputs make_example_inputs --chromium chromium
//      --modules DIR_WITH_node_modules --work DIR --shots DIR
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import { createRequire } from "node:module";
import fs from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";

const option = (name) => {
  const i = process.argv.indexOf("--" + name);
  if (i < 0 || i + 1 >= process.argv.length) throw new Error("page_test.mjs: --" + name + " is required");
  return path.resolve(process.argv[i + 1]);
};
const pagePath = option("page"), image = option("image"), makeInputs = option("inputs"), chromium = option("chromium");
const modules = option("modules"), shots_dir = option("shots");
// Each run (one per CTest test) in a folder of its own, so that they can run side by side.
const work = path.join(option("work"), String(process.pid));
const runner = createRequire(path.join(modules, "node_modules") + "/");
const puppeteer = runner("puppeteer-core");
const axeSource = fs.readFileSync(runner.resolve("axe-core/axe.min.js"), "utf8");

const fixtures = path.join(work, "fixtures"), cli = path.join(work, "cli"), downloads = path.join(work, "downloads");
let browser, page;
const offMachine = []; // requests for anything but file:, data: and blob:

// velmora_image run in the fixtures' folder, so that it names the files as the page does.
function velmora(args, cwd = fixtures) {
  const r = spawnSync(image, args, { cwd, encoding: "buffer" });
  return { status: r.status, stdout: r.stdout.toString("utf8"), stderr: r.stderr.toString("utf8"), bytes: r.stdout };
}
// The message velmora_image prints, without its program name and usage text.
function message(stderr) {
  return stderr.split("\n")[0].replace(/^velmora_image: ((build|wrap|set|unpack|diff): )?/, "");
}
// A text of velmora_image's as the page makes it a sentence: a capital, and a full stop.
const sentence = (text) => text.charAt(0).toUpperCase() + text.slice(1) + ".";

before(async () => {
  fs.rmSync(work, { recursive: true, force: true });
  for (const d of [fixtures, cli, downloads, shots_dir]) fs.mkdirSync(d, { recursive: true });
  execFileSync(makeInputs, { cwd: fixtures });
  const f = (name) => path.join(fixtures, name);
  assert.equal(velmora(["build", "--boot", "boot2.bin", "--app1", "s1.elf", "--state1", "1", "--app2", "s2.hex",
                        "--state2", "2", "-o", "download.bin"]).status, 0);
  assert.equal(velmora(["build", "--boot", "boot2.bin", "--app1", "s1.elf", "--state1", "1", "--app2", "s2.hex",
                        "--state2", "0", "-o", "download-app2-off.bin"]).status, 0);
  assert.equal(velmora(["build", "--boot", "boot2.bin", "--app1", "s1.elf", "--state1", "1", "--app2", "s2.hex",
                        "--state2", "2", "-o", "download.hex"]).status, 0);
  assert.equal(velmora(["wrap", "download.bin", "-o", "boot.img", "--params", "1,2,3,4"]).status, 0);
  // A download image whose APP2 CRC is wrong, an Intel HEX file with a bad checksum, and bytes of no format.
  const broken = fs.readFileSync(f("download.bin"));
  broken[0x4010] ^= 0xff;
  fs.writeFileSync(f("broken.bin"), broken);
  const hex = fs.readFileSync(f("s2.hex"), "latin1").split("\n");
  hex[1] = hex[1].slice(0, -3) + (hex[1].slice(-3, -1) === "00" ? "01" : "00") + hex[1].slice(-1);
  fs.writeFileSync(f("bad.hex"), hex.join("\n"), "latin1");
  fs.writeFileSync(f("notes.txt"), "just some words\n");

  browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
           "--disable-component-update", "--disable-sync", "--user-data-dir=" + path.join(work, "profile")],
  });
  page = await browser.newPage();
  await page.setViewport(wide);
  await page.setRequestInterception(true);
  page.on("request", (request) => {
    const url = request.url();
    if (/^(file|data|blob):/.test(url)) return request.continue();
    offMachine.push(url);
    return request.abort();
  });
  // A request that the page's Content-Security-Policy stopped counts as asked for too.
  page.on("console", (m) => {
    if (/Content Security Policy/i.test(m.text())) offMachine.push(m.text());
  });
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  const session = await browser.target().createCDPSession();
  await session.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads, eventsEnabled: true });
  await page.goto(pathToFileURL(pagePath).href);
  assert.deepEqual(errors, []);
});

after(async () => {
  await browser?.close();
  assert.deepEqual(offMachine, [], "the page asked for something beyond file:, data: and blob:");
});

// ---- helpers ---------------------------------------------------------------

const fixture = (name) => path.join(fixtures, name);

async function tab(name) {
  await page.click("#tab-" + name);
}

async function choose(selector, ...names) {
  const input = await page.$(selector);
  await input.uploadFile(...names.map(fixture));
}

async function setText(selector, text) {
  await page.$eval(selector, (e, t) => {
    e.value = t;
  }, text);
}

// Waits until the page's worker has nothing to do.
async function settled() {
  await page.waitForFunction(() => document.getElementById("busy").textContent === "", { timeout: 20000 });
  await new Promise((r) => setTimeout(r, 50));
  await page.waitForFunction(() => document.getElementById("busy").textContent === "", { timeout: 20000 });
}

const text = (selector) => page.$eval(selector, (e) => e.textContent);

// Saves through the page's button and reads the file that Chromium wrote.
async function saved(button, name) {
  const file = path.join(downloads, name);
  fs.rmSync(file, { force: true });
  await page.click(button);
  for (let i = 0; i < 200; i++) {
    if (fs.existsSync(file) && !fs.existsSync(file + ".crdownload")) {
      await new Promise((r) => setTimeout(r, 50));
      return fs.readFileSync(file);
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error("no download of " + name);
}

// The regions of an SVG map as velmora_image writes it, and the texts it shows.
function mapOfText(svg) {
  const unescape = (s) => s.replace(/&lt;/g, "<").replace(/&gt;/g, ">").replace(/&quot;/g, '"').replace(/&#39;|&apos;/g, "'").replace(/&amp;/g, "&");
  const regions = [...svg.matchAll(/<g class="region" data-region="([^"]*)" data-offset="(\d+)" data-size="(\d+)" data-kind="([^"]*)"( data-differs="true")?/g)]
    .map((m) => [unescape(m[1]), Number(m[2]), Number(m[3]), m[4], !!m[5]].join(" "));
  const titles = [...svg.matchAll(/<g class="region"[^>]*>\n<title>([^<]*)<\/title>/g)].map((m) => unescape(m[1]));
  return { regions, titles };
}
// The hex view of a region's details: one of its dumps shows, its lines whole in its box, and it
// starts with the bytes of `image` at `offset`, as many a line as it says. Gives that number.
async function hexViewShows(details, image, offset) {
  const shown = await page.$$eval(details + " pre.hex", (pres) => pres.filter((p) => p.getClientRects().length).map((p) =>
    ({ perLine: Number(p.dataset.perLine), text: p.textContent, whole: p.scrollWidth <= p.clientWidth })));
  assert.equal(shown.length, 1, "one hex dump shows");
  const [{ perLine, text: hexView, whole }] = shown;
  const bytes = image.subarray(offset, offset + perLine);
  const firstLine = "0x" + offset.toString(16).padStart(8, "0") + "  " +
    [...bytes].map((b, i) => b.toString(16).padStart(2, "0") + (i % 8 === 7 && i + 1 < perLine ? " " : "")).join(" ") + "  ";
  assert.ok(hexView.startsWith(firstLine), "hex view: " + hexView.split("\n")[0] + " / " + firstLine);
  assert.ok(whole, "hex view: its " + perLine + " bytes a line whole in its box");
  return perLine;
}

async function mapOfPage(holder) {
  return page.$eval(holder, (h) => ({
    regions: [...h.querySelectorAll("g.region")].map((g) =>
      [g.dataset.region, Number(g.dataset.offset), Number(g.dataset.size), g.dataset.kind, g.dataset.differs === "true"].join(" ")),
    titles: [...h.querySelectorAll("g.region > title")].map((t) => t.textContent),
    texts: [...h.querySelectorAll("svg text")].map((t) => t.textContent),
  }));
}
// The texts of a map that its box does not show whole (cut at an edge, or scrolled out of view sideways).
const mapTextCut = (holder) => page.$eval(holder, (h) => {
  const edge = h.getBoundingClientRect();
  return [...h.querySelectorAll("svg text")].filter((t) => {
    const r = t.getBoundingClientRect();
    return r.left < edge.left - 0.5 || r.right > edge.right + 0.5;
  }).map((t) => t.textContent);
});
// The page's map (drawn narrow) and velmora_image's: the same regions with the same lines.
const sameMap = (pageMap, cliMap, what) => assert.deepEqual({ regions: pageMap.regions, titles: pageMap.titles }, cliMap, what);

const wide = { width: 1280, height: 800 }, narrow = { width: 400, height: 800 };

async function open() {
  await page.setViewport(wide);
  await page.goto(pathToFileURL(pagePath).href);
}

// The serious and critical violations axe-core finds in what the page shows.
async function axeViolations() {
  if (!(await page.evaluate(() => typeof window.axe === "object"))) await page.evaluate(axeSource);
  return page.evaluate(async () => {
    const r = await window.axe.run(document, { resultTypes: ["violations"] });
    return r.violations.filter((v) => v.impact === "serious" || v.impact === "critical")
      .map((v) => v.id + ": " + v.nodes.map((n) => n.target.join(" ")).join(", "));
  });
}

async function colours(dark) {
  await page.emulateMediaFeatures([{ name: "prefers-color-scheme", value: dark ? "dark" : "light" }]);
}

// Whether the page scrolls sideways, and the smallest text of its maps in CSS pixels.
const sideways = () => page.evaluate(() => document.documentElement.scrollWidth > window.innerWidth);
const smallestMapText = () => page.evaluate(() => Math.min(...[...document.querySelectorAll(".map svg")]
  .filter((svg) => svg.getClientRects().length)
  .map((svg) => (svg.getBoundingClientRect().width / svg.width.baseVal.value) * Number(svg.getAttribute("font-size")))));

// The box of an element against the window.
const box = (selector) => page.$eval(selector, (e) => {
  const r = e.getBoundingClientRect();
  return { top: r.top, bottom: r.bottom, left: r.left, right: r.right, height: r.height, window: window.innerHeight };
});
// Its top edge, and a line of it at least, within the window.
async function inView(selector) {
  const b = await box(selector);
  return b.height > 0 && b.top >= 0 && b.top + Math.min(b.height, 24) <= b.window;
}
const focused = () => page.evaluate(() => document.activeElement?.id || document.activeElement?.tagName);

// The state the page is in, as 1280 and 400 pixels wide windows show it,
// light and dark: `subject` brought into view, no sideways scroll, no serious
// accessibility violation, and a screenshot of each.
async function shots(name, subject) {
  for (const size of [wide, narrow]) {
    for (const dark of [false, true]) {
      await page.setViewport(size);
      await colours(dark);
      if (subject) await page.$eval(subject, (e) => e.scrollIntoView({ block: "center" }));
      const where = name + " at " + size.width + " px" + (dark ? ", dark" : "");
      assert.equal(await sideways(), false, where + ": no sideways scroll");
      assert.deepEqual(await axeViolations(), [], where + ": axe-core");
      await page.screenshot({ path: path.join(shots_dir, `${name}-${size.width}-${dark ? "dark" : "light"}.png`) });
    }
  }
  await colours(false);
  await page.setViewport(wide);
}

// The page's words for velmora_image's: each option it names becomes the
// label of the field it stands for, between quotation marks.
const labels = {
  "--boot": "Bootloader file", "--app1": "APP1 file", "--addr1": "APP1 load address", "--state1": "State of APP1",
  "--app2": "APP2 file", "--addr2": "APP2 load address", "--state2": "State of APP2", "-o": "Output file name",
  "--format": "Output format", "--base": "Base address", "--input-format": "Read the inputs as", "--params": "Parameters",
  "IN": "Payload file", "--force": "Force", "-d": "Folder of the parts",
};
function pageWords(text, more = {}) {
  for (const [option, label] of Object.entries({ ...labels, ...more }))
    text = text.replace(new RegExp("(?<![\\w-])" + option + "(?![\\w-])", "g"), "\u201c" + label + "\u201d");
  return text;
}

// An error shown beside its field: the field marked invalid, described by the
// message, focused, and both in view.
async function errorAt(errorPlace, control, label) {
  assert.equal(await page.$eval("#" + control, (e) => e.getAttribute("aria-invalid")), "true", control + ": aria-invalid");
  const describedBy = await page.$eval("#" + control, (e) => (e.getAttribute("aria-describedby") || "").split(" "));
  assert.ok(describedBy.includes(errorPlace.slice(1)), control + ": described by its message");
  assert.equal(await focused(), control, "the field concerned takes focus");
  assert.ok(await inView(errorPlace), errorPlace + " in view");
  assert.ok(await inView("#" + control), control + " in view");
  assert.equal(await page.$eval(`label[for="${control}"]`, (e) => e.textContent), label, control + ": its label");
}

// A file dropped on the label of a file field, as a person drops one from a file manager.
async function drop(control, ...names) {
  const files = names.map((n) => [n, fs.readFileSync(fixture(n)).toString("base64")]);
  await page.$eval(`label[for="${control}"]`, (label, files) => {
    const list = new DataTransfer();
    for (const [name, b64] of files) list.items.add(new File([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))], name));
    for (const type of ["dragenter", "dragover", "drop"])
      label.dispatchEvent(new DragEvent(type, { dataTransfer: list, bubbles: true, cancelable: true }));
  }, files);
}

// Presses Tab (or Shift+Tab) until `selector` has focus (the keyboard alone reaches it).
async function tabTo(selector, { limit = 80, back = false } = {}) {
  for (let i = 0; i < limit; i++) {
    if (await page.evaluate((s) => document.activeElement?.matches(s), selector)) return;
    if (back) await page.keyboard.down("Shift");
    await page.keyboard.press("Tab");
    if (back) await page.keyboard.up("Shift");
  }
  throw new Error("Tab never reaches " + selector);
}

// Chooses files in the file field that has focus, through the keyboard. The
// browser's interception of the chooser is set up asynchronously, and a key
// pressed before it is in place opens no chooser the test sees (seen now and
// then in CI): the key is pressed again until the chooser comes.
async function chooseByKeyboard(...names) {
  for (let attempt = 1; ; attempt++) {
    const waiting = page.waitForFileChooser({ timeout: 3000 });
    await page.keyboard.press("Space");
    try {
      const chooser = await waiting;
      await chooser.accept(names.map(fixture));
      return;
    } catch (error) {
      if (attempt === 4) throw error;
    }
  }
}

// ---- Look -----------------------------------------------------------------

// The SHA-256 digests an image's regions must have, each of bytes cut from the
// image by the formats' own offsets: the image; a download image's bootloader
// data (to its last byte that is not 0xFF within 0x2000) and each
// application's bytes as stored (offset and size from its 48-byte table entry
// at 0x2000); a boot image's payload (the 24-bit length field after the sync
// byte, of the header in plain order; the payload's bytes as stored).
const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");
function expectedDigests(image, kind) {
  const digests = { Image: sha256(image) };
  if (kind === "download") {
    let end = 0x2000;
    while (end > 0 && image[end - 1] === 0xff) end--;
    digests.Bootloader = sha256(image.subarray(0, end));
    for (const [i, name] of ["APP1", "APP2"].entries()) {
      const entry = 0x2000 + 48 * i, offset = image.readUInt32LE(entry + 12), size = image.readUInt32LE(entry + 16);
      digests[name] = sha256(image.subarray(offset, offset + size));
    }
  } else if (kind === "boot") {
    const header = Buffer.from(image.subarray(0, 4));
    if (header[0] !== 0x55) header.swap16(); // stored with its halfwords swapped
    digests.Payload = sha256(image.subarray(256, 256 + header.readUIntBE(1, 3)));
  }
  return digests;
}
// The binary image of an Intel HEX file: data records (00) at their addresses,
// extended linear address records (04) giving the upper 16 bits.
function intelHexImage(text) {
  const image = [];
  let upper = 0;
  for (const line of text.split(/\r?\n/).filter((l) => l.startsWith(":"))) {
    const record = Buffer.from(line.slice(1), "hex");
    const address = record.readUInt16BE(1), type = record[3], data = record.subarray(4, 4 + record[0]);
    if (type === 0x04) upper = data.readUInt16BE(0) << 16;
    if (type === 0x00) data.forEach((b, i) => (image[upper + address + i] = b));
  }
  return Buffer.from(Array.from(image, (b) => b ?? 0xff));
}

test("look: each file's report and map are velmora_image's, a region shows its fields and first bytes", async () => {
  await tab("look");
  await choose("#look-files", "download.bin", "boot.img", "download.hex", "broken.bin");
  await page.waitForFunction(() => document.querySelectorAll("#look-results .card pre.report").length === 4, { timeout: 20000 });
  await settled();
  const cards = await page.$$eval("#look-results .card", (cs) => cs.map((c) => ({
    name: c.querySelector("h3").textContent,
    report: c.querySelector("pre.report").textContent,
    json: c.querySelector("pre.json").textContent,
    verdict: c.querySelector(".verdict-ok, .verdict-bad").textContent,
    said: c.querySelector("p.said").textContent,
  })));
  for (const [i, name] of ["download.bin", "boot.img", "download.hex", "broken.bin"].entries()) {
    assert.equal(cards[i].name, name);
    assert.equal(cards[i].report, velmora(["info", name]).stdout, name + ": the text report");
    assert.equal(cards[i].json, velmora(["info", "--json", name]).stdout, name + ": the JSON report");
    // The verdict and the headline are the report's last and first lines.
    const lines = velmora(["info", name]).stdout.trimEnd().split("\n");
    const headline = lines[0].slice(name.length + 2), verdict = lines.at(-1).trim();
    assert.equal(cards[i].verdict, sentence(verdict));
    assert.equal(cards[i].said, sentence(verdict) + " " + sentence(headline));
    assert.equal(verdict, name === "broken.bin" ? "1 check fails" : "all checks hold");
    const cliMap = mapOfText(velmora(["map", name, "-o", "-"]).stdout);
    assert.ok(cliMap.regions.length >= 3, name + ": the map has regions");
    sameMap(await mapOfPage(`#look-results .card:nth-child(${i + 1}) .map`), cliMap, name + ": the map");
  }

  // The digests listed: the image's (a HEX file's binary image) and each region's as stored.
  const listed = await page.$$eval("#look-results .card", (cs) => cs.map((c) => Object.fromEntries(
    [...c.querySelectorAll("dl.digests dt")].map((dt) => [dt.querySelector("b").textContent,
      { covers: dt.querySelector(".covers").textContent, digest: dt.nextElementSibling.textContent }]))));
  const images = {
    "download.bin": [fs.readFileSync(fixture("download.bin")), "download"],
    "boot.img": [fs.readFileSync(fixture("boot.img")), "boot"],
    "download.hex": [intelHexImage(fs.readFileSync(fixture("download.hex"), "latin1")), "download"],
    "broken.bin": [fs.readFileSync(fixture("broken.bin")), "download"],
  };
  for (const [i, [name, [bytes, kind]]] of Object.entries(images).entries()) {
    const digests = Object.fromEntries(Object.entries(listed[i]).map(([region, { digest }]) => [region, digest]));
    assert.deepEqual(digests, expectedDigests(bytes, kind), name + ": the digests");
  }
  assert.deepEqual(intelHexImage(fs.readFileSync(fixture("download.hex"), "latin1")), images["download.bin"][0]);
  assert.equal(listed[0].Image.covers, "the file's bytes");
  assert.equal(listed[2].Image.covers, "the binary image of this Intel HEX file");
  assert.match(listed[0].APP1.covers, /bytes as the image stores them$/);
  assert.match(listed[0].APP2.covers, /bytes as the image stores them, word-reversed$/);
  assert.match(listed[1].Payload.covers, /bytes as the image stores them, halfwords swapped$/);
  // A boot image's card tells one story: the length field (from its header, by the format's rule) gives
  // the payload's bytes, which the map splits into its data and its 0xFF fill, and which the digest covers;
  // no line speaks of padding, which no byte of an image tells from an input's own 0xFF.
  const bootImage = images["boot.img"][0], bootHeader = Buffer.from(bootImage.subarray(0, 4));
  if (bootHeader[0] !== 0x55) bootHeader.swap16();
  const length = bootHeader.readUIntBE(1, 3);
  const bootMap = await mapOfPage("#look-results .card:nth-child(2) .map");
  assert.ok(bootMap.titles.some((t) => t.includes("length field 0x" + length.toString(16).padStart(6, "0") + ": a payload of " + length + " bytes")));
  const parts = bootMap.regions.map((r) => r.split(" ")).filter((r) => r.at(-2) !== "header" && r[0] !== "boot");
  assert.deepEqual(parts.map((r) => r.slice(0, -4).join(" ")), ["payload", "payload fill"]);
  assert.equal(parts.reduce((n, r) => n + Number(r.at(-3)), 0), length, "the data and the fill make the length field's bytes");
  assert.match(listed[1].Payload.covers, new RegExp("^the length field's " + length + " bytes as the image stores them"));
  const bootCard = await page.$eval("#look-results .card:nth-child(2)", (c) => c.textContent);
  assert.doesNotMatch(bootCard + bootMap.titles.join("\n"), /padding/);
  await shots("look-digests", "#look-results .card:nth-child(3) dl.digests");
  // The broken image's APP2 CRC is red in the map, as in velmora_image's.
  assert.ok(await page.$eval("#look-results .card:nth-child(4) .map svg", (s) => s.innerHTML.includes("data-check")));

  // APP1 chosen with the keyboard: its fields, and its first bytes as the file holds them, beside
  // the map at 1280 px and in view; focus stays on the region.
  const app1 = '#look-results .card:nth-child(1) g.region[data-region="APP1"]';
  assert.ok(await page.$(app1), "an app1 region");
  await page.$eval(app1, (g) => g.focus());
  await page.keyboard.press("Enter");
  await page.waitForSelector("#look-results .card:nth-child(1) .details pre.hex");
  await settled();
  const offset = await page.$eval(app1, (g) => Number(g.dataset.offset));
  // Whole rows of 8 bytes or more at 1280 px, fewer at 400 px, as the library lays them out.
  const app1Hex = ["#look-results .card:nth-child(1) .details", fs.readFileSync(fixture("download.bin")), offset];
  assert.ok((await hexViewShows(...app1Hex)) >= 8, "8 or more bytes a line at 1280 px");
  await page.setViewport(narrow);
  assert.ok((await hexViewShows(...app1Hex)) >= 4, "4 or more bytes a line at 400 px");
  // Each map reads at 400 px, a region chosen: no label and no line of the caption cut by its box.
  for (let i = 1; i <= 4; i++) assert.deepEqual(await mapTextCut(`#look-results .card:nth-child(${i}) .map`), [], "card " + i);
  await page.setViewport(wide);
  assert.match(await text("#look-results .card:nth-child(1) .details dl"), /Offset0x0*3000/);
  const details = await box("#look-results .card:nth-child(1) .details");
  const map = await box("#look-results .card:nth-child(1) .map");
  assert.ok(details.left >= map.right && details.top < map.bottom, "the details stand beside the map");
  assert.ok(await inView("#look-results .card:nth-child(1) .details h4"), "the region's heading in view");
  assert.equal(await page.evaluate(() => document.activeElement.dataset.region), "APP1");

  // A region of the last card, far down, clicked: its details come into view, marked as new.
  const last = '#look-results .card:nth-child(4) g.region[data-region="APP2"]';
  await page.$eval(last, (g) => g.scrollIntoView({ block: "end" }));
  await page.click(last);
  await page.waitForSelector("#look-results .card:nth-child(4) .details pre.hex");
  await settled();
  assert.ok(await inView("#look-results .card:nth-child(4) .details h4"));
  assert.ok(await page.$eval("#look-results .card:nth-child(4) .details", (e) => e.classList.contains("fresh")));
  await shots("look-result", "#look-results .card:nth-child(1) .details");
  // The boot image's payload chosen: its data, its bytes as stored.
  await page.click('#look-results .card:nth-child(2) g.region[data-region="payload"]');
  await page.waitForSelector("#look-results .card:nth-child(2) .details pre.hex");
  await settled();
  await hexViewShows("#look-results .card:nth-child(2) .details", bootImage, 256);
  await shots("look-boot", "#look-results .card:nth-child(2) .map");

  // Narrow windows and 200 % zoom (half the CSS width, twice the pixels): the page never scrolls
  // sideways; the maps keep text of 10 px or more and scroll in their own boxes, as the reports do.
  for (const size of [narrow, { width: 640, height: 400, deviceScaleFactor: 2 }, { width: 200, height: 400, deviceScaleFactor: 2 }]) {
    await page.setViewport(size);
    const where = size.width + " px at " + (size.deviceScaleFactor || 1) * 100 + " %";
    assert.equal(await sideways(), false, where + ": no sideways scroll");
    assert.ok((await smallestMapText()) >= 10, where + ": map text of 10 px or more");
    for (const inner of [".map", "pre.report", ".hexes", "dl.digests"]) {
      const b = await box("#look-results .card:nth-child(1) " + inner);
      assert.ok(b.right <= size.width + 0.5, where + ": " + inner + " inside the window");
    }
  }
  await page.setViewport({ width: 640, height: 400, deviceScaleFactor: 2 });
  await page.screenshot({ path: path.join(shots_dir, "look-result-200-percent.png") });
  await page.setViewport(wide);
});

test("look: files that cannot be read show velmora_image's message beside them", async () => {
  await tab("look");
  await choose("#look-files", "bad.hex", "notes.txt");
  await page.waitForFunction(() => document.querySelectorAll("#look-results .card").length === 2 &&
    document.querySelector("#look-results .card:nth-child(1) .error") && document.querySelector("#look-results .card:nth-child(2) pre.report"), { timeout: 20000 });
  await settled();
  const bad = velmora(["info", "bad.hex"]);
  assert.notEqual(bad.status, 0);
  assert.equal(await text("#look-results .card:nth-child(1) .error"), bad.stderr.trim().replace(/^velmora_image: /, ""));
  // Bytes of no image format: reported as such, no map.
  assert.equal(await text("#look-results .card:nth-child(2) pre.report"), velmora(["info", "notes.txt"]).stdout);
  // Its headline alone, which says that it is of neither format.
  assert.equal(await text("#look-results .card:nth-child(2) .verdict-bad"),
               sentence(velmora(["info", "notes.txt"]).stdout.trimEnd().slice("notes.txt: ".length)));
  assert.equal(await page.$("#look-results .card:nth-child(2) .map svg"), null);
  await shots("look-error", "#look-results .card:nth-child(1) .error");
});

// ---- Build and wrap ---------------------------------------------------------

async function buildForm({ boot, app1, addr1 = null, state1, app2 = null, addr2 = null, state2 = "", name, format = "", base = "", inputFormat = "" }) {
  await open();
  await tab("build");
  await page.select("#build-input-format", inputFormat);
  await choose("#boot-file", boot);
  await settled();
  await choose("#app1-file", app1);
  await settled();
  if (app2) {
    await choose("#app2-file", app2);
    await settled();
  }
  if (addr1 !== null) await setText("#addr1", addr1);
  if (addr2 !== null) await setText("#addr2", addr2);
  await setText("#state1", state1);
  await setText("#state2", state2);
  await setText("#build-name", name);
  await page.select("#build-format", format);
  await setText("#build-base", base);
  await page.click("#build-run");
  await settled();
}

test("build and wrap: the saved bytes are velmora_image's for each output format", async () => {
  const cases = [
    { boot: "boot2.bin", app1: "s1.elf", state1: "1", app2: "s2.hex", state2: "2", name: "download.bin" },
    { boot: "boot2.bin", app1: "s1.elf", state1: "1", app2: "s2.hex", state2: "2", name: "download.hex", base: "0x08000000" },
    { boot: "boot2.bin", app1: "s1.bin", addr1: "0x10000000", state1: "0x7f", app2: "s2.bin", addr2: "0x11000000", state2: "2",
      name: "download.srec", inputFormat: "raw" },
    { boot: "boot2.bin", app1: "s1.elf", state1: "0xff", name: "one-app.out", format: "srec" },
  ];
  for (const c of cases) {
    await buildForm(c);
    const args = ["build", "--boot", c.boot, "--app1", c.app1, "--state1", c.state1, "-o", path.join(cli, c.name)];
    if (c.addr1) args.push("--addr1", c.addr1);
    if (c.app2) args.push("--app2", c.app2, "--state2", c.state2);
    if (c.addr2) args.push("--addr2", c.addr2);
    if (c.format) args.push("--format", c.format);
    if (c.base) args.push("--base", c.base);
    if (c.inputFormat) args.push("--input-format", c.inputFormat);
    assert.equal(velmora(args).status, 0, args.join(" "));
    assert.equal(await text("#build-error"), "", c.name);
    // The load address of a file with addresses is filled in from it.
    if (c.app1 === "s1.elf") assert.equal(await page.$eval("#addr1", (e) => e.value), "0x10000000");
    // The result takes focus, in view.
    assert.equal(await focused(), "build-heading");
    assert.ok(await inView("#build-heading"), c.name + ": the result in view");
    const expected = fs.readFileSync(path.join(cli, c.name));
    // Ready to save until it is saved, then saved: the size of the image and of the file it makes.
    const image = c.name === "download.bin" ? expected.length : Number(velmora(["info", "--json", path.join(cli, c.name)]).stdout.match(/"size": (\d+)/)[1]);
    assert.equal(await text("#build-summary"), "A download image of " + image + " bytes.");
    assert.equal(await text("#build-state"), "Ready to save as " + c.name + " (" + expected.length + " bytes); not saved yet.");
    assert.ok((await saved("#build-save", c.name)).equals(expected), c.name + ": the saved bytes");
    assert.equal(await text("#build-state"), "Saved as " + c.name + " (" + expected.length + " bytes); see the browser's downloads.");
    assert.equal((await mapOfPage("#build-map")).regions.length >= 4, true, c.name + ": a map of the result");
    // A region of the result shows its fields and its bytes, as in Look.
    if (c.name === "download.bin") {
      const app2 = '#build-map g.region[data-region="APP2"]';
      await page.click(app2);
      await page.waitForSelector("#build-details pre.hex");
      await settled();
      await hexViewShows("#build-details", expected, await page.$eval(app2, (g) => Number(g.dataset.offset)));
      assert.ok(await inView("#build-details h4"));
      await shots("build-result", "#build-heading");
    }
  }

  // The image just built (download.srec... here one-app.out) wrapped, and a file wrapped, as velmora_image wraps them.
  const wraps = [
    { params: "1,2,3,4", noSwap: false, name: "boot.img", format: "" },
    { params: "0x10,255", noSwap: true, name: "boot.s19", format: "", base: "0x1000" },
  ];
  for (const w of wraps) {
    await buildForm({ boot: "boot2.bin", app1: "s1.elf", state1: "1", app2: "s2.hex", state2: "2", name: "download.bin" });
    await page.click("#build-to-wrap");
    await settled();
    await setText("#wrap-params", w.params);
    if (w.noSwap) await page.click("#wrap-no-swap");
    await setText("#wrap-name", w.name);
    await setText("#wrap-base", w.base || "");
    await page.click("#wrap-run");
    await settled();
    assert.equal(await text("#wrap-error"), "");
    assert.equal(await focused(), "wrap-heading");
    assert.ok(await inView("#wrap-heading"), w.name + ": the result in view");
    const args = ["wrap", "download.bin", "-o", path.join(cli, w.name), "--params", w.params];
    if (w.noSwap) args.push("--no-swap");
    if (w.base) args.push("--base", w.base);
    assert.equal(velmora(args).status, 0);
    assert.ok((await saved("#wrap-save", w.name)).equals(fs.readFileSync(path.join(cli, w.name))), w.name);
    const wrapMap = await mapOfPage("#wrap-map");
    assert.ok(wrapMap.texts.some((t) => /header/i.test(t)), "the wrapped image's map shows its header");
    if (w.name === "boot.img") {
      await page.$eval("#wrap-map g.region", (g) => g.focus());
      await page.keyboard.press("Enter");
      await page.waitForSelector("#wrap-details pre.hex");
      await settled();
      await hexViewShows("#wrap-details", fs.readFileSync(path.join(cli, w.name)), await page.$eval("#wrap-map g.region", (g) => Number(g.dataset.offset)));
      await shots("wrap-result", "#wrap-heading");
    }
  }
});

test("build and wrap: values and inputs refused with velmora_image's messages in the page's words, beside the field concerned", async () => {
  // No empty field shows what looks like a value.
  await open();
  assert.deepEqual(await page.$$eval("input", (is) => is.filter((i) => i.placeholder && !/^e\.g\. /.test(i.placeholder)).map((i) => i.id)), []);

  const base = { boot: "boot2.bin", app1: "s1.elf", state1: "1", app2: "s2.hex", state2: "2", name: "x.bin" };
  const cases = [
    // page fields; where the message shows, the field it concerns and that field's label
    [{ state1: "12" }, "#state1-error", "state1", "State of APP1"],
    [{ state1: "256" }, "#state1-error", "state1", "State of APP1"],
    [{ state2: "" }, "#state2-error", "state2", "State of APP2"],
    [{ state1: "" }, "#state1-error", "state1", "State of APP1"],
    [{ addr1: "0x10000004" }, "#addr1-error", "addr1", "APP1 load address"],
    [{ addr2: "0x1g" }, "#addr2-error", "addr2", "APP2 load address"],
    [{ app1: "s1.bin", inputFormat: "" }, "#addr1-error", "addr1", "APP1 load address"],
    [{ app2: "bad.hex" }, "#app2-error", "app2-file", "APP2 file"],
    [{ boot: "s1.elf", inputFormat: "raw" }, "#addr1-error", "addr1", "APP1 load address"],
    [{ base: "0x100000000" }, "#build-base-error", "build-base", "Base address"],
    [{ name: "x.hex", base: "0xffffff00" }, "#build-output-error", "build-name", "Output file name"],
  ];
  for (const [change, where, control, label] of cases) {
    const c = { ...base, ...change };
    await buildForm(c);
    const args = ["build", "--boot", c.boot, "--app1", c.app1, "-o", path.join(cli, c.name)];
    if (c.state1) args.push("--state1", c.state1);
    if (c.app2) args.push("--app2", c.app2);
    if (c.state2) args.push("--state2", c.state2);
    if (c.addr1) args.push("--addr1", c.addr1);
    if (c.addr2) args.push("--addr2", c.addr2);
    if (c.base) args.push("--base", c.base);
    if (c.inputFormat) args.push("--input-format", c.inputFormat);
    const r = velmora(args);
    assert.notEqual(r.status, 0, args.join(" "));
    const shown = await text(where);
    assert.equal(shown, pageWords(message(r.stderr).replace(path.join(cli, c.name), c.name)), JSON.stringify(change));
    assert.doesNotMatch(shown, /--[a-z]/, "no option of the command line in the page's words");
    assert.equal(await page.$eval("#build-result", (e) => e.hidden), true);
    await errorAt(where, control, label);
    if (c.app1 === "s1.bin") {
      // The command line keeps its words; the page names its field.
      assert.match(r.stderr, /a raw binary needs --addr1 for its load address/);
      assert.equal(shown, "s1.bin: a raw binary needs \u201cAPP1 load address\u201d for its load address");
      await shots("build-error", where);
    }
  }
  await buildForm({ ...base, state1: "10" });
  assert.match(await text("#state1-error"), /^\u201cState of APP1\u201d 10 is ambiguous/);

  // wrap: bad parameters and an empty input
  fs.writeFileSync(fixture("empty.bin"), "");
  for (const [params, input, where, control, label] of [
    ["1,2,3,4,5", "s1.bin", "#wrap-params-error", "wrap-params", "Parameters"],
    ["256", "s1.bin", "#wrap-params-error", "wrap-params", "Parameters"],
    ["", "empty.bin", "#wrap-input-error", "wrap-file", "Payload file"]]) {
    await open();
    await tab("build");
    await choose("#wrap-file", input);
    await settled();
    await setText("#wrap-params", params);
    await page.click("#wrap-run");
    await settled();
    const args = ["wrap", input, "-o", path.join(cli, "w.img")];
    if (params) args.push("--params", params);
    const r = velmora(args);
    assert.notEqual(r.status, 0);
    assert.equal(await text(where), pageWords(message(r.stderr)));
    await errorAt(where, control, label);
    if (params === "256") {
      assert.equal(await text(where), "\u201cParameters\u201d takes up to four numbers from 0 to 255, not 256");
      await shots("wrap-error", where);
    }
  }
});

// What the page says of a wrapped image, by the format's rule: a 256-byte
// header, and the input padded with 0xFF to a multiple of 256.
function wrapSummary(input) {
  const padding = (256 - (input % 256)) % 256;
  return "A wrapped boot image of " + (256 + input + padding) + " bytes: its header, the input's " + input + " bytes and " +
    (padding ? padding + " bytes of 0xFF padding to a multiple of 256." : "no padding.");
}

// ---- Unpack -----------------------------------------------------------------

test("unpack: the parts and the two commands are velmora_image's, every part saved by one click", async () => {
  for (const name of ["download.bin", "boot.img", "download.hex"]) {
    await open();
    await tab("unpack");
    await choose("#unpack-file", name);
    await page.click("#unpack-run");
    await page.waitForSelector("#unpack-result:not([hidden])", { timeout: 20000 });
    const dir = "parts-" + name.replace(".", "-");
    fs.rmSync(path.join(fixtures, dir), { recursive: true, force: true });
    const r = velmora(["unpack", name, "-d", dir]);
    assert.equal(r.status, 0);
    await setText("#unpack-dir", dir);
    await page.click("#unpack-run");
    await settled();
    assert.equal(await text("#unpack-commands"), r.stdout, name + ": the commands");
    assert.equal(await focused(), "unpack-heading");
    assert.ok(await inView("#unpack-heading"), name + ": the parts in view");
    const buttons = await page.$$eval("#unpack-parts button", (bs) => bs.map((b) => b.textContent.replace("Save ", "")));
    const cliParts = fs.readdirSync(path.join(fixtures, dir)).sort();
    assert.deepEqual([...buttons].sort(), cliParts);
    for (const [i, part] of buttons.entries()) {
      const bytes = await saved(`#unpack-parts li:nth-child(${i + 1}) button`, part);
      assert.ok(bytes.equals(fs.readFileSync(path.join(fixtures, dir, part))), name + ": " + part);
    }
    // All parts at once: one zip archive holding the folder the commands name, as unzip reads it.
    const zip = path.join(downloads, dir + ".zip");
    fs.writeFileSync(zip, await saved("#unpack-save-all", dir + ".zip"));
    const out = path.join(work, "unzipped-" + dir);
    fs.rmSync(out, { recursive: true, force: true });
    execFileSync("unzip", ["-q", zip, "-d", out]);
    assert.deepEqual(fs.readdirSync(out), [dir]);
    assert.deepEqual(fs.readdirSync(path.join(out, dir)).sort(), cliParts);
    for (const part of cliParts)
      assert.ok(fs.readFileSync(path.join(out, dir, part)).equals(fs.readFileSync(path.join(fixtures, dir, part))), name + ": " + part + " in the zip");
    if (name === "download.bin") await shots("unpack-result", "#unpack-heading");
  }
  // No image: the job's refusal, in the page's words, beside the field.
  await open();
  await tab("unpack");
  await page.click("#unpack-run");
  await page.waitForFunction(() => document.getElementById("unpack-file-error").textContent !== "", { timeout: 20000 });
  assert.equal(await text("#unpack-file-error"), pageWords(message(velmora(["unpack"]).stderr), { IMAGE: "Image" }));
  assert.equal(await text("#unpack-file-error"), "\u201cImage\u201d is required");
  await errorAt("#unpack-file-error", "unpack-file", "Image");
  // An image whose checks fail is refused unless forced, as velmora_image refuses it, in the page's words.
  await open();
  await tab("unpack");
  await choose("#unpack-file", "broken.bin");
  await page.click("#unpack-run");
  await page.waitForFunction(() => document.getElementById("unpack-file-error").textContent !== "", { timeout: 20000 });
  const refused = velmora(["unpack", "broken.bin", "-d", "parts-broken"]);
  assert.equal(refused.status, 1);
  assert.equal(await text("#unpack-file-error"), pageWords(refused.stderr.trim().replace(/^velmora_image: /, "")));
  assert.match(await text("#unpack-file-error"), /\u201cForce\u201d takes what its fields describe/);
  await errorAt("#unpack-file-error", "unpack-file", "Image");
  await shots("unpack-error", "#unpack-file-error");
  // Forced, it takes the parts and says what velmora_image unpack --force says, above the commands.
  await page.click("#unpack-force");
  await page.$eval("#unpack-dir", (e) => { e.value = "parts-broken"; });
  await page.click("#unpack-run");
  await page.waitForSelector("#unpack-result:not([hidden])", { timeout: 20000 });
  const forced = velmora(["unpack", "broken.bin", "-d", "parts-broken", "--force"]);
  assert.equal(forced.status, 0);
  assert.equal(await text("#unpack-commands"), forced.stderr.replace(/^velmora_image: /gm, "") + forced.stdout);
  await page.click("#unpack-force");

  // In a narrow window each checkbox keeps its label beside it, on its line.
  await page.setViewport(narrow);
  for (const [view, id] of [["build", "wrap-no-swap"], ["unpack", "unpack-force"], ["diff", "diff-all"]]) {
    await tab(view);
    const check = await box("#" + id), label = await box(`label[for="${id}"]`);
    assert.ok(label.left >= check.right && label.top <= check.top && label.bottom >= check.bottom, id + ": its label beside it");
  }
  await page.setViewport(wide);
});

// ---- Verify (in Build and wrap) and Set (in Look) -----------------------------

// The comparison a verify shows: its text, its verdict and the two maps, each
// as velmora_image gives them for the same inputs.
async function verified(view, args, released, { identical, shot }) {
  await page.waitForSelector(`#${view}-verified:not([hidden])`, { timeout: 20000 });
  await settled();
  const r = velmora([...args, "--verify", released]);
  assert.equal(r.status, identical ? 0 : 1, args.join(" "));
  assert.equal(await text(`#${view}-verify-text`), r.stdout, released + ": the comparison");
  assert.equal(await text(`#${view}-verdict`), identical ? "Identical." : "They differ.");
  assert.equal(await page.$eval(`#${view}-verdict`, (e) => e.className), "sentence " + (identical ? "verdict-ok" : "verdict-bad"));
  assert.equal(await page.$eval(`#${view}-result`, (e) => e.hidden), true, "nothing to save");
  assert.equal(await focused(), view + "-verified-heading");
  assert.ok(await inView(`#${view}-verified-heading`));
  // The maps: the released image's and the one built (velmora_image writes it under the name the comparison gives it).
  const built = path.join(cli, "the image built");
  assert.equal(velmora([...args, "-o", built]).status, 0);
  const cliMap = mapOfText(velmora(["map", released, built, "-o", "-"]).stdout.replaceAll(built, "the image built"));
  sameMap(await mapOfPage(`#${view}-verify-map`), cliMap, released + ": the maps");
  assert.equal(cliMap.regions.some((x) => x.endsWith("true")), !identical, "regions that differ are marked");
  // A region of the released image shows its bytes; one of the image built (not kept) its fields.
  const region = (i) => `#${view}-verify-map g.image[data-index="${i}"] g.region`;
  const openRegion = async (i) => {
    await page.$eval(region(i), (g) => g.focus());
    await page.keyboard.press("Enter");
  };
  await openRegion(0);
  await page.waitForSelector(`#${view}-verify-details pre.hex`);
  await settled();
  await openRegion(1);
  await page.waitForFunction((d) => !document.querySelector(d + " pre.hex") && document.querySelector(d + " dl"), {}, `#${view}-verify-details`);
  await settled();
  if (shot) await shots(shot, `#${view}-verified-heading`);
}

test("verify: Build and Wrap compare their image with a released one, as --verify does", async () => {
  const build = ["build", "--boot", "boot2.bin", "--app1", "s1.elf", "--state1", "1", "--app2", "s2.hex", "--state2", "2"];
  for (const [released, identical] of [["download.hex", true], ["download-app2-off.bin", false]]) {
    await buildForm({ boot: "boot2.bin", app1: "s1.elf", state1: "1", app2: "s2.hex", state2: "2", name: "unused.bin" });
    assert.equal(await page.$eval("#build-verify", (b) => b.disabled), true, "no Verify before a released image is chosen");
    await choose("#build-verify-file", released);
    await page.waitForFunction(() => !document.getElementById("build-verify").disabled, { timeout: 20000 });
    await page.click("#build-verify");
    await verified("build", build, released, { identical, shot: "build-verify-" + (identical ? "identical" : "different") });
  }

  // Wrap: the same parameters give the released boot image, others differ.
  for (const [params, identical] of [["1,2,3,4", true], ["1,2,3,5", false]]) {
    await open();
    await tab("build");
    await choose("#wrap-file", "download.bin");
    await settled();
    await setText("#wrap-params", params);
    await choose("#wrap-verify-file", "boot.img");
    await page.waitForFunction(() => !document.getElementById("wrap-verify").disabled, { timeout: 20000 });
    await page.click("#wrap-verify");
    await verified("wrap", ["wrap", "download.bin", "--params", params], "boot.img", { identical, shot: identical ? null : "wrap-verify" });
  }

  // A load address off a sector boundary: built and verified with velmora_image's warning, beside the result.
  const misaligned = ["build", "--boot", "boot2.bin", "--app1", "s1.bin", "--addr1", "0x10000100", "--state1", "1"];
  const warned = velmora([...misaligned, "-o", path.join(cli, "misaligned.bin")]);
  assert.equal(warned.status, 0);
  const warning = warned.stderr.replace(/^velmora_image: /gm, "");
  assert.match(warning, /not a multiple of 4096/);
  await buildForm({ boot: "boot2.bin", app1: "s1.bin", addr1: "0x10000100", state1: "1", name: "misaligned.bin" });
  assert.equal(await text("#build-warning"), warning);
  await choose("#build-verify-file", "download.bin");
  await page.waitForFunction(() => !document.getElementById("build-verify").disabled, { timeout: 20000 });
  await page.click("#build-verify");
  await page.waitForSelector("#build-verified:not([hidden])", { timeout: 20000 });
  await settled();
  assert.equal(await text("#build-verified-warning"), warning);
  assert.equal(await text("#build-verify-text"), velmora([...misaligned, "--verify", "download.bin"]).stdout);

  // A released image that cannot be read: velmora_image's message, in the page's words, beside its field.
  await buildForm({ boot: "boot2.bin", app1: "s1.elf", state1: "1", app2: "s2.hex", state2: "2", name: "unused.bin" });
  await choose("#build-verify-file", "bad.hex");
  await page.waitForFunction(() => !document.getElementById("build-verify").disabled, { timeout: 20000 });
  await page.click("#build-verify");
  await page.waitForFunction(() => document.getElementById("build-verify-error").textContent !== "", { timeout: 20000 });
  const r = velmora([...build, "--verify", "bad.hex"]);
  assert.equal(r.status, 2);
  assert.equal(await text("#build-verify-error"), pageWords(message(r.stderr)));
  await errorAt("#build-verify-error", "build-verify-file", "Released image to verify against");
  assert.equal(await page.$eval("#build-verified", (e) => e.hidden), true);
});

test("set: Look sets a download image's states and saves what velmora_image set writes", async () => {
  // From a card of Look, and from the form's own file field; the format told by the name or chosen.
  const cases = [
    { card: "download.bin", state1: "0", name: "download-app2.bin" },
    { file: "download.hex", state2: "0", name: "set.hex", base: "0x10000000" },
    { file: "download.bin", state1: "3", state2: "0x80", name: "set.out", format: "srec" },
  ];
  for (const c of cases) {
    await open();
    if (c.card) {
      await choose("#look-files", c.card);
      await page.waitForSelector("#look-results .card button.set-this", { timeout: 20000 });
      await settled();
      await shots("set-card", "#look-results .card p.said");
      await page.click("#look-results .card button.set-this");
      await settled();
      assert.equal(await focused(), "set-state1");
    } else {
      await choose("#set-file", c.file);
      await settled();
    }
    await setText("#set-state1", c.state1 || "");
    await setText("#set-state2", c.state2 || "");
    await setText("#set-name", c.name);
    await page.select("#set-format", c.format || "");
    await setText("#set-base", c.base || "");
    await page.click("#set-run");
    await page.waitForSelector("#set-result:not([hidden])", { timeout: 20000 });
    await settled();
    const args = ["set", c.card || c.file, "-o", path.join(cli, c.name)];
    if (c.state1) args.push("--state1", c.state1);
    if (c.state2) args.push("--state2", c.state2);
    if (c.format) args.push("--format", c.format);
    if (c.base) args.push("--base", c.base);
    assert.equal(velmora(args).status, 0, args.join(" "));
    const expected = fs.readFileSync(path.join(cli, c.name));
    assert.equal(await focused(), "set-heading");
    assert.equal(await text("#set-summary"), "A download image of " + fs.statSync(fixture("download.bin")).size + " bytes.");
    assert.equal(await text("#set-state"), "Ready to save as " + c.name + " (" + expected.length + " bytes); not saved yet.");
    // The report and map of a binary image (those of a record file's are of its binary image, as the page holds it).
    const made = path.join(cli, c.name), binary = c.name.endsWith(".bin");
    if (binary) assert.equal(await text("#set-report"), velmora(["info", made]).stdout.replace(made, c.name));
    assert.ok((await saved("#set-save", c.name)).equals(expected), c.name + ": the saved bytes");
    assert.equal(await text("#set-state"), "Saved as " + c.name + " (" + expected.length + " bytes); see the browser's downloads.");
    if (binary) sameMap(await mapOfPage("#set-map"), mapOfText(velmora(["map", made, "-o", "-"]).stdout.replaceAll(made, c.name)), c.name);
    if (c.card) await shots("set-result", "#set-heading");
  }

  // Refusals: velmora_image set's messages in the page's words, beside the field concerned.
  const refusals = [
    [{ file: "download.bin", state1: "0x100" }, "#set-state1-error", "set-state1", "State of APP1"],
    [{ file: "download.bin" }, "#set-state1-error", "set-state1", "State of APP1"],
    [{ file: "broken.bin", state1: "0" }, "#set-file-error", "set-file", "Image to set"],
    [{ file: "boot.img", state1: "0" }, "#set-file-error", "set-file", "Image to set"],
    [{ state1: "0" }, "#set-file-error", "set-file", "Image to set"],
  ];
  for (const [c, where, control, label] of refusals) {
    await open();
    if (c.file) {
      await choose("#set-file", c.file);
      await settled();
    }
    await setText("#set-state1", c.state1 || "");
    await page.click("#set-run");
    await page.waitForFunction((w) => document.querySelector(w).textContent !== "", { timeout: 20000 }, where);
    const args = ["set", ...(c.file ? [c.file] : []), "-o", path.join(cli, "refused.bin"), ...(c.state1 ? ["--state1", c.state1] : [])];
    const r = velmora(args);
    assert.notEqual(r.status, 0, args.join(" "));
    const shown = await text(where);
    assert.equal(shown, pageWords(message(r.stderr), { IMAGE: "Image to set" }), JSON.stringify(c));
    assert.doesNotMatch(shown, /--[a-z]|IMAGE/, "no option of the command line in the page's words");
    assert.equal(await page.$eval("#set-result", (e) => e.hidden), true);
    await errorAt(where, control, label);
    if (c.file === "broken.bin") {
      assert.match(shown, /\u201cForce\u201d sets the states all the same$/);
      await shots("set-error", where);
      // Forced, it sets them, as velmora_image set --force does.
      await page.click("#set-force");
      await setText("#set-name", "forced.bin");
      await page.click("#set-run");
      await page.waitForSelector("#set-result:not([hidden])", { timeout: 20000 });
      await settled();
      assert.equal(velmora(["set", "broken.bin", "--state1", "0", "--force", "-o", path.join(cli, "forced.bin")]).status, 0);
      assert.ok((await saved("#set-save", "forced.bin")).equals(fs.readFileSync(path.join(cli, "forced.bin"))));
    }
  }
});

// ---- Diff -------------------------------------------------------------------

test("diff: the differences as velmora_image lists them, marked on the two maps", async () => {
  for (const [a, b, all] of [["download.bin", "download-app2-off.bin", false], ["download.bin", "broken.bin", true],
                             ["download.bin", "download.hex", false], ["notes.txt", "boot.img", false]]) {
    await open();
    await tab("diff");
    await choose("#diff-a", a);
    await choose("#diff-b", b);
    if (all) await page.click("#diff-all");
    await page.click("#diff-run");
    await page.waitForSelector("#diff-result:not([hidden])", { timeout: 20000 });
    await settled();
    const r = velmora(["diff", a, b, ...(all ? ["--all"] : [])]);
    assert.equal(await text("#diff-text"), r.stdout, a + " / " + b);
    assert.equal(await focused(), "diff-heading");
    assert.ok(await inView("#diff-heading"), "the differences in view");
    if (a === "notes.txt") {
      assert.equal(await page.$("#diff-map svg"), null);
      continue;
    }
    const cliMap = mapOfText(velmora(["map", a, b, "-o", "-"]).stdout);
    sameMap(await mapOfPage("#diff-map"), cliMap, a + " / " + b + ": the map");
    assert.equal(cliMap.regions.some((x) => x.endsWith("true")), r.status === 1, "regions that differ are marked");
    if (a === "download.bin" && b === "download-app2-off.bin") {
      // A region of the second image shows its fields and its own bytes.
      const table = '#diff-map g.image[data-index="1"] g.region[data-region="application table"]';
      await page.click(table);
      await page.waitForSelector("#diff-details pre.hex");
      await settled();
      await hexViewShows("#diff-details", fs.readFileSync(fixture(b)), await page.$eval(table, (g) => Number(g.dataset.offset)));
      assert.ok(await inView("#diff-details h4"));
      await shots("diff-result", "#diff-heading");
    }
  }
  // A missing image: said beside its field, which takes focus.
  await open();
  await tab("diff");
  await choose("#diff-a", "download.bin");
  await page.click("#diff-run");
  await page.waitForFunction(() => document.getElementById("diff-b-error").textContent !== "", { timeout: 20000 });
  assert.equal(await text("#diff-b-error"), message(velmora(["diff", "download.bin"]).stderr));
  await errorAt("#diff-b-error", "diff-b", "Second image (B)");
  await shots("diff-error", "#diff-b-error");
});

test("a huge file leaves the page responsive, and a file of any bytes gets an answer", async () => {
  await open();
  const big = fixture("big.bin");
  const junk = Buffer.alloc(48 << 20, 0xa5);
  fs.writeFileSync(big, junk);
  await choose("#look-files", "big.bin");
  // While the worker reads 48 MiB the page still answers at once.
  const started = Date.now();
  assert.equal(await page.evaluate(() => 1 + 1), 2);
  assert.ok(Date.now() - started < 1000);
  await page.waitForSelector("#look-results .card pre.report", { timeout: 30000 });
  assert.equal(await text("#look-results .card pre.report"), velmora(["info", "big.bin"]).stdout);
  fs.rmSync(big);
});

// ---- Dropped files, the keyboard alone, a worker that dies -------------------

test("drop: every file field takes a dropped file, and the job runs as if it were chosen", async () => {
  await open();
  await drop("look-files", "download.bin", "boot.img");
  await page.waitForFunction(() => document.querySelectorAll("#look-results .card pre.report").length === 2, { timeout: 20000 });
  assert.equal(await text("#look-results .card:nth-child(2) pre.report"), velmora(["info", "boot.img"]).stdout);

  await tab("build");
  for (const [control, name] of [["boot-file", "boot2.bin"], ["app1-file", "s1.elf"], ["app2-file", "s2.hex"], ["wrap-file", "s1.bin"]]) {
    await drop(control, name);
    await settled();
    assert.equal(await page.$eval("#" + control, (e) => e.files[0]?.name), name);
  }
  assert.equal(await page.$eval("#addr1", (e) => e.value), "0x10000000", "a dropped file with addresses fills in its address");
  await setText("#state1", "1");
  await setText("#state2", "2");
  await page.click("#build-run");
  await settled();
  assert.equal(velmora(["build", "--boot", "boot2.bin", "--app1", "s1.elf", "--state1", "1", "--app2", "s2.hex", "--state2", "2",
                        "-o", path.join(cli, "dropped.bin")]).status, 0);
  assert.ok((await saved("#build-save", "download.bin")).equals(fs.readFileSync(path.join(cli, "dropped.bin"))));
  await page.click("#wrap-run");
  await settled();
  // The padding to a multiple of 256 said once, as the input's size gives it.
  const input = fs.statSync(fixture("s1.bin")).size;
  assert.ok(input % 256 > 0);
  assert.equal(await text("#wrap-summary"), wrapSummary(input));
  assert.match(await text("#wrap-state"), /^Ready to save as boot\.img \(\d+ bytes\); not saved yet\.$/);
  assert.equal(velmora(["wrap", "s1.bin", "-o", path.join(cli, "dropped.img")]).status, 0);
  assert.ok((await saved("#wrap-save", "boot.img")).equals(fs.readFileSync(path.join(cli, "dropped.img"))));

  await tab("unpack");
  await drop("unpack-file", "boot.img");
  await page.click("#unpack-run");
  await page.waitForSelector("#unpack-result:not([hidden])", { timeout: 20000 });
  assert.equal(await text("#unpack-commands"), velmora(["unpack", "boot.img", "-d", "parts-dropped"]).stdout.replaceAll("parts-dropped", "parts"));

  await tab("diff");
  await drop("diff-a", "download.bin");
  await drop("diff-b", "broken.bin");
  await page.click("#diff-run");
  await page.waitForSelector("#diff-result:not([hidden])", { timeout: 20000 });
  assert.equal(await text("#diff-text"), velmora(["diff", "download.bin", "broken.bin"]).stdout);
});

test("keyboard: each tab is used from the keyboard alone", async () => {
  await open();
  // Look: Tab to the tabs, into the view, choose files, then a region of the map.
  await page.keyboard.press("Tab");
  assert.equal(await focused(), "tab-look");
  await tabTo("#look-files");
  await chooseByKeyboard("download.bin");
  await page.waitForSelector("#look-results .card .map g.region", { timeout: 20000 });
  await settled();
  await tabTo('#look-results g.region[data-region="APP1"]');
  await page.keyboard.press("Enter");
  await page.waitForSelector("#look-results .details pre.hex");
  assert.ok(await inView("#look-results .details h4"));

  // Build and wrap: the files, a state, Build; a region of the result; then wrap it.
  await open();
  await page.keyboard.press("Tab");
  await page.keyboard.press("ArrowRight");
  assert.equal(await focused(), "tab-build");
  assert.equal(await page.$eval("#view-build", (e) => e.hidden), false);
  for (const [control, name] of [["#boot-file", "boot2.bin"], ["#app1-file", "s1.elf"]]) {
    await tabTo(control);
    await chooseByKeyboard(name);
    await settled();
  }
  await tabTo("#state1");
  await page.keyboard.type("1");
  await page.keyboard.press("Enter"); // submits the form
  await settled();
  assert.equal(await focused(), "build-heading");
  await tabTo('#build-map g.region[data-region="APP1"]');
  await page.keyboard.press("Enter");
  await page.waitForSelector("#build-details pre.hex");
  await settled();
  await tabTo("#build-to-wrap", { limit: 20, back: true });
  await page.keyboard.press("Enter");
  await settled();
  assert.equal(await focused(), "wrap-params");
  await page.keyboard.type("1,2,3,4");
  await page.keyboard.press("Enter");
  await settled();
  assert.equal(await focused(), "wrap-heading");
  assert.equal(velmora(["build", "--boot", "boot2.bin", "--app1", "s1.elf", "--state1", "1", "-o", path.join(cli, "keyboard.bin")]).status, 0);
  assert.equal(await text("#wrap-summary"), wrapSummary(fs.statSync(path.join(cli, "keyboard.bin")).size));

  // Unpack: the image, Unpack, and every part saved with one key.
  await open();
  await page.keyboard.press("Tab");
  await page.keyboard.press("End");
  await page.keyboard.press("ArrowLeft");
  assert.equal(await focused(), "tab-unpack");
  await tabTo("#unpack-file");
  await chooseByKeyboard("download.bin");
  await tabTo("#unpack-run");
  await page.keyboard.press("Enter");
  await page.waitForSelector("#unpack-result:not([hidden])", { timeout: 20000 });
  await settled();
  assert.equal(await focused(), "unpack-heading");
  await tabTo("#unpack-save-all", { limit: 3 });
  const zip = path.join(downloads, "parts.zip");
  fs.rmSync(zip, { force: true });
  await page.keyboard.press("Enter");
  for (let i = 0; i < 200 && (!fs.existsSync(zip) || fs.existsSync(zip + ".crdownload")); i++) await new Promise((r) => setTimeout(r, 50));
  assert.ok(fs.existsSync(zip), "the parts saved");

  // Diff: two images, Compare, a region.
  await open();
  await page.keyboard.press("Tab");
  await page.keyboard.press("End");
  assert.equal(await focused(), "tab-diff");
  for (const [control, name] of [["#diff-a", "download.bin"], ["#diff-b", "download-app2-off.bin"]]) {
    await tabTo(control);
    await chooseByKeyboard(name);
  }
  await tabTo("#diff-all");
  await page.keyboard.press("Space");
  assert.equal(await page.$eval("#diff-all", (e) => e.checked), true);
  await tabTo("#diff-run");
  await page.keyboard.press("Enter");
  await page.waitForSelector("#diff-result:not([hidden])", { timeout: 20000 });
  await settled();
  assert.equal(await focused(), "diff-heading");
  assert.equal(await text("#diff-text"), velmora(["diff", "download.bin", "download-app2-off.bin", "--all"]).stdout);
  await tabTo('#diff-map g.region[data-region="APP2"]');
  await page.keyboard.press("Enter");
  await page.waitForSelector("#diff-details pre.hex");
});

test("worker: when it dies the page says so, and a new one does the next action", async () => {
  await open();
  await choose("#look-files", "download.bin");
  await page.waitForSelector("#look-results .card pre.report", { timeout: 20000 });
  await settled();
  const theWorker = async () => {
    for (let i = 0; i < 100 && page.workers().length === 0; i++) await new Promise((r) => setTimeout(r, 50));
    return page.workers()[0];
  };
  const workersBefore = page.workers().length;
  assert.equal(workersBefore, 1);

  // Killed between two actions (an error it does not catch), with the page scrolled to the map's foot:
  // the notice is in view.
  await page.$eval('#look-results g.region[data-region="APP2"]', (g) => g.scrollIntoView({ block: "end" }));
  await (await theWorker()).evaluate(() => {
    setTimeout(() => {
      throw new Error("killed by the test");
    });
  });
  await page.waitForSelector("#worker-note:not([hidden])", { timeout: 10000 });
  assert.match(await text("#worker-note-text"), /worker stopped \(.*killed by the test\)\. A new one has taken its place, with the files you chose\.$/);
  assert.ok(await inView("#worker-note"), "the notice in view");
  // The next action works at once, with the files the old worker held: a region's bytes.
  await page.click('#look-results g.region[data-region="APP1"]');
  await page.waitForSelector("#look-results .details pre.hex", { timeout: 20000 });
  await settled();
  await hexViewShows("#look-results .details", fs.readFileSync(fixture("download.bin")), 0x3000);
  assert.equal(await page.$eval("#worker-note", (e) => e.hidden), true, "the notice goes with the next action");

  // Killed while an action waits for it: the action is handed to the new worker, after the files, and works.
  await (await theWorker()).evaluate(() => {
    handled = handled.then(() => new Promise(() => setTimeout(() => {
      throw new Error("killed while a call waits");
    }, 300)));
  });
  await page.click('#look-results g.region[data-region="APP2"]');
  await page.waitForSelector("#worker-note:not([hidden])", { timeout: 10000 });
  await page.waitForFunction(() => document.querySelector("#look-results .details h4")?.textContent.startsWith("APP2"), { timeout: 20000 });
  await settled();
  assert.equal(await page.$("#look-results .details .error"), null, "no error: the waiting action was not lost");
  await hexViewShows("#look-results .details", fs.readFileSync(fixture("download.bin")), 0x5000);
  assert.match(await text("#worker-note-text"), /killed while a call waits\)\. A new one has taken its place, with the files you chose\.$/);
  assert.ok(await inView("#worker-note"), "the notice in view");
  await shots("worker-note", null);
  await page.click("#worker-note-close");
  assert.equal(await page.$eval("#worker-note", (e) => e.hidden), true, "the notice dismissed");

  // Dying inside a call: the library traps on memory it does not have.
  const w = await theWorker();
  await w.evaluate(() => ready.then((m) => {
    m._vm_inspect = () => m._vm_put(1, 0xfffffff0, 0xfffffff0, 16);
  }));
  await choose("#look-files", "boot.img");
  await page.waitForSelector("#look-results .card .error", { timeout: 20000 });
  assert.match(await text("#look-results .card .error"), /worker/);
  assert.match(await text("#worker-note-text"), /worker stopped.*new one.*: try again\.$/);
  assert.deepEqual(await axeViolations(), []);
  await choose("#look-files", "download.hex");
  await page.waitForSelector("#look-results .card pre.report", { timeout: 20000 });
  assert.equal(await text("#look-results .card pre.report"), velmora(["info", "download.hex"]).stdout);
  assert.equal(page.workers().length, 1, "the old worker is gone");
});

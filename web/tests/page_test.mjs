// The browser page in a real headless Chromium, opened from file://: its
// reports, maps, images, parts and differences compared with velmora_image's
// for the same files, its errors with velmora_image's messages, and no
// request that leaves the machine. Screenshots of each view go to --shots.
//
// node --test-name-pattern=PATTERN page_test.mjs --page velmora.html
//      --image velmora_image --inputs make_example_inputs --chromium chromium
//      --modules DIR_WITH_node_modules --work DIR --shots DIR
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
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
const modules = option("modules"), shots = option("shots");
// Each run (one per CTest test) in a folder of its own, so that they can run side by side.
const work = path.join(option("work"), String(process.pid));
const puppeteer = createRequire(path.join(modules, "node_modules") + "/")("puppeteer-core");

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
  return stderr.split("\n")[0].replace(/^velmora_image: (build: |wrap: )?/, "");
}

before(async () => {
  fs.rmSync(work, { recursive: true, force: true });
  for (const d of [fixtures, cli, downloads, shots]) fs.mkdirSync(d, { recursive: true });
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
  await page.setViewport({ width: 1200, height: 900 });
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
  const texts = [...svg.matchAll(/<text[^>]*>([^<]*)<\/text>/g)].map((m) => unescape(m[1]));
  return { regions, texts };
}
async function mapOfPage(holder) {
  return page.$eval(holder, (h) => ({
    regions: [...h.querySelectorAll("g.region")].map((g) =>
      [g.dataset.region, Number(g.dataset.offset), Number(g.dataset.size), g.dataset.kind, g.dataset.differs === "true"].join(" ")),
    texts: [...h.querySelectorAll("svg text")].map((t) => t.textContent),
  }));
}

async function shot(name) {
  await page.screenshot({ path: path.join(shots, name + ".png"), fullPage: true });
}

// ---- Look -----------------------------------------------------------------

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
  })));
  for (const [i, name] of ["download.bin", "boot.img", "download.hex", "broken.bin"].entries()) {
    assert.equal(cards[i].name, name);
    assert.equal(cards[i].report, velmora(["info", name]).stdout, name + ": the text report");
    assert.equal(cards[i].json, velmora(["info", "--json", name]).stdout, name + ": the JSON report");
    assert.equal(cards[i].verdict.trim(), name === "broken.bin" ? "Not every check holds." : "Every check holds.");
    const cliMap = mapOfText(velmora(["map", name, "-o", "-"]).stdout);
    assert.ok(cliMap.regions.length >= 3, name + ": the map has regions");
    assert.deepEqual(await mapOfPage(`#look-results .card:nth-child(${i + 1}) .map`), cliMap, name + ": the map");
  }
  // The broken image's APP2 CRC is red in the map, as in velmora_image's.
  assert.ok(await page.$eval("#look-results .card:nth-child(4) .map svg", (s) => s.innerHTML.includes("data-check")));

  // APP1 chosen with the keyboard: its fields, and its first bytes as the file holds them.
  const app1 = '#look-results .card:nth-child(1) g.region[data-region="APP1"]';
  assert.ok(await page.$(app1), "an app1 region");
  await page.$eval(app1, (g) => g.focus());
  await page.keyboard.press("Enter");
  await page.waitForSelector("#look-results .card:nth-child(1) .details pre.hex");
  const offset = await page.$eval(app1, (g) => Number(g.dataset.offset));
  const hexView = await text("#look-results .card:nth-child(1) .details pre.hex");
  const bytes = fs.readFileSync(fixture("download.bin")).subarray(offset, offset + 16);
  const firstLine = "0x" + offset.toString(16).padStart(8, "0") + "  " +
    [...bytes].map((b, i) => b.toString(16).padStart(2, "0") + (i === 7 ? " " : "")).join(" ");
  assert.ok(hexView.startsWith(firstLine), "hex view: " + hexView.split("\n")[0] + " / " + firstLine);
  assert.match(await text("#look-results .card:nth-child(1) .details dl"), /Offset0x0*3000/);
  await shot("look");

  // At 200 % zoom (half the CSS width, twice the pixels) nothing needs a sideways scroll but the maps and hex.
  await page.setViewport({ width: 600, height: 900, deviceScaleFactor: 2 });
  assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), "no sideways scroll at 200 %");
  await shot("look-200-percent");
  await page.setViewport({ width: 1200, height: 900 });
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
  assert.equal(await page.$("#look-results .card:nth-child(2) .map svg"), null);
  await shot("look-errors");
});

// ---- Build and wrap ---------------------------------------------------------

async function buildForm({ boot, app1, addr1 = null, state1, app2 = null, addr2 = null, state2 = "", name, format = "", base = "", inputFormat = "" }) {
  await page.goto(pathToFileURL(pagePath).href);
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
    const expected = fs.readFileSync(path.join(cli, c.name));
    assert.ok((await saved("#build-save", c.name)).equals(expected), c.name + ": the saved bytes");
    assert.equal((await mapOfPage("#build-map")).regions.length >= 4, true, c.name + ": a map of the result");
  }
  await shot("build");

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
    const args = ["wrap", "download.bin", "-o", path.join(cli, w.name), "--params", w.params];
    if (w.noSwap) args.push("--no-swap");
    if (w.base) args.push("--base", w.base);
    assert.equal(velmora(args).status, 0);
    assert.ok((await saved("#wrap-save", w.name)).equals(fs.readFileSync(path.join(cli, w.name))), w.name);
    const wrapMap = await mapOfPage("#wrap-map");
    assert.ok(wrapMap.texts.some((t) => /header/i.test(t)), "the wrapped image's map shows its header");
  }
  await shot("wrap");
});

test("build and wrap: values and inputs refused with velmora_image's messages, beside the field concerned", async () => {
  const base = { boot: "boot2.bin", app1: "s1.elf", state1: "1", app2: "s2.hex", state2: "2", name: "x.bin" };
  const cases = [
    // page fields, the field where the message shows, velmora_image's arguments
    [{ state1: "12" }, "#state1-error"],
    [{ state1: "256" }, "#state1-error"],
    [{ state2: "" }, "#state2-error"],
    [{ state1: "" }, "#state1-error"],
    [{ addr1: "0x10000004" }, "#addr1-error"],
    [{ addr2: "0x1g" }, "#addr2-error"],
    [{ app1: "s1.bin", inputFormat: "" }, "#addr1-error"],
    [{ app2: "bad.hex" }, "#app2-error"],
    [{ boot: "s1.elf", inputFormat: "raw" }, "#addr1-error"],
    [{ base: "0x100000000" }, "#build-base-error"],
    [{ name: "x.hex", base: "0xffffff00" }, "#build-output-error"],
  ];
  for (const [change, where] of cases) {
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
    assert.equal(await text(where), message(r.stderr).replace(path.join(cli, c.name), c.name), JSON.stringify(change));
    assert.equal(await page.$eval("#build-result", (e) => e.hidden), true);
  }
  await shot("build-errors");

  // wrap: bad parameters and an empty input
  fs.writeFileSync(fixture("empty.bin"), "");
  for (const [params, input, where] of [["1,2,3,4,5", "s1.bin", "#wrap-params-error"], ["256", "s1.bin", "#wrap-params-error"],
                                        ["", "empty.bin", "#wrap-input-error"]]) {
    await page.goto(pathToFileURL(pagePath).href);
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
    assert.equal(await text(where), message(r.stderr));
  }
});

// ---- Unpack -----------------------------------------------------------------

test("unpack: the parts and the two commands are velmora_image's", async () => {
  for (const name of ["download.bin", "boot.img", "download.hex"]) {
    await page.goto(pathToFileURL(pagePath).href);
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
    const buttons = await page.$$eval("#unpack-parts button", (bs) => bs.map((b) => b.textContent.replace("Save ", "")));
    assert.deepEqual([...buttons].sort(), fs.readdirSync(path.join(fixtures, dir)).sort());
    for (const [i, part] of buttons.entries()) {
      const bytes = await saved(`#unpack-parts li:nth-child(${i + 1}) button`, part);
      assert.ok(bytes.equals(fs.readFileSync(path.join(fixtures, dir, part))), name + ": " + part);
    }
  }
  await shot("unpack");
  // An image whose checks fail is refused unless forced, as velmora_image refuses it.
  await page.goto(pathToFileURL(pagePath).href);
  await tab("unpack");
  await choose("#unpack-file", "broken.bin");
  await page.click("#unpack-run");
  await page.waitForFunction(() => document.getElementById("unpack-file-error").textContent !== "", { timeout: 20000 });
  const refused = velmora(["unpack", "broken.bin", "-d", "parts-broken"]);
  assert.equal(refused.status, 1);
  assert.equal(await text("#unpack-file-error"), refused.stderr.trim().replace(/^velmora_image: /, ""));
});

// ---- Diff -------------------------------------------------------------------

test("diff: the differences as velmora_image lists them, marked on the two maps", async () => {
  for (const [a, b, all] of [["download.bin", "download-app2-off.bin", false], ["download.bin", "broken.bin", true],
                             ["download.bin", "download.hex", false], ["notes.txt", "boot.img", false]]) {
    await page.goto(pathToFileURL(pagePath).href);
    await tab("diff");
    await choose("#diff-a", a);
    await choose("#diff-b", b);
    if (all) await page.click("#diff-all");
    await page.click("#diff-run");
    await page.waitForSelector("#diff-result:not([hidden])", { timeout: 20000 });
    await settled();
    const r = velmora(["diff", a, b, ...(all ? ["--all"] : [])]);
    assert.equal(await text("#diff-text"), r.stdout, a + " / " + b);
    if (a === "notes.txt") {
      assert.equal(await page.$("#diff-map svg"), null);
      continue;
    }
    const cliMap = mapOfText(velmora(["map", a, b, "-o", "-"]).stdout);
    assert.deepEqual(await mapOfPage("#diff-map"), cliMap);
    assert.equal(cliMap.regions.some((x) => x.endsWith("true")), r.status === 1, "regions that differ are marked");
    if (a === "download.bin" && b === "download-app2-off.bin") await shot("diff");
  }
});

test("a huge file leaves the page responsive, and a file of any bytes gets an answer", async () => {
  await page.goto(pathToFileURL(pagePath).href);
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

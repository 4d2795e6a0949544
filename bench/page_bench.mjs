// Times the browser page inspecting one image in headless Chromium: from the
// file chosen to its report and map shown, each round on a fresh page, and
// prints each time and the median.
//   node bench/page_bench.mjs PAGE IMAGE RUNNER_DIR CHROMIUM ROUNDS
import { createRequire } from "node:module";
import path from "node:path";
import fs from "node:fs";
import os from "node:os";
import { pathToFileURL } from "node:url";

const [pagePath, image, runner, chromium, rounds = "5"] = process.argv.slice(2);
const puppeteer = createRequire(path.join(path.resolve(runner), "node_modules") + "/")("puppeteer-core");
const profile = fs.mkdtempSync(path.join(os.tmpdir(), "velmora-bench-"));
const browser = await puppeteer.launch({
  executablePath: chromium, headless: true,
  args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
         "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile],
});
const times = [];
try {
  for (let i = 0; i < Number(rounds); i++) {
    const page = await browser.newPage();
    await page.goto(pathToFileURL(path.resolve(pagePath)).href);
    const input = await page.$("#look-files");
    const started = performance.now();
    await input.uploadFile(path.resolve(image));
    await page.waitForSelector("#look-results .card pre.report, #look-results .card .error", { timeout: 120000 });
    const ms = performance.now() - started;
    const report = await page.$eval("#look-results .card", (c) => c.textContent);
    if (!/all checks hold/.test(report)) throw new Error("the image's checks do not all hold: " + report.slice(0, 400));
    times.push(ms);
    console.log(`round ${i + 1}: ${(ms / 1000).toFixed(3)} s`);
    await page.close();
  }
} finally {
  await browser.close();
  fs.rmSync(profile, { recursive: true, force: true });
}
times.sort((a, b) => a - b);
console.log(`${path.basename(image)} (${fs.statSync(image).size} bytes) inspected in the page: median ${(times[times.length >> 1] / 1000).toFixed(3)} s of ${times.length}`);

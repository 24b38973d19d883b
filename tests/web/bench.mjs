// The workbench's speed (a benchmark, not a test):
//   node bench.mjs --native web_native_calls --page PAGE.html [--page PAGE2.html ...] [--rounds 5]
// In one run, round by round: RotBlur_S 30, RadBlur 30 and Whirlpool (its
// defaults) on 1920 x 1080 through the native library on one thread
// at its best level and at the portable one (native_calls time) and
// through each page's worker in headless chromium
// (the page's own "last full-size call" time); then the previews a second
// while the angle slider is dragged on that picture. Medians are printed as
// a Markdown table.
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";
import puppeteer from "puppeteer-core";
import { encodePng } from "./png.mjs";

const args = { page: [] };
for (let i = 2; i < process.argv.length; i += 2) {
  const k = process.argv[i].replace(/^--/, "");
  if (k === "page") args.page.push(resolve(process.argv[i + 1])); else args[k] = process.argv[i + 1];
}
const rounds = Number(args.rounds || 5);
const W = 1920, H = 1080;
const calls = [
  { filter: "RotBlur_S", values: [30, 0, 0, 0, 0] },
  { filter: "RadBlur", values: [30, 0, 0, 0] },
  { filter: "Whirlpool", values: [140, 540, 0, 0, 1] },
];
const work = mkdtempSync(join(tmpdir(), "kessrond-bench-"));
const rgba = new Uint8Array(W * H * 4);
let x = 1;
for (let i = 0; i < W * H; ++i) {
  x ^= x << 13; x ^= x >>> 17; x ^= x << 5; x >>>= 0;
  rgba[i * 4] = x; rgba[i * 4 + 1] = x >>> 8; rgba[i * 4 + 2] = x >>> 16; rgba[i * 4 + 3] = 255;
}
writeFileSync(join(work, "bench.png"), encodePng(W, H, rgba));

const median = (a) => { const s = [...a].sort((p, q) => p - q); return s[Math.floor(s.length / 2)]; };
const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM || "/usr/bin/chromium", headless: true,
  args: ["--no-sandbox", "--enable-unsafe-swiftshader",
         "--disable-background-timer-throttling", "--disable-renderer-backgrounding", "--disable-backgrounding-occluded-windows"],
});
const pages = [];
for (const path of args.page) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 720 });
  await page.goto(pathToFileURL(path).href);
  await page.evaluate(() => window.kessrondWorkbench.ready);
  await (await page.$("#file")).uploadFile(join(work, "bench.png"));
  await page.waitForFunction((w) => window.kessrondWorkbench.state().width === w, {}, W);
  await page.waitForFunction(() => window.kessrondWorkbench.settled(), { timeout: 60000 });
  const level = await page.evaluate(() => window.kessrondWorkbench.state().level);
  pages.push({ page, level, times: calls.map(() => []) });
}
const settle = (page) => page.waitForFunction(() => window.kessrondWorkbench.settled(), { timeout: 120000, polling: 20 });
async function setCall(page, c) {
  await page.bringToFront();
  const names = await page.evaluate(() => Array.from(document.querySelectorAll("#filter option"), (o) => o.textContent.split(":")[0]));
  await page.select("#filter", String(names.indexOf(c.filter)));
  await settle(page);
  await page.evaluate((values) => {
    const inputs = Array.from(document.querySelectorAll("#params input[type=number], #params select"));
    values.forEach((v, i) => { inputs[i].value = String(v); inputs[i].dispatchEvent(new Event("change")); });
  }, c.values);
  await settle(page);
}

// The native library at its best level here, at AVX2 (what most x86
// machines have) and at the portable level, whose 128-bit vectors are
// SIMD128's width (a level the machine lacks is left out).
const levels = ["", "avx2", "portable"].filter((l) => {
  try { nativeTime(calls[2], l, 1); return true; } catch { return false; }
});
const native = levels.map(() => calls.map(() => []));
const levelNames = levels.map((l) => l || nativeTime(calls[2], "", 1)[1]);
function nativeTime(c, level, runs = 3) {
  return execFileSync(args.native, ["time", c.filter, String(W), String(H), String(runs), ...c.values.map(String)],
    { env: { ...process.env, KESSROND_BENCH_LEVEL: level }, stdio: ["ignore", "pipe", "ignore"] }).toString().trim().split(" ");
}
for (let r = 0; r < rounds; ++r) {
  for (const [i, c] of calls.entries()) {
    levels.forEach((l, k) => native[k][i].push(Number(nativeTime(c, l)[0])));
    for (const p of pages) {
      await setCall(p.page, c);
      await p.page.evaluate(() => window.kessrondWorkbench.rerun());
      await settle(p.page);
      p.times[i].push(await p.page.evaluate(() => window.kessrondWorkbench.fullMs()));
    }
  }
}

// Dragging: the angle slider of RotBlur_S moved every animation frame for
// three seconds; the previews shown a second.
const drags = [];
for (const p of pages) {
  await setCall(p.page, calls[0]);
  const result = await p.page.evaluate(async () => {
    const wb = window.kessrondWorkbench, slider = document.getElementById("p-angle-slider");
    const before = wb.previews().total || 0, start = performance.now();
    let frames = 0;
    await new Promise((done) => {
      const step = (t) => {
        if (t - start > 3000) return done();
        slider.value = String(20 + ((frames++ * 0.5) % 30));
        slider.dispatchEvent(new Event("input"));
        requestAnimationFrame(step);
      };
      requestAnimationFrame(step);
    });
    const seconds = (performance.now() - start) / 1000;
    const pv = wb.previews();
    return { rate: ((pv.total || 0) - before) / seconds, frames: frames / seconds, ms: pv.ms };
  });
  drags.push(result);
}
await browser.close();
rmSync(work, { recursive: true, force: true });

console.log(`${rounds} rounds, 1920 x 1080, one thread; medians in ms, and the page's time over the native one\n`);
console.log(`| call | ${levelNames.map((l) => `native ${l}`).join(" | ")} | ${pages.map((p) => `chromium ${p.level}`).join(" | ")} | ` +
  pages.flatMap((p) => levelNames.map((l) => `${p.level} / ${l}`)).join(" | ") + " |");
console.log(`|---|${levelNames.map(() => "---|").join("")}${pages.map(() => "---|").join("")}${pages.flatMap(() => levelNames.map(() => "---|")).join("")}`);
calls.forEach((c, i) => {
  const n = native.map((t) => median(t[i]));
  console.log(`| ${c.filter} ${c.values.join(", ")} | ${n.map((v) => v.toFixed(1)).join(" | ")} | ` +
    `${pages.map((p) => median(p.times[i]).toFixed(1)).join(" | ")} | ` +
    pages.flatMap((p) => n.map((v) => (median(p.times[i]) / v).toFixed(2))).join(" | ") + " |");
});
console.log("");
pages.forEach((p, k) => console.log(`dragging RotBlur_S's angle (${p.level}): ${drags[k].rate.toFixed(1)} previews a second ` +
  `(${drags[k].frames.toFixed(0)} slider moves a second; the last preview call ${drags[k].ms.toFixed(1)} ms)`));

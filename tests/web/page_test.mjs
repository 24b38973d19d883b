// The workbench page as a person uses it, in Debian's headless chromium:
//   node page_test.mjs --page kessrond-workbench.html --native web_native_calls
//                      --release build/release [--screenshot docs/workbench.png]
// It opens the page from file://, opens fixture pictures through the file
// dialog, sets every filter's values through the controls (typing, the
// sliders' keys, the mode's choice, a click on the picture for the centre)
// and compares, word for word, with the native library's result for the
// values the page shows:
//   - the worker's result words, and the canvas's pixels read back (the
//     fixture is opaque: a canvas keeps opaque pixels as they are, while it
//     premultiplies translucent ones, so those are compared on the worker's
//     words only, with a translucent fixture);
//   - the downloaded PNG;
//   - every "Copy as" line run on its own face: the Lua call in kessrond
//     run's host, the kessrond apply command, the Python call, the ffmpeg
//     frei0r filter (its 0..1 values also mapped back by the library's own
//     mapping), the gegl command line (a face missing from the build is
//     skipped, with a note).
// Also: labels and keyboard reach of every control, the page at 1280 x 720
// and on a narrow window, no console error and no request beyond the file
// itself and what it holds.
import { execFile } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { promisify } from "node:util";
import puppeteer from "puppeteer-core";
import { decodePng, encodePng } from "./png.mjs";

const run = promisify(execFile);
const args = {};
for (let i = 2; i < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, "")] = process.argv[i + 1];
const page_ = resolve(args.page), native = resolve(args.native), release = resolve(args.release);
const chromium = process.env.CHROMIUM || "/usr/bin/chromium";

let failures = 0, frei0rCompared = 0, geglCompared = 0;
const fail = (message) => { console.error(`FAIL: ${message}`); failures++; };
const note = (message) => console.log(`note: ${message}`);
const work = mkdtempSync(join(tmpdir(), "kessrond-page-"));

// ---- Fixtures ----------------------------------------------------------------

// A smooth picture with noise on it, so every filter changes it visibly;
// opaque, or with every alpha from 0 to 255.
function fixture(width, height, seed, translucent) {
  const rgba = new Uint8Array(width * height * 4);
  let x = seed;
  for (let i = 0; i < width * height; ++i) {
    x ^= x << 13; x ^= x >>> 17; x ^= x << 5; x >>>= 0;
    const px = i % width, py = Math.floor(i / width);
    rgba[i * 4] = (px * 255) / width + (x & 31);
    rgba[i * 4 + 1] = (py * 255) / height + ((x >>> 8) & 31);
    rgba[i * 4 + 2] = ((px ^ py) * 4) & 255;
    rgba[i * 4 + 3] = translucent ? (x >>> 24) : 255;
  }
  return rgba;
}
// ffmpeg 5.1 hands frei0r plug-ins rows padded to 64 bytes: the frei0r
// face is run on a width that is a multiple of 16.
const W = 160, H = 91;
const opaque = fixture(W, H, 12345, false);
writeFileSync(join(work, "fixture.png"), encodePng(W, H, opaque));
writeFileSync(join(work, "fixture.rgba"), opaque);
const GW = 45, GH = 31;
const glass = fixture(GW, GH, 777, true);
writeFileSync(join(work, "glass.png"), encodePng(GW, GH, glass));
writeFileSync(join(work, "glass.rgba"), glass);

async function nativeResult(filter, width, height, input, values) {
  const out = join(work, "native.rgba");
  await run(native, ["apply", filter, String(width), String(height), input, out, ...values.map(String)]);
  return new Uint8Array(readFileSync(out));
}

function firstDifference(a, b) {
  if (a.length !== b.length) return `${a.length} bytes against ${b.length}`;
  for (let i = 0; i < a.length; i += 4) {
    for (let k = 0; k < 4; ++k) {
      if (a[i + k] !== b[i + k]) {
        const px = i / 4;
        const word = (v, j) => [3, 2, 1, 0].map((c) => v[j + c].toString(16).padStart(2, "0")).join("");
        return `pixel ${px} (x ${px % W}, y ${Math.floor(px / W)}) is ${word(a, i)}, not ${word(b, i)}`;
      }
    }
  }
  return null;
}
function same(what, got, expected) {
  const d = firstDifference(got, expected);
  if (d) fail(`${what}: ${d}`);
  return !d;
}

// ---- The faces ----------------------------------------------------------------

const tool = join(release, "tools", "kessrond");
const pythonDir = join(release, "python");
const geglPlugin = join(release, "plugins", "gegl", "kessrond-gegl.so");
const frei0rDir = join(release, "frei0r-1");
const have = async (cmd) => run("sh", ["-c", `command -v ${cmd}`]).then(() => true, () => false);
const faces = {
  lua: existsSync(tool), tool: existsSync(tool),
  python: existsSync(join(pythonDir, "kessrond")) && existsSync("/usr/bin/python3"),
  frei0r: existsSync(frei0rDir) && await have("ffmpeg"),
  gegl: existsSync(geglPlugin) && await have("gegl"),
};
for (const [face, ok] of Object.entries(faces)) if (!ok) note(`the ${face} face is not built here: its line is not run`);
let geglPath = "";
if (faces.gegl) {
  const { stdout } = await run("pkg-config", ["--variable=pluginsdir", "gegl-0.4"]).catch(() => ({ stdout: "" }));
  geglPath = `${join(release, "plugins", "gegl")}:${stdout.trim()}`;
}
const words = (line) => line.split(" ");
const pngWords = (path) => decodePng(readFileSync(path)).rgba;

// Each line run where it belongs, on fixture.png; the RGBA bytes it gives.
async function runLine(face, line, filter, inPlace, dir) {
  const out = join(dir, `${face}.out`);
  if (face === "lua") {
    const script = inPlace
      ? `local img = ...\nrequire "Kessrond"\n${line}\nhost.save(img, host.args[1])\n`
      : `local src = ...\nlocal dst = host.new(src.width, src.height)\nrequire "Kessrond"\n${line}\nhost.save(result, host.args[1])\n`;
    writeFileSync(join(dir, "line.lua"), script);
    await run(tool, ["run", "line.lua", "fixture.png", "--", `${out}.png`], { cwd: dir });
    return pngWords(`${out}.png`);
  }
  if (face === "tool") {
    const [first, ...rest] = words(line);
    if (first !== "kessrond") throw new Error(`not a kessrond command: ${line}`);
    await run(tool, rest, { cwd: dir });
    return pngWords(join(dir, rest[3]));
  }
  if (face === "python") {
    writeFileSync(join(dir, "line.py"),
      `import numpy as np, kessrond\nrgba = np.fromfile("fixture.rgba", dtype=np.uint8).reshape(${H}, ${W}, 4)\n${line}\nout.tofile("${out}")\n`);
    await run("/usr/bin/python3", ["line.py"], { cwd: dir, env: { ...process.env, PYTHONPATH: pythonDir } });
    return new Uint8Array(readFileSync(out));
  }
  if (face === "frei0r") {
    const chain = /-vf "([^"]*)"/.exec(line)[1];
    await run("ffmpeg", ["-nostdin", "-v", "error", "-i", "fixture.png", "-vf", chain, "-f", "rawvideo", "-pix_fmt", "rgba", "-y", out],
      { cwd: dir, env: { ...process.env, FREI0R_PATH: frei0rDir } });
    return new Uint8Array(readFileSync(out));
  }
  if (face === "gegl") {
    const [first, ...rest] = words(line);
    if (first !== "gegl") throw new Error(`not a gegl command: ${line}`);
    await run("gegl", rest, { cwd: dir, env: { ...process.env, GEGL_PATH: geglPath } });
    return pngWords(join(dir, rest[2]));
  }
  throw new Error(face);
}

// ---- The browser ----------------------------------------------------------------

// No sandbox: the page is a local file of our own, and chromium's sandbox
// does not start in many containers. SwiftShader gives WebGL without a GPU.
const browser = await puppeteer.launch({
  executablePath: chromium, headless: true,
  args: ["--no-sandbox", "--enable-unsafe-swiftshader"],
});
const pageUrl = pathToFileURL(page_).href;
const problems = [];
try {
  const page = await browser.newPage();
  page.on("console", (m) => { if (m.type() === "error") problems.push(`console error: ${m.text()}`); });
  page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
  page.on("request", (r) => {
    const url = r.url();
    if (!(url === pageUrl || url.startsWith("data:") || url.startsWith("blob:"))) problems.push(`request: ${url}`);
  });
  await page.setViewport({ width: 1280, height: 720 });
  await page.goto(pageUrl);
  await page.evaluate(() => window.kessrondWorkbench.ready);
  const settle = () => page.waitForFunction(() => window.kessrondWorkbench.settled(), { timeout: 20000 });
  await settle();

  const table = await page.evaluate(() => Array.from(document.querySelectorAll("#filter option"), (o) => o.textContent.split(":")[0]));
  if (table.length !== 7) fail(`the filter list holds ${table.length} filters`);

  // The screenshot of docs/ (and the README): the sample, a spin blur about
  // a centre set on the picture, in the split view.
  if (args.screenshot) {
    await page.select("#filter", String(table.indexOf("RotBlur_S")));
    await settle();
    await setNumber(page, "angle", 40);
    await clickPicture(page, 0.62, 0.45);
    await page.click("#split");
    await page.evaluate(() => { const r = document.getElementById("split-at"); r.value = "0.3"; r.dispatchEvent(new Event("input")); });
    await settle();
    await page.screenshot({ path: resolve(args.screenshot) });
  }

  // Every control labelled, and reached by the keyboard.
  const unnamed = await page.evaluate(() => {
    const name = (e) => (e.getAttribute("aria-label") ||
      (e.getAttribute("aria-labelledby") || "").split(" ").map((id) => document.getElementById(id)?.textContent || "").join("") ||
      Array.from(e.labels || [], (l) => l.textContent).join("") || (e.tagName === "BUTTON" ? e.textContent : "")).trim();
    return Array.from(document.querySelectorAll("input, select, button, [tabindex]"))
      .filter((e) => e.getClientRects().length > 0 || e.type === "file").filter((e) => !name(e)).map((e) => e.id || e.outerHTML.slice(0, 60));
  });
  if (unnamed.length) fail(`controls without a label: ${unnamed.join(", ")}`);
  await page.focus("body");
  const reached = new Set();
  for (let i = 0; i < 60; ++i) {
    await page.keyboard.press("Tab");
    reached.add(await page.evaluate(() => document.activeElement.id || document.activeElement.getAttribute("aria-label") || document.activeElement.tagName));
  }
  for (const id of ["file", "sample", "filter", "p-angle-slider", "p-angle", "defaults", "actual", "split", "original", "stage"]) {
    if (!reached.has(id)) fail(`Tab never reaches #${id}`);
  }

  // The original while the O key is held.
  await page.focus("#stage");
  await page.keyboard.down("o");
  const held = await page.evaluate(() => document.getElementById("frame").classList.contains("show-original"));
  await page.keyboard.up("o");
  const released = await page.evaluate(() => document.getElementById("frame").classList.contains("show-original"));
  if (!held || released) fail(`holding O ${held ? "" : "does not show"}${released ? "keeps showing" : ""} the original`);

  // ---- The opaque fixture through every filter ----
  await (await page.$("#file")).uploadFile(join(work, "fixture.png"));
  await page.waitForFunction((w) => window.kessrondWorkbench.state().width === w, {}, W);
  await settle();
  if (!same("the picture as the page decoded it", Buffer.from(await page.evaluate(() => window.kessrondWorkbench.source()), "base64"), opaque)) {
    throw new Error("the fixture did not arrive as it is");
  }
  const cases = [
    { filter: "RotBlur_L", set: { angle: 75, bias: -40 }, click: [0.25, 0.7] },
    { filter: "RotBlur_S", set: { angle: 30, stepExponent: 1 }, keys: ["angle", 6], click: [0.6, 0.35] },
    // Each value typed while the call for the one before runs: with no
    // patience for it, the worker is ended and started again each time.
    { filter: "RotHardBlur", set: { angle: 24, count: 5, seed: 3, uniformity: 0.8 }, click: [0.45, 0.5], impatient: true },
    { filter: "Whirlpool", set: { angle: -200, radius: 40 }, mode: 0, click: [0.4, 0.55] },
    { filter: "RadBlur", set: { amount: 30, zoomBias: 0.5 }, click: [0.7, 0.2] },
    { filter: "RadHardBlur", set: { strength: 0.3, count: 12 }, click: [0.5, 0.5] },
    { filter: "DirHardBlur", set: { strength: 25, segmentWidth: 9, direction: 1.2, curve: 0.5 } },
    { filter: "Whirlpool", set: { angle: 0 }, early: true },
  ];
  for (const c of cases) {
    const index = table.indexOf(c.filter);
    await page.select("#filter", String(index));
    await settle();
    const restarts = (await page.evaluate(() => window.kessrondWorkbench.state())).restarts;
    if (c.impatient) await page.evaluate(() => window.kessrondWorkbench.setGiveUpMs(0));
    if (c.impatient) {
      // All at once, each change arriving while the call before runs.
      await page.evaluate((set) => {
        for (const [name, v] of Object.entries(set)) {
          const input = document.getElementById(`p-${name}`);
          input.value = String(v);
          input.dispatchEvent(new Event("change"));
        }
      }, c.set);
    } else {
      for (const [name, v] of Object.entries(c.set)) await setNumber(page, name, v);
    }
    if (c.mode !== undefined) await page.select("#p-mode", String(c.mode));
    if (c.keys) {
      await settle();
      await page.evaluate(() => window.kessrondWorkbench.setPreviewPixels(2000));
      // The slider moved by its arrow keys: previews on the way, then the
      // full-size call once it rests.
      await page.focus(`#p-${c.keys[0]}-slider`);
      for (let i = 0; i < c.keys[1]; ++i) await page.keyboard.press("ArrowRight");
    }
    if (c.click) await clickPicture(page, ...c.click);
    await settle();
    const s = await page.evaluate(() => window.kessrondWorkbench.state());
    const label = `${c.filter} ${s.values.join(" ")}`;
    if (c.impatient) {
      await page.evaluate(() => window.kessrondWorkbench.setGiveUpMs(400));
      if (!(s.restarts > restarts)) fail(`${label}: no call was given up for newer values`);
    }
    for (const [name, v] of Object.entries(c.set)) {
      const i = await paramIndex(page, name);
      if (!c.keys || c.keys[0] !== name) { if (s.values[i] !== v) fail(`${label}: ${name} is ${s.values[i]}, typed ${v}`); }
    }
    if (c.keys) {
      const i = await paramIndex(page, c.keys[0]);
      if (!(s.values[i] > c.set[c.keys[0]])) fail(`${label}: the arrow keys did not move ${c.keys[0]}`);
      const pv = await page.evaluate(() => window.kessrondWorkbench.previews());
      if (!(pv.total > 0)) fail(`${label}: no reduced preview while the slider moved`);
    }
    if (c.click) {
      const ox = await paramIndex(page, "offsetX"), oy = await paramIndex(page, "offsetY");
      if (s.values[ox] === 0 && s.values[oy] === 0) fail(`${label}: the click did not move the centre`);
    }
    const expected = await nativeResult(c.filter, W, H, join(work, "fixture.rgba"), s.values);
    const full = await page.evaluate(() => window.kessrondWorkbench.lastFull());
    same(`${label}: the worker's result`, Buffer.from(full.pixels, "base64"), expected);
    const canvas = Buffer.from(await page.evaluate(() => {
      const c = document.getElementById("after");
      const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
      let s = "";
      for (let i = 0; i < d.length; i += 0x8000) s += String.fromCharCode.apply(null, d.subarray(i, i + 0x8000));
      return btoa(s);
    }), "base64");
    // A canvas premultiplies what is not opaque: where the result is
    // translucent (a multi-pass blur loses a unit of alpha here and there)
    // it is not compared.
    for (let i = 3; i < expected.length; i += 4) {
      if (expected[i] !== 255) for (let k = -3; k <= 0; ++k) canvas[i + k] = expected[i + k];
    }
    same(`${label}: the canvas where the result is opaque`, canvas, expected);
    if (!!c.early !== !firstDifference(expected, opaque)) fail(`${label}: the filter ${c.early ? "changed" : "left"} the picture`);

    // The lines, each run on its face.
    const lines = await page.evaluate(() => window.kessrondWorkbench.lines());
    const inPlace = ["RotBlur_L", "RotBlur_S", "RadBlur"].includes(c.filter);
    const expectLua = inPlace ? `Kessrond.${c.filter}(img, ${W}, ${H}, ` : `local result = Kessrond.${c.filter}(src, dst, ${W}, ${H}, `;
    if (!lines.lua.startsWith(expectLua)) fail(`${label}: the Lua line is '${lines.lua}'`);
    // The frei0r values, mapped by the library, are the page's values.
    const { stdout } = await run(native, ["map", c.filter, String(W), String(H), ...lines.frei0rUnits.map(String)]);
    // Not every value has a u in 0..1 that maps onto it exactly (u's steps
    // are coarser than the value's): the page says so, and gives the nearest.
    const mapped = stdout.trim().split("\n").map(Number);
    const params = await page.evaluate(() => Array.from(document.querySelectorAll("#params .param label"), (l) => l.htmlFor.slice(2)));
    mapped.forEach((v, i) => {
      if (v === s.values[i]) return;
      const near = Math.abs(v - s.values[i]) <= 1e-12 * Math.max(1, Math.abs(s.values[i]));
      if (!near || !lines.frei0rOff.includes(params[i])) {
        fail(`${label}: frei0r value ${lines.frei0rUnits[i]} maps onto ${v}, not ${s.values[i]}${near ? ", and the page does not say so" : ""}`);
      }
    });
    const dir = mkdtempSync(join(work, "face-"));
    writeFileSync(join(dir, "fixture.png"), readFileSync(join(work, "fixture.png")));
    writeFileSync(join(dir, "fixture.rgba"), opaque);
    const exactFrei0r = lines.frei0rOff.length === 0;
    if (exactFrei0r && faces.frei0r) frei0rCompared++;
    // The same for the GEGL properties, fractions of the size.
    const exactGegl = lines.geglOff.length === 0;
    if (exactGegl && faces.gegl) geglCompared++;
    await Promise.all(Object.keys(faces).filter((f) => faces[f] && (f !== "frei0r" || exactFrei0r) && (f !== "gegl" || exactGegl)).map(async (face) => {
      try {
        same(`${label}: the ${face} line '${lines[face]}'`, await runLine(face, lines[face], c.filter, inPlace, dir), expected);
      } catch (e) {
        fail(`${label}: the ${face} line '${lines[face]}' failed: ${e.message}`);
      }
    }));
  }

  if (faces.frei0r && frei0rCompared === 0) fail("no case had frei0r values that map exactly: ffmpeg was never compared");
  if (faces.gegl && geglCompared === 0) fail("no case had gegl values that map exactly: gegl was never compared");
  console.log(`ffmpeg compared in ${frei0rCompared} cases, gegl in ${geglCompared} of ${cases.length}`);

  // The downloaded PNG: the last result's words.
  const downloads = mkdtempSync(join(work, "downloads-"));
  const cdp = await page.createCDPSession();
  await cdp.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads });
  await page.select("#filter", String(table.indexOf("RadBlur")));
  await settle();
  await page.click("#download");
  const deadline = Date.now() + 10000;
  let files = [];
  while (Date.now() < deadline && !(files = readdirSync(downloads).filter((f) => f.endsWith(".png"))).length) await new Promise((r) => setTimeout(r, 100));
  if (files.length !== 1) {
    fail(`the download gave ${files.join(", ") || "no file"}`);
  } else {
    if (files[0] !== "fixture-rad_blur.png") fail(`the download is called ${files[0]}`);
    const s = await page.evaluate(() => window.kessrondWorkbench.state());
    same("the downloaded PNG", decodePng(readFileSync(join(downloads, files[0]))).rgba,
      await nativeResult("RadBlur", W, H, join(work, "fixture.rgba"), s.values));
  }

  // ---- Translucent pixels, dropped on the picture: the worker's words ----
  await page.evaluate((b64) => {
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const data = new DataTransfer();
    data.items.add(new File([bytes], "glass.png", { type: "image/png" }));
    document.getElementById("stage").dispatchEvent(new DragEvent("drop", { dataTransfer: data, bubbles: true, cancelable: true }));
  }, readFileSync(join(work, "glass.png")).toString("base64"));
  await page.waitForFunction((w) => window.kessrondWorkbench.state().width === w, {}, GW);
  await settle();
  const g = await page.evaluate(() => window.kessrondWorkbench.state());
  if (!g.exact) {
    note("this chromium has no WebGL: translucent pixels are read through a 2D canvas, not compared");
  } else {
    same("the translucent picture as decoded", Buffer.from(await page.evaluate(() => window.kessrondWorkbench.source()), "base64"), glass);
    const full = await page.evaluate(() => window.kessrondWorkbench.lastFull());
    same(`translucent ${table[g.filter]} ${g.values.join(" ")}`, Buffer.from(full.pixels, "base64"),
      await nativeResult(table[g.filter], GW, GH, join(work, "glass.rgba"), g.values));
  }

  // ---- Sizes: nothing wider than the window ----
  for (const [width, height] of [[1280, 720], [420, 800]]) {
    await page.setViewport({ width, height });
    await new Promise((r) => setTimeout(r, 200));
    const wide = await page.evaluate(() => document.documentElement.scrollWidth);
    if (wide > width) fail(`at ${width} x ${height} the page is ${wide} pixels wide`);
    if (args.narrow && width < 1000) await page.screenshot({ path: resolve(args.narrow), fullPage: true });
  }
} finally {
  await browser.close();
  rmSync(work, { recursive: true, force: true });
}
for (const p of problems) fail(p);
console.log(failures ? `${failures} failures` : "the workbench page: every filter through its controls, word for word with the native library, and every line on its face");
process.exit(failures ? 1 : 0);

// ---- Helpers that work the controls ----

async function paramIndex(page, name) {
  return page.evaluate((n) => Array.from(document.querySelectorAll("#params .param label")).findIndex((l) => l.htmlFor === `p-${n}`), name);
}

async function setNumber(page, name, value) {
  await page.click(`#p-${name}`, { clickCount: 3 });
  await page.keyboard.type(String(value));
  await page.keyboard.press("Tab");
}

async function clickPicture(page, fx, fy) {
  const box = await (await page.$("#frame")).boundingBox();
  await page.mouse.click(box.x + box.width * fx, box.y + box.height * fy);
}

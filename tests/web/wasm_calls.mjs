// The WebAssembly core against the native library, word for word:
//   node wasm_calls.mjs CORE.js NATIVE_CALLS CASES
// runs every call of CASES (see native_calls.c) through the library as the
// page's worker loads it (kessrond-core.js) and through the native one
// (NATIVE_CALLS calls), and compares status, result and every output word.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";

const [corePath, nativeCalls, casesPath] = process.argv.slice(2);
const KessrondCore = createRequire(import.meta.url)(corePath);
const core = await KessrondCore();
core._kessrond_set_threads(1);

const number = (s) => ({ nan: NaN, "-nan": NaN, inf: Infinity, "-inf": -Infinity })[s] ?? Number(s);
const cases = readFileSync(casesPath, "utf8").split("\n").map((l) => l.replace(/#.*/, "").trim()).filter(Boolean)
  .map((l) => l.split(/\s+/));

const dir = mkdtempSync(join(tmpdir(), "kessrond-wasm-"));
let native;
try {
  execFileSync(nativeCalls, ["calls", casesPath, join(dir, "native.bin")]);
  native = new Uint32Array(new Uint8Array(readFileSync(join(dir, "native.bin"))).buffer);
} finally {
  rmSync(dir, { recursive: true, force: true });
}

const truncate = (v) => core._kessrond_truncate(v);
let at = 0, failed = 0, compared = 0;
const params = core._malloc(16 * 8), result = core._malloc(4);
const table = JSON.parse(core.UTF8ToString(core._kessrond_web_table()));
cases.forEach((c, index) => {
  const [name, ws, hs, ...vs] = c;
  const filter = table.filters.findIndex((f) => f.name === name);
  const w = truncate(number(ws)), h = truncate(number(hs));
  const n = w > 0 && h > 0 && w * h <= 4 << 20 ? w * h : 1;
  const src = core._malloc(n * 4), dst = core._malloc(n * 4);
  let x = index + 1;
  for (let i = 0; i < n; ++i) {
    x ^= x << 13; x ^= x >>> 17; x ^= x << 5; x >>>= 0;
    core.HEAPU32[(src >> 2) + i] = x;
    core.HEAPU32[(dst >> 2) + i] = 0xdeadbeef;
  }
  core.HEAPF64.set(vs.map(number), params >> 3);
  const status = core._kessrond_apply(filter, src, 0, dst, 0, w, h, params, vs.length, result);
  const r = core.HEAPU32[result >> 2];
  const where = r === src ? 0 : r === dst ? 1 : 2;
  const [nStatus, nWhere, nWords] = native.subarray(at, at + 3);
  const words = native.subarray(at + 3, at + 3 + nWords);
  at += 3 + nWords;
  const line = c.join(" ");
  if (status !== nStatus || where !== nWhere || n !== nWords) {
    console.error(`FAIL ${line}: status ${status} result ${where} words ${n}, native ${nStatus} ${nWhere} ${nWords}`);
    failed++;
  } else {
    const out = core.HEAPU32.subarray(dst >> 2, (dst >> 2) + n);
    const i = out.findIndex((v, k) => v !== words[k]);
    if (i >= 0) {
      console.error(`FAIL ${line}: word ${i} (x ${i % w}, y ${Math.floor(i / w)}) is ${out[i].toString(16)}, native ${words[i].toString(16)}`);
      failed++;
    }
  }
  compared += n;
  core._free(src);
  core._free(dst);
});
if (at !== native.length) {
  console.error(`FAIL: the native output has ${native.length - at} words more than the cases`);
  failed++;
}
const level = core.UTF8ToString(core._kessrond_kernel_level());
console.log(`${cases.length} calls (${compared} words) of the WebAssembly core (${level}) against the native library: ${failed ? failed + " differ" : "all equal"}`);
process.exit(failed ? 1 : 0);

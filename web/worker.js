// The page's worker: the library in WebAssembly (KessrondCore, loaded in
// front of this script) on one thread, so a long call never freezes the
// page. It keeps the picture in the module's memory, with reduced copies
// for the previews while a control is dragged.
//
//   {type: "image", width, height, pixels}    the picture, RGBA bytes
//   {type: "run", seq, filter, params, step}  one call on the picture, or on
//                                             its copy reduced `step` times
//   -> {type: "ready", level, version}, {type: "result", seq, step, width,
//      height, pixels, ms, status, statusText, unchanged}, {type: "error", message}
"use strict";

let core = null;
const images = new Map(); // step -> {ptr, width, height}
let output = { ptr: 0, words: 0 };
let paramsPtr = 0;
let resultPtr = 0;

function fail(e) {
  postMessage({ type: "error", message: String((e && e.message) || e) });
}

function freeImages() {
  for (const image of images.values()) core._free(image.ptr);
  images.clear();
}

function place(width, height, bytes) {
  const ptr = core._malloc(Math.max(4, width * height * 4));
  if (!ptr) throw new Error(`no memory for a ${width} x ${height} picture`);
  core.HEAPU8.set(bytes, ptr);
  return { ptr, width, height };
}

// The picture reduced `step` times in each direction, each pixel the mean
// of its step x step block (colours weighted by alpha, so transparent
// pixels lend no colour).
function reduced(step) {
  if (images.has(step)) return images.get(step);
  const full = images.get(1);
  const w = Math.max(1, Math.floor(full.width / step)), h = Math.max(1, Math.floor(full.height / step));
  const src = core.HEAPU8.subarray(full.ptr, full.ptr + full.width * full.height * 4);
  const out = new Uint8Array(w * h * 4);
  for (let y = 0; y < h; ++y) {
    for (let x = 0; x < w; ++x) {
      let r = 0, g = 0, b = 0, a = 0, n = 0;
      for (let dy = 0; dy < step; ++dy) {
        const sy = y * step + dy;
        if (sy >= full.height) break;
        for (let dx = 0; dx < step; ++dx) {
          const sx = x * step + dx;
          if (sx >= full.width) break;
          const i = (sy * full.width + sx) * 4, alpha = src[i + 3];
          r += src[i] * alpha; g += src[i + 1] * alpha; b += src[i + 2] * alpha; a += alpha; ++n;
        }
      }
      const o = (y * w + x) * 4;
      if (a > 0) { out[o] = r / a; out[o + 1] = g / a; out[o + 2] = b / a; }
      out[o + 3] = a / n;
    }
  }
  const image = place(w, h, out);
  images.set(step, image);
  return image;
}

function run(m) {
  const image = m.step > 1 ? reduced(m.step) : images.get(1);
  if (!image) throw new Error("no picture yet");
  const words = image.width * image.height;
  if (output.words < words) {
    if (output.ptr) core._free(output.ptr);
    output = { ptr: core._malloc(Math.max(4, words * 4)), words };
    if (!output.ptr) { output.words = 0; throw new Error("no memory for the result"); }
  }
  core.HEAPF64.set(m.params, paramsPtr >> 3);
  const unchanged = core._kessrond_leaves_unchanged(m.filter, image.width, image.height, paramsPtr, m.params.length) === 1;
  const t0 = performance.now();
  const status = core._kessrond_apply(m.filter, image.ptr, 0, output.ptr, 0, image.width, image.height,
                                      paramsPtr, m.params.length, resultPtr);
  const ms = performance.now() - t0;
  // The image that holds the result: the source on a two-buffer filter's
  // early out, the output otherwise.
  const at = core.HEAPU32[resultPtr >> 2];
  const pixels = core.HEAPU8.slice(at, at + words * 4).buffer;
  postMessage({
    type: "result", seq: m.seq, step: m.step, width: image.width, height: image.height, pixels, ms,
    status, statusText: core.UTF8ToString(core._kessrond_status_text(status)), unchanged,
  }, [pixels]);
}

onmessage = (e) => {
  const m = e.data;
  try {
    if (!core) throw new Error("the library is not loaded yet");
    if (m.type === "image") {
      freeImages();
      images.set(1, place(m.width, m.height, new Uint8Array(m.pixels)));
    } else if (m.type === "run") {
      run(m);
    }
  } catch (err) {
    fail(err);
  }
};

KessrondCore().then((m) => {
  core = m;
  core._kessrond_set_threads(1);
  paramsPtr = core._malloc(16 * 8);
  resultPtr = core._malloc(4);
  postMessage({ type: "ready", level: core.UTF8ToString(core._kessrond_kernel_level()),
                version: core.UTF8ToString(core._kessrond_version()) });
}, fail);

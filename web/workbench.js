// The workbench page: pick a filter, move its parameters, see the library's
// result and copy the call for every face. The library itself runs twice:
// in a Web Worker for the pictures, and on this thread for its table and
// the frei0r mapping, both from the one copy of the module in this file.
"use strict";

(() => {
  const KIND_NUMBER = 0, KIND_CHOICE = 2;
  const SCALE_ABSOLUTE = 0, SCALE_WIDTH = 1, SCALE_HEIGHT = 2;
  const REST_MS = 250;          // a control that stops moving this long gets the full-size call
  const PREVIEW_TARGET_MS = 20; // what a preview call may take while dragging
  let giveUpMs = 400;           // a full-size call running this long gives way to new values

  const $ = (id) => document.getElementById(id);
  const ui = {
    file: $("file"), sample: $("sample"), download: $("download"), about: $("about"),
    filter: $("filter"), summary: $("summary"), params: $("params"), defaults: $("defaults"),
    actual: $("actual"), split: $("split"), original: $("original"), timing: $("timing"),
    stage: $("stage"), frame: $("frame"), before: $("before"), after: $("after"),
    divider: $("divider"), centre: $("centre"), status: $("status"), lines: $("lines"),
  };

  const coreText = $("kessrond-core").textContent;
  const state = {
    core: null, table: null, worker: null, level: "",
    filter: 0, values: [], picture: null, // {width, height, pixels (RGBA bytes), name, exact}
    seq: 0, shown: 0, busy: false, pending: null, restTimer: 0,
    previewPixels: 250000, lastFull: null, splitAt: 0.5,
    previews: { count: 0, since: 0, ms: 0 }, fullMs: null, restarts: 0, sentAt: 0, inFlight: null, workerUrl: "",
    lines: {},
  };
  let readyResolve;
  const ready = new Promise((resolve) => { readyResolve = resolve; });

  function setStatus(text, error) {
    ui.status.textContent = text;
    ui.status.classList.toggle("error", !!error);
    if (error) console.warn(text);
  }

  const filterRow = () => state.table.filters[state.filter];
  const sizeOf = (scale) => KessrondLines.scaleSize(scale, state.picture.width, state.picture.height);
  // The offsets: their defaults are fixed, their 0..1 mapping follows the
  // width or the height.
  const isOffset = (p) => p.defaultScale === SCALE_ABSOLUTE && (p.mapScale === SCALE_WIDTH || p.mapScale === SCALE_HEIGHT);
  // Lengths in pixels, scaled for a reduced preview: the offsets, the sizes
  // whose default follows the picture, and what the table describes as
  // pixels.
  const inPixels = (p) => isOffset(p) || p.defaultScale !== SCALE_ABSOLUTE || /\bin (whole )?pixels\b/.test(p.description);

  function defaultValue(i) {
    const { width, height } = state.picture;
    return state.core._kessrond_default_value(state.filter, i, width, height);
  }
  const mapUnit = (f, i, u, w, h) => state.core._kessrond_map_unit_value(f, i, u, w, h);

  // ---- Controls ----------------------------------------------------------

  function niceStep(p, lo, hi) {
    if (p.kind !== KIND_NUMBER) return 1;
    const span = hi - lo;
    return span > 0 ? Math.pow(10, Math.floor(Math.log10(span / 200))) : 0.01;
  }

  function decimals(step) {
    const s = String(step);
    return s.includes("e-") ? Number(s.split("e-")[1]) : (s.split(".")[1] || "").length;
  }

  function usefulRange(p) {
    const size = isOffset(p) ? sizeOf(p.mapScale) : 1;
    return [p.usefulMin * size, p.usefulMax * size];
  }

  function buildControls() {
    const f = filterRow();
    ui.summary.textContent = f.summary;
    ui.params.textContent = "";
    f.params.forEach((p, i) => {
      const box = document.createElement("div");
      box.className = "param";
      const id = `p-${p.name}`;
      const desc = document.createElement("p");
      desc.className = "desc";
      desc.id = `${id}-desc`;
      const def = p.defaultText ? `${p.defaultText}, ${fmt(defaultValue(i))} here` : fmt(defaultValue(i));
      desc.textContent = `${p.description} Default ${def}.`;
      const label = document.createElement("label");
      label.htmlFor = id;
      label.textContent = p.label;
      box.append(label);
      if (p.kind === KIND_CHOICE && p.choices) {
        const select = document.createElement("select");
        select.id = id;
        select.setAttribute("aria-describedby", desc.id);
        p.choices.forEach((name, v) => select.add(new Option(`${v} ${name}`, String(v))));
        select.addEventListener("change", () => setValue(i, Number(select.value), "full"));
        box.append(select, desc);
      } else {
        const [lo, hi] = usefulRange(p);
        const step = niceStep(p, lo, hi);
        const row = document.createElement("div");
        row.className = "row";
        const range = document.createElement("input");
        range.type = "range";
        range.id = `${id}-slider`;
        range.min = String(lo);
        range.max = String(hi);
        range.step = String(step);
        range.setAttribute("aria-label", `${p.label} (slider, ${fmt(lo)} to ${fmt(hi)})`);
        range.setAttribute("aria-describedby", desc.id);
        const number = document.createElement("input");
        number.type = "number";
        number.id = id;
        number.step = p.kind === KIND_NUMBER ? "any" : "1";
        number.setAttribute("aria-describedby", desc.id);
        const places = decimals(step);
        range.addEventListener("input", () => setValue(i, Number(Number(range.value).toFixed(places)), "preview"));
        range.addEventListener("change", () => setValue(i, Number(Number(range.value).toFixed(places)), "full"));
        number.addEventListener("change", () => {
          const v = Number(number.value);
          if (number.value.trim() === "" || !Number.isFinite(v)) {
            setStatus(`${p.label}: '${number.value}' is not a finite number`, true);
            showValues();
            return;
          }
          setValue(i, v, "full");
        });
        row.append(range, number);
        box.append(row, desc);
      }
      const off = document.createElement("p");
      off.className = "desc off";
      off.id = `${id}-note`;
      box.append(off);
      ui.params.append(box);
    });
  }

  function fmt(v) { return KessrondLines.num(v); }

  function showValues() {
    const f = filterRow();
    f.params.forEach((p, i) => {
      const v = state.values[i];
      const field = $(`p-${p.name}`);
      if (p.kind === KIND_CHOICE && p.choices) {
        field.value = String(v);
      } else {
        field.value = fmt(v);
        const slider = $(`p-${p.name}-slider`);
        slider.value = String(v);
      }
    });
    showCentre();
    updateLines();
  }

  function setDefaults() {
    state.values = filterRow().params.map((p, i) => defaultValue(i));
  }

  function setValue(i, v, kind) {
    const p = filterRow().params[i];
    // Whole-number parameters take whole numbers, as the library truncates them.
    if (p.kind !== KIND_NUMBER) v = Math.trunc(v);
    state.values[i] = v;
    showValues();
    request(kind);
  }

  // ---- The centre -------------------------------------------------------

  function offsets() {
    const f = filterRow();
    const x = f.params.findIndex((p) => isOffset(p) && p.mapScale === SCALE_WIDTH);
    const y = f.params.findIndex((p) => isOffset(p) && p.mapScale === SCALE_HEIGHT);
    return x >= 0 && y >= 0 ? [x, y] : null;
  }

  // Where the centre lies for an offset: from the middle, or from
  // (width div 2, height div 2) for whole-pixel offsets.
  function base(p, size) { return p.kind === KIND_NUMBER ? size * 0.5 : Math.floor(size / 2); }

  function showCentre() {
    const o = state.picture && offsets();
    ui.centre.hidden = !o;
    if (!o) return;
    const f = filterRow(), { width, height } = state.picture;
    const cx = base(f.params[o[0]], width) + state.values[o[0]];
    const cy = base(f.params[o[1]], height) + state.values[o[1]];
    ui.centre.style.left = `${((cx + 0.5) / width) * 100}%`;
    ui.centre.style.top = `${((cy + 0.5) / height) * 100}%`;
  }

  function placeCentre(event, kind) {
    const o = offsets();
    if (!o) return;
    const rect = ui.frame.getBoundingClientRect();
    const { width, height } = state.picture;
    const px = Math.floor(((event.clientX - rect.left) / rect.width) * width);
    const py = Math.floor(((event.clientY - rect.top) / rect.height) * height);
    const f = filterRow();
    state.values[o[0]] = px - base(f.params[o[0]], width);
    state.values[o[1]] = py - base(f.params[o[1]], height);
    showValues();
    request(kind);
  }

  ui.frame.addEventListener("pointerdown", (e) => {
    if (!state.picture || e.button !== 0) return;
    ui.frame.setPointerCapture(e.pointerId);
    placeCentre(e, "preview");
  });
  ui.frame.addEventListener("pointermove", (e) => {
    if (ui.frame.hasPointerCapture(e.pointerId)) placeCentre(e, "preview");
  });
  ui.frame.addEventListener("pointerup", (e) => {
    if (!ui.frame.hasPointerCapture(e.pointerId)) return;
    ui.frame.releasePointerCapture(e.pointerId);
    placeCentre(e, "full");
  });
  ui.stage.addEventListener("keydown", (e) => {
    const o = state.picture && offsets();
    const moves = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
    if (!o || !moves[e.key]) return;
    e.preventDefault();
    const step = e.shiftKey ? 10 : 1;
    state.values[o[0]] += moves[e.key][0] * step;
    state.values[o[1]] += moves[e.key][1] * step;
    showValues();
    request("preview");
  });

  // ---- Calls in the worker ----------------------------------------------

  // Preview calls work on a copy reduced `step` times, chosen so that one
  // takes about PREVIEW_TARGET_MS.
  function previewStep() {
    const { width, height } = state.picture;
    return Math.max(1, Math.ceil(Math.sqrt((width * height) / state.previewPixels)));
  }

  function paramsFor(step) {
    const f = filterRow();
    if (step === 1) return state.values.slice();
    const { width, height } = state.picture;
    const rw = Math.max(1, Math.floor(width / step)), rh = Math.max(1, Math.floor(height / step));
    return f.params.map((p, i) => {
      const v = state.values[i];
      if (!inPixels(p)) return v;
      let scaled;
      if (isOffset(p)) {
        const size = p.mapScale === SCALE_WIDTH ? width : height;
        const reduced = p.mapScale === SCALE_WIDTH ? rw : rh;
        scaled = (base(p, size) + v + 0.5) * (reduced / size) - 0.5 - base(p, reduced);
      } else {
        scaled = v / step;
      }
      return p.kind === KIND_NUMBER ? scaled : Math.round(scaled);
    });
  }

  function request(kind) {
    if (!state.picture || !state.worker) return;
    clearTimeout(state.restTimer);
    updateLines();
    const step = kind === "full" ? 1 : previewStep();
    state.restTimer = 0;
    if (kind === "preview") state.restTimer = setTimeout(() => { state.restTimer = 0; request("full"); }, REST_MS);
    const m = { type: "run", seq: ++state.seq, filter: state.filter, params: paramsFor(step), step };
    if (step === 1) m.values = state.values.slice();
    if (state.busy) {
      state.pending = m;
      // A full-size call that has run for a while is given up for the new
      // values: the worker is ended and started again (a call cannot be
      // stopped from outside while it runs).
      const f = state.inFlight;
      if (f && f.step === 1 && performance.now() - state.sentAt >= giveUpMs) restartWorker();
    } else {
      send(m);
    }
  }

  function send(m) {
    state.busy = true;
    state.inFlight = m;
    state.sentAt = performance.now();
    state.worker.postMessage(m);
  }

  function sendPending() {
    state.busy = false;
    state.inFlight = null;
    if (state.pending) {
      const next = state.pending;
      state.pending = null;
      send(next);
    }
  }

  function startWorker() {
    state.worker = new Worker(state.workerUrl);
    return new Promise((resolve, reject) => {
      state.worker.onmessage = (e) => {
        const m = e.data;
        if (m.type === "ready") {
          state.level = m.level;
          ui.about.textContent = `libkessrond ${m.version} in WebAssembly (${m.level} kernels, one thread). Nothing leaves this page.`;
          resolve();
        } else if (m.type === "result") {
          onResult(m);
        } else if (m.type === "error") {
          setStatus(m.message, true);
          sendPending();
          reject(new Error(m.message));
        }
      };
      state.worker.onerror = (e) => { setStatus(`The worker failed: ${e.message}`, true); reject(e); };
    });
  }

  function restartWorker() {
    state.worker.terminate();
    state.inFlight = null;
    state.restarts++;
    startWorker().then(() => {
      const p = state.picture;
      state.worker.postMessage({ type: "image", width: p.width, height: p.height, pixels: p.pixels.slice().buffer });
      sendPending();
    }, (e) => setStatus(`The worker could not start again: ${e.message || e}`, true));
  }

  function onResult(m) {
    const sent = state.inFlight;
    sendPending();
    if (m.seq < state.shown) return;
    state.shown = m.seq;
    const bytes = new Uint8ClampedArray(m.pixels);
    const image = new ImageData(bytes, m.width, m.height);
    if (m.step === 1) {
      ui.after.getContext("2d").putImageData(image, 0, 0);
      state.lastFull = { filter: sent.filter, values: sent.values, params: sent.params, width: m.width, height: m.height,
                         pixels: new Uint8Array(m.pixels), status: m.status, ms: m.ms };
      state.fullMs = m.ms;
      ui.download.disabled = m.status !== 0;
      setStatus(m.status !== 0 ? `The library refused the call: ${m.statusText}`
        : m.unchanged ? "These values leave the picture as it is." : "", m.status !== 0);
    } else {
      const scratch = state.scratch || (state.scratch = document.createElement("canvas"));
      scratch.width = m.width;
      scratch.height = m.height;
      scratch.getContext("2d").putImageData(image, 0, 0);
      const ctx = ui.after.getContext("2d");
      ctx.clearRect(0, 0, ui.after.width, ui.after.height);
      ctx.imageSmoothingEnabled = true;
      ctx.drawImage(scratch, 0, 0, ui.after.width, ui.after.height);
      const pv = state.previews, now = performance.now();
      if (now - pv.since > 1000) { pv.since = now; pv.count = 0; }
      pv.count++;
      pv.ms = m.ms;
      pv.total = (pv.total || 0) + 1;
      // Keep a preview call near its target time.
      if (m.ms > PREVIEW_TARGET_MS * 1.5) state.previewPixels = Math.max(20000, state.previewPixels * 0.7);
      else if (m.ms < PREVIEW_TARGET_MS * 0.5) state.previewPixels = Math.min(4e6, state.previewPixels * 1.25);
    }
    showTiming(m);
  }

  function showTiming(m) {
    const parts = [];
    if (state.fullMs !== null) {
      const { width, height } = state.picture;
      parts.push(`last full-size call ${state.fullMs.toFixed(state.fullMs < 10 ? 2 : 1)} ms (${width} × ${height})`);
    }
    if (m && m.step > 1) parts.push(`preview ${m.width} × ${m.height}: ${m.ms.toFixed(1)} ms`);
    ui.timing.textContent = parts.join(" · ");
  }

  // ---- Pictures ----------------------------------------------------------

  // The picture's RGBA bytes as decoded, not premultiplied and with no
  // colour conversion: through WebGL, which keeps translucent pixels
  // exact; through a 2D canvas where WebGL is missing (exact for opaque
  // pixels only).
  function readPixels(bitmap) {
    const { width, height } = bitmap;
    try {
      const canvas = new OffscreenCanvas(width, height);
      const gl = canvas.getContext("webgl", { premultipliedAlpha: false, antialias: false });
      if (gl && width <= gl.getParameter(gl.MAX_TEXTURE_SIZE) && height <= gl.getParameter(gl.MAX_TEXTURE_SIZE)) {
        const texture = gl.createTexture();
        gl.bindTexture(gl.TEXTURE_2D, texture);
        gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
        gl.pixelStorei(gl.UNPACK_COLORSPACE_CONVERSION_WEBGL, gl.NONE);
        gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, false);
        gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, bitmap);
        const fb = gl.createFramebuffer();
        gl.bindFramebuffer(gl.FRAMEBUFFER, fb);
        gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, texture, 0);
        if (gl.checkFramebufferStatus(gl.FRAMEBUFFER) === gl.FRAMEBUFFER_COMPLETE) {
          const pixels = new Uint8Array(width * height * 4);
          gl.readPixels(0, 0, width, height, gl.RGBA, gl.UNSIGNED_BYTE, pixels);
          const lost = gl.getError() !== gl.NO_ERROR;
          gl.deleteFramebuffer(fb);
          gl.deleteTexture(texture);
          gl.getExtension("WEBGL_lose_context")?.loseContext();
          if (!lost) return { pixels, exact: true };
        }
      }
    } catch (e) { /* the 2D canvas below */ }
    const canvas = document.createElement("canvas");
    canvas.width = width;
    canvas.height = height;
    const ctx = canvas.getContext("2d", { willReadFrequently: true });
    ctx.drawImage(bitmap, 0, 0);
    return { pixels: new Uint8Array(ctx.getImageData(0, 0, width, height).data.buffer), exact: false };
  }

  async function openBlob(blob, name) {
    let bitmap;
    try {
      bitmap = await createImageBitmap(blob, { premultiplyAlpha: "none", colorSpaceConversion: "none" });
    } catch (e) {
      setStatus(`'${name}' is not a picture this browser reads (${e.message || e})`, true);
      return;
    }
    const { pixels, exact } = readPixels(bitmap);
    const picture = { width: bitmap.width, height: bitmap.height, pixels, name, exact };
    bitmap.close();
    const keep = state.picture && state.picture.width === picture.width && state.picture.height === picture.height;
    state.picture = picture;
    for (const c of [ui.before, ui.after]) { c.width = picture.width; c.height = picture.height; }
    const data = new ImageData(new Uint8ClampedArray(pixels), picture.width, picture.height);
    ui.before.getContext("2d").putImageData(data, 0, 0);
    ui.after.getContext("2d").putImageData(data, 0, 0);
    state.worker.postMessage({ type: "image", width: picture.width, height: picture.height, pixels: pixels.slice().buffer });
    state.lastFull = null;
    state.fullMs = null;
    state.shown = state.seq;
    $("drop-hint").hidden = true;
    ui.frame.style.aspectRatio = `${picture.width} / ${picture.height}`;
    buildControls();
    if (!keep) setDefaults();
    layout();
    showValues();
    setStatus(exact ? "" : "This browser read the picture through a 2D canvas: translucent pixels may be a unit off the file's.");
    request("full");
  }

  function openSample() {
    const text = $("kessrond-sample").textContent.trim();
    if (!text) return;
    const bytes = Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
    openBlob(new Blob([bytes], { type: "image/png" }), "sample.png");
  }

  ui.file.addEventListener("change", () => {
    const file = ui.file.files[0];
    if (file) openBlob(file, file.name);
    ui.file.value = "";
  });
  ui.sample.addEventListener("click", openSample);
  ui.stage.addEventListener("dragover", (e) => { e.preventDefault(); ui.stage.classList.add("dragover"); });
  ui.stage.addEventListener("dragleave", () => ui.stage.classList.remove("dragover"));
  ui.stage.addEventListener("drop", (e) => {
    e.preventDefault();
    ui.stage.classList.remove("dragover");
    const file = e.dataTransfer.files[0];
    if (file) openBlob(file, file.name);
  });

  // ---- Viewing -----------------------------------------------------------

  function layout() {
    if (!state.picture) return;
    const { width, height } = state.picture;
    const actual = ui.actual.checked;
    ui.stage.classList.toggle("actual", actual);
    let scale;
    if (actual) {
      scale = 1 / (window.devicePixelRatio || 1);
    } else {
      const w = ui.stage.clientWidth - 8, h = ui.stage.clientHeight - 8;
      scale = Math.max(0.01, Math.min(w / width, h / height));
    }
    ui.frame.style.width = `${width * scale}px`;
    ui.frame.style.height = `${height * scale}px`;
    showSplit();
  }

  function showSplit() {
    const on = ui.split.checked;
    ui.divider.hidden = !on;
    const splitAt = $("split-at");
    if (splitAt) splitAt.hidden = !on;
    ui.after.style.clipPath = on ? `inset(0 0 0 ${state.splitAt * 100}%)` : "";
    ui.divider.style.left = `${state.splitAt * 100}%`;
  }

  function addSplitSlider() {
    const range = document.createElement("input");
    range.type = "range";
    range.id = "split-at";
    range.min = "0";
    range.max = "1";
    range.step = "0.01";
    range.value = "0.5";
    range.hidden = true;
    range.setAttribute("aria-label", "Where the split lies: the original to the left, the result to the right");
    range.addEventListener("input", () => { state.splitAt = Number(range.value); showSplit(); });
    ui.split.parentElement.after(range);
  }

  function showOriginal(on) { ui.frame.classList.toggle("show-original", on); }

  ui.actual.addEventListener("change", layout);
  ui.split.addEventListener("change", showSplit);
  new ResizeObserver(layout).observe(ui.stage);
  ui.original.addEventListener("pointerdown", () => showOriginal(true));
  for (const ev of ["pointerup", "pointerleave", "blur"]) ui.original.addEventListener(ev, () => showOriginal(false));
  ui.original.addEventListener("keydown", (e) => { if (e.key === " " || e.key === "Enter") { e.preventDefault(); showOriginal(true); } });
  ui.original.addEventListener("keyup", (e) => { if (e.key === " " || e.key === "Enter") showOriginal(false); });
  const typing = (t) => t && (t.tagName === "INPUT" && t.type !== "range" && t.type !== "checkbox" || t.tagName === "SELECT" || t.tagName === "TEXTAREA");
  document.addEventListener("keydown", (e) => { if ((e.key === "o" || e.key === "O") && !typing(e.target) && !e.ctrlKey && !e.metaKey) showOriginal(true); });
  document.addEventListener("keyup", (e) => { if (e.key === "o" || e.key === "O") showOriginal(false); });

  // ---- Copy as ------------------------------------------------------------

  const FACES = [
    ["lua", "Lua", "the Lua call for the host"],
    ["tool", "kessrond apply", "the kessrond apply command"],
    ["python", "Python", "the Python call"],
    ["frei0r", "ffmpeg (frei0r)", "the ffmpeg command with the frei0r filter"],
    ["gegl", "gegl", "the gegl command line"],
  ];

  function buildLines() {
    ui.lines.textContent = "";
    for (const [key, title, what] of FACES) {
      const face = document.createElement("span");
      face.className = "face";
      face.id = `face-${key}`;
      face.textContent = title;
      const code = document.createElement("code");
      code.id = `line-${key}`;
      code.tabIndex = 0;
      code.setAttribute("aria-labelledby", face.id);
      const button = document.createElement("button");
      button.type = "button";
      button.textContent = "Copy";
      button.setAttribute("aria-label", `Copy ${what}`);
      button.addEventListener("click", () => copy(state.lines[key], title));
      const note = document.createElement("p");
      note.className = "note";
      note.id = `note-${key}`;
      note.hidden = true;
      ui.lines.append(face, code, button, note);
    }
  }

  function updateLines() {
    if (!state.picture) return;
    const f = filterRow(), v = state.values, { width, height, name } = state.picture;
    const frei0r = KessrondLines.frei0r(state.filter, f, v, width, height, mapUnit, name.replace(/\.[^.]*$/, "") + ".mp4");
    const gegl = KessrondLines.gegl(f, v, width, height, defaultValue, name);
    state.lines = {
      lua: KessrondLines.lua(f, v, width, height),
      tool: KessrondLines.tool(f, v, name),
      python: KessrondLines.python(f, v),
      frei0r: frei0r.line,
      gegl: gegl.line,
    };
    state.frei0r = frei0r;
    state.gegl = gegl;
    for (const [key] of FACES) $(`line-${key}`).textContent = state.lines[key];
    const notes = {
      frei0r: frei0r.off.length ? `frei0r's 0 to 1 reaches no value equal to ${frei0r.off.join(", ")} here: the video gets the nearest.` : "",
      gegl: gegl.off.length ? `No gegl value gives exactly ${gegl.off.join(", ")}: the nearest is shown.` : "",
      tool: name === "sample.png" ? "kessrond sample sample.png writes the sample picture." : "",
    };
    for (const key of ["frei0r", "gegl", "tool"]) {
      const note = $(`note-${key}`);
      note.textContent = notes[key];
      note.hidden = !notes[key];
    }
  }

  async function copy(text, title) {
    try {
      await navigator.clipboard.writeText(text);
    } catch (e) {
      const area = document.createElement("textarea");
      area.value = text;
      document.body.append(area);
      area.select();
      document.execCommand("copy");
      area.remove();
    }
    setStatus(`Copied the ${title} line.`);
  }

  // ---- PNG ----------------------------------------------------------------

  const crcTable = (() => {
    const t = new Uint32Array(256);
    for (let n = 0; n < 256; ++n) {
      let c = n;
      for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      t[n] = c >>> 0;
    }
    return t;
  })();
  function crc32(bytes) {
    let c = 0xffffffff;
    for (let i = 0; i < bytes.length; ++i) c = crcTable[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  }

  // The result's words exactly, as an 8-bit RGBA PNG (a canvas would
  // premultiply translucent pixels on the way).
  async function encodePng(width, height, rgba) {
    const raw = new Uint8Array((width * 4 + 1) * height);
    for (let y = 0; y < height; ++y) raw.set(rgba.subarray(y * width * 4, (y + 1) * width * 4), y * (width * 4 + 1) + 1);
    const stream = new Blob([raw]).stream().pipeThrough(new CompressionStream("deflate"));
    const idat = new Uint8Array(await new Response(stream).arrayBuffer());
    const chunks = [];
    const chunk = (type, data) => {
      const out = new Uint8Array(12 + data.length), view = new DataView(out.buffer);
      view.setUint32(0, data.length);
      for (let i = 0; i < 4; ++i) out[4 + i] = type.charCodeAt(i);
      out.set(data, 8);
      view.setUint32(8 + data.length, crc32(out.subarray(4, 8 + data.length)));
      chunks.push(out);
    };
    const header = new Uint8Array(13), hv = new DataView(header.buffer);
    hv.setUint32(0, width);
    hv.setUint32(4, height);
    header.set([8, 6, 0, 0, 0], 8);
    chunks.push(new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10]));
    chunk("IHDR", header);
    chunk("IDAT", idat);
    chunk("IEND", new Uint8Array(0));
    return new Blob(chunks, { type: "image/png" });
  }

  ui.download.addEventListener("click", async () => {
    const r = state.lastFull;
    if (!r) return;
    let blob;
    if (typeof CompressionStream === "function") {
      blob = await encodePng(r.width, r.height, r.pixels);
    } else {
      blob = await new Promise((resolve) => ui.after.toBlob(resolve, "image/png"));
    }
    const a = document.createElement("a");
    a.href = URL.createObjectURL(blob);
    a.download = `${state.picture.name.replace(/\.[^.]*$/, "")}-${state.table.filters[r.filter].id}.png`;
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(a.href), 10000);
  });

  // ---- Start ----------------------------------------------------------------

  async function start() {
    const factory = new Function(`${coreText}\nreturn KessrondCore;`)();
    state.core = await factory();
    state.table = JSON.parse(state.core.UTF8ToString(state.core._kessrond_web_table()));
    state.table.filters.forEach((f, i) => ui.filter.add(new Option(`${f.name}: ${f.summary}`, String(i))));
    ui.filter.value = String(state.filter);
    ui.filter.addEventListener("change", () => {
      state.filter = Number(ui.filter.value);
      if (!state.picture) return;
      buildControls();
      setDefaults();
      showValues();
      request("full");
    });
    ui.defaults.addEventListener("click", () => {
      if (!state.picture) return;
      setDefaults();
      showValues();
      request("full");
    });
    buildLines();
    addSplitSlider();
    const workerText = $("kessrond-worker").textContent;
    state.workerUrl = URL.createObjectURL(new Blob([coreText, "\n", workerText], { type: "text/javascript" }));
    await startWorker();
    if ($("kessrond-sample").textContent.trim()) {
      await openSample();
    } else {
      ui.sample.hidden = true;
    }
    readyResolve();
  }

  function base64(bytes) {
    let s = "";
    for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(s);
  }

  // What the tests read back.
  window.kessrondWorkbench = {
    ready,
    state: () => ({ filter: state.filter, values: state.values.slice(), width: state.picture?.width, height: state.picture?.height,
                    exact: state.picture?.exact, busy: state.busy || !!state.pending, level: state.level,
                    restarts: state.restarts }),
    // How long a full-size call runs before new values end it.
    setGiveUpMs: (ms) => { giveUpMs = ms; },
    lastFull: () => state.lastFull && { ...state.lastFull, pixels: base64(state.lastFull.pixels) },
    source: () => state.picture && base64(state.picture.pixels),
    // True once the picture shows the full-size result of the values shown.
    settled: () => !state.busy && !state.pending && !state.restTimer && !!state.lastFull &&
      state.lastFull.filter === state.filter && state.lastFull.values.every((v, i) => Object.is(v, state.values[i])),
    lines: () => ({ ...state.lines, frei0rUnits: state.frei0r && state.frei0r.units, frei0rOff: state.frei0r && state.frei0r.off,
                    geglOff: state.gegl && state.gegl.off }),
    // The size of a preview's reduced copy, in pixels (it then follows the
    // preview calls' time again).
    setPreviewPixels: (n) => { state.previewPixels = n; },
    // The full-size call once more (for timing it).
    rerun: () => request("full"),
    fullMs: () => state.fullMs,
    previews: () => ({ ...state.previews }),
    encodePng,
  };

  start().catch((e) => setStatus(`The page could not start: ${e.message || e}`, true));
})();

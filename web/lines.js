// The "Copy as" lines: one filter call with the page's values, written for
// each face so that pasted there it computes the same picture. Pure
// functions of the filters' table (as the library gives it), the values in
// the filter's own units and the picture's size; `mapUnit` is the library's
// kessrond_map_unit_value, the frei0r plug-ins' own mapping.
"use strict";

const KessrondLines = (() => {
  const KIND_NUMBER = 0, KIND_CHOICE = 2;
  const SCALE_ABSOLUTE = 0, SCALE_WIDTH = 1, SCALE_HEIGHT = 2;
  const PI = 3.141592653589793;

  function scaleSize(scale, width, height) {
    if (scale === SCALE_WIDTH) return width;
    if (scale === SCALE_HEIGHT) return height;
    if (scale === SCALE_ABSOLUTE) return 1;
    return width < height ? width : height;
  }

  // The shortest decimal that reads back as the same double (every face's
  // number parser rounds correctly), with the sign of -0 kept.
  function num(v) {
    if (Object.is(v, -0)) return "-0";
    return String(v);
  }

  // The neighbouring doubles, for values that a mapping reaches only from
  // a slightly different input.
  const f64 = new Float64Array(1), i64 = new BigInt64Array(f64.buffer);
  function nextAfter(x, up) {
    if (Number.isNaN(x)) return x;
    if (x === 0) return up ? Number.MIN_VALUE : -Number.MIN_VALUE;
    f64[0] = x;
    i64[0] += (x > 0) === up ? 1n : -1n;
    return f64[0];
  }

  // An input u with forward(u) === target, searched from `guess` outwards
  // over a few hundred neighbouring doubles; {value, exact}.
  function invert(forward, target, guess) {
    if (!Number.isFinite(guess)) return { value: guess, exact: false };
    if (Object.is(forward(guess), target)) return { value: guess, exact: true };
    let up = guess, down = guess;
    for (let i = 0; i < 256; ++i) {
      up = nextAfter(up, true);
      if (Object.is(forward(up), target)) return { value: up, exact: true };
      down = nextAfter(down, false);
      if (Object.is(forward(down), target)) return { value: down, exact: true };
    }
    return { value: guess, exact: false };
  }

  function snake(name) { return name.replace(/[A-Z]/g, (c) => "_" + c.toLowerCase()); }
  function kebab(name) { return name.replace(/[A-Z]/g, (c) => "-" + c.toLowerCase()).replace(/_/g, "-"); }

  // A file name as one shell word.
  function shellWord(s) {
    return /^[A-Za-z0-9_./+-]+$/.test(s) ? s : "'" + s.replace(/'/g, "'\\''") + "'";
  }

  // The host's Lua call: the image (or the source and destination) as the
  // host hands them over, then the real size and every parameter.
  function lua(filter, values, width, height) {
    const args = values.map(num).join(", ");
    return filter.inPlace
      ? `Kessrond.${filter.name}(img, ${width}, ${height}, ${args})`
      : `local result = Kessrond.${filter.name}(src, dst, ${width}, ${height}, ${args})`;
  }

  function outputName(input, filter) {
    const stem = input.replace(/\.[A-Za-z0-9]+$/, "");
    return `${stem}-${filter.id}.png`;
  }

  function tool(filter, values, input) {
    const settings = filter.params.map((p, i) => `${p.name}=${num(values[i])}`).join(" ");
    return `kessrond apply ${filter.name} ${shellWord(input)} ${shellWord(outputName(input, filter))} ${settings}`;
  }

  function python(filter, values) {
    const args = filter.params.map((p, i) => {
      const v = values[i];
      if (p.kind === KIND_CHOICE && p.choices && Number.isInteger(v) && v >= 0 && v < p.choices.length) {
        return `${snake(p.name)}="${p.choices[v]}"`;
      }
      return `${snake(p.name)}=${num(v)}`;
    });
    return `out = kessrond.${filter.id}(rgba, ${args.join(", ")})`;
  }

  // The frei0r plug-ins' values in 0..1: for each parameter the u whose
  // mapping for this size is the value; `reach` lists the parameters whose
  // value no u in 0..1 gives.
  function frei0rValues(filterIndex, filter, values, width, height, mapUnit) {
    const units = [], off = [];
    filter.params.forEach((p, i) => {
      const size = scaleSize(p.mapScale, width, height);
      const span = p.mapHigh - p.mapLow;
      const guess = span !== 0 && size > 0 ? (values[i] / size - p.mapLow) / span : 0;
      const clamped = guess < 0 ? 0 : guess > 1 ? 1 : guess;
      const found = invert((u) => mapUnit(filterIndex, i, u, width, height), values[i], clamped);
      if (!found.exact) off.push(p.name);
      units.push(found.value);
    });
    return { units, off };
  }

  function frei0r(filterIndex, filter, values, width, height, mapUnit, input) {
    const { units, off } = frei0rValues(filterIndex, filter, values, width, height, mapUnit);
    const chain = `format=rgba,frei0r=filter_name=kessrond_${filter.id}:filter_params=${units.map(num).join("|")}`;
    const stem = input.replace(/\.[A-Za-z0-9]+$/, "");
    return { line: `ffmpeg -i ${shellWord(input)} -vf "${chain}" ${shellWord(stem + "-" + filter.id + ".mp4")}`, chain, units, off };
  }

  // The GEGL operation's properties: the centre as a fraction of the size,
  // a radius as a fraction of the shorter side (0.5 the filter's own
  // default), the direction in degrees, everything else as it is.
  function gegl(filter, values, width, height, defaultValue, input) {
    const off = [];
    const props = filter.params.map((p, i) => {
      const v = values[i];
      const name = kebab(p.name);
      if (p.defaultScale === SCALE_ABSOLUTE && (p.mapScale === SCALE_WIDTH || p.mapScale === SCALE_HEIGHT)) {
        const size = scaleSize(p.mapScale, width, height);
        const whole = p.kind !== KIND_NUMBER;
        const forward = (u) => {
          const o = (u - 0.5) * size;
          return whole ? Math.max(-2147483648, Math.min(2147483647, Math.floor(o + 0.5))) : o;
        };
        const found = invert(forward, v, size > 0 ? 0.5 + v / size : 0.5);
        if (!found.exact) off.push(p.name);
        return `${p.mapScale === SCALE_WIDTH ? "center-x" : "center-y"}=${num(found.value)}`;
      }
      if (p.defaultScale !== SCALE_ABSOLUTE && p.kind === KIND_NUMBER) {
        if (v === defaultValue(i)) return `${name}=${num(p.defaultValue)}`;
        const size = scaleSize(p.defaultScale, width, height);
        const found = invert((u) => (u === p.defaultValue ? defaultValue(i) : u * size), v, v / size);
        if (!found.exact) off.push(p.name);
        return `${name}=${num(found.value)}`;
      }
      if (p.name === "direction") {
        const found = invert((d) => (d * PI) / 180, v, (v * 180) / PI);
        if (!found.exact) off.push(p.name);
        return `${name}=${num(found.value)}`;
      }
      if (p.kind === KIND_CHOICE && p.choices && Number.isInteger(v) && v >= 0 && v < p.choices.length) {
        return `${name}=${p.choices[v]}`;
      }
      return `${name}=${num(v)}`;
    });
    const op = "kessrond:" + filter.id.replace(/_/g, "-");
    return { line: `gegl ${shellWord(input)} -o ${shellWord(outputName(input, filter))} -- ${op} ${props.join(" ")}`, off };
  }

  return { lua, tool, python, frei0r, frei0rValues, gegl, num, invert, scaleSize };
})();

if (typeof module === "object" && module.exports) module.exports = KessrondLines;

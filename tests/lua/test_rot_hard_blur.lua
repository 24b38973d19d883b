-- The rotational hard blur, against a plain Lua version of the same
-- arithmetic on small images (weights from the table's closed forms, the
-- blend per channel), plus the cases worth naming.
local T = require "harness"
local P = require "profile"
local K = require "Kessrond"
local trunc, clamp, split, pack = T.trunc, T.clamp, T.split, T.pack
local floor, sqrt, sin, cos = math.floor, math.sqrt, math.sin, math.cos
local inf, nan = 1 / 0, 0 / 0

-- Weight [u][v], per quadrant.
local weight = {}
for u = 0, 255 do
  weight[u] = {}
  for v = 0, 255 do
    local e
    if u <= 127 and v <= 127 then e = floor(256 * u * v / 65025)
    elseif u <= 127 then e = u - floor(256 * u * (255 - v) / 65025)
    elseif v <= 127 then e = v - floor(256 * (255 - u) * v / 65025)
    else e = u + v - 254 + floor(256 * (255 - u) * (255 - v) / 65025) end
    weight[u][v] = e
  end
end

local function finite(v) return v == v and v ~= inf and v ~= -inf end

-- Column (or row) of a finite floor; beyond the 32-bit range it counts as
-- beyond the image on its own side.
local function index(f)
  if f >= 2147483647 then return 2147483647 elseif f <= -2147483648 then return -2147483648 end
  return f
end

-- Reference filter of a word array (1-based); nil for the early out.
local function reference(words, w, h, angle, radius, ox, oy, count, u, curve, bal, seed)
  if angle == 0 then return nil end
  w, h, count, seed = trunc(w), trunc(h), trunc(count), trunc(seed)
  local tmax, inv = T.radians(angle), 1 / radius
  local cx, cy = floor(w / 2) + ox, floor(h / 2) + oy
  return T.map_pixels(w, h, function(x, y)
    local dx, dy = x - cx, y - cy
    local r = sqrt(dx * dx + dy * dy)
    local th = P.profile(-1, seed, (r * inv) * count, u, curve, bal) * tmax
    local s, c = sin(th), cos(th)
    local sx, sy = (c * dx + s * dy) + cx, (dy * c - dx * s) + cy
    local word = words[y * w + x + 1]
    if finite(sx) and finite(sy) then
      local fx, fy = floor(sx), floor(sy)
      local FX, FY = clamp(trunc((sx - fx) * 256), 0, 255), clamp(trunc((sy - fy) * 256), 0, 255)
      local x0, y0 = clamp(index(fx), 0, w - 1), clamp(index(fy), 0, h - 1)
      local x1, y1 = math.min(x0 + 1, w - 1), math.min(y0 + 1, h - 1)
      local taps = {
        {weight[255 - FX][255 - FY], words[y0 * w + x0 + 1]},
        {weight[FX][255 - FY], words[y0 * w + x1 + 1]},
        {weight[FX][FY], words[y1 * w + x1 + 1]},
        {weight[255 - FX][FY], words[y1 * w + x0 + 1]},
      }
      local sum = {0, 0, 0, 0}
      for _, tap in ipairs(taps) do
        local ch = {split(tap[2])}
        for k = 1, 4 do sum[k] = sum[k] + tap[1] * ch[k] end
      end
      word = pack(floor(sum[1] / 256), floor(sum[2] / 256), floor(sum[3] / 256), floor(sum[4] / 256))
    end
    return word
  end)
end

-- Both blocks handed over as light userdata.
local module_call = T.light_pair(K.RotHardBlur)

-- Runs one case (w, h, then arguments 5 to 13) through the module and the
-- reference on the given source block; returns the destination.
local function run_on(src, c)
  return T.check_two_buffer(module_call, reference, src, c, 11)
end

local function run(c, seed, mask)
  local src = T.case_image(c, seed, mask)
  return src, run_on(src, c)
end

T.case("matches the plain version on a table of cases", function()
  local cases = {
    -- w, h, angle, radius, offsetX, offsetY, count, uniformity, curve, balance, seed
    {9, 7, 60, 4, 0, 0, 2, 0, 0, 0, 0},
    {9, 7, -90, 3, 0.5, -0.25, 3, 0.2, 0.5, 0.1, 1},
    {16, 12, 180, 6, 1.3, 2.7, 4, 0, -0.5, -0.3, 2},
    {16, 12, 720, 5, -3, 4, 2, 0.5, 1, 0.9, -3},
    {16, 12, 45, 5, 20, -30, 3, 0, 0, 0, 4},       -- centre outside the image
    {13, 11, 33, 2, 0, 0, 5, 0, 1.5, 0, 5},        -- non-monotone transition
    {13, 11, 33, 2, 0, 0, 5, 0, 3, 0, 6},          -- overshoot
    {13, 11, 33, 2, 0, 0, 5, 0, 2, 0, 7},          -- infinite profile values
    {13, 11, 33, 2, 0, 0, 5, 0, -2, 0, 7},
    {13, 11, 33, 2, 0, 0, 5, nan, 0, 0, 7},
    {13, 11, 33, 2, 0, 0, 5, 0, nan, 0, 7},
    {13, 11, 33, 2, 0, 0, 5, 0, 0, nan, 7},
    {13, 11, nan, 2, 0, 0, 5, 0, 0, 0, 8},         -- angle not a number
    {13, 11, inf, 2, 0, 0, 5, 0, 0, 0, 8},
    {13, 11, 1e300, 2, 0, 0, 5, 0, 0, 0, 8},
    {13, 11, 40, 0, 0, 0, 5, 0, 0, 0, 9},          -- radius 0: infinite positions
    {13, 11, 40, 0, 0, 0, 0, 0, 0, 0, 9},          -- radius 0, count 0: NaN
    {13, 11, 40, -0.0, 0.5, 0.5, 1, 0, 0, 0, 9},
    {13, 11, 40, inf, 0, 0, 3, 0, 0, 0, 9},        -- every position 0
    {13, 11, 40, 1e-300, 0.5, 0, 3, 0, 0, 0, 9},
    {12, 10, 75, 3, 1e12, 0, 1, 0, 0, 0, 10},      -- turned positions beyond 32 bits
    {12, 10, 75, 3, -1e12, 3e11, 1, 0, 0, 0, 10},
    {12, 10, 75, 3, 0, 1e300, 1, 0, 0, 0, 10},     -- distances that overflow
    {12, 10, 75, 3, nan, 0, 1, 0, 0, 0, 10},
    {12, 10, 75, 3, 0, -inf, 1, 0, 0, 0, 10},
    {12, 10, 1e-15, 3, -6, 0, 1, 0.3, 0, 0, 11},   -- a rounding error left of column 0
    {12, 10, -1e-15, 3, 0, -5, 1, 0.3, 0, 0, 11},  -- and above row 0
    {12, 10, 1e-13, 3, -6, -5, 2, 0, 0, 0, 11},
    {12, 10, 50, 4, 0, 0, 3.9, 0, 0, 0, 3.9},      -- truncated count and seed
    {12, 10, 50, 4, 0, 0, -3.9, 0, 0, 0, -3.9},    -- negative count
    {12, 10, 50, 4, 0, 0, 2147483647, 0, 0, 0, -2147483648},
    {12, 10, 50, 4, 0, 0, 0 / 0, 0, 0, 0, 0 / 0},  -- read as -2147483648
    {1, 17, 90, 3, 0, 0, 2, 0, 0, 0, 12},          -- one column
    {17, 1, 90, 3, 0, 0, 2, 0, 0, 0, 12},          -- one row
    {1, 1, 90, 3, 0.3, 0.3, 2, 0, 0, 0, 12},
    {9.7, 7.2, 30, 3, 0, 0, 2, 0, 0, 0, 13},       -- truncated sizes
    {40, 30, 25, 9, 1.5, -2.5, 3, 0.1, 0.3, 0.2, 14},
  }
  T.rows(cases, function(c, i) run(c, 200 + i) end)
  -- Channels at their extremes: the lanes of the packed blend are full.
  for i, mask in ipairs({0xFF00FF00, 0x00FF00FF, 0xFFFFFFFF}) do
    local src = T.image(64, 1, 300 + i, mask)
    for k = 0, 63 do
      if k % 3 == 0 then pixbuf.set(src, k, mask) end
    end
    run_on(src, {8, 8, 37, 3, 0.4, 0.2, 2, 0, 0.2, 0, 15})
  end
end)

T.case("4 x 4 example: rings turned by +-90 degrees", function()
  -- Offsets 0 (centre (2, 2)), angle 180, radius 1, count 1, uniformity 1.
  for _, seed in ipairs({0, 12345}) do
    local src, dst = run({4, 4, 180, 1, 0, 0, 1, 1, 0, 0, seed})
    local at = function(b, x, y) return pixbuf.get(b, y * 4 + x) end
    T.eq(at(dst, 3, 2), at(src, 2, 1), "(3, 2) from (2, 1)")
    T.eq(at(dst, 1, 2), at(src, 2, 3), "(1, 2) from (2, 3)")
    T.eq(at(dst, 0, 2), at(src, 2, 0), "(0, 2) from (2, 0)")
    T.eq(at(dst, 2, 2), at(src, 2, 2), "the centre stays")
  end
end)

T.case("count 0 turns the whole image rigidly", function()
  -- Every position is 0: seed 0, uniformity 0 gives v(0) = -0.481.
  T.eq(P.profile(-1, 0, 0, 0, 0, 0), -0.481, "v(0)")
  run({11, 9, 70, 5, 0, 0, 0, 0, 0, 0, 0})
  -- Uniformity 1 and angle -180: a turn by exactly +90 degrees about (2, 2).
  local src, dst = run({5, 5, -180, 5, 0, 0, 0, 1, 0, 0, 0})
  for y = 0, 4 do
    for x = 0, 4 do
      T.eq(pixbuf.get(dst, y * 5 + x), pixbuf.get(src, (4 - x) * 5 + y), "(" .. x .. ", " .. y .. ")")
    end
  end
end)

T.case("half a pixel apart: weights 127 and 129, truncated", function()
  -- 2 x 1, centre 0.75, a turn by exactly 180 degrees: pixel 1 samples x = 0.5
  -- (FX 128, FY 0), pixel 0 samples x = 1.5 (column 1 only).
  local function pair(a, b)
    local src = pixbuf.new(2)
    pixbuf.set(src, 0, a)
    pixbuf.set(src, 1, b)
    return run_on(src, {2, 1, -360, 1, -0.25, 0, 0, 1, 0, 0, 0})
  end
  local dst = pair(0x00000000, 0xFFFFFFFF)
  T.eq(pixbuf.get(dst, 1), 0x80808080, "0 and 255 give 128")
  T.eq(pixbuf.get(dst, 0), 0xFFFFFFFF, "column 1")
  dst = pair(0xFFFFFFFF, 0x00000000)
  T.eq(pixbuf.get(dst, 1), 0x7E7E7E7E, "255 and 0 give 126")
  dst = pair(0xC8641E05, 0xC8641E05)
  T.eq(pixbuf.get(dst, 1), 0xC8641E05, "equal samples give their value back")
end)

T.case("positions that are not finite keep the source pixel", function()
  local src = T.image(10, 8, 21)
  T.rows({
    {10, 8, nan, 3, 0, 0, 2, 0, 0, 0, 0},
    {10, 8, -inf, 3, 0, 0, 2, 0, 0, 0, 0},
    {10, 8, 30, 0, 0.5, 0.5, 2, 0, 0, 0, 0},  -- radius 0
    {10, 8, 30, 3, 0, 0, 2, 0, nan, 0, 0},
  }, function(c, i)
    T.same_image(run_on(src, c), src, T.describe(c, 11))
  end)
end)

T.case("a larger image: the same words in every thread-count variant", function()
  run({300, 200, 40, 30, 3.5, -7.25, 4, 0.2, 0.4, 0.1, 42}, 77)
end)

T.done()

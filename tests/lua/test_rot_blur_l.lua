-- The nearest-sample rotational blur, against a plain Lua version of the
-- same arithmetic on small images, plus the cases worth naming.
local T = require "harness"
local K = require "Kessrond"
local trunc, clamp, split, pack = T.trunc, T.clamp, T.split, T.pack
local floor, abs, sqrt, log, cos, sin = math.floor, math.abs, math.sqrt, math.log, math.cos, math.sin
local opaque, clear, any = T.opaque, T.clear, nil

local function sample_count(w, h, angle, ox, oy, step)
  local cx, cy = w * 0.5 + ox, h * 0.5 + oy
  local ex = math.max(cx * cx, (cx - w) * (cx - w))
  local ey = math.max(cy * cy, (cy - h) * (cy - h))
  local e = -floor(abs(step) - log(sqrt(ex + ey) * T.radians(angle)) / log(2.0))
  return trunc(2 ^ e)
end

local function mean(p, q)
  local pa, p2, p1, p0 = split(p)
  local qa, q2, q1, q0 = split(q)
  local s = pa + qa
  if s == 0 then return pack(0, floor((p2 + q2) / 2), floor((p1 + q1) / 2), floor((p0 + q0) / 2)) end
  return pack(floor(s / 2), floor((p2 * pa + q2 * qa) / s), floor((p1 * pa + q1 * qa) / s),
              floor((p0 * pa + q0 * qa) / s))
end

-- Reference blur of a word array (1-based), returns the new array or nil
-- for an early out.
local function reference(img, w, h, angle, ox, oy, bias, step)
  if angle == 0 then return nil end
  local n = sample_count(w, h, angle, ox, oy, step)
  if n <= 0 then return nil end
  if n == 1 then n = 2 end
  local cx, cy, b, theta = w * 0.5 + ox, h * 0.5 + oy, bias / 100, T.radians(angle)
  local delta = theta / n
  return T.passes(img, n, function(cur, hh)
    local q = floor(hh / 2)
    local wv = q * delta
    local wb = wv * b
    local a1, a2 = wv + wb, wb - wv
    local c1, s1, c2, s2 = cos(a1), sin(a1), cos(a2), sin(a2)
    return T.map_pixels(w, h, function(x, y)
      local dx, dy = x - cx, y - cy
      local function tap(c, s)
        local xs = clamp(trunc(((dx * c + dy * s) + cx) + 0.5), 0, w - 1)
        local ys = clamp(trunc(((dy * c - dx * s) + cy) + 0.5), 0, h - 1)
        return cur[ys * w + xs + 1]
      end
      return mean(tap(c1, s1), tap(c2, s2))
    end)
  end)
end

T.case("matches the plain version on a table of cases", function()
  local cases = {
    -- w, h, seed, mask, angle, offsetX, offsetY, bias, stepExponent
    {9, 7, 1, any, 45, 0, 0, 0, 0},
    {9, 7, 2, any, 90, 0, 0, 0, 0},
    {9, 7, 3, any, 360, 0, 0, 0, 0},
    {9, 7, 4, opaque, 90, 1.5, -2.25, 0, 1},
    {16, 12, 5, any, 30, 3, 2, 100, 0},
    {16, 12, 6, any, 30, -3, 0, -100, -1},
    {16, 12, 7, any, 720, 0, 0, 37.5, 0},
    {13, 11, 8, clear, 60, 0, 0, 0, 0},           -- fully transparent: plain means
    {13, 11, 9, 0x01FFFFFF, 60, 0, 0, 0, 0},      -- alphas 0 and 1 only
    {1, 17, 10, any, 90, 0, 0, 0, 0},             -- one pixel wide
    {17, 1, 11, any, 90, 0, 0, 0, 0},             -- one row
    {12, 12, 12, any, 180, 20, -30, 0, 0},        -- centre outside the image
    {12, 12, 13, any, 90, 1e12, 0, 0, 0},         -- taps far outside the 32-bit range
    {12, 12, 14, any, 90, 0, 0, 1 / 0, 0},        -- tap angles that are not numbers
    {12, 12, 15, any, 90, 0, 0, 5e306, 0},
    {10, 8, 16, any, 30, 0, 0, 0, 0},
    {100, 80, 17, any, 30, 0, 0, 0, 0},           -- six passes, N = 64
  }
  T.check_in_place_rows(K.RotBlur_L, reference, cases, 9)
end)

T.case("sample counts that leave the image unchanged", function()
  -- 100 x 80 at angle 1: N = 2, whose one pass has both taps on the pixel.
  T.eq(sample_count(100, 80, 30, 0, 0, 0), 64, "worked example")
  T.eq(sample_count(100, 80, 1, 0, 0, 0), 2, "angle 1")
  T.check_unchanged_rows(K.RotBlur_L, 20, {
    {100, 80, 1, 0, 0, 0, 0}, {100, 80, 1, 0, 0, 0, 3}, {100, 80, -30, 0, 0, 0, 0},
    {9, 7, 0 / 0, 0, 0, 0, 0}, {9, 7, 45, 0 / 0, 0, 0, 0}, {9, 7, 45, 0, 0, 0, 0 / 0},
    {9, 7, 45, 0, 0, 0, 40}, {9, 7, 1 / 0, 0, 0, 0, 0}, {9, 7, 1e300, 0, 0, 0, 0},
  }, 7)
end)

T.case("a uniform opaque image stays as it is", function()
  local img = pixbuf.new(64, 0xFF336699)
  K.RotBlur_L(img, 8, 8, 270, 0.3, 0.1, 20, 0)
  T.same_image(img, pixbuf.new(64, 0xFF336699))
end)

T.case("the same words whatever the call", function()
  -- Full and light userdata, repeated calls: identical results.
  local a, b = T.image(40, 30, 30), nil
  b = pixbuf.copy(a)
  K.RotBlur_L(a, 40, 30, 75, 2, 1, 10, 0)
  K.RotBlur_L(pixbuf.light(b), 40, 30, 75, 2, 1, 10, 0)
  T.same_image(a, b)
  -- Large enough that every thread gets work: every thread-count variant
  -- of this test, and every build, gives these words.
  local big = T.image(300, 200, 31)
  K.RotBlur_L(big, 300, 200, 40, 0, 0, 0, 0)
  T.eq(pixbuf.hash(big), "5be2fc932a8498ad", "300x200 words")
end)

T.done()

-- The bilinear rotational blur, against a plain Lua version of the same
-- arithmetic on small images, plus the cases worth naming.
local T = require "harness"
local K = require "Kessrond"
local trunc, clamp, split = T.trunc, T.clamp, T.split
local floor, abs, sqrt, log, cos, sin = math.floor, math.abs, math.sqrt, math.log, math.cos, math.sin
local opaque, clear, any = T.opaque, T.clear, nil

local function radius(w, h, cx, cy)
  local t = cx * cx + cy * cy
  local ex, ey = (cx - w) * (cx - w), (cy - h) * (cy - h)
  local a = ex
  if t > ex then a = t end
  local b = ey
  if ey < t then b = t end
  return sqrt(a + b)
end

local function sample_count(w, h, angle, ox, oy, step)
  local cx, cy = w * 0.5 + ox, h * 0.5 + oy
  local lambda = log(radius(w, h, cx, cy) * T.radians(angle)) / log(2.0)
  return trunc(2 ^ -floor(abs(step) - lambda))
end

local function field(v) return clamp(trunc(v), 0, 255) end

-- The four neighbours (words) and weights of a tap at (u, v).
local function bilinear(cur, w, h, u, v, samples, weights)
  local ix, iy = trunc(floor(u)), trunc(floor(v))
  local fx, fy = u - ix, v - iy
  local x0, y0 = clamp(ix, 0, w - 1), clamp(iy, 0, h - 1)
  local x1, y1 = clamp(x0 + 1, 0, w - 1), clamp(y0 + 1, 0, h - 1)
  local fxy = fx * fy
  samples[#samples + 1] = cur[y0 * w + x0 + 1]
  samples[#samples + 1] = cur[y0 * w + x1 + 1]
  samples[#samples + 1] = cur[y1 * w + x1 + 1]
  samples[#samples + 1] = cur[y1 * w + x0 + 1]
  weights[#weights + 1] = ((1 - fx) - fy) + fxy
  weights[#weights + 1] = fx - fxy
  weights[#weights + 1] = fxy
  weights[#weights + 1] = fy - fxy
end

local function combine(cur, w, h, u1, v1, u2, v2)
  local samples, weights = {}, {}
  bilinear(cur, w, h, u1, v1, samples, weights)
  bilinear(cur, w, h, u2, v2, samples, weights)
  local al, c2, c1, c0 = {}, {}, {}, {}
  for k = 1, 8 do al[k], c2[k], c1[k], c0[k] = split(samples[k]) end
  local tot = al[1] * weights[1]
  for k = 2, 8 do tot = tot + al[k] * weights[k] end
  local r2, r1, r0
  if tot == 0 then
    r2, r1, r0 = weights[1] * c2[1], weights[1] * c1[1], weights[1] * c0[1]
    for k = 2, 8 do
      r2, r1, r0 = r2 + weights[k] * c2[k], r1 + weights[k] * c1[k], r0 + weights[k] * c0[k]
    end
    return T.pack(0, field(0.5 * r2), field(0.5 * r1), field(0.5 * r0))
  end
  r2 = (weights[1] * c2[1]) * al[1]
  r1 = (weights[1] * c1[1]) * al[1]
  r0 = (weights[1] * c0[1]) * al[1]
  for k = 2, 8 do
    r2 = r2 + (weights[k] * c2[k]) * al[k]
    r1 = r1 + (weights[k] * c1[k]) * al[k]
    r0 = r0 + (weights[k] * c0[k]) * al[k]
  end
  return T.pack(field(0.5 * tot), field(r2 / tot), field(r1 / tot), field(r0 / tot))
end

-- Reference blur of a word array (1-based), returns the new array or nil
-- for an early out.
local function reference(img, w, h, angle, ox, oy, bias, step)
  if angle == 0 or w * h == 0 then return nil end
  local n = sample_count(w, h, angle, ox, oy, step)
  if n <= 0 then return nil end
  if n < 2 then n = 2 end
  local cx, cy, p, theta = w * 0.5 + ox, h * 0.5 + oy, bias / 100, T.radians(angle)
  local delta = theta / (n - 1)
  return T.passes(img, n, function(cur, m)
    local hh = floor(m / 2)
    local P = (hh * delta) * p
    local Q = (theta / m) * 0.25
    local a1, a2 = P + Q, P - Q
    local c1, s1, c2, s2 = cos(a1), sin(a1), cos(a2), sin(a2)
    return T.map_pixels(w, h, function(x, y)
      local dx, dy = x - cx, y - cy
      return combine(cur, w, h, (c1 * dx + s1 * dy) + cx, (c1 * dy - s1 * dx) + cy,
                     (c2 * dx + s2 * dy) + cx, (c2 * dy - s2 * dx) + cy)
    end)
  end)
end

T.case("matches the plain version on a table of cases", function()
  local cases = {
    -- w, h, seed, mask, angle, offsetX, offsetY, bias, stepExponent
    {9, 7, 1, any, 10, 0, 0, 0, 0},               -- N = 2: one pass at +-theta/4
    {9, 7, 2, any, 10, 0, 0, 0, 1},               -- N = 1 raised to 2
    {9, 7, 3, any, 45, 0, 0, 0, 0},
    {9, 7, 4, any, 90, 0, 0, 0, 0},
    {9, 7, 5, any, 360, 0, 0, 0, -1},
    {9, 7, 6, opaque, 90, 1.5, -2.25, 0, 2},
    {16, 12, 7, any, 30, 3, 2, 100, 0},
    {16, 12, 8, any, 30, -3, 0, -100, -1},
    {16, 12, 9, any, 720, 0, 0, 37.5, 0},
    {13, 11, 10, clear, 60, 0, 0, 0, 0},          -- fully transparent: plain means
    {13, 11, 11, 0x01FFFFFF, 60, 0, 0, 0, 0},     -- alphas 0 and 1 only
    {1, 17, 12, any, 90, 0, 0, 0, 0},             -- one pixel wide
    {17, 1, 13, any, 90, 0, 0, 0, 0},             -- one row
    {1, 1, 14, any, 3600, 0, 0, 0, 0},            -- one pixel
    {12, 12, 15, any, 180, 20, -30, 0, 0},        -- centre outside the image
    {12, 12, 16, any, 1, 1e12, 0, 0, 20},         -- taps beyond the 32-bit range
    {12, 12, 17, any, 2, 3e9, -1e9, 50, 22},
    {7, 5, 23, any, 360, -3e9, 0, 0, 30},         -- taps below -2^31, four passes
    {12, 12, 18, any, 90, 0, 0, 1 / 0, 0},        -- tap angles that are not numbers
    {12, 12, 19, any, 90, 0, 0, 5e306, 0},
    {40, 30, 20, any, 200, 0.5, -0.5, 10, 0},     -- seven passes, N = 128
  }
  T.check_in_place_rows(K.RotBlur_S, reference, cases, 9)
end)

T.case("calls that leave the image unchanged", function()
  T.check_unchanged_rows(K.RotBlur_S, 21, {
    {9, 7, 0, 0, 0, 0, 0}, {9, 7, -0.0, 0, 0, 0, 0}, {9, 7, 1, 0, 0, 0, 0},
    {9, 7, 10, 0, 0, 0, 2}, {9, 7, -45, 0, 0, 0, 0}, {9, 7, -45, 3, 1, 50, -2},
    {9, 7, 0 / 0, 0, 0, 0, 0}, {9, 7, 45, 0 / 0, 0, 0, 0}, {9, 7, 45, 0, 0, 0, 0 / 0},
    {9, 7, 45, 0, 0, 0, 40}, {9, 7, 1 / 0, 0, 0, 0, 0}, {9, 7, 1e300, 0, 0, 0, 0},
    {9, 7, 45, 1e12, 0, 0, 0}, {9, 7, 45, -1 / 0, 0, 0, 0},
  }, 7)
  -- No angle at all, or one that is not a number, reads as 0.
  T.check_defaults_unchanged(K.RotBlur_S, 22, "no angle", "spin", 0, 0, 0, 0)
end)

T.case("no pixel is touched in an empty image", function()
  local guard = pixbuf.new(4, 0x12345678)
  for _, size in ipairs({{0, 0}, {0, 7}, {9, 0}, {-3, 7}, {9, -1}}) do
    T.eq(K.RotBlur_S(guard, size[1], size[2], 90, 0, 0, 0, 0), 0, "result")
    T.same_image(guard, pixbuf.new(4, 0x12345678), size[1] .. "x" .. size[2])
  end
end)

T.case("a uniform opaque image loses at most one unit per pass", function()
  -- Where the eight weights sum to just below 2, 0.5 * TOT falls below 255;
  -- every value is truncated, so colours can drop as well.
  local img = pixbuf.new(16 * 12, 0xFF336699)
  K.RotBlur_S(img, 16, 12, 90, 0.3, 0.1, 20, 0)     -- N = 32: five passes
  for i = 0, 16 * 12 - 1 do
    local a, c2, c1, c0 = split(pixbuf.get(img, i))
    T.check(a >= 250 and c2 >= 0x33 - 5 and c1 >= 0x66 - 5 and c0 >= 0x99 - 5 and
            c2 <= 0x33 and c1 <= 0x66 and c0 <= 0x99, string.format("pixel %d", i))
  end
end)

T.case("bias 100 and -100 blur to opposite sides", function()
  -- A thin opaque spoke right of the centre on a clear image: the alpha it
  -- spreads above and below its row.
  local w, h = 21, 21
  local function spread(bias)
    local img = pixbuf.new(w * h, 0)
    for x = 11, 20 do pixbuf.set(img, 10 * w + x, 0xFFFFFFFF) end
    K.RotBlur_S(img, w, h, 60, -0.5, -0.5, bias, 0)
    local above, below = 0, 0
    for y = 0, h - 1 do
      for x = 0, w - 1 do
        local a = split(pixbuf.get(img, y * w + x))
        if y < 10 then above = above + a elseif y > 10 then below = below + a end
      end
    end
    return above, below
  end
  local pos_a, pos_b = spread(100)
  local neg_a, neg_b = spread(-100)
  local mid_a, mid_b = spread(0)
  -- Positive tap angles look counter-clockwise on screen, so the pixels
  -- clockwise of the spoke (below it) take it up at bias 100.
  T.check(pos_b > 20 * pos_a, "bias 100 below: " .. pos_a .. " / " .. pos_b)
  T.check(neg_a > 20 * neg_b, "bias -100 above: " .. neg_a .. " / " .. neg_b)
  T.check(abs(pos_b - neg_a) < 0.02 * pos_b, "the same spread either way")
  T.check(abs(mid_a - mid_b) < 0.02 * mid_a, "bias 0 is symmetric: " .. mid_a .. " / " .. mid_b)
end)

T.case("the same words whatever the call", function()
  local a = T.image(40, 30, 30)
  local b = pixbuf.copy(a)
  K.RotBlur_S(a, 40, 30, 75, 2, 1, 10, 0)
  K.RotBlur_S(pixbuf.light(b), 40, 30, 75, 2, 1, 10, 0)
  T.same_image(a, b)
  -- Large enough for two threads and more: compared word for word.
  local big = T.image(160, 120, 31)
  local words = pixbuf.totable(big)
  K.RotBlur_S(big, 160, 120, 20, 5, -3, 30, 1)
  T.same_image(big, pixbuf.fromtable(reference(words, 160, 120, 20, 5, -3, 30, 1)), "160x120")
end)

T.done()

-- The radial hard blur, against a plain Lua version of the same arithmetic
-- (with the plain Lua segment profile) on small images, plus the cases
-- worth naming.
local T = require "harness"
local P = require "profile"
local K = require "Kessrond"
local trunc = T.trunc
local atan2 = math.atan2

-- 2 * count as a signed 32-bit product that wraps.
local function period_of(count)
  local p = (2 * count) % 4294967296
  if p >= 2147483648 then p = p - 4294967296 end
  return p
end

-- Reference blur of a word array (1-based) into a new array.
local function reference(src, w, h, strength, ox, oy, count, u, curve, beta, seed)
  local cx, cy = ox + w * 0.5, oy + h * 0.5
  count, seed = trunc(count), trunc(seed)
  local period = period_of(count)
  return T.map_pixels(w, h, function(x, y)
    local dx, dy = x - cx, y - cy
    local position = ((atan2(dy, dx) / T.pi) + 1) * count
    local f = 1 - P.profile(period, seed, position, u, curve, beta) * strength
    local sx = trunc(((dx * f) + cx) + 0.5)
    local sy = trunc(((f * dy) + cy) + 0.5)
    return T.word_or_zero(src, w, h, sx, sy)
  end)
end

-- The source as the full userdata, the destination as a light one.
local function module_call(src, dst, ...)
  return K.RadHardBlur(src, pixbuf.light(dst), ...)
end

T.case("matches the plain version on a table of cases", function()
  local nan, inf = 0 / 0, 1 / 0
  local cases = {
    -- w, h, strength, offsetX, offsetY, count, uniformity, curve, balance, seed, image seed
    {8, 8, 1, 0, 0, 1, 1, 0, 0, 0, 1},
    {8, 8, 1, 0, 0, 1, 0, 0, 0, 0, 2},
    {9, 7, 0.8, 0, 0, 3, 0.3, 0.5, 0, 7, 3},            -- real half size 4.5, 3.5
    {16, 12, 1.5, 1.25, -2.5, 4, 0, -0.5, 0.3, 11, 4},
    {16, 12, -0.7, -3, 2, 2, 0.5, 1, -0.5, -4, 5},       -- negative strength
    {16, 12, 2.5, 0, 0, 5, 0, 0.25, 0, 100000, 6},       -- factors below 0
    {16, 12, 1, 0, 0, 0, 0, 0, 0, 3, 7},                 -- count 0: one factor
    {16, 12, 1, 0.5, 0.5, -1, 0, 0, 0, 3, 8},            -- negative counts
    {16, 12, 1, 0, 0, -3, 0.2, -0.3, 0.1, 9, 9},
    {16, 12, 1.2, 0, 0, 2.7, 0, 0, 0, 3.9, 10},          -- truncated count and seed
    {16, 12, 1, 0, 0, 1073741824, 0, 0, 0, 1, 11},       -- period wraps to -2^31
    {16, 12, 1, 0, 0, -1073741825, 0, 0, 0, 1, 12},      -- period wraps to 2^31 - 2
    {16, 12, 1, 0, 0, 2147483647, 0, 0, 0, 1, 13},       -- period -2
    {16, 12, 1, 0, 0, nan, 0, 0, 0, nan, 14},            -- count and seed -2^31
    {16, 12, 1, 0, 0, 3, 0, 2, 0, 0, 15},                -- infinite profile values
    {16, 12, 1, 0, 0, 3, 0, 3, 0, 0, 16},                -- overshooting transitions
    {16, 12, 1, 0, 0, 3, nan, 0, 0, 0, 17},              -- profile not a number
    {16, 12, nan, 0, 0, 3, 0, 0, 0, 0, 18},              -- not a number: not an early out
    {16, 12, inf, 0, 0, 3, 0, 0, 0, 0, 19},
    {16, 12, 1e300, 0, 0, 3, 0, 0, 0, 0, 20},
    {16, 12, 1, nan, 0, 3, 0, 0, 0, 0, 21},
    {16, 12, 1, 1e12, -1e12, 3, 0, 0, 0, 0, 22},         -- centre far away
    {16, 12, 0.5, 20, -15, 2, 0, 0, 0, 0, 23},           -- centre outside the image
    {1, 17, 1, 0, 0, 2, 0, 0, 0, 0, 24},                 -- one column
    {17, 1, 1, 0, 0, 2, 0, 0, 0, 0, 25},                 -- one row
    {160, 128, 0.9, 2.5, -3.5, 6, 0.1, 0.4, 0.2, 12345, 26}, -- chunks for two threads and more
  }
  -- The last entry seeds the source image.
  T.check_two_buffer_rows(module_call, reference, cases, 10)
end)

-- A W x H image whose word at index i is 1000 + i, so that no source pixel
-- looks like the word 0 written outside the image.
local function indexed(w, h)
  local t = {}
  for i = 1, w * h do t[i] = 999 + i end
  return pixbuf.fromtable(t)
end

T.case("worked examples on an 8 x 8 image", function()
  -- Uniformity 1, curve 0, balance 0: the seed-free triangle wave.
  local src = indexed(8, 8)
  local cases = {
    -- strength, output x, y, source x, y
    {1, 7, 4, 6, 4},    -- a = 0, position 1: v = 0.5, f = 0.5
    {1, 1, 4, 0, 4},    -- a = pi, position 2 (segment 0): v = -0.5, f = 1.5
    {1, 4, 1, 4, 1},    -- a = -pi/2, position 0.5: v = 0, f = 1
    {1, 4, 4, 4, 4},    -- the centre copies itself
    {37, 4, 4, 4, 4},
    {-5, 4, 4, 4, 4},
  }
  T.rows(cases, function(c, i)
    local dst = pixbuf.new(64, 0xDEADBEEF)
    K.RadHardBlur(src, dst, 8, 8, c[1], 0, 0, 1, 1, 0, 0, 0)
    T.eq(pixbuf.get(dst, c[3] * 8 + c[2]), 1000 + c[5] * 8 + c[4],
         string.format("strength %s at (%d, %d)", c[1], c[2], c[3]))
  end)
end)

T.case("count 0 scales uniformly about the centre", function()
  -- Position 0 everywhere; with uniformity 1 the profile there is -0.5, so
  -- strength -1 gives the factor 0.5 for every pixel.
  local w, h, ox, oy = 12, 10, 0.75, -1.5
  local src = T.image(w, h, 40)
  local dst = pixbuf.new(w * h, 0xDEADBEEF)
  K.RadHardBlur(src, dst, w, h, -1, ox, oy, 0, 1, 0.7, 0, 5)
  local cx, cy = ox + w * 0.5, oy + h * 0.5
  local want = pixbuf.new(w * h)
  for y = 0, h - 1 do
    for x = 0, w - 1 do
      local sx, sy = trunc((x - cx) * 0.5 + cx + 0.5), trunc((y - cy) * 0.5 + cy + 0.5)
      pixbuf.set(want, y * w + x, pixbuf.get(src, sy * w + sx))
    end
  end
  T.same_image(dst, want)
end)

T.case("rounding adds 0.5 and truncates toward zero", function()
  -- An 8 x 1 image, count 0 and uniformity 1: the factor is 1 + strength/2
  -- for every pixel and every row reads row 0. The source columns (nil for
  -- the word 0) follow from (x - cx) * f + cx.
  local src = indexed(8, 1)
  local cases = {
    -- strength, offsetX, columns read by x = 0 .. 7
    {0.25, 0, {0, 1, 2, 3, 4, 5, 6, 7}},               -- x = 0 at -0.5: column 0
    {0.625, 0, {0, 0, 1, 3, 4, 5, 7, nil}},            -- x = 0 at -1.25: column 0
    {0.75, 0, {nil, 0, 1, 3, 4, 5, 7, nil}},           -- x = 0 at -1.5: outside
    {0.25, -1, {0, 1, 2, 3, 4, 5, 6, nil}},            -- x = 7 at 7.5: outside
  }
  T.rows(cases, function(c, i)
    local dst = pixbuf.new(8, 0xDEADBEEF)
    K.RadHardBlur(src, dst, 8, 1, c[1], c[2], 0, 0, 1, 0, 0, 0)
    for x = 0, 7 do
      local col = c[3][x + 1]
      T.eq(pixbuf.get(dst, x), col and 1000 + col or 0,
           string.format("strength %s offset %s, x = %d", c[1], c[2], x))
    end
  end)
end)

T.case("truncated and mirrored arguments give the same image", function()
  local src = T.image(20, 16, 50)
  local function blur(count, seed)
    local dst = pixbuf.new(20 * 16)
    K.RadHardBlur(src, dst, 20, 16, 1.3, 0.5, -0.5, count, 0.2, 0.3, 0.1, seed)
    return dst
  end
  local plain = blur(2, 3)
  T.same_image(blur(2.7, 3), plain, "count 2.7")
  T.same_image(blur(2, 3.9), plain, "seed 3.9")
  T.same_image(blur(2, -3), plain, "seed -3")
  T.check(pixbuf.diff(blur(3, 3), plain) ~= nil, "count 3 differs")
end)

T.done()

-- The whirlpool distortion, against a plain Lua version of the same
-- arithmetic on small images, plus the cases worth naming.
local T = require "harness"
local K = require "Kessrond"
local trunc, clamp = T.trunc, T.clamp
local sqrt, exp, sin, cos = math.sqrt, math.exp, math.sin, math.cos

-- Integer quotient toward zero.
local function div2(v) return trunc(v / 2) end

-- Reference whirlpool of a word array (1-based) into a new array.
local function reference(src, w, h, angle, radius, ox, oy, mode)
  local theta0, inv = T.radians(angle), 1 / radius
  local cx, cy = div2(w) + trunc(ox), div2(h) + trunc(oy)
  local quadratic = trunc(mode) == 0
  return T.map_pixels(w, h, function(x, y)
    local dx, dy = x - cx, y - cy
    local q = sqrt(dx * dx + dy * dy) * inv
    local theta
    if quadratic then theta = (q * q) * theta0 else theta = exp(q * (-4.0)) * theta0 end
    local s, c = sin(theta), cos(theta)
    local sx = clamp(trunc(((s * dy + c * dx) + cx) + 0.5), 0, w - 1)
    local sy = clamp(trunc(((dy * c - dx * s) + cy) + 0.5), 0, h - 1)
    return src[sy * w + sx + 1]
  end)
end

-- The source as a light userdata, the destination as the full one.
local function module_call(src, dst, ...)
  return K.Whirlpool(pixbuf.light(src), dst, ...)
end

T.case("matches the plain version on a table of cases", function()
  local nan = 0 / 0
  local cases = {
    -- w, h, angle, radius, offsetX, offsetY, mode, seed
    {9, 9, 90, 4, 0, 0, 0, 1},
    {9, 9, 22.5, 4, 0, 0, 0, 2},
    {9, 9, 90, 4, 0, 0, 1, 3},
    {9, 9, 22.5, 4, 0, 0, -7, 4},
    {16, 12, -45, 6.5, 2, -3, 0, 5},
    {16, 12, 300, 5, -2, 1, 1, 6},
    {16, 12, 720, 3, 0, 0, 0, 7},
    {13, 10, 90, -5, 0, 0, 0, 8},                -- negative radius, quadratic
    {13, 10, 90, -5, 0, 0, 1, 9},                -- negative radius: growing turn
    {13, 10, 90, 0, 0, 0, 0, 10},                -- radius 0 in both modes
    {13, 10, 90, 0, 0, 0, 1, 11},
    {13, 10, 90, 1 / 0, 0, 0, 1, 12},            -- inverse radius 0: a plain turn
    {13, 10, 90, 4, 2.9, -1.9, 0.5, 13},         -- truncated offsets and mode
    {13, 10, 60, 4, 2147483647, 0, 0, 14},       -- centre sums past the 32-bit range
    {13, 10, 60, 4, 0, 2147483647, 1, 15},
    {13, 10, 60, 4, nan, -2147483648, 0, 16},    -- offsets that read as -2^31
    {13, 10, 60, 4, 1e12, nan, 1, 17},
    {13, 10, 60, 4, 0, 0, nan, 18},              -- mode -2^31: exponential
    {13, 10, 1e300, 4, 0, 0, 0, 19},             -- infinite turns
    {13, 10, nan, 4, 0, 0, 1, 20},               -- not a number: not an early out
    {13, 10, 45, 1e-300, 0, 0, 0, 21},
    {1, 17, 90, 3, 0, 0, 0, 22},                 -- one column
    {17, 1, 90, 3, 0, 0, 1, 23},                 -- one row
    {20, 15, 135, 7, 30, -40, 0, 24},            -- centre outside the image
    {256, 192, 75, 20, 3, -5, 0, 25},            -- rows for two threads and more (paired)
    {256, 192, 200, 20, -7, 2, 1, 26},
  }
  -- The last entry seeds the source image.
  T.check_two_buffer_rows(module_call, reference, cases, 7)
end)

-- A 9 x 9 image whose word at (x, y) is its own index y*9 + x.
local function indexed(w, h)
  local t = {}
  for i = 1, w * h do t[i] = i - 1 end
  return pixbuf.fromtable(t)
end

T.case("worked examples on a 9 x 9 image", function()
  local src = indexed(9, 9)
  local function at(angle, radius, mode, x, y)
    local dst = pixbuf.new(81, 0xDEADBEEF)
    K.Whirlpool(src, dst, 9, 9, angle, radius, 0, 0, mode)
    return pixbuf.get(dst, y * 9 + x)
  end
  local cases = {
    -- angle, radius, mode, output x, y, source x, y
    {90, 4, 0, 8, 4, 4, 0},      -- r = 4: a quarter turn
    {90, 4, 0, 0, 0, 8, 8},      -- r = sqrt 32: a half turn
    {22.5, 4, 0, 0, 0, 0, 4},    -- column -1, clamped
    {90, 4, 1, 5, 4, 5, 3},      -- r = 1: (pi/2) e^-1
    {90, 4, 1, 8, 4, 8, 4},      -- r = 4: almost no turn
    {90, 4, 0, 4, 4, 4, 4},      -- the centre copies itself
    {90, 4, 1, 4, 4, 4, 4},
    {90, -4, 1, 4, 4, 4, 4},
  }
  T.rows(cases, function(c, i)
    T.eq(at(c[1], c[2], c[3], c[4], c[5]), c[7] * 9 + c[6],
         string.format("angle %s mode %d at (%d, %d)", c[1], c[3], c[4], c[5]))
  end)
end)

T.case("radius 0", function()
  local src = indexed(9, 9)
  local dst = pixbuf.new(81, 0xDEADBEEF)
  K.Whirlpool(src, dst, 9, 9, 90, 0, 0, 0, 0)
  T.same_image(dst, pixbuf.new(81, 0), "quadratic: every pixel copies (0, 0)")
  K.Whirlpool(src, dst, 9, 9, 90, 0, 0, 0, 1)
  local want = indexed(9, 9)
  pixbuf.set(want, 40, 0)
  T.same_image(dst, want, "exponential: all but the centre copy themselves")
end)

T.case("a negative radius in mode 0, and mode 0.5, act as the plain case", function()
  local src = T.image(15, 11, 30)
  local function whirl(radius, mode)
    local dst = pixbuf.new(15 * 11)
    K.Whirlpool(src, dst, 15, 11, 70, radius, 1, -1, mode)
    return dst
  end
  local plain = whirl(5, 0)
  T.same_image(whirl(-5, 0), plain, "radius -5")
  T.same_image(whirl(5, 0.5), plain, "mode 0.5")
  T.same_image(whirl(5, -0.9), plain, "mode -0.9")
  T.check(pixbuf.diff(whirl(5, 1), plain) ~= nil, "mode 1 differs")
end)

T.done()

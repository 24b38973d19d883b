-- The directional hard blur, against a plain Lua version of the same
-- arithmetic on small images, plus the cases worth naming.
local T = require "harness"
local P = require "profile"
local K = require "Kessrond"
local trunc = T.trunc
local cos, sin, pi = math.cos, math.sin, math.pi
local inf, nan = 1 / 0, 0 / 0

-- Reference filter of a word array (1-based); nil for the early out.
-- Sizes, segment width and seed are taken as the module takes them.
local function reference(words, w, h, strength, segw, dir, u, curve, bal, seed)
  if strength == 0 then return nil end
  w, h, segw, seed = trunc(w), trunc(h), trunc(segw), trunc(seed)
  local c, s = cos(dir), sin(dir)
  local hw, hh = w * 0.5, h * 0.5
  return T.map_pixels(w, h, function(x, y)
    local dx, dy = x - hw, y - hh
    local position = (dx * s - dy * c) / segw
    local d = P.profile(-1, seed, position, u, curve, bal) * strength
    local sx = trunc(((c * d + dx) + hw) + 0.5)
    local sy = trunc(((d * s + dy) + hh) + 0.5)
    return T.word_or_zero(words, w, h, sx, sy)
  end)
end

-- Both blocks handed over as light userdata.
local module_call = T.light_pair(K.DirHardBlur)

-- Runs one case through the module and the reference; returns the source
-- and the result.
local function run(c, seed)
  local src = T.case_image(c, seed)
  return src, T.check_two_buffer(module_call, reference, src, c, 9)
end

T.case("matches the plain version on a table of cases", function()
  local cases = {
    -- w, h, strength, segmentWidth, direction, uniformity, curve, balance, seed
    {9, 7, 3, 2, 0, 0, 0, 0, 0},
    {9, 7, 3, 2, pi / 2, 0, 0, 0, 1},
    {9, 7, 5, 3, 0.7, 0.25, 0.5, 0.1, 2},
    {16, 12, 7.5, 4, -2.3, 0, -0.5, -0.4, 3},
    {16, 12, -6, 5, 1.1, 0.5, 1, 0.9, 4},        -- negative strength
    {16, 12, 6, -5, 1.1, 0.5, 1, 0.9, 4},        -- negative segment width
    {13, 11, 20, 1, 3.9, 0, 1.5, 0, -5},         -- non-monotone transition
    {13, 11, 4, 2, 0.3, 0, 3, 0, 6},             -- overshoot
    {13, 11, 4, 2, 0.3, 0, 2, 0, 7},             -- infinite profile values
    {13, 11, 4, 2, 0.3, 0, -2, 0, 7},
    {13, 11, 4, 2, 0.3, 0, nan, 0, 7},
    {13, 11, 4, 2, 0.3, nan, 0, 0, 7},
    {13, 11, 4, 2, 0.3, 0, 0, nan, 7},
    {13, 11, 4, 2, 0.3, 0, 0, 1, 8},             -- balance flattens negative nodes
    {12, 10, 4, 3.9, 0.3, 0, 0.2, 0, 3.9},       -- truncated segment width and seed
    {12, 10, 4, -3.9, 0.3, 0, 0.2, 0, -3.9},
    {12, 10, 4, 0.5, 0.3, 0, 0, 0, 0},           -- segment width 0: every word 0
    {12, 10, 4, nan, 0.3, 0, 0, 0, 0},           -- reads as -2147483648
    {12, 10, 4, 2, nan, 0, 0, 0, 0},             -- direction not a number
    {12, 10, 4, 2, inf, 0, 0, 0, 0},
    {12, 10, 4, 2, 1e300, 0, 0, 0, 0},
    {12, 10, nan, 2, 0.5, 0, 0, 0, 0},           -- strength not a number: runs
    {12, 10, inf, 2, 0.5, 0, 0, 0, 0},
    {12, 10, 1e300, 2, 0.5, 0, 0, 0, 0},
    {12, 10, 4, 2147483647, 0.5, 0, 0, 0, 2147483647},
    {12, 10, 4, 1, 0.5, 0, 0, 0, -2147483648},
    {1, 17, 3, 2, 0, 0, 0, 0, 9},                -- one column
    {17, 1, 3, 2, pi / 2, 0, 0, 0, 9},           -- one row
    {9.7, 7.2, 3, 2, 0.4, 0, 0, 0, 10},          -- truncated sizes
    {40, 30, 9, 3, 0.25, 0.1, 0.3, 0.2, 11},
  }
  T.rows(cases, function(c, i) run(c, 100 + i) end)
end)

T.case("5 x 3 example: bands shifted by the triangle wave", function()
  -- Uniformity 1, curve 0, balance 0: v = t - 0.5 on even segments, 0.5 - t
  -- on odd ones; theta 0, segment width 2, strength 4.
  local src, dst = run({5, 3, 4, 2, 0, 1, 0, 0, 12345})
  T.eq(pixbuf.get(dst, 2 * 5 + 1), pixbuf.get(src, 2 * 5 + 0), "(1, 2) from (0, 2)")
  T.eq(pixbuf.get(dst, 0), pixbuf.get(src, 1), "(0, 0) from (1, 0)")
  T.eq(pixbuf.get(dst, 4), 0, "(4, 0) samples column 5: outside")
  -- Whatever the seed.
  local _, other = run({5, 3, 4, 2, 0, 1, 0, 0, 7})
  T.same_image(other, dst, "seed-independent")
end)

T.case("rounding at the edges: (-1.5, -0.5] reads column 0", function()
  -- 4 x 1, theta 0, segment width 2: position 0.25, v = -0.25 (uniformity 1),
  -- so every pixel samples d = -strength / 4 columns away.
  local src = T.image(4, 1, 5, 0x7FFFFFFF)
  local function row(strength)
    local dst = pixbuf.new(4, 0xDEADBEEF)
    K.DirHardBlur(src, dst, 4, 1, strength, 2, 0, 1, 0, 0, 0)
    return {pixbuf.get(dst, 0), pixbuf.get(dst, 1), pixbuf.get(dst, 2), pixbuf.get(dst, 3)}
  end
  local g = function(i) return pixbuf.get(src, i) end
  local r = row(5.96)                                  -- d = -1.49
  T.eq(r[1], g(0), "x 0 at -1.49"); T.eq(r[2], g(0), "x 1"); T.eq(r[4], g(2), "x 3")
  r = row(6)                                           -- d = -1.5
  T.eq(r[1], 0, "x 0 at -1.5"); T.eq(r[2], g(0), "x 1 at -0.5")
  r = row(-6)                                          -- d = +1.5
  T.eq(r[2], g(3), "x 1 at 2.5"); T.eq(r[3], 0, "x 2 at 3.5 = W - 0.5")
  T.eq(r[1], g(2), "x 0 at 1.5 rounds up")
  r = row(-5.96)                                       -- d = +1.49
  T.eq(r[3], g(3), "x 2 at 3.49")
end)

T.case("segment width below 1 in magnitude: every word 0", function()
  for _, segw in ipairs({0, 0.5, -0.99}) do
    local dst = pixbuf.new(20, 0xFFFFFFFF)
    K.DirHardBlur(T.image(5, 4, 1), dst, 5, 4, 3, segw, 0, 0, 0, 0, 0)
    T.same_image(dst, pixbuf.new(20, 0), "segment width " .. tostring(segw))
  end
end)

T.case("a larger image: the same words in every thread-count variant", function()
  run({300, 200, 25, 17, 0.6, 0.2, 0.4, 0.1, 42}, 77)
end)

T.done()

-- The radial blur, against a plain Lua version of the same arithmetic on
-- small images, plus the cases worth naming.
local T = require "harness"
local K = require "Kessrond"
local trunc, clamp, split = T.trunc, T.clamp, T.split
local floor, abs, sqrt, log = math.floor, math.abs, math.sqrt, math.log
local opaque, clear, any = T.opaque, T.clear, nil

-- s, q and the sign of tap 1.
local function factors(amount, bias)
  local a = amount / 100
  local s = 1 - ((bias + 1) * a) * 0.5
  local q = ((a * (1 - bias)) * 0.5) + 1
  if s < 0 then return -s, q, -1 end
  return s, q, 1
end

local function sample_count(w, h, amount, ox, oy, bias)
  local s, q, sign = factors(amount, bias)
  if not (q >= 0) then return 0 end
  local cx, cy = w * 0.5 + ox, h * 0.5 + oy
  local t = cx * cx + cy * cy
  local ex, ey = (cx - w) * (cx - w), (cy - h) * (cy - h)
  local A, B = ex, ey
  if t > ex then A = t end
  if t > ey then B = t end
  local len = abs(sqrt(A + B) * (q - sign * s))
  local k = trunc(-floor(-(log(len) / log(2.0))))
  return trunc(2 ^ k)
end

local function field(v) return clamp(trunc(v), 0, 255) end

-- Reference blur of a word array (1-based), returns the new array or nil
-- for an early out.
local function reference(img, w, h, amount, ox, oy, bias)
  if amount == 0 or w * h == 0 then return nil end
  local n = sample_count(w, h, amount, ox, oy, bias)
  if n <= 0 then return nil end
  if n < 2 then n = 2 end
  local s, q, sign = factors(amount, bias)
  local cx, cy = w * 0.5 + ox, h * 0.5 + oy
  return T.passes(img, n, function(cur)
    s, q = sqrt(s), sqrt(q)
    local sum = q + s
    return T.map_pixels(w, h, function(x, y)
      local dx, dy = x - cx, y - cy
      local x1 = clamp(trunc(((s * dx) * sign + cx) + 0.5), 0, w - 1)
      local y1 = clamp(trunc(((s * dy) * sign + cy) + 0.5), 0, h - 1)
      local x2 = clamp(trunc((dx * q + cx) + 0.5), 0, w - 1)
      local y2 = clamp(trunc((dy * q + cy) + 0.5), 0, h - 1)
      local a1, p12, p11, p10 = split(cur[y1 * w + x1 + 1])
      local a2, p22, p21, p20 = split(cur[y2 * w + x2 + 1])
      local d = q * a2 + s * a1
      local px
      if d == 0 then
        px = T.pack(0, field((p22 * q + p12 * s) / sum), field((p21 * q + p11 * s) / sum),
                    field((p20 * q + p10 * s) / sum))
      else
        px = T.pack(field(d / sum), field(((p22 * q) * a2 + (p12 * s) * a1) / d),
                    field(((p21 * q) * a2 + (p11 * s) * a1) / d),
                    field(((p20 * q) * a2 + (p10 * s) * a1) / d))
      end
      return px
    end)
  end)
end

T.case("matches the plain version on a table of cases", function()
  local cases = {
    -- w, h, seed, mask, amount, offsetX, offsetY, zoomBias
    {9, 7, 1, any, 10, 0, 0, 0},                -- N = 1 raised to 2
    {9, 7, 2, any, 50, 0, 0, 0},
    {9, 7, 3, any, 100, 0, 0, 0},
    {9, 7, 4, any, 300, 0, 0, 0},               -- s < 0: tap 1 mirrored
    {9, 7, 5, any, 200, 0, 0, 0},               -- s = 0: tap 1 weightless
    {16, 12, 6, any, 60, 3, -2, 1},             -- streak on the centre side
    {16, 12, 7, any, 60, -3, 2, -1},            -- ... on the outer side
    {16, 12, 8, any, -40, 0, 0, 0.25},
    {16, 12, 9, any, 500, 1.5, 0.5, -0.5},
    {13, 11, 10, clear, 80, 0, 0, 0},           -- fully transparent
    {13, 11, 11, 0x01FFFFFF, 80, 0, 0, 0},      -- alphas 0 and 1 only
    {13, 11, 12, opaque, 80, 0, 0, 0.5},
    {1, 17, 13, any, 120, 0, 0, 0},             -- one pixel wide
    {17, 1, 14, any, 120, 0, 0, 0},             -- one row
    {12, 12, 15, any, 70, 30, -40, 0},          -- centre outside the image
    {12, 12, 16, any, 1e-6, 4e9, -4e9, 0},      -- centre far beyond the image
    {12, 12, 17, any, 2e-7, -4e9, 4e9, 0.5},
    {40, 30, 18, any, 700, 0, 0, 0.2},          -- eight passes
  }
  T.check_in_place_rows(K.RadBlur, reference, cases, 8)
end)

T.case("calls that leave the image unchanged", function()
  T.check_unchanged_rows(K.RadBlur, 21, {
    {9, 7, 0, 0, 0, 0}, {9, 7, -0.0, 0, 0, 0}, {9, 7, 5, 0, 0, 0},
    {9, 7, -300, 0, 0, 0},                       -- q = -0.5
    {9, 7, 100, 0, 0, 4},                        -- q = -0.5
    {9, 7, 0 / 0, 0, 0, 0}, {9, 7, 50, 0 / 0, 0, 0}, {9, 7, 50, 0, 0, 0 / 0},
    {9, 7, 1 / 0, 0, 0, 0}, {9, 7, -1 / 0, 0, 0, 0}, {9, 7, 50, 0, 0, 1 / 0},
    {9, 7, 50, 0, 0, -1 / 0}, {9, 7, 50, 1 / 0, 0, 0}, {9, 7, 1e300, 0, 0, 0},
    {9, 7, 50, 1e12, 0, 0}, {9, 7, 1e-300, 0, 0, 0},
  }, 6)
  T.check_defaults_unchanged(K.RadBlur, 22, "no amount", "zoom", 0, 0, 0)
end)

T.case("no pixel is touched in an empty image", function()
  local guard = pixbuf.new(4, 0x12345678)
  for _, size in ipairs({{0, 0}, {0, 7}, {9, 0}, {-3, 7}, {9, -1}}) do
    T.eq(K.RadBlur(guard, size[1], size[2], 50, 0, 0, 0), 0, "result")
    T.same_image(guard, pixbuf.new(4, 0x12345678), size[1] .. "x" .. size[2])
  end
end)

T.case("values are truncated: a uniform opaque image comes out with alpha 254", function()
  -- One pass with the factors sqrt(0.95) and sqrt(1.05): D / sum is
  -- 254.99999999999997.
  local img = pixbuf.new(63, 0xFF336699)
  K.RadBlur(img, 9, 7, 10, 0, 0, 0)
  for i = 0, 62 do
    local a, c2, c1, c0 = split(pixbuf.get(img, i))
    T.eq(a, 254, "alpha of pixel " .. i)
    T.check(c2 >= 0x32 and c2 <= 0x33 and c1 >= 0x65 and c1 <= 0x66 and c0 >= 0x98 and c0 <= 0x99,
            "colours of pixel " .. i)
  end
end)

T.case("(amount, zoomBias) and (-amount, -zoomBias) agree", function()
  for _, c in ipairs({{50, 0}, {80, 0.3}, {120, -0.6}, {200, 0}, {100, 1}, {33, -1}}) do
    local a = T.image(23, 17, 40)
    local b = pixbuf.copy(a)
    K.RadBlur(a, 23, 17, c[1], 1.25, -2, c[2])
    K.RadBlur(b, 23, 17, -c[1], 1.25, -2, -c[2])
    T.same_image(a, b, "amount " .. c[1] .. " zoomBias " .. c[2])
  end
end)

T.case("a clear region stays clear and takes the factor-weighted colours", function()
  -- Left half clear, right half opaque: with both taps clear the colours are
  -- the s / q weighted mean, with one opaque tap its colour and alpha.
  local w, h = 20, 10
  local img = T.image(w, h, 50)
  for y = 0, h - 1 do
    for x = 0, w - 1 do
      local p = pixbuf.get(img, y * w + x) % 16777216
      if x >= 10 then p = p + 0xFF000000 end
      pixbuf.set(img, y * w + x, p)
    end
  end
  local words = pixbuf.totable(img)
  K.RadBlur(img, w, h, 40, 0, 0, 0)
  T.same_image(img, pixbuf.fromtable(reference(words, w, h, 40, 0, 0, 0)), "half clear")
  for y = 0, h - 1 do
    for x = 0, 6 do T.eq(split(pixbuf.get(img, y * w + x)), 0, "alpha at " .. x .. "," .. y) end
  end
end)

T.case("the same words whatever the call", function()
  local a = T.image(40, 30, 30)
  local b = pixbuf.copy(a)
  K.RadBlur(a, 40, 30, 75, 2, 1, 0.1)
  K.RadBlur(pixbuf.light(b), 40, 30, 75, 2, 1, 0.1)
  T.same_image(a, b)
  local big = T.image(160, 120, 31)
  local words = pixbuf.totable(big)
  K.RadBlur(big, 160, 120, 45, 5, -3, 0.3)
  T.same_image(big, pixbuf.fromtable(reference(words, 160, 120, 45, 5, -3, 0.3)), "160x120")
end)

T.done()

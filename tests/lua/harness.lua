-- A small test frame for scripts run by the stock interpreters, and the
-- pixel arithmetic that the reference versions of the filters share.
require "pixbuf"
local M = {}

-- The suites run under Lua 5.1 to 5.4; from 5.2 on unpack is table.unpack.
unpack = unpack or table.unpack

local failures, cases = 0, 0
local current = "?"

function M.case(name, fn)
  cases = cases + 1
  current = name
  local ok, err = xpcall(fn, debug.traceback)
  if not ok then
    failures = failures + 1
    io.stderr:write("FAIL ", name, ": ", tostring(err), "\n")
  end
end

-- Runs fn(row, i) for every row of a table of cases: a failing row does
-- not stop the rows after it, and the case then fails naming each of them.
function M.rows(list, fn)
  local failed = {}
  for i, row in ipairs(list) do
    local ok, err = pcall(fn, row, i)
    if not ok then failed[#failed + 1] = string.format("row %d: %s", i, tostring(err)) end
  end
  if #failed > 0 then
    error(string.format("%d of %d rows failed\n%s", #failed, #list, table.concat(failed, "\n")), 2)
  end
end

local function show(v)
  if type(v) == "number" and v == math.floor(v) and v >= 0 and v < 2^32 then
    return string.format("%d (0x%08X)", v, v)
  end
  return tostring(v)
end

function M.eq(got, want, what)
  if got ~= want and not (got ~= got and want ~= want) then
    error(string.format("%s: got %s, want %s", what or "value", show(got), show(want)), 2)
  end
end

function M.check(cond, what)
  if not cond then error(what or "check failed", 2) end
end

-- Whether two blocks hold the same words; on a difference, names the first.
function M.same_image(got, want, what)
  local i = pixbuf.diff(got, want)
  if i then
    error(string.format("%s: pixel %d is 0x%08X, want 0x%08X", what or "image", i,
                        pixbuf.get(got, i), pixbuf.get(want, i)), 2)
  end
end

-- On success the script just ends, so the interpreter closes its state and
-- unloads the module the normal way, worker threads and all.
function M.done()
  io.stdout:write(string.format("%d cases, %d failed\n", cases, failures))
  if failures > 0 then os.exit(1) end
end

-- Pixel arithmetic in plain Lua numbers (doubles), exact for 32-bit words.
local floor, ceil = math.floor, math.ceil

-- Toward zero; -2147483648 for NaN, infinities and values out of range.
-- Always a float, so that from Lua 5.3 on the arithmetic built on it stays
-- in doubles as the module's does, rather than in exact 64-bit integers.
function M.trunc(v)
  if not (v > -2147483649 and v < 2147483648) then return -2147483648.0 end
  if v < 0 then return ceil(v) + 0.0 end
  return floor(v) + 0.0
end

function M.clamp(v, lo, hi)
  if v < lo then return lo elseif v > hi then return hi end
  return v
end

-- alpha, ch2, ch1, ch0
function M.split(p)
  return floor(p / 16777216) % 256, floor(p / 65536) % 256, floor(p / 256) % 256, p % 256
end

function M.pack(a, c2, c1, c0)
  return ((a * 256 + c2) * 256 + c1) * 256 + c0
end

M.pi = 3.141592653589793
function M.radians(deg) return (deg * M.pi) / 180 end

-- A W x H image as a 1-based word array, the word at (x, y) being fn(x, y).
function M.map_pixels(w, h, fn)
  local out = {}
  for y = 0, h - 1 do
    for x = 0, w - 1 do out[y * w + x + 1] = fn(x, y) end
  end
  return out
end

-- The passes of a multi-pass blur with sample count n (at least 2): pass(cur,
-- m) for m = n div 2, then m div 2 and so on while m was 2 or more, each
-- handed the words the one before gave (the first: img); returns the last.
function M.passes(img, n, pass)
  local cur, m = img, math.floor(n / 2)
  while true do
    cur = pass(cur, m)
    if m < 2 then return cur end
    m = math.floor(m / 2)
  end
end

-- The word at (x, y) of a W x H word array, or 0 where that is outside.
function M.word_or_zero(words, w, h, x, y)
  if x >= 0 and x <= w - 1 and y >= 0 and y <= h - 1 then return words[y * w + x + 1] end
  return 0
end

-- A two-buffer call fn(src, dst, ...) that hands both blocks over as light
-- userdata.
function M.light_pair(fn)
  return function(src, dst, ...) return fn(pixbuf.light(src), pixbuf.light(dst), ...) end
end

-- A W x H block of reproducible noise (words and-ed with mask).
function M.image(w, h, seed, mask)
  local img = pixbuf.new(w * h)
  pixbuf.random(img, seed, mask)
  return img
end

-- Masks for M.image: every alpha 255, every alpha 0 (nil keeps any word).
M.opaque, M.clear = 0xFFFFFFFF, 0x00FFFFFF

-- The first n entries of a case, as text for a failure message.
function M.describe(list, n)
  local t = {}
  for i = 1, n do t[i] = tostring(list[i]) end
  return table.concat(t, " ")
end

-- A noise block big enough for the sizes c[1] x c[2] as the module reads
-- them (truncated, at least one word so that there is a pointer to pass).
function M.case_image(c, seed, mask)
  local n = math.max(M.trunc(c[1]), 0) * math.max(M.trunc(c[2]), 0)
  return M.image(n > 0 and n or 1, 1, seed or 1, mask)
end

-- In-place filter on a W x H noise image (a light userdata) against the
-- plain version: fn(img, w, h, ...) must hand back its last argument and
-- leave the words reference(words, w, h, ...) gives (nil: unchanged).
-- Returns the image.
function M.check_in_place(fn, reference, w, h, seed, mask, ...)
  local n = select("#", ...)
  local what = string.format("%sx%s seed %s: %s", tostring(w), tostring(h), tostring(seed),
                             M.describe({...}, n))
  local img = M.image(w, h, seed, mask)
  local words = pixbuf.totable(img)
  local want = reference(words, w, h, ...) or words
  M.eq(fn(pixbuf.light(img), w, h, ...), (select(n, ...)), "result: " .. what)
  M.same_image(img, pixbuf.fromtable(want), what)
  return img
end

-- An in-place call on a noise image of c[1] x c[2] (the full userdata) with
-- the arguments c[1 .. n]: it hands back c[n] and changes no word.
function M.check_unchanged(fn, seed, c, n)
  local img = M.image(c[1], c[2], seed)
  local before = pixbuf.copy(img)
  M.eq(fn(img, unpack(c, 1, n)), c[n], "result: " .. M.describe(c, n))
  M.same_image(img, before, M.describe(c, n))
end

-- check_in_place on every row of a table of cases, a row being its first n
-- entries: w, h, seed, mask, then the filter's arguments.
function M.check_in_place_rows(fn, reference, cases, n)
  M.rows(cases, function(c) M.check_in_place(fn, reference, unpack(c, 1, n)) end)
end

-- check_unchanged on every row of a table of cases, each on a noise image
-- of the given seed.
function M.check_unchanged_rows(fn, seed, cases, n)
  M.rows(cases, function(c) M.check_unchanged(fn, seed, c, n) end)
end

-- An in-place filter called with no arguments after the sizes, and with
-- the given ones (values that are not numbers), on a 9 x 7 noise image of
-- the given seed: both leave every word as it was.
function M.check_defaults_unchanged(fn, seed, what, ...)
  local img = M.image(9, 7, seed)
  local before = pixbuf.copy(img)
  fn(img, 9, 7)
  fn(img, 9, 7, ...)
  M.same_image(img, before, what)
end

-- Two-buffer filter on the block src into a marked destination, against the
-- plain version: fn(src, dst, c[1 .. n]) gets both blocks and hands them to
-- the module in whichever form the test wants. Where reference(words,
-- c[1 .. n]) gives words, the result is the destination and holds them (if
-- the image is not empty); where it gives nil, the result is the source.
-- what names the case (default: its arguments). Returns the destination.
function M.check_two_buffer(fn, reference, src, c, n, what)
  what = what or M.describe(c, n)
  local count = math.max(M.trunc(c[1]), 0) * math.max(M.trunc(c[2]), 0)
  local dst = pixbuf.new(pixbuf.len(src), 0x5A5A5A5A)
  local want = reference(pixbuf.totable(src), unpack(c, 1, n))
  local r = fn(src, dst, unpack(c, 1, n))
  if want then
    M.eq(pixbuf.address(r), pixbuf.address(dst), "result is the destination: " .. what)
    if count > 0 then M.same_image(dst, pixbuf.fromtable(want), what) end
  else
    M.eq(pixbuf.address(r), pixbuf.address(src), "early out: " .. what)
  end
  return dst
end

-- check_two_buffer on every row of a table of cases, a row being the n
-- arguments and then the seed of its source image.
function M.check_two_buffer_rows(fn, reference, cases, n)
  M.rows(cases, function(c)
    M.check_two_buffer(fn, reference, M.image(c[1], c[2], c[n + 1]), c, n, M.describe(c, n + 1))
  end)
end

return M

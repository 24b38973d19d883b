-- A small test frame for scripts run by the stock interpreters, and the
-- pixel arithmetic that the reference versions of the filters share.
require "pixbuf"
local M = {}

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
function M.trunc(v)
  if not (v > -2147483649 and v < 2147483648) then return -2147483648 end
  if v < 0 then return ceil(v) end
  return floor(v)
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

-- A W x H block of reproducible noise (words and-ed with mask).
function M.image(w, h, seed, mask)
  local img = pixbuf.new(w * h)
  pixbuf.random(img, seed, mask)
  return img
end

return M

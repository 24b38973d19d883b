-- The Lua module's words for a list of calls, for the Python tests. Reads
-- one call a line from standard input:
--   NAME in|two WIDTH HEIGHT SEED VALUE ...
-- (VALUE a number Lua reads with tonumber, or nan, inf, -inf), fills the
-- source with pixbuf.random(SEED) (the destination of a two-buffer call with
-- 0x5A5A5A5A) and writes, one a line, pixbuf.hash of the image holding the
-- result: the buffer, or the image the call's answer points at.
require "pixbuf"
local K = require "Kessrond"
local unpack = unpack or table.unpack
-- 0/0 is the negative NaN on x86; Python's float("nan") is the positive one.
local special = {nan = -(0 / 0), inf = 1 / 0, ["-inf"] = -1 / 0}
for line in io.lines() do
  local t = {}
  for word in line:gmatch("%S+") do t[#t + 1] = word end
  local name, how = t[1], t[2]
  local w, h, seed = tonumber(t[3]), tonumber(t[4]), tonumber(t[5])
  local args = {}
  for i = 6, #t do args[#args + 1] = special[t[i]] or assert(tonumber(t[i]), t[i]) end
  local src = pixbuf.new(w * h)
  pixbuf.random(src, seed)
  if how == "in" then
    K[name](src, w, h, unpack(args, 1, #args))
    io.write(pixbuf.hash(src), "\n")
  else
    local dst = pixbuf.new(w * h, 0x5A5A5A5A)
    local r = K[name](src, dst, w, h, unpack(args, 1, #args))
    io.write(pixbuf.hash(pixbuf.address(r) == pixbuf.address(src) and src or dst), "\n")
  end
end

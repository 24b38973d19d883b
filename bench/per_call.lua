-- Per-call time of each filter on a 1920 x 1080 picture, through the Lua
-- face, so the Linux build and the Windows DLLs (under wine) are timed the
-- same way (bench/wine_speed.sh runs it on both):
--
--   lua per_call.lua [calls] [filter ...]     "filter best-ms median-ms" lines
--
-- The thread count is OMP_NUM_THREADS if set. pixbuf comes from the
-- test helpers (LUA_CPATH).
require "pixbuf"
local K = require "Kessrond"

local w, h = 1920, 1080
local calls = tonumber(arg[1]) or 5
-- The benchmark's everyday settings; "in" marks the in-place filters.
local settings = {
  {"RotBlur_L", "in", 30, 0, 0, 0, 0},
  {"RotBlur_S", "in", 30, 0, 0, 0, 0},
  {"RadBlur", "in", 30, 0, 0, 0},
  {"Whirlpool", "two", 90, h * 0.5, 0, 0, 1},
  {"RotHardBlur", "two", 20, h * 0.5, 0, 0, 8, 0.3, 0.5, 0, 7},
  {"RadHardBlur", "two", 0.2, 0, 0, 12, 0.3, 0.5, 0, 7},
  {"DirHardBlur", "two", 30, 40, 0.5, 0.3, 0.5, 0, 7},
}
local wanted = {}
for i = 2, #arg do wanted[arg[i]] = true end

-- Reproducible noise, every alpha value among it.
local source = pixbuf.new(w * h)
pixbuf.random(source, 7)
local dst = pixbuf.new(w * h)

for _, s in ipairs(settings) do
  local name = s[1]
  if next(wanted) == nil or wanted[name] then
    local f = K[name]
    local times = {}
    for i = 0, calls do
      local img = pixbuf.copy(source)
      collectgarbage()
      local t0 = pixbuf.clock()
      if s[2] == "in" then
        f(pixbuf.light(img), w, h, unpack(s, 3))
      else
        f(pixbuf.light(img), pixbuf.light(dst), w, h, unpack(s, 3))
      end
      local t = pixbuf.clock() - t0
      if i > 0 then times[#times + 1] = t * 1000 end -- the first call warms up
    end
    table.sort(times)
    io.write(string.format("%s %.1f %.1f\n", name, times[1], times[math.floor((#times + 1) / 2)]))
  end
end

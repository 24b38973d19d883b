-- Per-call result hashes of every filter over a large, reproducible set of
-- pseudo-random calls, to compare two builds of the module bit for bit
-- (the Linux build under lua5.1, the Windows DLLs under wine; compare.sh).
--
--   lua call_hashes.lua [plain] [calls per filter] [filter ...]
--                                         "Filter index hash" lines; plain:
--                                         no edge values (infinities, NaN,
--                                         huge and tiny numbers) among them
--   lua call_hashes.lua show Filter index                 that call's arguments
--   lua call_hashes.lua one Filter index                  that call's hash alone
--
-- The arguments come from an explicit generator and exact double arithmetic
-- only, so every platform builds the very same calls.
require "pixbuf"
local K = require "Kessrond"

-- Draws: xorshift words from pixbuf.random, exact integers on every
-- platform, taken as fractions of 2^32.
local pool, taken = pixbuf.new(64), 64
local function seed(n)
  pixbuf.random(pool, n)
  taken = 4 -- the first words of nearby seeds are alike
end
local function unit()
  if taken == 64 then
    pixbuf.random(pool, pixbuf.get(pool, 63))
    taken = 0
  end
  taken = taken + 1
  return pixbuf.get(pool, taken - 1) / 4294967296
end
local function uniform(lo, hi) return lo + (hi - lo) * unit() end
local function int(lo, hi) return lo + math.floor(unit() * (hi - lo + 1)) end
local function pick(list) return list[int(1, #list)] end

-- Mostly ordinary values, now and then one from the edges.
local inf = 1 / 0
local edges = {0, -0.0, 1, -1, 0.5, -0.5, 1e-9, 1e6, -1e6, 2^31, inf, -inf, 0 / 0}
local plain = arg[1] == "plain"
if plain then table.remove(arg, 1) end
local function num(lo, hi)
  if unit() < 0.04 then
    local e = pick(edges)
    -- plain calls draw the same numbers, with the edges in range
    if not plain then return e end
    return lo + (hi - lo) * unit()
  end
  return uniform(lo, hi)
end
local function size()
  if unit() < 0.05 then return pick({0, 1, 2, -3}) end
  return int(1, 40)
end

-- Argument lists after the buffers, width and height.
local makers = {
  RotBlur_L = function() return {num(-400, 400), num(-30, 30), num(-30, 30), num(-150, 150), num(-3, 3)} end,
  RotBlur_S = function() return {num(-400, 400), num(-30, 30), num(-30, 30), num(-150, 150), num(-3, 3)} end,
  RadBlur = function() return {num(-150, 150), num(-30, 30), num(-30, 30), num(-1.5, 1.5)} end,
  RotHardBlur = function()
    return {num(-360, 360), num(-60, 60), num(-30, 30), num(-30, 30), int(-3, 12),
            num(-0.2, 1.2), num(-1.5, 1.5), num(-1.2, 1.2), int(-1000, 1000)}
  end,
  Whirlpool = function()
    return {num(-720, 720), num(-60, 60), int(-20, 20), int(-20, 20), int(0, 2)}
  end,
  RadHardBlur = function()
    return {num(-2, 2), num(-30, 30), num(-30, 30), int(-3, 12),
            num(-0.2, 1.2), num(-1.5, 1.5), num(-1.2, 1.2), int(-1000, 1000)}
  end,
  DirHardBlur = function()
    return {num(-40, 40), int(-3, 16), num(-7, 7),
            num(-0.2, 1.2), num(-1.5, 1.5), num(-1.2, 1.2), int(-1000, 1000)}
  end,
}
local order = {"RotBlur_L", "RotBlur_S", "RadBlur", "RotHardBlur", "Whirlpool", "RadHardBlur", "DirHardBlur"}
local inplace = {RotBlur_L = true, RotBlur_S = true, RadBlur = true}

-- The call of a filter with that index: sizes, then the other arguments.
local function make_call(name, index)
  local salt = 0
  for i = 1, #name do salt = salt + name:byte(i) * i end
  seed(index * 131 + salt)
  local w, h = size(), size()
  return w, h, makers[name]()
end

local function run(name, index)
  local w, h, args = make_call(name, index)
  local n = (w > 0 and h > 0) and w * h or 0
  local src = pixbuf.new(n)
  pixbuf.random(src, index + 1)
  local f = K[name]
  if inplace[name] then
    local r = f(pixbuf.light(src), w, h, unpack(args, 1, #args))
    return pixbuf.hash(src) .. (r == args[#args] and "" or " result?")
  end
  local dst = pixbuf.new(n, 0x5A5A5A5A)
  local r = f(pixbuf.light(src), pixbuf.light(dst), w, h, unpack(args, 1, #args))
  local which = pixbuf.address(r) == pixbuf.address(src) and "src" or "dst"
  return pixbuf.hash(dst) .. " " .. which
end

if arg[1] == "one" then
  print(arg[2] .. " " .. arg[3] .. " " .. run(arg[2], tonumber(arg[3])))
  return
end

if arg[1] == "show" then
  local name, index = arg[2], tonumber(arg[3])
  local w, h, args = make_call(name, index)
  local text = {}
  for i, v in ipairs(args) do text[i] = string.format("%.17g", v) end
  local buffers = inplace[name] and "buffer" or "src, dst"
  print(string.format("%s(%s, %d, %d, %s)", name, buffers, w, h, table.concat(text, ", ")))
  return
end

local calls = tonumber(arg[1]) or 2000
local names = {}
for i = 2, #arg do names[#names + 1] = arg[i] end
if #names == 0 then names = order end
for _, name in ipairs(names) do
  for index = 1, calls do
    io.write(name, " ", index, " ", run(name, index), "\n")
  end
end

-- A fixed set of calls of every filter whose results must be the same words
-- under every interpreter the module is built for (lua5.1, luajit, lua5.2,
-- lua5.3, lua5.4): each argument position gets every kind of value the
-- suites use, and the images are 1 x 1 to 100 x 40. The calls are digested
-- per filter and position and compared with words.txt.
--   lua words.lua            compare with words.txt
--   lua words.lua --list     print every call's line (diff two interpreters)
--   lua words.lua --write    rewrite words.txt (only with lua5.1, after a
--                            deliberate change of the words)
-- from tests/lua, with the environment of the words/* tests (ctest -V shows
-- their LUA_PATH and LUA_CPATH).
local T = require "harness"
local K = require "Kessrond"
local S = require "signatures"
local mode = arg and arg[1]

local nan, inf = 0 / 0, 1 / 0
-- 5.3 and later: integers, among them ones beyond 2^53 that have no exact
-- double; 5.1 reads the same doubles from these.
local maxint, minint = math.maxinteger or 2^63, math.mininteger or -2^63
local kinds = {
  {0, "0"}, {3, "3"}, {3.0, "3.0"}, {-2.5, "-2.5"}, {0.75, "0.75"}, {9007199254740993, "2^53+1"},
  {maxint, "maxinteger"}, {minint, "mininteger"}, {2^31, "2^31"}, {-2^31, "-2^31"},
  {-2^31 - 1, "-2^31-1"}, {1e300, "1e300"}, {-0.0, "-0.0"}, {nan, "nan"}, {inf, "inf"},
  {-inf, "-inf"}, {"3", "'3'"}, {" 0x10 ", "' 0x10 '"}, {"2.5e0", "'2.5e0'"}, {"-7", "'-7'"},
  {"inf", "'inf'"}, {"nan", "'nan'"}, {"0x1p4", "'0x1p4'"},
  {"0xffffffffffffffff", "'0xffffffffffffffff'"}, {"\t-1.5e1\n", "'\\t-1.5e1\\n'"}, {"0x", "'0x'"},
  {"1e", "'1e'"}, {"12abc", "'12abc'"}, {"", "''"},
  {true, "true"}, {false, "false"}, {nil, "nil"}, {{}, "table"},
}

-- name, a base call on 16 x 9 (after the pixel arguments); whether the
-- filter works in place comes from the signature table.
local filters = {
  {"RotBlur_L", {16, 9, 30, 1.5, -2, 0.25, 1}},
  {"RotBlur_S", {16, 9, 30, 1.5, -2, 0.25, 1}},
  {"RotHardBlur", {16, 9, 60, 4, 0.5, -0.25, 3, 0.2, 0.5, 0.1, 1}},
  {"Whirlpool", {16, 9, 90, 4, 1, -1, 0}},
  {"RadBlur", {16, 9, 60, 3, -2, 0.5}},
  {"RadHardBlur", {16, 9, 0.8, 1.25, -2.5, 3, 0.3, 0.5, 0, 7}},
  {"DirHardBlur", {16, 9, 5, 3, 0.7, 0.25, 0.5, 0.1, 2}},
}
local sizes = {{1, 1}, {1, 7}, {7, 1}, {2, 3}, {16, 9}, {33, 17}, {100, 40}}

-- Whether a script receives exactly the value passed (NaN for NaN; in 5.3
-- and later the same subtype of number).
local function same_value(a, b)
  if a ~= a and b ~= b then return true end
  return rawequal(a, b) and (not math.type or math.type(a) == math.type(b))
end

local function pack(...) return select("#", ...), {...} end

-- One call, described in words that do not depend on how the interpreter
-- prints numbers: the results and the hashes of the blocks. The blocks are
-- new, words long (more with "inner"), seeded by seed; args are the
-- arguments after the pixel ones, count of them passed. pixels says how
-- the blocks are handed over: "full", "light", "inner" (a light userdata 3
-- words into a larger block), or a table {first, second} of values to pass
-- instead.
local function call(filter, args, count, pixels, seed, words)
  local name, in_place = filter[1], S[filter[1]].inplace
  local function new_block(fill)
    local b = pixbuf.new(words + (pixels == "inner" and 6 or 0), fill)
    if not fill then pixbuf.random(b, seed) end
    return b
  end
  local function hand(block, which)
    if type(pixels) == "table" then
      if pixels[which] == "block" then return block end
      return pixels[which]
    end
    if pixels == "full" then return block end
    return pixbuf.light(block, pixels == "inner" and 3 or 0)
  end
  if in_place then
    local img = new_block()
    local passed = {hand(img, 1), unpack(args, 1, count)}
    local n, results = pack(K[name](unpack(passed, 1, count + 1)))
    return n .. (n == 1 and same_value(results[1], passed[count + 1]) and " last" or " other")
           .. " " .. pixbuf.hash(img)
  end
  local src, dst = new_block(), new_block(0x5A5A5A5A)
  local n, results = pack(K[name](hand(src, 1), hand(dst, 2), unpack(args, 1, count)))
  local at = pixbuf.address(results[1])
  local where = at == pixbuf.address(src) + (pixels == "inner" and 12 or 0) and "src"
                or at == pixbuf.address(dst) + (pixels == "inner" and 12 or 0) and "dst" or "other"
  return n .. " " .. type(results[1]) .. " " .. where .. " " .. pixbuf.hash(dst) .. " " .. pixbuf.hash(src)
end

-- A digest of a group's lines: exact in doubles and in 5.3 integers alike.
local function digest(lines)
  local h = 0
  for _, line in ipairs(lines) do
    for i = 1, #line do h = (h * 257 + line:byte(i)) % 4294967291 end
    h = (h * 257 + 10) % 4294967291
  end
  return string.format("%.0f", h)
end

-- The groups, in a fixed order: name, lines.
local groups = {}
local function group(label, lines)
  groups[#groups + 1] = {label, lines}
  if mode == "--list" then
    for _, line in ipairs(lines) do print(label .. ": " .. line) end
  end
end

for f, filter in ipairs(filters) do
  local name, base = filter[1], filter[2]
  local nargs, words = #base, base[1] * base[2]
  -- Every size, and the three ways of handing over pixel memory.
  local lines = {}
  for s, size in ipairs(sizes) do
    for p, pixels in ipairs({"full", "light", "inner"}) do
      local args = {unpack(base)}
      args[1], args[2] = size[1], size[2]
      lines[#lines + 1] = size[1] .. "x" .. size[2] .. " " .. pixels .. " "
                          .. call(filter, args, nargs, pixels, f * 100 + s * 10 + p, size[1] * size[2])
    end
  end
  group(name .. " sizes", lines)
  -- Values that are not pixel memory in place of each pixel argument.
  for which = 1, S[filter[1]].inplace and 1 or 2 do
    lines = {}
    for k, kind in ipairs(kinds) do
      local pixels = {"block", "block"}
      pixels[which] = kind[1]
      lines[#lines + 1] = kind[2] .. " " .. call(filter, base, nargs, pixels, f * 100 + k, words)
    end
    group(name .. " argument " .. which, lines)
  end
  -- Every kind of value at every other position, and the list cut short
  -- before it. Only full userdata here: the module refuses sizes that its
  -- blocks do not hold.
  for pos = 1, nargs do
    lines = {}
    for k, kind in ipairs(kinds) do
      local args = {unpack(base)}
      args[pos] = kind[1]
      lines[#lines + 1] = kind[2] .. " " .. call(filter, args, nargs, "full", f * 1000 + pos * 40 + k, words)
    end
    lines[#lines + 1] = "missing " .. call(filter, base, pos - 1, "full", f * 1000 + pos * 40, words)
    group(name .. " argument " .. (pos + (S[filter[1]].inplace and 1 or 2)), lines)
  end
end

if mode == "--list" then return end
if mode == "--write" then
  local out = assert(io.open("words.txt", "w"))
  for _, g in ipairs(groups) do out:write(g[1], ": ", digest(g[2]), "\n") end
  out:close()
  return
end

local want = {}
for line in io.lines("words.txt") do
  local label, value = line:match("^(.-): (%S+)$")
  want[#want + 1] = {label, value}
end
T.case("the same groups as words.txt", function() T.eq(#groups, #want, "groups") end)
for i, g in ipairs(groups) do
  T.case(g[1], function()
    T.eq(g[1], want[i] and want[i][1], "group")
    T.eq(digest(g[2]), want[i] and want[i][2], "digest (run words.lua --list under two interpreters and diff)")
  end)
end
T.done()

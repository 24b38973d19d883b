-- Compares two libm_trace.c logs of the same filter call:
--   lua5.1 libm_compare.lua linux.txt other.txt label
-- For the calls with the same input, counts those whose results differ:
-- with ordinary arguments and their largest distance in units in the last
-- place, and sines and cosines of huge angles (100 and more, where the x87
-- unit's range reduction drifts); then the inputs that only the second log
-- has (a difference that arose before the call).
local function bits(hex)  -- a double's 64 bits as two exact 32-bit halves
  return tonumber(hex:sub(1, 8), 16), tonumber(hex:sub(9, 16), 16)
end
local function value(hex)
  local hi, lo = bits(hex)
  local sign = hi >= 2^31 and -1 or 1
  local e = math.floor(hi / 2^20) % 2048
  local m = (hi % 2^20) * 2^32 + lo
  if e == 0 then return sign * m * 2^-1074 end
  if e == 2047 then return m == 0 and sign / 0 or 0 / 0 end
  return sign * (1 + m / 2^52) * 2^(e - 1023)
end
local function ulps(a, b)  -- distance of two doubles of the same sign
  local ah, al = bits(a)
  local bh, bl = bits(b)
  return math.abs((ah - bh) * 2^32 + (al - bl))
end

local function read(path)
  local t, n = {}, 0
  for line in io.lines(path) do
    line = line:gsub("\r", "")
    local words = {}
    for w in line:gmatch("%S+") do words[#words + 1] = w end
    if #words >= 3 then
      n = n + 1
      t[n] = {key = table.concat(words, " ", 1, #words - 1), name = words[1],
              arg = words[#words - 1], result = words[#words]}
    end
  end
  return t
end

local want = {}
for _, e in ipairs(read(arg[1])) do want[e.key] = e.result end
local label = arg[3] or "other"
local calls, differ, only, worst, largest, huge, first = 0, 0, 0, 0, 0, 0, nil
local per = {}
for _, e in ipairs(read(arg[2])) do
  calls = calls + 1
  local w = want[e.key]
  if not w then
    only = only + 1
    first = first or e.key
  elseif w ~= e.result then
    differ = differ + 1
    per[e.name] = (per[e.name] or 0) + 1
    local x = math.abs(value(e.arg))
    if (e.name == "sin" or e.name == "cos") and (x >= 100 or x ~= x) then
      huge = huge + 1
      if x > largest then largest = x end
    else
      local sameSign = (bits(w) >= 2^31) == (bits(e.result) >= 2^31)
      local u = sameSign and ulps(w, e.result) or 1 / 0
      if u > worst then worst = u end
    end
  end
end
local names = {}
for k, v in pairs(per) do names[#names + 1] = k .. " " .. v end
table.sort(names)
io.write(string.format("  %s: %d C-runtime calls; %d with the same input give another result (%s)",
                       label, calls, differ, table.concat(names, ", ")))
if differ > 0 then
  io.write(string.format(": %d with ordinary arguments, up to %s ulp apart; %d with huge ones",
                         differ - huge, worst == 1 / 0 and "a sign" or string.format("%.0f", worst), huge))
  if huge > 0 then io.write(string.format(" (up to %.3g)", largest)) end
end
io.write(string.format("; %d inputs only here%s\n", only, first and (" (first: " .. first .. ")") or ""))

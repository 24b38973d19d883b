-- The segment profile in plain Lua numbers, for the reference versions of
-- the hard blurs. Every 32-bit wrapping product is done exactly in doubles
-- by 16-bit halves; the real-valued steps use the same grouping as the
-- module, so the results are the same doubles.
--   local P = require "profile"
--   P.random(seed, n)      -- size draw of segment n: 0, 0.001, ..., 0.999
--   P.profile(period, seed, position, uniformity, curve, balance)
-- seed, n and period are whole numbers in the signed 32-bit range.
local floor, abs, fmod = math.floor, math.abs, math.fmod
local P = {}

local TWO32, TWO16 = 4294967296, 65536

-- A whole number as an unsigned 32-bit word (two's complement for negatives).
local function word(v) return v % TWO32 end

-- a * b modulo 2^32 for words a and b; each partial product stays below
-- 2^48, so nothing is rounded.
local function mul(a, b)
  local bl = b % TWO16
  local bh = (b - bl) / TWO16
  return (a * bl + ((a * bh) % TWO16) * TWO16) % TWO32
end
P.mul = mul

-- Toward zero; -2147483648 for NaN, infinities and values out of range.
local function trunc(v)
  if not (v > -2147483649 and v < 2147483648) then return -2147483648 end
  if v < 0 then return -floor(-v) end
  return floor(v)
end
P.trunc = trunc

function P.random(seed, n)
  local un, us = word(n), word(seed)
  local multiplier = n > 0 and 32541 or word(-1135)
  local hash = mul(mul(mul(un, un), un), multiplier)
  local start = (mul(12, mul(us, us)) + hash) % TWO32
  local state = (mul(start, 214013) + 2531011) % TWO32
  local v = floor(state / TWO16) % 32768
  return (v % 1000) * 0.001
end

local function transition(t, curve)
  if curve == 0 then return t end
  local sigma = t > 0.5 and 1 or -1
  local f = abs(t * 2 - 1)
  local d = 1 - abs(curve)
  local g
  if f < d then
    g = (f * 2) / (d + 1)
  else
    g = 1 - ((f - 1) * (f - 1)) / (1 - d * d)
  end
  if curve > 0 then return 0.5 * (g * sigma + 1) end
  return 0.5 * ((2 * f - g) * sigma + 1)
end
P.transition = transition

function P.profile(period, seed, position, u, curve, beta)
  local k = trunc(floor(position))
  local t = position - k
  local o, m = k, (k == 2147483647) and -2147483648 or k + 1
  if period >= 1 then
    -- fmod keeps the sign of the dividend, as the module's remainder does.
    o, m = fmod(o, period), fmod(m, period)
  end
  local a, b = P.random(seed, o), P.random(seed, m)
  local tt = transition(t, curve)
  if o % 2 == 0 then
    local p = -((1 - a) * (1 - u)) - u
    local q = b * (1 - u) + u
    return 0.5 * ((q * (1 + beta)) * tt + ((1 - beta) * p) * (1 - tt))
  end
  local p = (1 - u) * a + u
  local q = -((1 - u) * (1 - b)) - u
  return 0.5 * (((1 - beta) * q) * tt + (p * (1 + beta)) * (1 - tt))
end

return P

-- Compares images for the tool tests, run by `kessrond run`:
--   kessrond run check.lua A B -- same|differ     pixels equal / not equal
--   kessrond run check.lua A -- size W H          the image is W x H
--   kessrond run check.lua A -- words W0 W1 ...   the first pixels, as hex words
--   kessrond run check.lua A B -- contains       B appears in A, word for word
--   kessrond run check.lua A -- near X Y WORD      pixel (X, Y) within 12 of WORD per channel
local mode = host.args[1]
local a, b = ...
local function words_equal(x, y)
  if x.width ~= y.width or x.height ~= y.height then return false end
  for yy = 0, x.height - 1 do
    for xx = 0, x.width - 1 do
      if x:get(xx, yy) ~= y:get(xx, yy) then return false end
    end
  end
  return true
end
if mode == "same" then
  assert(words_equal(a, b), a.path .. " and " .. b.path .. " differ")
elseif mode == "differ" then
  assert(not words_equal(a, b), a.path .. " and " .. b.path .. " are the same")
elseif mode == "contains" then
  local function at(ox, oy)
    for yy = 0, b.height - 1 do
      for xx = 0, b.width - 1 do
        if a:get(ox + xx, oy + yy) ~= b:get(xx, yy) then return false end
      end
    end
    return true
  end
  local found = false
  for oy = 0, a.height - b.height do
    for ox = 0, a.width - b.width do
      if at(ox, oy) then found = true break end
    end
    if found then break end
  end
  assert(found, b.path .. " does not appear in " .. a.path)
elseif mode == "size" then
  local w, h = tonumber(host.args[2]), tonumber(host.args[3])
  assert(a.width == w and a.height == h,
         ("%s is %d x %d, not %d x %d"):format(a.path, a.width, a.height, w, h))
elseif mode == "words" then
  for i = 2, #host.args do
    local x = (i - 2) % a.width
    local y = (i - 2 - x) / a.width
    local want = tonumber(host.args[i], 16)
    local got = a:get(x, y)
    assert(got == want, ("%s pixel (%d, %d) is %08x, not %08x"):format(a.path, x, y, got, want))
  end
elseif mode == "near" then
  local x, y, want = tonumber(host.args[2]), tonumber(host.args[3]), tonumber(host.args[4], 16)
  local got = a:get(x, y)
  for shift = 0, 24, 8 do
    local g = math.floor(got / 2 ^ shift) % 256
    local w = math.floor(want / 2 ^ shift) % 256
    assert(math.abs(g - w) <= 12,
           ("%s pixel (%d, %d) is %08x, not near %08x"):format(a.path, x, y, got, want))
  end
else
  error("check.lua: unknown mode " .. tostring(mode))
end

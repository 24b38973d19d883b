-- The library table and the conventions every function shares: argument
-- kinds, the two kinds of result, and calls that must touch nothing.
local T = require "harness"
local K = require "Kessrond"
local S = require "signatures"

-- The names in registration order; the in-place ones with their arity.
local names, inplace, inplace_names, twobuffer = {}, {}, {}, {}
for _, s in ipairs(S) do
  names[#names + 1] = s.name
  if s.inplace then
    inplace[s.name] = s.arity
    inplace_names[#inplace_names + 1] = s.name
  else
    twobuffer[#twobuffer + 1] = s.name
  end
end

-- The full argument list of a call of `name`: the buffers, the size, then
-- the amount and every other argument 0 unless `values` names it.
local function call_args(name, buffers, w, h, values)
  local s, list = S[name], {}
  for pos, a in ipairs(s.args) do
    if a.kind == "pixels" then list[pos] = buffers[pos]
    elseif a.name == "width" then list[pos] = w
    elseif a.name == "height" then list[pos] = h
    else list[pos] = values and values[a.name] or 0 end
  end
  return list, s.arity
end

-- Calls `name` with the first n entries of list (holes included).
local function invoke(name, list, n) return K[name](unpack(list, 1, n)) end

-- The same with the amount argument set.
local function amount_args(name, buffers, w, h, amount, values)
  local list, n = call_args(name, buffers, w, h, values)
  list[S[name].amount] = amount
  return list, n
end

T.case("require gives the table with exactly the seven functions", function()
  T.eq(type(K), "table")
  -- Lua 5.1 (and LuaJIT) modules are also globals; later ones are not.
  if _VERSION == "Lua 5.1" then
    T.eq(K, Kessrond, "global Kessrond")
  else
    T.eq(Kessrond, nil, "global Kessrond")
  end
  T.eq(K, package.loaded.Kessrond, "package.loaded")
  local n = 0
  for k, v in pairs(K) do
    n = n + 1
    T.eq(type(v), "function", k)
  end
  T.eq(n, 7, "entries")
  for _, name in ipairs({"RotBlur_L", "RotBlur_S", "RotHardBlur", "Whirlpool", "RadBlur", "RadHardBlur",
                         "DirHardBlur"}) do
    T.eq(type(K[name]), "function", name)
  end
  T.eq(#names, 7, "signatures")
end)

T.case("in-place filters hand back their last argument as passed", function()
  local img = T.image(9, 7, 1)
  T.rows(inplace_names, function(name)
    local nargs = inplace[name]
    local args = amount_args(name, {pixbuf.light(img)}, 9, 7, 45)
    args[nargs] = 1
    T.eq(select("#", K[name](unpack(args, 1, nargs))), 1, name .. " result count")
    T.eq(K[name](unpack(args, 1, nargs)), 1, name .. " blurring")
    args[S[name].amount] = 0
    T.eq(K[name](unpack(args, 1, nargs)), 1, name .. " early out")
    -- Whatever is on top is handed back, also beyond the arguments read.
    local marker = {}
    args = amount_args(name, {pixbuf.light(img)}, 9, 7, 0)
    args[nargs + 1] = marker
    T.eq(K[name](unpack(args, 1, nargs + 1)), marker, name .. " extra argument")
    args = amount_args(name, {pixbuf.light(img)}, 9, 7, 45)
    args[nargs - 1] = "x"
    T.eq(K[name](unpack(args, 1, nargs - 1)), "x", name .. " string on top")
    T.eq(select("#", K[name]()), 1, name .. " without arguments")
    T.eq(K[name](), nil, name .. " without arguments")
  end)
end)

-- Values that make every two-buffer filter do real work.
local working = {radius = 3, count = 1, segmentWidth = 3}

T.case("two-buffer filters hand back the address of the result", function()
  local src, dst = T.image(6, 5, 2), pixbuf.new(30, 0x12345678)
  local before = pixbuf.copy(dst)
  T.rows(twobuffer, function(name)
    for _, amount in ipairs({0, -0.0, false}) do
      local r = invoke(name, amount_args(name, {src, dst}, 6, 5, amount, working))
      T.eq(type(r), "userdata", name)
      T.eq(pixbuf.address(r), pixbuf.address(src), name .. " early out gives the source: " .. tostring(amount))
      T.check(r ~= src, name .. ": a light userdata, not the full userdata")
    end
    T.same_image(dst, before, name .. " early out leaves the destination")
    -- An empty image still answers with the destination, whichever kind of
    -- userdata holds the blocks.
    for _, light in ipairs({false, true}) do
      local buffers = light and {pixbuf.light(src), pixbuf.light(dst)} or {src, dst}
      for _, size in ipairs({{0, 5}, {6, 0}, {0, 0}, {-3, 5}, {6, -1}}) do
        local r = invoke(name, amount_args(name, buffers, size[1], size[2], 1, working))
        T.eq(pixbuf.address(r), pixbuf.address(dst), name .. " empty image " .. size[1] .. "x" .. size[2])
      end
    end
    T.same_image(dst, before, name .. " empty image writes nothing")
    -- A missing amount reads as 0.
    T.eq(pixbuf.address(K[name](src, dst, 6, 5)), pixbuf.address(src), name .. " missing amount")
    T.eq(select("#", K[name]()), 1, name .. " always one result")
  end)
end)

T.case("number and integer arguments: conversions", function()
  local w, h = 9, 7
  local base = T.image(w, h, 3)
  local function blur(...)
    local img = pixbuf.copy(base)
    K.RotBlur_L(img, ...)
    return img
  end
  local want = blur(w, h, 45, 0.5, -0.25, 10, 0)
  T.same_image(blur(9.7, 7.2, 45, 0.5, -0.25, 10, 0), want, "sizes truncated")
  T.same_image(blur("9", "7.9", "45", "0.5", "-0.25", "1e1", "0"), want, "numeric strings")
  T.same_image(blur(w, h, 45, 0.5, -0.25, 10, false), want, "a boolean reads as 0")
  T.same_image(blur(w, h, 45, 0.5, -0.25, 10), want, "a missing argument reads as 0")
  -- Sizes that read as 0 or below leave the image alone.
  for _, size in ipairs({{-0.5, 7}, {0 / 0, 7}, {2^31, 7}, {9, {}}, {9, nil}}) do
    T.same_image(blur(size[1], size[2], 45, 0, 0, 0, 0), base, "size " .. tostring(size[1]) .. "x" .. tostring(size[2]))
  end
end)

T.case("calls that must not touch memory", function()
  local img = T.image(4, 4, 4)
  local copy = pixbuf.copy(img)
  T.rows(inplace_names, function(name)
    local nargs = inplace[name]
    -- Values that are not userdata never read as pixel memory.
    local function call(buffer, w, h)
      local args = amount_args(name, {buffer}, w, h, 45)
      args[nargs] = 1
      return K[name](unpack(args, 1, nargs))
    end
    for _, v in ipairs({{}, function() end, coroutine.create(function() end), "abcd", 42, true}) do
      T.eq(call(v, 4, 4), 1, name .. " with a " .. type(v))
    end
    -- A block too small for W x H, both sizes negative, a byte size of 2^31.
    T.eq(call(img, 5, 4), 1, name .. " small block")
    T.eq(call(pixbuf.light(img), -4, -4), 1, name .. " both negative")
    T.eq(call(pixbuf.light(img), 32768, 16384), 1, name .. " 2^31 bytes")
    T.eq(call(pixbuf.light(img), 65536, 65536), 1, name .. " 2^32 pixels")
    T.same_image(img, copy, name)
  end)
  local dst = pixbuf.new(16, 7)
  local dcopy = pixbuf.copy(dst)
  T.rows(twobuffer, function(name)
    for _, args in ipairs({
      {{}, dst, 4, 4}, {img, "x", 4, 4}, {nil, dst, 4, 4},
      {img, dst, 5, 4}, {pixbuf.new(15), dst, 4, 4},
      {pixbuf.light(img), pixbuf.light(dst), -4, -4},
      {pixbuf.light(img), pixbuf.light(dst), 32768, 16384},
    }) do
      local r = invoke(name, amount_args(name, args, args[3], args[4], 1, working))
      T.eq(type(r), "userdata", name)
      T.eq(pixbuf.address(r), pixbuf.address(args[1]), name .. " answers with the source")
    end
    T.same_image(dst, dcopy, name)
    T.same_image(img, copy, name .. " source")
  end)
end)

T.case("a light userdata inside a larger block writes only its W x H pixels", function()
  local block = pixbuf.new(3 + 35 + 3, 0xDEADBEEF)
  pixbuf.random(block, 9)
  local before = pixbuf.copy(block)
  K.RotBlur_L(pixbuf.light(block, 3), 7, 5, 90, 0, 0, 0, 0)
  for _, i in ipairs({0, 1, 2, 38, 39, 40}) do
    T.eq(pixbuf.get(block, i), pixbuf.get(before, i), "guard word " .. i)
  end
end)

T.done()

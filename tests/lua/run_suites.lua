-- Runs several test scripts in one interpreter, one after the other, each
-- with a harness of its own, for interpreters that are slow to start (the
-- Windows one under wine):
--   lua run_suites.lua test_a.lua test_b.lua ...     exit code 0: all passed
local exit = os.exit
local failed = {}
for _, script in ipairs(arg) do
  io.stdout:write(script, ": ")
  package.loaded.harness = nil
  -- harness.done ends a failing script with os.exit(1): here that ends
  -- only the script.
  os.exit = function(code) error({exit = code}, 0) end
  local ok, err = pcall(assert(loadfile(script)))
  os.exit = exit
  if not ok and type(err) == "table" and err.exit == 0 then ok = true end
  if not ok then
    if type(err) ~= "table" then io.stdout:write("error: ", tostring(err), "\n") end
    failed[#failed + 1] = script
  end
end
if #failed > 0 then
  io.stdout:write("failed: ", table.concat(failed, " "), "\n")
  exit(1)
end
io.stdout:write(#arg, " scripts passed\n")

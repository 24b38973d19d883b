# Shared by the tool's shell tests: a scratch directory, the pass and fail
# counts, the checks every group uses, and the group dispatch.
# Sourced after K is set; the sourcing script defines snapshot (what of the
# directory must stay as it was after a refused call) and what_changed.
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK" || exit 1

passed=0
failed=0
fail() { echo "FAIL: $*" >&2; failed=$((failed + 1)); }
pass() { passed=$((passed + 1)); }
# check DESCRIPTION COMMAND...: the command must succeed.
check() {
  local what=$1
  shift
  if "$@"; then pass; else fail "$what"; fi
}

# expect_error CODE MESSAGE COMMAND...: fails with that exit code and one
# line on stderr that contains MESSAGE; snapshot gives the same before and after.
expect_error() {
  local code=$1 message=$2
  shift 2
  local before after
  before=$(snapshot)
  "$@" > ../out 2> ../err
  local rc=$?
  after=$(snapshot)
  [[ $rc == "$code" ]] || { fail "$* exits $rc, not $code ($(cat ../err))"; return; }
  [[ $(wc -l < ../err) == 1 ]] || { fail "$*: not one line: $(cat ../err)"; return; }
  grep -qF -- "$message" ../err || { fail "$*: '$(cat ../err)' lacks '$message'"; return; }
  [[ "$before" == "$after" ]] || { fail "$*: $(what_changed "$before" "$after")"; return; }
  pass
}

# expect_traceback MESSAGE COMMAND...: a script's error: exit 1, MESSAGE on
# the first line of stderr and Lua's stack traceback after it; snapshot
# gives the same before and after.
expect_traceback() {
  local message=$1
  shift
  local before after
  before=$(snapshot)
  "$@" > ../out 2> ../err
  local rc=$?
  after=$(snapshot)
  [[ $rc == 1 ]] || { fail "$* exits $rc, not 1 ($(cat ../err))"; return; }
  head -1 ../err | grep -qF -- "$message" || { fail "$*: '$(head -1 ../err)' lacks '$message'"; return; }
  [[ $(sed -n 2p ../err) == "stack traceback:" ]] || { fail "$*: no traceback: $(cat ../err)"; return; }
  [[ "$before" == "$after" ]] || { fail "$*: $(what_changed "$before" "$after")"; return; }
  pass
}

# run_group NAME: runs group_NAME and reports; the exit status is the verdict.
run_group() {
  local group=${1:?group}
  declare -F "group_$group" > /dev/null || { echo "unknown group $group" >&2; exit 2; }
  "group_$group"
  echo "$group: $passed passed, $failed failed"
  [[ $failed == 0 && $passed -gt 0 ]]
}

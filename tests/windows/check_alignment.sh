#!/bin/sh
# Fails when a Windows binary holds an instruction that faults on a memory
# operand not aligned to 32 bytes or more: an aligned or non-temporal move of
# a 256- or 512-bit register. Windows callers align the stack to 16 bytes at
# best, so such a move on a spill slot faults inside the host.
#
#   check_alignment.sh OBJDUMP FILE...             exit 1 and the lines if any
#   check_alignment.sh --self-test CC OBJDUMP DIR  shows that the check finds
#                                                  a planted aligned stack move
#
# Every memory operand counts, not only those on %esp, %ebp, %rsp or %rbp:
# a function that realigns its frame addresses its slots through another
# register (%rbx, say).
set -eu

scan() {
  objdump=$1
  shift
  status=0
  for file in "$@"; do
    found=$("$objdump" -d --no-show-raw-insn "$file" |
      grep -E '[[:space:]]v?mov(ap[sd]|dqa(32|64)?|nt(ps|pd|dq|dqa))[[:space:]].*%[yz]mm' |
      grep -F '(' || true)
    if [ -n "$found" ]; then
      echo "$file: instructions that need a 32-byte-aligned operand:"
      echo "$found" | head -20
      status=1
    else
      echo "$file: no instruction needs a 32-byte-aligned operand"
    fi
  done
  return $status
}

if [ "${1:-}" != --self-test ]; then
  scan "$@"
  exit $?
fi

# An object with one aligned 256-bit stack store, one aligned load through a
# realigned frame register, one non-temporal store and two aligned 512-bit
# moves (of the AVX-512 level's spills) among unaligned moves and 128-bit
# aligned ones: the check must name exactly the five.
cc=$2 objdump=$3 dir=$4
mkdir -p "$dir"
cat >"$dir/planted.s" <<'EOF'
	.text
	vmovupd %ymm0, 0x20(%esp)
	vmovapd %ymm0, 0x20(%esp)
	vmovdqu (%ebx), %ymm1
	vmovdqa (%ebx), %ymm1
	vmovntdq %ymm2, (%eax)
	vmovdqu64 %zmm5, 0x40(%esp)
	vmovdqa64 %zmm5, 0x40(%esp)
	vmovapd (%ebx), %zmm6
	vmovaps %xmm3, (%esp)
	vmovaps %ymm3, %ymm4
EOF
"$cc" -c "$dir/planted.s" -o "$dir/planted.o"
if out=$(scan "$objdump" "$dir/planted.o"); then
  echo "the check passed an object with aligned 256-bit moves:"
  echo "$out"
  exit 1
fi
lines=$(echo "$out" | grep -cE 'vmov(apd|dqa|dqa64|ntdq) ' || true)
if [ "$lines" != 5 ] || echo "$out" | grep -qE 'vmovu|vmovdqu|%xmm3|%ymm3, *%ymm4'; then
  echo "the check named the wrong instructions:"
  echo "$out"
  exit 1
fi
echo "the check names the five planted moves:"
echo "$out"

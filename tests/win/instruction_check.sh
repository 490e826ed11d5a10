#!/usr/bin/env bash
# Fails when a file's code holds an instruction that a Pentium (or a Pentium MMX, K6-2, 6x86)
# does not carry out: the Pentium Pro's cmov, fcmov, fcomi and fucomi, its long nop (0F 1F),
# sysenter and the like, anything on MMX, 3DNow! or SSE registers, and the later additions
# (rdrand, popcnt, tzcnt, movbe, ...).
#
#   bash instruction_check.sh FILE    (a PE or an object file; every code section is read)
#
# The code is read with MINGW_OBJDUMP -d from start to end. ud2 stays allowed: it raises the
# invalid-opcode fault on every processor, which is all it is there for. Prints each
# instruction that fails with its address, then a count, and exits 1; exit 0 and
# "instructions ok: N" (the number read) otherwise.
set -euo pipefail

file=${1:?usage: instruction_check.sh FILE}
objdump=${MINGW_OBJDUMP:-i686-w64-mingw32-objdump}
listing=$("$objdump" -d --no-show-raw-insn "$file")

later='^(cmov[a-z]+|fcmov[a-z]+|fcomip?|fucomip?|nop[wl]|sysenter|sysexit|syscall|sysret[lq]?|rdpmc'
later+='|fxsave|fxrstor|ldmxcsr|stmxcsr|prefetch[a-z0-9]*|[slm]fence|clflush[a-z]*|movnti'
later+='|fisttp[a-z]*|monitor|mwait|rdrand|rdseed|tzcnt|lzcnt|popcnt|movbe|crc32[a-z]*'
later+='|cmpxchg16b|rdtscp|xgetbv|xsave[a-z0-9]*|xrstor[a-z0-9]*|femms|emms|andn|bextr|blsi'
later+='|blsmsk|blsr|bzhi|mulx|pdep|pext|rorx|sarx|shlx|shrx|adcx|adox|sha[0-9a-z]+|aes[a-z]+'
later+='|pclmul[a-z]*|vm[a-z]+)$'

# "ADDRESS MNEMONIC OPERANDS" of every instruction, prefixes (lock, rep, data16, ...) left off.
instructions=$(awk -F'\t' '
  NF >= 2 && $1 ~ /^ *[0-9a-f]+:$/ {
    n = split($2, word, " ")
    i = 1
    while (i < n && word[i] ~ /^(lock|rep|repz|repnz|repe|repne|data16|addr16|cs|ds|es|ss|fs|gs|bnd|notrack)$/) i++
    operands = ""
    for (j = i + 1; j <= n; j++) operands = operands " " word[j]
    sub(/:$/, "", $1); gsub(/ /, "", $1)
    print $1, word[i] operands
  }' <<<"$listing")
[ -n "$instructions" ] || { echo "instruction_check: no code found in $file" >&2; exit 1; }

failures=$(awk -v later="$later" '
  $2 ~ later || $0 ~ /%[xyz]mm[0-9]|%mm[0-7]/ { print "instruction_check: " $0 }' <<<"$instructions")
count=$(wc -l <<<"$instructions")
if [ -n "$failures" ]; then
  echo "$failures" | head -40
  echo "instruction_check: $(wc -l <<<"$failures") of $count instructions are not the Pentium's"
  exit 1
fi
echo "instructions ok: $count"

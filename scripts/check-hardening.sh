#!/usr/bin/env bash
# Checks that each ELF binary given carries the hardening of the release
# build: position independent (type DYN), a read-only relocation table
# resolved at start (GNU_RELRO and BIND_NOW), the stack protector
# (__stack_chk_fail) and fortified C library calls (__*_chk).
#   scripts/check-hardening.sh BINARY...
set -euo pipefail
failed=0
for binary in "$@"; do
  problems=()
  readelf -hW "$binary" | grep -qE '^\s*Type:\s+DYN' || problems+=("not position independent (ELF type is not DYN)")
  readelf -lW "$binary" | grep -qw GNU_RELRO || problems+=("no GNU_RELRO segment")
  readelf -dW "$binary" | grep -qE '\(FLAGS(_1)?\).*\b(BIND_NOW|NOW)\b' || problems+=("no BIND_NOW")
  symbols=$(readelf --dyn-syms -W "$binary" | awk '{print $8}')
  grep -qE '^__stack_chk_fail(@|$)' <<<"$symbols" || problems+=("no stack protector (__stack_chk_fail)")
  grep -qE '^__[a-z_]+_chk(@|$)' <<<"$(grep -v '^__stack_chk_fail' <<<"$symbols")" ||
    problems+=("no fortified calls (__*_chk)")
  if [[ ${#problems[@]} -gt 0 ]]; then
    for problem in "${problems[@]}"; do echo "$binary: $problem"; done
    failed=1
  else
    echo "Hardened: $(basename "$binary") (PIE, RELRO, BIND_NOW, stack protector, fortified calls)"
  fi
done
exit $failed

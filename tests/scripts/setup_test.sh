#!/usr/bin/env bash
# Runs the set-up script's package check the way a second run does (it reads
# the package database only: no apt, no network), then the second run itself,
# which on a built tree rebuilds nothing.
set -uo pipefail
setup=$1
fail=0

# After set-up has run, every listed package (each a real, not a virtual,
# name) and locale is installed: a second run has nothing to install.
out=$("$setup" --check 2>&1); rc=$?
if [ $rc -ne 0 ] || [ "$out" != "nothing to install" ]; then
  echo "second run would install something (exit $rc):"; echo "$out"; fail=1
fi

# A program holding the package manager's lock (apt takes fcntl locks) is
# named with its pid.
dir=$(mktemp -d); trap 'rm -rf "$dir"' EXIT
: >"$dir/lock-frontend"
/usr/bin/python3 -c '
import fcntl, sys, time
f = open(sys.argv[1], "w"); fcntl.lockf(f, fcntl.LOCK_EX)
print("locked", flush=True); time.sleep(30)' "$dir/lock-frontend" >"$dir/held" &
holder=$!
for _ in $(seq 50); do grep -q locked "$dir/held" && break; sleep 0.1; done
out=$(QUILLET_APT_LOCKS="$dir/lock-frontend $dir/absent-lock" "$setup" --check 2>&1)
kill $holder; wait $holder 2>/dev/null
if ! grep -q "held by" <<<"$out" || ! grep -q "pid $holder .*python3.*($dir/lock-frontend)" <<<"$out"; then
  echo "the lock holder $holder was not named:"; echo "$out"; fail=1
fi
# Once it is released nobody is named.
out=$(QUILLET_APT_LOCKS="$dir/lock-frontend" "$setup" --check 2>&1)
if grep -q "held by" <<<"$out"; then echo "a released lock is still reported:"; echo "$out"; fail=1; fi
# A second whole run configures again and finds nothing to build.
out=$("$setup" 2>&1); rc=$?
if [ $rc -ne 0 ] || ! grep -q "ninja: no work to do" <<<"$out"; then
  echo "a second run rebuilt something (exit $rc):"; grep -E '^\[[0-9]+/[0-9]+\]|rror' <<<"$out" | head -n 20; fail=1
fi
exit $fail

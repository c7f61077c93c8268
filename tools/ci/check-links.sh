#!/usr/bin/env bash
# check-links.sh LIB
#
# The library links against nothing but the C and C++ runtime.  Fails when
# LIB has a DT_NEEDED entry other than libc, libm, libstdc++, libgcc_s,
# libatomic or the dynamic loader, or carries an RPATH/RUNPATH (a runtime
# search path would let it pick up libraries from outside the system).
#
# READELF may be set to the readelf to use.
set -euo pipefail

[[ $# -eq 1 ]] || { echo "usage: $0 LIB" >&2; exit 2; }
lib=$1
[[ -f $lib ]] || { echo "check-links: no such file: $lib" >&2; exit 2; }

if [[ -z ${READELF:-} ]]; then
  READELF=readelf
  case $(LC_ALL=C readelf -hW "$lib" | sed -n 's/^ *Machine: *//p') in
    PowerPC*) command -v powerpc-linux-gnu-readelf >/dev/null && READELF=powerpc-linux-gnu-readelf ;;
  esac
fi

dyn=$(LC_ALL=C "$READELF" -dW "$lib")
if ! grep -q '(NEEDED)' <<<"$dyn"; then
  # A shared object with no NEEDED at all is unusual for C++; say so, but it
  # is not a violation.
  echo "check-links: note: $lib has no NEEDED entries"
fi

bad=0
echo "check-links: $lib"
while read -r soname; do
  case $soname in
    libc.so.*|libm.so.*|libstdc++.so.*|libgcc_s.so.*|libatomic.so.*|\
    ld.so.1|ld-linux*.so.*|ld64.so.*)
      echo "  ok       $soname" ;;
    *)
      echo "  DENIED   $soname"; bad=$((bad + 1)) ;;
  esac
done < <(sed -n 's/.*(NEEDED).*\[\(.*\)\].*/\1/p' <<<"$dyn")

while read -r kind path; do
  [[ -n $kind ]] || continue
  echo "  DENIED   $kind $path"; bad=$((bad + 1))
done < <(sed -n 's/.*(\(RPATH\|RUNPATH\)).*\[\(.*\)\].*/\1 \2/p' <<<"$dyn")

if (( bad > 0 )); then
  echo "check-links: FAIL: $bad dependency entr(y/ies) outside the C/C++ runtime"
  exit 1
fi
echo "check-links: OK"

#!/usr/bin/env bash
# check-no-throw.sh LIB
#
# Library code throws nothing, allocates only through the library's own
# allocator and asks no type at run time (it is compiled with -fno-exceptions
# -fno-rtti; CONTRIBUTING.md).  Fails when LIB refers to the C++ runtime's
# operator new or delete, its exception machinery, the standard library's
# throwing helpers (std::__throw_*, reached from std::vector, std::string
# and the like) or run-time type information.
#
# READELF may be set to the readelf to use.
set -euo pipefail

[[ $# -eq 1 ]] || { echo "usage: $0 LIB" >&2; exit 2; }
lib=$1
[[ -f $lib ]] || { echo "check-no-throw: no such file: $lib" >&2; exit 2; }

if [[ -z ${READELF:-} ]]; then
  READELF=readelf
  case $(LC_ALL=C readelf -hW "$lib" | sed -n 's/^ *Machine: *//p') in
    PowerPC*) command -v powerpc-linux-gnu-readelf >/dev/null && READELF=powerpc-linux-gnu-readelf ;;
  esac
fi

# The names the library takes from outside (undefined dynamic symbols).
undefined=$(LC_ALL=C "$READELF" --dyn-syms -W "$lib" | awk '$7 == "UND" && $8 != "" {sub(/@.*/, "", $8); print $8}')
bad=$(grep -E '^(_Zn[wa]|_Zd[la]|__cxa_(allocate_exception|throw|rethrow|begin_catch|end_catch|bad_cast|bad_typeid)|__gxx_personality|__dynamic_cast|_ZTI|_ZSt[0-9]+__throw_)' <<<"$undefined" || true)
echo "check-no-throw: $lib ($(wc -l <<<"$undefined") undefined symbol(s))"
if [[ -n $bad ]]; then
  while read -r s; do echo "  DENIED   $s"; done <<<"$bad"
  echo "check-no-throw: FAIL: the library uses operator new, exceptions or run-time type information"
  exit 1
fi
echo "check-no-throw: OK"

#!/usr/bin/env bash
# check-writable-symbols.sh LIB [ALLOWLIST]
#
# The library keeps no mutable state of its own outside the per-opener global
# area; the only persistent writable object it may define is the thread-local
# pointer to the current area.  This check lists every symbol of LIB that sits
# in a writable section which persists for the life of the image (.data, .bss,
# .sdata, .sbss, .tdata, .tbss, .data.rel, .data.rel.local, or any other
# writable section of the compiler's or a programmer's making) and fails when
# a symbol is not matched by the allow-list.
#
# Writable sections owned by the loader or made read-only after relocation are
# skipped: .data.rel.ro, .got, .got.plt, .got2, .plt (ppc32's PLT is data),
# .init_array, .fini_array, .preinit_array, .ctors, .dtors, .dynamic,
# .tm_clone_table, .jcr.
#
# ALLOWLIST defaults to writable-allowlist.txt next to this script: one symbol
# name or shell glob per line; '#' starts a comment.  Names are the raw
# (mangled) names from the symbol table.
#
# The local symbol table (.symtab) is required: a stripped library hides its
# static variables, so the check refuses one.
#
# READELF may be set to the readelf to use; by default the cross readelf is
# used for PowerPC objects when installed, else readelf.
set -euo pipefail

usage() { echo "usage: $0 LIB [ALLOWLIST]" >&2; exit 2; }
[[ $# -ge 1 && $# -le 2 ]] || usage
lib=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
allow=${2:-$here/writable-allowlist.txt}
[[ -f $lib ]] || { echo "check-writable-symbols: no such file: $lib" >&2; exit 2; }
[[ -f $allow ]] || { echo "check-writable-symbols: no allow-list: $allow" >&2; exit 2; }

if [[ -z ${READELF:-} ]]; then
  READELF=readelf
  machine=$(LC_ALL=C readelf -hW "$lib" | sed -n 's/^ *Machine: *//p')
  case $machine in
    PowerPC*) command -v powerpc-linux-gnu-readelf >/dev/null && READELF=powerpc-linux-gnu-readelf ;;
  esac
fi

# Sections whose contents the loader owns or write-protects after relocation.
is_loader_section() {
  case $1 in
    .data.rel.ro|.data.rel.ro.*|.got|.got.*|.got2|.plt|.plt.*|.init_array|.init_array.*|\
    .fini_array|.fini_array.*|.preinit_array|.ctors|.ctors.*|.dtors|.dtors.*|.dynamic|\
    .tm_clone_table|.jcr) return 0 ;;
  esac
  return 1
}

# Section headers -> index, name, flags.  readelf prints "[ 1]" with a blank
# inside the brackets and leaves the Flg column empty for some sections.
declare -A writable=()   # index -> name, for persistent writable sections
while read -r idx name flags; do
  [[ $flags == *W* ]] || continue
  is_loader_section "$name" && continue
  writable[$idx]=$name
done < <(LC_ALL=C "$READELF" -SW "$lib" | sed -n 's/^ *\[ *\([0-9][0-9]*\)\] */\1 /p' |
         awk '$1 != 0 { flags = (NF >= 11) ? $8 : ""; print $1, $2, (flags == "" ? "-" : flags) }')

if ! LC_ALL=C "$READELF" -SW "$lib" | grep -q ' \.symtab '; then
  echo "check-writable-symbols: $lib has no .symtab (stripped?); cannot see static variables" >&2
  exit 2
fi

patterns=()
while IFS= read -r line; do
  line=${line%%#*}
  line=$(echo "$line" | xargs)   # trim
  [[ -n $line ]] && patterns+=("$line")
done < "$allow"

allowed() {
  local p
  for p in "${patterns[@]}"; do
    # shellcheck disable=SC2053   # the pattern is a glob on purpose
    [[ $1 == $p ]] && return 0
  done
  return 1
}

# Symbols of .symtab only (it is a superset of .dynsym for linked images).
bad=0 seen=0
report=""
while read -r size type bind ndx name; do
  [[ $ndx =~ ^[0-9]+$ ]] || continue           # UND, ABS, COM
  [[ $type == SECTION || $type == FILE ]] && continue
  sec=${writable[$ndx]:-}
  [[ -n $sec ]] || continue
  name=${name%%@*}
  seen=$((seen + 1))
  demangled=$(echo "$name" | c++filt 2>/dev/null || echo "$name")
  if allowed "$name"; then
    report+=$(printf '  ok       %-10s %-6s %-6s %5s  %s' "$sec" "$type" "$bind" "$size" "$name")$'\n'
  else
    bad=$((bad + 1))
    extra=""
    [[ $demangled != "$name" ]] && extra="  ($demangled)"
    report+=$(printf '  DENIED   %-10s %-6s %-6s %5s  %s%s' "$sec" "$type" "$bind" "$size" "$name" "$extra")$'\n'
  fi
done < <(LC_ALL=C "$READELF" -sW "$lib" |
         awk '/^Symbol table / { in_symtab = ($3 == "'"'"'.symtab'"'"'") ; next }
              in_symtab && $1 ~ /^[0-9]+:$/ && NF >= 8 { print $3, $4, $5, $7, $8 }')

echo "check-writable-symbols: $lib"
echo "  writable sections checked: $(printf '%s\n' "${writable[@]}" | sort | xargs)"
printf '%s' "$report" | sort -k2,2 -k6,6
if (( bad > 0 )); then
  echo "check-writable-symbols: FAIL: $bad of $seen symbol(s) in writable sections are not allow-listed ($allow)"
  exit 1
fi
echo "check-writable-symbols: OK ($seen symbol(s), all allow-listed)"

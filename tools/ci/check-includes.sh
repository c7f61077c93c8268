#!/usr/bin/env bash
# check-includes.sh BUILD_DIR [SOURCE_DIR]
#
# The library is built from its own sources and the C/C++ runtime only.  This
# reads the header dependencies ninja recorded for every object file of the
# library (the objects linked into target `dravik`, or $VNR_LIB_TARGET, plus
# any object whose source lives under src/, crypto/, ssl/ or providers/) and
# fails when one of those headers is neither
# inside the source tree or BUILD_DIR nor a C/C++ runtime header:
#   - the compiler's own directories  /usr/lib/gcc/..., /usr/lib/gcc-cross/...
#   - the cross sysroot                /usr/<triple>/include/...
#   - under /usr/include: files of the C library, the kernel headers and
#     libstdc++ (checked by package ownership through dpkg where available,
#     else by location: top-level files, c++/, sys/, bits/, linux/, asm/,
#     asm-generic/, gnu/ and <triple>/ of the former).
# Anything else, e.g. /usr/include/gnutls/... or /usr/include/nettle/..., fails.
# Programs in platform/ and tests/ may include what they like; they are not
# checked.
#
# BUILD_DIR must be a Ninja build that has been built (the deps log is read
# with `ninja -t deps`).  SOURCE_DIR defaults to the repository this script
# lives in.
set -euo pipefail

[[ $# -ge 1 && $# -le 2 ]] || { echo "usage: $0 BUILD_DIR [SOURCE_DIR]" >&2; exit 2; }
build=$(realpath "$1")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
src=$(realpath "${2:-$here/../..}")
[[ -f $build/build.ninja ]] || { echo "check-includes: $build is not a Ninja build dir" >&2; exit 2; }

lib_roots=("$src/src/" "$src/crypto/" "$src/ssl/" "$src/providers/")

# ninja -t deps prints, per output:
#   <object>: #deps N, deps mtime T (VALID|STALE)
#       <first dep = the source file>
#       <header> ...
#   <blank>
deps=$(cd "$build" && ninja -t deps)
[[ -n $deps ]] || { echo "check-includes: no recorded deps in $build (not built yet?)" >&2; exit 2; }

# Emit "object<TAB>header" for every header of a library object.
pairs=$(awk -v build="$build" '
  function abs(p) { return (p ~ /^\//) ? p : build "/" p }
  /^[^ \t].*: #deps/ { obj = $1; sub(/:$/, "", obj); first = 1; next }
  /^[ \t]+[^ \t]/ {
    p = $1
    if (first) { srcfile[obj] = abs(p); first = 0; next }
    hdr[obj] = hdr[obj] abs(p) "\n"
    next
  }
  END { for (o in srcfile) { printf "S\t%s\t%s\n", o, srcfile[o]; n = split(hdr[o], h, "\n"); for (i = 1; i <= n; i++) if (h[i] != "") printf "H\t%s\t%s\n", o, h[i] } }
' <<<"$deps")

# Pick the library's objects: the object files linked into the target (found
# through `ninja -t query`, so object libraries and generated sources count),
# and any object built from a source under one of the library roots.
target=${VNR_LIB_TARGET:-dravik}
declare -A linked=()
query_inputs() {   # explicit inputs of one ninja output
  (cd "$build" && ninja -t query "$1" 2>/dev/null) |
    awk '/^  input:/ { on = 1; next } /^  outputs:/ { on = 0 } on && $1 !~ /^\|/ { print $1 }'
}
for out in $(query_inputs "$target"); do
  for o in $(query_inputs "$out"); do
    [[ $o == *.o || $o == *.obj ]] && linked[$o]=1
  done
done
if (( ${#linked[@]} == 0 )); then
  echo "check-includes: FAIL: no object files found for target '$target' in $build" >&2
  exit 1
fi
declare -A is_lib=()
while IFS=$'\t' read -r kind obj file; do
  [[ $kind == S ]] || continue
  if [[ -n ${linked[$obj]:-} ]]; then is_lib[$obj]=1; continue; fi
  rf=$(realpath -m "$file")
  for r in "${lib_roots[@]}"; do
    if [[ $rf == "$r"* ]]; then is_lib[$obj]=1; break; fi
  done
done <<<"$pairs"

if (( ${#is_lib[@]} == 0 )); then
  echo "check-includes: FAIL: no object files of the library found in $build" >&2
  exit 1
fi

# Unique headers of library objects, normalised (resolves ../ and symlinks).
declare -A first_user=()
mapfile -t raw < <(while IFS=$'\t' read -r kind obj file; do
  [[ $kind == H && -n ${is_lib[$obj]:-} ]] && printf '%s\t%s\n' "$file" "$obj"
done <<<"$pairs" | sort -u -t$'\t' -k1,1)
hdrs=()
for line in "${raw[@]}"; do
  f=${line%%$'\t'*}; o=${line#*$'\t'}
  r=$(realpath -m "$f")
  [[ -n ${first_user[$r]:-} ]] || { first_user[$r]=$o; hdrs+=("$r"); }
done

have_dpkg=0
command -v dpkg-query >/dev/null && dpkg-query -W libc6 >/dev/null 2>&1 && have_dpkg=1
runtime_pkg='^(libc6-dev|libc6-dev-[a-z0-9]+-cross|linux-libc-dev|linux-libc-dev-[a-z0-9]+-cross|libstdc\+\+-[0-9]+-dev|libstdc\+\+-[0-9]+-dev-[a-z0-9]+-cross|libgcc-[0-9]+-dev|libgcc-[0-9]+-dev-[a-z0-9]+-cross)(:[a-z0-9]+)?$'

declare -A owner=()
if (( have_dpkg )); then
  usr=()
  for h in "${hdrs[@]}"; do [[ $h == /usr/include/* || $h == /usr/*-linux-gnu*/include/* ]] && usr+=("$h"); done
  if (( ${#usr[@]} )); then
    # "pkg1, pkg2: /path" per file; files no package owns are reported on stderr.
    while IFS= read -r line; do
      path=${line##*: }; pk=${line%: *}
      owner[$path]=${owner[$path]:+${owner[$path]}, }$pk
    done < <(printf '%s\n' "${usr[@]}" | xargs -r dpkg -S 2>/dev/null || true)
  fi
fi

runtime_by_location() {
  local rel
  case $1 in
    /usr/include/c++/*) return 0 ;;
    /usr/include/sys/*|/usr/include/bits/*|/usr/include/linux/*|/usr/include/asm/*|\
    /usr/include/asm-generic/*|/usr/include/gnu/*) return 0 ;;
    /usr/include/*-linux-gnu*/*)
      rel=${1#/usr/include/*-linux-gnu*/}
      case $rel in
        */*) case $rel in sys/*|bits/*|gnu/*|asm/*|c++/*) return 0 ;; esac; return 1 ;;
        *) return 0 ;;
      esac ;;
    /usr/include/*/*) return 1 ;;
    /usr/include/*) return 0 ;;
  esac
  return 1
}

bad=0 n=0
for h in "${hdrs[@]}"; do
  n=$((n + 1))
  case $h in
    "$src"/*|"$build"/*) continue ;;
    /usr/lib/gcc/*|/usr/lib/gcc-cross/*) continue ;;
  esac
  why=""
  if [[ $h == /usr/include/* || $h == /usr/*-linux-gnu*/include/* ]]; then
    if (( have_dpkg )); then
      pk=${owner[$h]:-}
      ok=0
      if [[ -n $pk ]]; then
        IFS=', ' read -r -a list <<<"$pk"
        for p in "${list[@]}"; do [[ -n $p && $p =~ $runtime_pkg ]] && ok=1; done
      fi
      (( ok )) && continue
      why="owned by ${pk:-no package}"
    else
      if [[ $h == /usr/*-linux-gnu*/include/* ]] || runtime_by_location "$h"; then continue; fi
      why="not a runtime header location"
    fi
  else
    why="outside the source, build and runtime trees"
  fi
  echo "  DENIED   $h  ($why; included by ${first_user[$h]})"
  bad=$((bad + 1))
done

echo "check-includes: $build: ${#is_lib[@]} library object(s) (${#linked[@]} linked into $target), $n distinct header(s)"
if (( bad > 0 )); then
  echo "check-includes: FAIL: $bad header(s) from outside the C/C++ runtime"
  exit 1
fi
echo "check-includes: OK"

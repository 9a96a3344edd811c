#!/usr/bin/env bash
# Checks a driver image for what the 32-bit XP kernel needs of it:
#   check_image.sh <image> [--defs <folder>] [--root <source tree>]
# The image must be a native PE32 image entered in its INIT section; it may
# import only routines that XP's i386 kernel modules export, with the calling
# convention and argument bytes that our .def files give them; it exports
# nothing, has no static constructors and uses no instruction that the Pentium
# lacks. Prints the largest stack frame. Exits 1 with the reasons on failure.
set -euo pipefail

image=${1:?usage: check_image.sh <image> [--defs <folder>] [--root <source tree>]}
shift
root=$(cd "$(dirname "$(readlink -f "$0")")/../.." && pwd)
defs=
while (($#)); do
  case $1 in
    --defs) defs=$2; shift 2 ;;
    --root) root=$2; shift 2 ;;
    *) echo "check_image.sh: unknown option $1"; exit 2 ;;
  esac
done
defs=${defs:-$root/src/platform/modules}
exports_list=$root/src/platform/modules/xp_exports.txt
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
name=$(basename "$image")

[[ -f $image ]] || { echo "no $image"; exit 1; }
bad=0
fail() { echo "$name: $*"; bad=1; }

format=$("$objdump" -f "$image" | awk '/file format/ {print $NF}')
[[ $format == pei-i386 ]] || { echo "$name is $format, not pei-i386"; exit 1; }
headers=$("$objdump" -p "$image")
sections=$("$objdump" -h "$image")

grep -Eq '^Subsystem[[:space:]]+0+1[[:space:]]' <<<"$headers" || fail "not a native-subsystem image"

# The loader frees INIT once DriverEntry has returned; the entry lies in it.
base=$(awk '/^ImageBase/ {print $2}' <<<"$headers")
entry=$(awk '/^AddressOfEntryPoint/ {print $2}' <<<"$headers")
if [[ -z $entry || $((16#$entry)) -eq 0 ]]; then
  fail "has no entry point"
else
  entry_va=$((16#$base + 16#$entry))
  read -r init_vma init_size < <(awk '$2 == "INIT" {print $4, $3}' <<<"$sections") || true
  if [[ -z ${init_vma:-} ]]; then
    fail "has no INIT section"
  elif ((entry_va < 16#$init_vma || entry_va >= 16#$init_vma + 16#$init_size)); then
    fail "the entry point is not in the INIT section"
  fi
fi

# A miniport exports nothing: the export directory is empty.
read -r export_rva export_size < <(awk '/^Entry 0 / {print $3, $4}' <<<"$headers")
((16#${export_rva:-0} == 0 && 16#${export_size:-0} == 0)) || fail "has an export table"

# Imports, each with its module, against the XP list and the .def decoration.
imports=$(awk '
  /DLL Name:/ { dll = $3; next }
  dll != "" && /^\t[0-9a-f]+\t +[0-9]+ +[A-Za-z_@?]/ { print dll, $3 }' <<<"$headers")
declared() {  # declared <module file> <name>: "<convention> <bytes>" from the .def
  awk -v want="$2" '
    /^(LIBRARY|EXPORTS|;)/ || NF == 0 { next }
    {
      entry = $1; convention = "cdecl"; bytes = "-"
      if (entry ~ /^@/) { convention = "fastcall"; entry = substr(entry, 2) }
      else if (entry ~ /@[0-9]+$/) convention = "stdcall"
      if (entry ~ /@[0-9]+$/) { bytes = entry; sub(/.*@/, "", bytes); sub(/@[0-9]+$/, "", entry) }
      if (entry == want) { print convention, bytes; exit }
    }' "$1"
}
count=0
while read -r dll routine; do
  [[ -z $dll ]] && continue
  count=$((count + 1))
  case $dll in
    NDIS.SYS) def=ndis ;;
    ntoskrnl.exe) def=ntoskrnl ;;
    HAL.dll) def=hal ;;
    USBD.SYS) def=usbd ;;
    *) fail "imports $routine from $dll, which is not a kernel module we link"; continue ;;
  esac
  xp=$(awk -v m="$dll" -v r="$routine" '!/^#/ && $1 == m && $2 == r {print $3, $4; exit}' "$exports_list")
  if [[ -z $xp ]]; then
    fail "imports $dll!$routine, which XP's i386 $dll does not export"
    continue
  fi
  ours=$(declared "$defs/$def.def" "$routine")
  [[ $ours == "$xp" ]] || fail "imports $dll!$routine as ${ours:-undeclared}, where XP exports it as $xp"
  grep -rqw -- "$routine" "$root/src/platform" --include='*.h' \
    || fail "imports $dll!$routine, which src/platform does not declare"
done <<<"$imports"
((count > 0)) || fail "has no import table"

# MinGW keeps the constructor list inside .text: -1, the constructors, 0.
# A symbol's value counts from the start of its section.
read -r ctor_section ctor_offset < <("$objdump" -t "$image" \
  | awk '$NF == "___CTOR_LIST__" {s = $0; sub(/^.*\(sec +/, "", s); sub(/\).*$/, "", s); print s, $(NF - 1); exit}') || true
if [[ -z ${ctor_section:-} ]]; then
  fail "has no constructor list to check (stripped?)"
else
  section_vma=$(awk -v idx=$((ctor_section - 1)) '$1 == idx {print $4}' <<<"$sections")
  ctor_va=$((16#$section_vma + ctor_offset))
  words=$("$objdump" -s -j .text --start-address=$ctor_va --stop-address=$((ctor_va + 8)) "$image" \
    | awk '/^ [0-9a-f]+ / {print $2 $3}')
  [[ $words == ffffffff00000000 ]] || fail "has static constructors"
fi

# Instructions the Pentium lacks: CMOV and the long NOP of the P6, the x87, MMX
# and SSE. Kernel code may not touch the floating-point state.
disassembly=$("$objdump" -d -C --no-show-raw-insn "$image")
unfit=$(awk -F'\t' '
  /^[0-9a-f]+ <.*>:$/ { routine = $0; sub(/^[0-9a-f]+ /, "", routine) }
  NF >= 2 {
    split($2, part, " "); op = part[1]
    kind = ""
    if (op ~ /^cmov/) kind = "CMOV"
    else if (op ~ /^nop[lw]$/) kind = "long NOP"
    else if (op ~ /^f/ || op == "wait") kind = "x87"
    else if ($2 ~ /%[xyz]mm[0-9]/ || op ~ /^(ldmxcsr|stmxcsr|[slm]fence|movnti|prefetch|clflush)/) kind = "SSE"
    else if ($2 ~ /%mm[0-7]/ || op == "emms") kind = "MMX"
    if (kind != "") { n[kind]++; if (!(kind in first)) first[kind] = routine " " $2 }
  }
  END { for (k in n) printf "%s: %d, first in %s\n", k, n[k], first[k] }' <<<"$disassembly")
if [[ -n $unfit ]]; then
  while read -r line; do fail "has instructions the Pentium lacks: $line"; done <<<"$unfit"
fi

# The deepest frame one routine opens for itself.
read -r frame frame_routine < <(awk -F'\t' '
  function hex(text,   i, v) {
    v = 0
    for (i = 1; i <= length(text); i++) v = v * 16 + index("0123456789abcdef", substr(text, i, 1)) - 1
    return v
  }
  /^[0-9a-f]+ <.*>:$/ { routine = $0; sub(/^[0-9a-f]+ </, "", routine); sub(/>:$/, "", routine); seen = 0 }
  # A frame opens with sub $n,%esp, or add $-n,%esp where n fits a byte less.
  NF >= 2 && !seen && $2 ~ /^(sub|add) +\$0x[0-9a-f]+,%esp$/ {
    v = $2; sub(/^(sub|add) +\$0x/, "", v); sub(/,%esp$/, "", v)
    size = hex(v)
    if ($2 ~ /^add/) size = size >= 2147483648 ? 4294967296 - size : 0
    if (size > 0) seen = 1
    if (size > best) { best = size; where = routine }
  }
  END { printf "%d %s\n", best, where }' <<<"$disassembly")

((bad == 0)) || exit 1
printf '%s: %s bytes, %s imports from %s; largest stack frame %s bytes (%s)\n' "$name" "$(stat -c %s "$image")" \
  "$count" "$(awk '{print $1}' <<<"$imports" | sort -u | paste -sd, -)" "$frame" "${frame_routine:-none}"

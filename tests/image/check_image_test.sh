#!/usr/bin/env bash
# Builds small driver images with the MinGW toolchain, each with one fault, and
# runs the image check on them: the clean image passes, every other is refused
# for its own reason.
#   check_image_test.sh <scratch folder>
set -euo pipefail

here=$(cd "$(dirname "$(readlink -f "$0")")" && pwd)
root=$(cd "$here/../.." && pwd)
out=${1:?usage: check_image_test.sh <scratch folder>}
mkdir -p "$out"
cxx=${CXX_I686:-i686-w64-mingw32-g++}
dlltool=${DLLTOOL_I686:-i686-w64-mingw32-dlltool}

# Import libraries from our .def files, and one whose kernel exports memcmp, as
# the 64-bit kernel does and XP's does not.
for module in ntoskrnl hal; do
  "$dlltool" --kill-at --machine i386 --input-def "$root/src/platform/modules/$module.def" \
    --output-lib "$out/lib$module.a"
done
printf 'LIBRARY ntoskrnl.exe\nEXPORTS\nmemcmp\n' >"$out/memcmp.def"
"$dlltool" --kill-at --machine i386 --input-def "$out/memcmp.def" --output-lib "$out/libmemcmp.a"

# .def files that give a routine other argument bytes than XP's.
mkdir -p "$out/wrongdefs"
cp "$root"/src/platform/modules/*.def "$out/wrongdefs/"
sed -i 's/^KeStallExecutionProcessor@4$/KeStallExecutionProcessor@8/' "$out/wrongdefs/hal.def"

build() {  # build <name> <compiler flags...>
  local name=$1
  shift
  "$cxx" -std=c++20 -O2 -march=i586 -ffreestanding -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables \
    -mno-stack-arg-probe -I "$root/src" "$@" -c "$here/sample_driver.cpp" -o "$out/$name.o"
  "$cxx" -nostdlib -nostartfiles -Wl,--subsystem,native -Wl,--entry,_DriverEntry@8 -Wl,--dynamicbase \
    "$out/$name.o" "$out/libmemcmp.a" "$out/libntoskrnl.a" "$out/libhal.a" -lgcc -o "$out/$name.sys"
}

# name | compiler flags | check options | what the check must say ("" passes)
cases=(
  "clean|||"
  "memcmp|-DWITH_MEMCMP -fno-builtin||imports ntoskrnl.exe!memcmp, which XP's i386 ntoskrnl.exe does not export"
  "cmov|-DWITH_SELECT -march=i686||has instructions the Pentium lacks: CMOV"
  "x87|-DWITH_FLOAT||has instructions the Pentium lacks: x87"
  "sse|-DWITH_FLOAT -msse2 -mfpmath=sse||has instructions the Pentium lacks: SSE"
  "mmx|-DWITH_MMX||has instructions the Pentium lacks: MMX"
  "export|-DWITH_EXPORT||has an export table"
  "constructor|-DWITH_CONSTRUCTOR||has static constructors"
  "entry|-DWITH_ENTRY_IN_TEXT||the entry point is not in the INIT section"
  "bytes||--defs $out/wrongdefs|imports HAL.dll!KeStallExecutionProcessor as stdcall 8, where XP exports it as stdcall 4"
)

failed=0
for row in "${cases[@]}"; do
  IFS='|' read -r name flags options expected <<<"$row"
  # shellcheck disable=SC2086
  build "$name" $flags
  status=0
  # shellcheck disable=SC2086
  said=$("$root/tests/image/check_image.sh" "$out/$name.sys" $options) || status=$?
  if [[ -z $expected ]]; then
    if ((status != 0)); then
      echo "FAIL $name: the clean image was refused:"; echo "$said"; failed=1
    else
      echo "ok   $name: $said"
    fi
  elif ((status == 0)); then
    echo "FAIL $name: accepted, expected \"$expected\""; failed=1
  elif ! grep -qF -- "$expected" <<<"$said"; then
    echo "FAIL $name: refused for another reason, expected \"$expected\":"; echo "$said"; failed=1
  else
    echo "ok   $name: $(grep -F -- "$expected" <<<"$said" | head -n 1)"
  fi
done
exit $failed

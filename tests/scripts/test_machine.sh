#!/usr/bin/env bash
# Every machine-dependent decision of the scripts, each branch checked on this machine
# whichever branch the machine itself takes.
#   test_machine.sh [windows programs with their expected arch: FILE=ARCH ...]
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/machine.sh"
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A PE header as small as the detection reads it: "MZ", the header's offset at 60,
# "PE\0\0" there, then the machine field.
pe_file() {
  local file=$1 machine=$2 offset=${3:-128} signature=${4:-'PE\0\0'}
  head -c "$offset" /dev/zero >"$file"
  printf 'MZ' | dd of="$file" conv=notrunc status=none
  printf "\\x$(printf %02x $((offset & 255)))\\x$(printf %02x $((offset >> 8)))\\x00\\x00" |
    dd of="$file" bs=1 seek=60 conv=notrunc status=none
  printf "$signature\\x$(printf %02x $((machine & 255)))\\x$(printf %02x $((machine >> 8)))" >>"$file"
  head -c 64 /dev/zero >>"$file"
}

# name | machine field | header offset | signature | expected ("error" when refused)
while IFS='|' read -r name machine offset signature expected; do
  pe_file "$work/$name.exe" "$machine" "$offset" "$signature"
  actual=$(lb_pe_arch "$work/$name.exe" 2>/dev/null || echo error)
  check "pe-arch $name" "$expected" "$actual"
done <<'CASES'
i386|0x014c|128|PE\0\0|i686
amd64|0x8664|128|PE\0\0|x86_64
i386-far-header|0x014c|300|PE\0\0|i686
arm64|0xaa64|128|PE\0\0|error
arm|0x01c4|128|PE\0\0|error
no-pe-signature|0x014c|128|NE\0\0|error
CASES

printf 'just text, no program' >"$work/text.exe"
check "pe-arch of a text file" error "$(lb_pe_arch "$work/text.exe" 2>/dev/null || echo error)"
head -c 62 "$work/i386.exe" >"$work/cut.exe"
check "pe-arch of a cut header" error "$(lb_pe_arch "$work/cut.exe" 2>/dev/null || echo error)"
check "pe-arch of a missing file" error "$(lb_pe_arch "$work/none.exe" 2>/dev/null || echo error)"

# The programs the project built, as the Wine tests read them.
for pair in "$@"; do
  check "pe-arch ${pair%=*}" "${pair#*=}" "$(lb_pe_arch "${pair%=*}" 2>&1)"
done

# 32-bit support: a loader that runs, and one that fails as on a kernel without it.
check "wine-arch where 32-bit programs run" i686 "$(lb_wine_arch /bin/true)"
check "wine-arch where they do not" x86_64 "$(lb_wine_arch /bin/false)"
check "wine-arch with no 32-bit loader" x86_64 "$(lb_wine_arch "$work/no-loader")"

check "unshare flags for root" "-n" "$(lb_unshare_flags 0)"
check "unshare flags for a user" "-r -n" "$(lb_unshare_flags 1000)"

check "sudo for root" "" "$(lb_sudo_for 0)"
mkdir -p "$work/with-sudo" "$work/without-sudo"
printf '#!/bin/sh\n' >"$work/with-sudo/sudo"
chmod +x "$work/with-sudo/sudo"
check "sudo for a user with sudo" sudo "$(PATH=$work/with-sudo lb_sudo_for 1000)"
check "sudo for a user without sudo" refused "$(PATH=$work/without-sudo lb_sudo_for 1000 2>/dev/null || echo refused)"

check "demo with a local display" window "$(lb_demo_mode :0)"
check "demo with a local display and screen" window "$(lb_demo_mode :1.0)"
check "demo with a remote display" xvfb "$(lb_demo_mode otherhost:0)"
check "demo with no display" xvfb "$(lb_demo_mode "")"

only_loopback() { printf '%b' "$1" | lb_only_loopback && echo yes || echo no; }
check "links: loopback alone" yes "$(only_loopback '1: lo: <LOOPBACK,UP> mtu 65536\n')"
check "links: loopback and ethernet" no \
  "$(only_loopback '1: lo: <LOOPBACK,UP> mtu 65536\n2: eth0: <BROADCAST> mtu 1500\n')"

# Raising priority: a stand-in for nice that may or may not lower the niceness it reports.
mkdir -p "$work/nice"
cat >"$work/nice/nice" <<'STUB'
#!/bin/sh
niceness=${STUB_NICENESS:-0}
[ "$#" -eq 0 ] && { echo "$niceness"; exit 0; }
[ "$1" = -n ] || exit 125
step=$2
shift 2
if [ "$step" -lt 0 ] && [ "${STUB_MAY_RAISE:-0}" != 1 ]; then
  echo "nice: cannot set niceness: Permission denied" >&2
else
  niceness=$((niceness + step))
fi
STUB_NICENESS=$niceness exec "$@"
STUB
chmod +x "$work/nice/nice"
check "priority boost where allowed" "nice -n -10" "$(PATH=$work/nice:$PATH STUB_MAY_RAISE=1 lb_priority_boost)"
check "priority boost where refused" "" "$(PATH=$work/nice:$PATH STUB_MAY_RAISE=0 lb_priority_boost)"
check "priority boost from a raised start" "nice -n -10" \
  "$(PATH=$work/nice:$PATH STUB_MAY_RAISE=1 STUB_NICENESS=5 lb_priority_boost)"
echo "# this machine: priority boost '$(lb_priority_boost)'"

checks_verdict

#!/usr/bin/env bash
# The phone rule as udev itself applies it, beside Debian's usbmuxd rule: `udevadm test` over a
# phone emulated by umockdev (its sysfs), with the rule in a private /etc/udev/rules.d (a mount
# namespace of this test's own). A phone in its screen-sharing configuration (five
# configurations) gets the user's access and is passed by usbmuxd's rule; a phone in its usual
# configurations is usbmuxd's as before, with the user's access too.
# udev_rule_check.sh RULE_FILE
set -euo pipefail
rule=$1
skip=77
for tool in udevadm umockdev-run unshare; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: not checked"; exit $skip; }
done
usbmuxd_rule=/lib/udev/rules.d/39-usbmuxd.rules
[[ -f $usbmuxd_rule ]] || { echo "usbmuxd's rule is missing: not checked"; exit $skip; }
unshare -rm true 2>/dev/null || { echo "no mount namespace here: not checked"; exit $skip; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/rules"
cp "$rule" "$work/rules/"
devpath=/devices/pci0000:00/0000:00:14.0/usb1/1-1

# The phone as its sysfs shows it, with `configurations` configurations, the last one set.
phone() {
  local configurations=$1
  cat <<DEVICE
P: $devpath
N: bus/usb/001/002
E: DEVNAME=/dev/bus/usb/001/002
E: DEVTYPE=usb_device
E: DRIVER=usb
E: PRODUCT=5ac/12a8/1408
E: TYPE=0/0/0
E: BUSNUM=001
E: DEVNUM=002
E: MAJOR=189
E: MINOR=1
E: SUBSYSTEM=usb
A: bNumConfigurations=$configurations
A: bConfigurationValue=$configurations
A: idVendor=05ac
A: idProduct=12a8
A: serial=00008110000c1d2e3f405162
A: busnum=1
A: devnum=2
A: dev=189:1
DEVICE
}

failures=0
# udevadm test's account of an added phone with `configurations` configurations.
run() {
  phone "$1" >"$work/phone$1.umockdev"
  unshare -rm sh -c 'mount --bind "$1" /etc/udev/rules.d && exec umockdev-run -d "$2" -- udevadm test --action=add "/sys$3"' \
    sh "$work/rules" "$work/phone$1.umockdev" "$devpath" >"$work/phone$1.out" 2>&1 ||
    { echo "udevadm test failed:"; cat "$work/phone$1.out"; exit 1; }
}
expect() {
  local configurations=$1 what=$2 pattern=$3
  if ! grep -qE -- "$pattern" "$work/phone$configurations.out"; then
    echo "phone of $configurations configurations: $what (no '$pattern')"
    failures=$((failures + 1))
  fi
}
refuse() {
  local configurations=$1 what=$2 pattern=$3
  if grep -qE -- "$pattern" "$work/phone$configurations.out"; then
    echo "phone of $configurations configurations: $what ('$pattern')"
    grep -E -- "$pattern" "$work/phone$configurations.out" | sed 's/^/  /'
    failures=$((failures + 1))
  fi
}

for configurations in 5 4; do
  run $configurations
  expect $configurations "udev read the rule" "Reading rules file: /etc/udev/rules.d/$(basename "$rule")"
  refuse $configurations "udev ignores part of the rule" "$(basename "$rule"):[0-9]+ (Invalid|Unknown|Ignoring)"
  expect $configurations "the user may open it" "^TAGS=.*:uaccess:"
  expect $configurations "the user's access is granted" "^run: 'uaccess'"
done
refuse 5 "usbmuxd's rule takes it" "39-usbmuxd.rules:[0-9]+ "
refuse 5 "it is deconfigured" "bConfigurationValue' writing"
refuse 5 "usbmuxd is started for it" "^USBMUX_SUPPORTED=|^SYSTEMD_WANTS=usbmuxd"
expect 5 "it is marked as sharing its screen" "^VANTEL_SCREEN_SHARING=1$"
expect 4 "usbmuxd's rule takes it" "39-usbmuxd.rules:[0-9]+ ATTR '/sys$devpath/bConfigurationValue' writing '0'"
expect 4 "usbmuxd is started for it" "^USBMUX_SUPPORTED=1$"
expect 4 "its product stays as the kernel says" "^PRODUCT=5ac/12a8/1408$"

if ((failures > 0)); then
  echo "$failures failed"
  exit 1
fi
echo "the phone rule holds beside $usbmuxd_rule"

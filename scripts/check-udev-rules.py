#!/usr/bin/env python3
"""Checks a udev rules file the way udev reads it (for a udev without `udevadm verify`): every
line is a comma-separated list of KEY{ATTR}OP"VALUE" pairs with known keys, every GOTO has its
LABEL; and, given --device, that a rule for that USB id sets the properties Corvane relies on.
Usage: check-udev-rules.py FILE [--device VVVV:PPPP]"""
import re
import sys

KEYS = {"ACTION", "DEVPATH", "KERNEL", "KERNELS", "NAME", "SYMLINK", "SUBSYSTEM", "SUBSYSTEMS",
        "DRIVER", "DRIVERS", "ATTR", "ATTRS", "SYSCTL", "ENV", "CONST", "TAG", "TAGS", "TEST",
        "PROGRAM", "RESULT", "OWNER", "GROUP", "MODE", "SECLABEL", "RUN", "LABEL", "GOTO",
        "IMPORT", "OPTIONS"}
PAIR = re.compile(r'^([A-Z_]+)(\{[^}]+\})?(==|!=|\+=|-=|:=|=)"([^"]*)"$')
# What the device's tty rule must do: seat access, dialout access, and ModemManager kept away.
REQUIRED = [("TAG", None, "+=", "uaccess"), ("GROUP", None, "=", "dialout"),
            ("MODE", None, "=", "0660"), ("ENV", "{ID_MM_DEVICE_IGNORE}", "=", "1")]


def parse(path):
    rules, errors = [], []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            pairs = []
            for token in re.split(r',\s*', line):
                m = PAIR.match(token.strip())
                if not m or m.group(1) not in KEYS:
                    errors.append(f"{path}:{number}: not a udev key: {token!r}")
                    continue
                pairs.append(m.groups())
            rules.append((number, pairs))
    labels = {v for _, pairs in rules for k, _, _, v in pairs if k == "LABEL"}
    for number, pairs in rules:
        for k, _, _, v in pairs:
            if k == "GOTO" and v not in labels:
                errors.append(f"{path}:{number}: GOTO {v} has no LABEL")
    return rules, errors


def main(argv):
    if len(argv) not in (2, 4) or (len(argv) == 4 and argv[2] != "--device"):
        print(__doc__, file=sys.stderr)
        return 2
    rules, errors = parse(argv[1])
    if len(argv) == 4:
        vendor, product = argv[3].split(":")
        tty_rules = [pairs for _, pairs in rules
                     if ("SUBSYSTEM", None, "==", "tty") in pairs
                     and ("ATTRS", "{idVendor}", "==", vendor) in pairs
                     and ("ATTRS", "{idProduct}", "==", product) in pairs]
        if not tty_rules:
            errors.append(f"{argv[1]}: no rule for the ttys of USB {vendor}:{product}")
        for pairs in tty_rules:
            for want in REQUIRED:
                if want not in pairs:
                    errors.append(f"{argv[1]}: the tty rule lacks {want[0]}{want[1] or ''}"
                                  f"{want[2]}\"{want[3]}\"")
    for e in errors:
        print(e, file=sys.stderr)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/usr/bin/env python3
"""Sets the access password of Corvane's port dialogs.

The ini file keeps only a salted PBKDF2-SHA-256 hash of the password, in section [Access],
key Password. Without that entry the program's default password applies.

Usage:
  scripts/set-access-password.py PATH/corvane.ini   asks for the new password twice and
                                                    stores its hash in that ini file
  scripts/set-access-password.py --print            prints the ini line, for copying by hand
"""
import getpass
import hashlib
import os
import re
import sys
import tempfile

ITERATIONS = 100000
# 1 to 10 letters (Latin or Cyrillic) or digits: what the password dialog lets a person type.
ACCEPTABLE = re.compile("^[0-9A-Za-z\u0400-\u0481\u048A-\u04FF]{1,10}$")


def ask_password():
    first = getpass.getpass("New access password (1 to 10 letters or digits): ")
    if not ACCEPTABLE.match(first):
        sys.exit("The password must be 1 to 10 letters or digits.")
    if getpass.getpass("The same again: ") != first:
        sys.exit("The two passwords differ; nothing was changed.")
    return first


def entry_for(password):
    salt = os.urandom(16)
    key = hashlib.pbkdf2_hmac("sha256", password.encode("utf-8"), salt, ITERATIONS)
    return f"pbkdf2-sha256${ITERATIONS}${salt.hex()}${key.hex()}"


def with_entry(text, entry):
    """The ini text with [Access] Password set to `entry`, every other line kept."""
    lines = text.splitlines()
    out, in_access, done = [], False, False
    for line in lines:
        stripped = line.strip()
        if stripped.startswith("[") and stripped.endswith("]"):
            if in_access and not done:
                out.append("Password=" + entry)
                done = True
            in_access = stripped[1:-1].strip().lower() == "access"
        elif in_access and "=" in stripped and stripped.split("=", 1)[0].strip().lower() == "password":
            if not done:
                out.append("Password=" + entry)
                done = True
            continue
        out.append(line)
    if not done:
        if not in_access:
            out.append("[Access]")
        out.append("Password=" + entry)
    return "\r\n".join(out) + "\r\n"


def main():
    if len(sys.argv) != 2 or sys.argv[1] in ("-h", "--help"):
        sys.exit(__doc__)
    entry = entry_for(ask_password())
    if sys.argv[1] == "--print":
        print("[Access]\nPassword=" + entry)
        return
    path = sys.argv[1]
    text = ""
    if os.path.exists(path):
        with open(path, "rb") as f:
            text = f.read().decode("utf-8")
    folder = os.path.dirname(os.path.abspath(path))
    # Written whole and renamed over the old file, so it is never left half-written.
    fd, temp = tempfile.mkstemp(dir=folder, prefix=".corvane-ini-")
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(with_entry(text, entry).encode("utf-8"))
        os.replace(temp, path)
    except BaseException:
        os.unlink(temp)
        raise
    print(f"The access password is set in {path}.")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Fails when an executable holds a second copy of one of the shared libraries it loads.

Usage: check_one_copy.py EXECUTABLE LIBRARY...

A test suite either loads the shared WinPort and HostSupport (as a host does) or links their
objects; one that did both would run two of each process-wide state: two last errors, two handle
tables, two engines. For every LIBRARY the EXECUTABLE loads (directly or through another library),
the executable must define none of the functions that LIBRARY exports. (Data is left out: the
executable's copy of a library's exported variable, made by the linker for the executable's own
references, is the one copy the library uses too.)
"""
import os
import subprocess
import sys

LINKER_NAMES = {"_init", "_fini", "_edata", "_end", "__bss_start"}


def defined(path, dynamic):
    command = ["nm", "--defined-only", "--format=posix", path]
    if dynamic:
        command.insert(1, "-D")
    listing = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    fields = (line.split() for line in listing.split("\n") if line.strip())
    # Strong definitions only: weak ones (templates, inline functions) may exist in both.
    return {field[0] for field in fields if field[1] == "T" and field[0] not in LINKER_NAMES}


def loaded(executable):
    listing = subprocess.run(["ldd", executable], check=True, capture_output=True, text=True).stdout
    paths = set()
    for line in listing.split("\n"):
        if "=>" in line:
            target = line.split("=>")[1].split("(")[0].strip()
            if target and target != "not found":
                paths.add(os.path.realpath(target))
    return paths


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    executable, libraries = sys.argv[1], sys.argv[2:]
    in_process = loaded(executable)
    own = defined(executable, dynamic=False)
    failed = False
    for library in libraries:
        if os.path.realpath(library) not in in_process:
            continue
        twice = sorted(own & defined(library, dynamic=True))
        if twice:
            failed = True
            print(f"{executable}: loads {os.path.basename(library)} and defines {len(twice)} of its "
                  f"functions itself (first: {twice[0]}): link either the shared library or its objects")
    if not failed:
        print(f"{executable}: one copy of each library it loads")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

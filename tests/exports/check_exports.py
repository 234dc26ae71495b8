#!/usr/bin/env python3
"""Fails when a shared library exports a name its interface does not declare.

Usage: check_exports.py LIBRARY HEADER... --limit N [--dependency-headers HEADER...]
                        [--internal-namespaces NAME...]

Every dynamic symbol LIBRARY defines must be declared in one of the HEADERs: a C name must be a
word of their code (comments and literals left out); for a C++ name, each part of its qualified
name (namespaces, classes, the function) must be. Weak symbols of the standard library and of
Boost (template instantiations, type information and virtual tables) are let through: those
libraries give their own names default visibility, whatever the library that uses them asks, so
that exceptions and type information work across libraries; every user has its own copy. So are weak copies (type information of a
caught exception type, for one) of what the headers of its dependencies declare
(--dependency-headers). --limit bounds how many symbols the library
may export at all, so a change that lets thousands of template symbols out is seen even when
their names look public. A C++ name in one of the --internal-namespaces is refused whatever
declares it, and whatever kind of symbol it is: those namespaces hold the library's own engines.
"""
import argparse
import re
import subprocess
import sys

LINKER_NAMES = {"_init", "_fini", "_edata", "_end", "__bss_start"}
PREFIXES = ("typeinfo name for ", "typeinfo for ", "vtable for ", "VTT for ", "guard variable for ",
            "non-virtual thunk to ", "virtual thunk to ", "covariant return thunk to ")
SELF_VISIBLE = ("std", "__gnu_cxx", "__cxxabiv1", "boost")


def declared_words(headers):
    words = set()
    for path in headers:
        with open(path, encoding="utf-8") as file:
            code = file.read()
        code = re.sub(r"/\*.*?\*/|//[^\n]*|\"(?:\\.|[^\"\\])*\"|'(?:\\.|[^'\\])*'", " ", code, flags=re.S)
        words.update(re.findall(r"[A-Za-z_]\w*", code))
    return words


def strip_nested(text, open_char, close_char):
    out, depth = [], 0
    for ch in text:
        if ch == open_char:
            depth += 1
        elif ch == close_char:
            depth -= 1
        elif depth == 0:
            out.append(ch)
    return "".join(out)


def qualified_parts(demangled):
    """The parts of the qualified name of a demangled symbol, without templates and parameters."""
    name = demangled
    for prefix in PREFIXES:
        if name.startswith(prefix):
            name = name[len(prefix):]
    name = re.sub(r"\[abi:\w+\]", "", name)
    name = strip_nested(name, "<", ">")
    name = strip_nested(name, "(", ")")
    name = re.sub(r"\boperator\W.*$|\boperator \w+.*$", "", name).rstrip(":")
    name = re.sub(r"\b(?:const|volatile)\b|[*&]", " ", name)
    name = name.split()[-1] if name.split() else name
    return [part.lstrip("~") for part in name.split("::") if part]


def exported(library):
    listing = subprocess.run(["nm", "-D", "--defined-only", "--format=posix", library], check=True,
                             capture_output=True, text=True).stdout.split("\n")
    symbols = [line.split() for line in listing if line.strip()]
    names = [fields[0] for fields in symbols]
    demangled = subprocess.run(["c++filt"], input="\n".join(names), check=True, capture_output=True,
                               text=True).stdout.split("\n")
    return [(name, fields[1], plain) for name, fields, plain in zip(names, symbols, demangled)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("library")
    parser.add_argument("headers", nargs="+")
    parser.add_argument("--limit", type=int, required=True)
    parser.add_argument("--dependency-headers", nargs="*", default=[])
    parser.add_argument("--internal-namespaces", nargs="*", default=[])
    args = parser.parse_args()
    words = declared_words(args.headers)
    dependency_words = words | declared_words(args.dependency_headers)
    symbols = exported(args.library)
    undeclared = []
    internal = []
    for name, kind, plain in symbols:
        if name in LINKER_NAMES:
            continue
        if not name.startswith("_Z"):
            if name not in words:
                undeclared.append(plain)
            continue
        parts = qualified_parts(plain)
        if parts and parts[0] in args.internal_namespaces:
            internal.append(plain)
            continue
        if parts and parts[0] in SELF_VISIBLE and kind in "WVu":
            continue
        known = dependency_words if kind in "WVu" else words
        if not parts or any(part not in known for part in parts):
            undeclared.append(plain)
    for plain in sorted(undeclared):
        print(f"{args.library}: exports {plain}, which its headers do not declare")
    for plain in sorted(internal):
        print(f"{args.library}: exports {plain}, an internal name (namespace {qualified_parts(plain)[0]}): "
              "only the interface its public headers declare may be exported; give the name hidden "
              "visibility, and let tests reach it by linking the objects")
    if len(symbols) > args.limit:
        print(f"{args.library}: exports {len(symbols)} symbols, more than its limit of {args.limit}")
    print(f"{args.library}: {len(symbols)} exported symbols, {len(undeclared)} undeclared, "
          f"{len(internal)} internal")
    return 1 if undeclared or internal or len(symbols) > args.limit else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Collects the texts the core has the GUI translate and lists them for lupdate.

The core translates a text only as a string literal inside TranslateText(...)
or Translatable(...) (core/uisignals.h). This script reads every C++ file
under the source folder except the GUI's own, takes those literals (adjacent
literals joined, escapes resolved, each text once) and writes them as
QT_TRANSLATE_NOOP entries of the context "dastrel-core" into a source file of
the GUI, which lupdate then reads with the GUI's own texts.

Usage: coretexts.py [--check] <src folder> <output .cpp>

With --check nothing is written: the exit status is 1, naming the texts that
differ, when the output file does not hold exactly the sources' texts.
"""

import os
import re
import sys

CONTEXT = "dastrel-core"
MARKERS = ("TranslateText", "Translatable")
# The header that declares the markers uses them on parameters, not on texts.
DECLARING_FILE = os.path.join("core", "uisignals.h")
EXTENSIONS = (".cpp", ".h", ".hpp", ".cc")

TOKEN = re.compile(
    r"""
    (?P<space>\s+)
  | (?P<comment>//[^\n]*|/\*.*?\*/)
  | (?P<raw>(?:u8|u|U|L)?R"(?P<delim>[^()\\\s]{0,16})\(.*?\)(?P=delim)")
  | (?P<string>(?P<prefix>u8|u|U|L)?"(?P<body>(?:[^"\\\n]|\\.)*)")
  | (?P<char>(?:u8|u|U|L)?'(?:[^'\\\n]|\\.)+')
  | (?P<number>\.?[0-9](?:'?[0-9A-Za-z_.]|[eEpP][+-])*)
  | (?P<name>[A-Za-z_][A-Za-z_0-9]*)
  | (?P<other>.)
    """,
    re.VERBOSE | re.DOTALL,
)
KINDS = ("space", "comment", "raw", "string", "char", "number", "name", "other")

SIMPLE_ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "a": "\a", "b": "\b", "f": "\f", "v": "\v",
                  "\\": "\\", '"': '"', "'": "'", "?": "?"}
ESCAPE = re.compile(r"\\(?:([ntrabfv\\\"'?])|([0-7]{1,3})|x([0-9A-Fa-f]+)|u([0-9A-Fa-f]{4})|U([0-9A-Fa-f]{8})|(.))",
                    re.DOTALL)


class SourceError(Exception):
    pass


def unescape(bodies, where):
    """The text of adjacent literals' bodies: each one's escapes resolved, their bytes
    joined and read as UTF-8."""
    out = bytearray()
    for body in bodies:
        out += literal_bytes(body, where)
    try:
        return out.decode("utf-8")
    except UnicodeDecodeError:
        raise SourceError("%s: the text is not UTF-8" % where)


def literal_bytes(body, where):
    out = bytearray()
    pos = 0
    for m in ESCAPE.finditer(body):
        out += body[pos:m.start()].encode("utf-8")
        simple, octal, hexa, u4, u8, unknown = m.groups()
        if simple:
            out += SIMPLE_ESCAPES[simple].encode("utf-8")
        elif octal:
            out.append(int(octal, 8) & 0xFF)
        elif hexa:
            out.append(int(hexa, 16) & 0xFF)
        elif u4 or u8:
            out += chr(int(u4 or u8, 16)).encode("utf-8")
        else:
            raise SourceError("%s: the escape \\%s is not understood" % (where, unknown))
        pos = m.end()
    out += body[pos:].encode("utf-8")
    return out


def tokens(text):
    """(kind, match, line) for each token of a C++ source, blanks and comments left out."""
    line = 1
    for m in TOKEN.finditer(text):
        kind = next(k for k in KINDS if m.group(k) is not None)
        if kind not in ("space", "comment"):
            yield kind, m, line
        line += m.group(0).count("\n")


def texts_of_file(path, label):
    """The translated texts of one file, in order."""
    with open(path, encoding="utf-8") as f:
        toks = list(tokens(f.read()))
    found = []
    for i, (kind, m, line) in enumerate(toks):
        if kind != "name" or m.group(0) not in MARKERS:
            continue
        if i + 1 >= len(toks) or toks[i + 1][1].group(0) != "(":
            continue
        where = "%s:%d" % (label, line)
        j = i + 2
        parts = []
        while j < len(toks) and toks[j][0] in ("string", "raw"):
            if toks[j][0] == "raw" or toks[j][1].group("prefix"):
                raise SourceError("%s: %s takes plain string literals only" % (where, m.group(0)))
            parts.append(toks[j][1].group("body"))
            j += 1
        if not parts:
            # TranslateText also takes a text marked where it was written; a
            # marker needs its literal.
            if m.group(0) == "Translatable" and label != DECLARING_FILE:
                raise SourceError("%s: Translatable takes a string literal, not an expression" % where)
            continue
        if j >= len(toks) or toks[j][1].group(0) != ")":
            after = toks[j][1].group(0) if j < len(toks) else "the end of the file"
            raise SourceError("%s: the text of %s must be string literals alone (%r follows them)"
                              % (where, m.group(0), after))
        found.append(unescape(parts, where))
    return found


def collect(src):
    """Every translated text under src (the GUI's folder left out), each once, sorted, so that
    moving code between files leaves the list as it is."""
    texts = set()
    for root, dirs, files in os.walk(src):
        if os.path.normpath(root) == os.path.normpath(src):
            dirs[:] = [d for d in dirs if d != "gui"]
        dirs.sort()
        for name in sorted(files):
            if not name.endswith(EXTENSIONS):
                continue
            path = os.path.join(root, name)
            for text in texts_of_file(path, os.path.relpath(path, src)):
                texts.add(text)
    return sorted(texts)


def literal(text):
    """A C++ string literal that reads back as text (UTF-8 source)."""
    out = ['"']
    for ch in text:
        if ch == "\\":
            out.append("\\\\")
        elif ch == '"':
            out.append('\\"')
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\t":
            out.append("\\t")
        elif ord(ch) < 0x20 or ord(ch) == 0x7F:
            out.append("\\%03o" % ord(ch))
        else:
            out.append(ch)
    out.append('"')
    return "".join(out)


def render(texts):
    lines = [
        "// Generated by tools/coretexts.py from the sources outside src/gui; do not edit.",
        "// The texts the core has the GUI translate (context \"%s\"), for lupdate, which" % CONTEXT,
        "// cannot see them there. The gui_update_translations target refreshes this file.",
        "#include <QtGlobal>",
        "",
        "namespace {",
        "",
        "// clang-format off",
        "[[maybe_unused]] const char* const vCoreTexts[] = {",
    ]
    lines += ['    QT_TRANSLATE_NOOP("%s", %s),' % (CONTEXT, literal(t)) for t in texts]
    lines += ["};", "// clang-format on", "", "} // namespace", ""]
    return "\n".join(lines)


def listed_texts(content):
    """The texts a generated file lists, for the report of a stale one."""
    listed = []
    toks = list(tokens(content))
    for i, (kind, m, _) in enumerate(toks):
        if (kind == "string" and i >= 2 and toks[i - 1][1].group(0) == ","
                and toks[i - 2][0] == "string" and toks[i - 2][1].group("body") == CONTEXT):
            listed.append(unescape([m.group("body")], "the generated file"))
    return listed


def main(argv):
    check = bool(argv) and argv[0] == "--check"
    args = argv[1:] if check else argv
    if len(args) != 2:
        sys.exit(__doc__)
    src, output = args
    try:
        texts = collect(src)
    except SourceError as e:
        sys.exit("coretexts: %s" % e)
    content = render(texts)
    try:
        with open(output, encoding="utf-8") as f:
            current = f.read()
    except FileNotFoundError:
        current = ""
    if not check:
        if current != content:
            with open(output, "w", encoding="utf-8", newline="\n") as f:
                f.write(content)
        return
    if current == content:
        print("%s lists the %d texts of the sources" % (output, len(texts)))
        return
    print("%s is out of date: build the gui_update_translations target and translate what it adds"
          % output)
    listed = listed_texts(current)
    for text in texts:
        if text not in listed:
            print("  new in the sources: %r" % text)
    for text in listed:
        if text not in texts:
            print("  gone from the sources: %r" % text)
    sys.exit(1)


if __name__ == "__main__":
    main(sys.argv[1:])

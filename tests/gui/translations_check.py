#!/usr/bin/env python3
"""Checks that a shipped translation has a finished entry for every text the
GUI's sources mark for translation: lupdate collects the sources' texts into a
copy of the file (the shipped file itself is left alone), and every entry of
the copy must then hold a translation that is not marked unfinished, with
each plural form filled and the same %1..%99 and %n markers as its source.
The core's texts (context "dastrel-core", listed in gui/coretexts.cpp) are
printf formats: their translations keep the source's conversions in order,
its option names ("-datadir") and the blanks and line breaks it ends with.

Usage: translations_check.py <lupdate> <file.ts> <src folder>
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

# Qt 5.15's lupdate never returns on some sources (a "<" comparison next to
# static_cast<int> inside the arguments of a translated call): a bound turns
# that into a failure that says so.
LUPDATE_SECONDS = 300

MARKER = re.compile(r"%(?:[1-9][0-9]?|n)")
CORE_CONTEXT = "dastrel-core"
CONVERSION = re.compile(r"%(?:%|[-+ #0]*(?:\*|[0-9]+)?(?:\.(?:\*|[0-9]+))?(?:hh|h|ll|l|j|z|t|L|I64)?"
                        r"[diouxXeEfFgGaAcspn])")
OPTION = re.compile(r"(?<![\w-])-[a-z][a-z0-9]*")


def markers(text):
    return sorted(set(MARKER.findall(text or "")))


def core_problem(source, translation):
    """What a translation of a core text breaks, or None."""
    if CONVERSION.findall(translation) != CONVERSION.findall(source):
        return "conversions %s in %r" % (CONVERSION.findall(translation), translation)
    if sorted(OPTION.findall(translation)) != sorted(OPTION.findall(source)):
        return "option names %s in %r" % (sorted(OPTION.findall(translation)), translation)
    ending = source[len(source.rstrip()):]
    if translation[len(translation.rstrip()):] != ending:
        return "does not end in %r like its source: %r" % (ending, translation)
    return None


def problems(ts_path):
    found = []
    for context in ET.parse(ts_path).getroot().iter("context"):
        name = context.findtext("name")
        for message in context.iter("message"):
            source = message.findtext("source") or ""
            translation = message.find("translation")
            where = "%s: %r" % (name, source)
            kind = translation.get("type") if translation is not None else "missing"
            if kind in ("vanished", "obsolete"):
                continue
            if kind:
                found.append("%s: %s" % (where, kind))
                continue
            forms = [f.text or "" for f in translation.iter("numerusform")]
            if message.get("numerus") == "yes":
                if not forms or not all(f.strip() for f in forms):
                    found.append("%s: a plural form is empty" % where)
                    continue
            else:
                forms = [translation.text or ""]
                if not forms[0].strip():
                    found.append("%s: empty" % where)
                    continue
            if name == CORE_CONTEXT:
                problem = core_problem(source, forms[0])
                if problem:
                    found.append("%s: %s" % (where, problem))
                continue
            for form in forms:
                if markers(form) != markers(source):
                    found.append("%s: markers %s in %r" % (where, markers(form), form))
    return found


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    lupdate, shipped, src = sys.argv[1:4]
    with tempfile.TemporaryDirectory(prefix="quorvelle-ts-") as tmp:
        copy = os.path.join(tmp, os.path.basename(shipped))
        shutil.copyfile(shipped, copy)
        try:
            run = subprocess.run([lupdate, "-locations", "none", "-no-obsolete", "-I", src,
                                  os.path.join(src, "gui"), "-ts", copy],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True,
                                 timeout=LUPDATE_SECONDS)
        except subprocess.TimeoutExpired:
            sys.exit("lupdate did not finish within %d s (see the note in %s)" % (LUPDATE_SECONDS, __file__))
        if run.returncode != 0:
            sys.exit("lupdate failed:\n" + run.stdout)
        found = problems(copy)
    if found:
        print("%s lacks %d finished translation(s) of the sources' texts:" % (shipped, len(found)))
        for line in found:
            print("  " + line)
        sys.exit(1)
    print("%s: every text of the sources is translated" % shipped)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Tests of tools/coretexts.py (finding the core's translated texts, writing them
for lupdate, telling a stale list) and of the translation check's rules for
the core's texts.

Usage: coretexts_tests.py <lupdate>
"""

import os
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(HERE, "..", "..", "tools", "coretexts.py")
sys.path.insert(0, os.path.dirname(TOOL))
sys.path.insert(0, HERE)
import coretexts  # noqa: E402
import translations_check  # noqa: E402

LUPDATE = None


def write_tree(root, files):
    for name, content in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(content)


def collect(files):
    with tempfile.TemporaryDirectory() as src:
        write_tree(src, files)
        return coretexts.collect(src)


# A source that uses every form a text may take, and the texts it holds.
TRICKY_SOURCE = r'''
#include "core/uisignals.h" // TranslateText("not in a comment")
/* Translatable("nor in a block comment") */
constexpr Row vRows[] = {{"-x=<n>", Translatable("Row text (default: 1)")}};
void f(char c = '"', int n = 1'000'000, double d = 1e+5) {
    Log("TranslateText(\"not in a string\")");
    Show(TranslateText("Joined "   // a comment between the parts
                       /* and another */ "across lines"));
    Show(TranslateText("Line\n\"quoted\" back\\slash\ttab \x41\101 100%% %s"));
    Show(TranslateText(row.description)); // marked where it was written
    Show(TranslateText("Row text (default: 1)"));
    Show(TranslateText("Gr\xc3\xb6\xc3\x9f" "e, caf\u00e9?"));
    Show(TranslateText("Größe"));
}
'''
TRICKY_TEXTS = sorted(["Row text (default: 1)", "Joined across lines",
                       'Line\n"quoted" back\\slash\ttab AA 100%% %s', "Größe, café?", "Größe"])


class Extraction(unittest.TestCase):
    def test_every_form_of_text_is_found_once(self):
        self.assertEqual(collect({"core/a.cpp": TRICKY_SOURCE}), TRICKY_TEXTS)

    def test_the_gui_folder_is_left_out_and_files_join_sorted(self):
        texts = collect({
            "gui/b.cpp": 'QString s = TranslateText("GUI only");',
            "wallet/w.cpp": 'TranslateText("Beta"); TranslateText("Alpha");',
            "node/n.h": 'Translatable("Alpha"); Translatable("Gamma");',
            "node/notes.txt": 'TranslateText("Not a source")',
            "quorvelled.cpp": 'TranslateText("Top level")',
        })
        self.assertEqual(texts, ["Alpha", "Beta", "Gamma", "Top level"])

    def test_a_text_the_script_cannot_read_stops_it(self):
        cases = [
            ('Show(Translatable(pszText));', "core/x.cpp:1: Translatable takes a string literal"),
            ('TranslateText("%" PRId64 " blocks")', "must be string literals alone ('PRId64' follows"),
            ('TranslateText("Total: " + strAmount)', "must be string literals alone ('+' follows"),
            ('\n\nTranslateText(u8"wide")', "core/x.cpp:3: TranslateText takes plain string literals only"),
            ('TranslateText(R"(raw)")', "takes plain string literals only"),
            ('TranslateText("\\q")', "the escape \\q is not understood"),
            ('TranslateText("\\xff")', "the text is not UTF-8"),
        ]
        for source, message in cases:
            with self.subTest(source=source):
                with self.assertRaises(coretexts.SourceError) as raised:
                    collect({"core/x.cpp": source})
                self.assertIn(message, str(raised.exception))

    def test_the_declaring_header_may_name_the_marker_without_a_text(self):
        header = ("template <std::size_t N> constexpr CTranslatableText Translatable(const char (&p)[N]);\n"
                  "std::string TranslateText(CTranslatableText text);\n")
        self.assertEqual(collect({os.path.join("core", "uisignals.h"): header}), [])


class GeneratedFile(unittest.TestCase):
    def run_tool(self, *args):
        return subprocess.run([sys.executable, TOOL] + list(args), stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, universal_newlines=True)

    def test_lupdate_reads_back_exactly_the_texts(self):
        with tempfile.TemporaryDirectory() as tmp:
            write_tree(tmp, {"src/core/a.cpp": TRICKY_SOURCE})
            output = os.path.join(tmp, "src", "gui", "coretexts.cpp")
            os.makedirs(os.path.dirname(output))
            run = self.run_tool(os.path.join(tmp, "src"), output)
            self.assertEqual(run.returncode, 0, run.stdout)
            ts = os.path.join(tmp, "out_de.ts")
            run = subprocess.run([LUPDATE, "-locations", "none", os.path.dirname(output), "-ts", ts],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True)
            self.assertEqual(run.returncode, 0, run.stdout)
            contexts = {c.findtext("name"): [m.findtext("source") for m in c.iter("message")]
                        for c in ET.parse(ts).getroot().iter("context")}
            self.assertEqual(list(contexts), ["dastrel-core"])
            self.assertEqual(sorted(contexts["dastrel-core"]), TRICKY_TEXTS)

    def test_check_tells_a_stale_list_and_what_changed(self):
        with tempfile.TemporaryDirectory() as tmp:
            src = os.path.join(tmp, "src")
            output = os.path.join(tmp, "coretexts.cpp")
            write_tree(src, {"chain/c.cpp": 'TranslateText("Kept"); TranslateText("Old text");'})
            self.assertEqual(self.run_tool(src, output).returncode, 0)
            run = self.run_tool("--check", src, output)
            self.assertEqual(run.returncode, 0, run.stdout)
            self.assertIn("lists the 2 texts", run.stdout)

            write_tree(src, {"chain/c.cpp": 'TranslateText("Kept"); TranslateText("New\\ntext");'})
            run = self.run_tool("--check", src, output)
            self.assertEqual(run.returncode, 1)
            self.assertIn("is out of date", run.stdout)
            self.assertIn("new in the sources: 'New\\ntext'", run.stdout)
            self.assertIn("gone from the sources: 'Old text'", run.stdout)
            self.assertNotIn("'Kept'", run.stdout)

            os.remove(output)
            run = self.run_tool("--check", src, output)
            self.assertEqual(run.returncode, 1)
            self.assertIn("new in the sources: 'Kept'", run.stdout)
            self.assertFalse(os.path.exists(output), "a check writes nothing")

    def test_a_source_error_fails_the_check(self):
        with tempfile.TemporaryDirectory() as tmp:
            write_tree(tmp, {"src/net/n.cpp": "TranslateText(Translatable(psz));"})
            run = self.run_tool("--check", os.path.join(tmp, "src"), os.path.join(tmp, "out.cpp"))
            self.assertEqual(run.returncode, 1)
            self.assertIn("net/n.cpp:1: Translatable takes a string literal", run.stdout)


class CoreTranslationRules(unittest.TestCase):
    def test_conversions_option_names_and_ending_are_kept(self):
        cases = [
            ("Invalid port for -rpcport: %lld", "Ungültiger Port für -rpcport: %lld", None),
            ("Bind to %s (error %d, %s)", "An %s binden (Fehler %d, %s)", None),
            ("Bind to %s (error %d, %s)", "Fehler %d beim Binden an %s: %s", "conversions"),
            ("Cannot write %s: %s", "Kann %s nicht schreiben", "conversions"),
            ("100%% of %I64d", "100 %% von %I64d", None),
            ("100%% of %I64d", "100 % von %I64d", "conversions"),
            ("Use -listen=0 if you want this.", "Verwenden Sie -listen=0.", None),
            ("Use -listen=0 if you want this.", "Verwenden Sie -lauschen=0.", "option names"),
            ("Implies all other -debug* options", "Schließt die anderen Optionen ein", "option names"),
            ("per-connection buffer (4-5)", "Puffer je Verbindung (4-5)", None),
            ("System error: ", "Systemfehler:", "does not end in ' '"),
            ("wrong checkpointkey?\n", "falscher checkpointkey?", "does not end in '\\n'"),
            ("wrong checkpointkey?\n", "falscher checkpointkey?\n", None),
        ]
        for source, translation, expected in cases:
            with self.subTest(translation=translation):
                problem = translations_check.core_problem(source, translation)
                if expected is None:
                    self.assertIsNone(problem)
                else:
                    self.assertIn(expected, problem or "")

    def test_only_the_core_context_is_read_as_printf(self):
        ts = """<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context><name>dastrel-core</name>
  <message><source>Cannot write %s: %s</source><translation>%s nicht schreibbar</translation></message>
  <message><source>Done loading</source><translation>Laden abgeschlossen</translation></message>
</context>
<context><name>SendCoinsDialog</name>
  <message><source>Sent %1 %s</source><translation>%1 gesendet</translation></message>
</context>
</TS>
"""
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "x_de.ts")
            with open(path, "w", encoding="utf-8") as f:
                f.write(ts)
            found = translations_check.problems(path)
        self.assertEqual(len(found), 1, found)
        self.assertTrue(found[0].startswith("dastrel-core: 'Cannot write %s: %s': conversions"), found)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    LUPDATE = sys.argv.pop(1)
    unittest.main()

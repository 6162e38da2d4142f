#!/usr/bin/env python3
"""The layer check on a small tree of two folders: which uses it reports as running upward."""
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-layers")

FILES = {
    "docs/ARCHITECTURE.md": """\
        | layer | folders |
        |---|---|
        | 1 | `src/low/` |
        | 2 | `src/high/`, `src/side/` |
        """,
    "src/low/Api.h": """\
        #pragma once
        namespace detail {
        int Helper(int a);
        }
        class CRecord {
        public:
            void Load();
            int Size() const;
        };
        int Lookup(int a);
        int Lookup(int a, int b);
        void Announce();
        void Spread(int a);
        """,
    # The two-argument overload and the helper are the low folder's own.
    "src/low/Api.cpp": """\
        #include "low/Api.h"
        namespace detail {
        int Helper(int a) { return a; }
        } // namespace detail
        int Lookup(int a, int b) { return a + b; }
        int CRecord::Size() const { return 0; }
        void Spread(int a) {}
        """,
    # Defined only above: the one-argument overload, and a member of the low folder's class.
    "src/high/Lookup.cpp": """\
        #include "low/Api.h"
        int Lookup(int a) {
            return a;
        }
        """,
    "src/high/Record.cpp": """\
        #include "low/Api.h"
        void CRecord::Load() {}
        """,
    # A file-local helper of the same name as one the low folder defines.
    "src/high/Spread.cpp": """\
        namespace {
        void Spread(int a) {}
        } // namespace
        """,
    # A folder of the same layer defines the low folder's declaration, and has a class of its
    # own that shares a name with nothing below.
    "src/side/Side.cpp": """\
        #include "low/Api.h"
        void Announce() {}
        class CSideOnly {
        public:
            void Run();
        };
        void CSideOnly::Run() {}
        """,
    # Tests may define anything.
    "src/low/tests/ApiTest.cpp": """\
        #include "low/Api.h"
        void CRecord::Load() {}
        """,
}


class CheckLayersTest(unittest.TestCase):
    def run_check(self, *args):
        return subprocess.run([sys.executable, CHECK, "--root", self.root, *args], capture_output=True, text=True)

    def setUp(self):
        self.tree = tempfile.TemporaryDirectory(prefix="check-layers-")
        self.root = self.tree.name
        for path, text in FILES.items():
            full = os.path.join(self.root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as f:
                f.write(textwrap.dedent(text))

    def tearDown(self):
        self.tree.cleanup()

    def test_definitions_above_a_declaration_are_upward_uses(self):
        result = self.run_check("--pending")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(
            result.stdout.splitlines(),
            ["define src/high/Lookup.cpp low/Api.h", "define src/high/Record.cpp low/Api.h",
             "define src/side/Side.cpp low/Api.h"],
        )

    def test_an_unlisted_definition_fails_and_a_stale_line_fails(self):
        result = self.run_check()
        self.assertEqual(result.returncode, 1)
        self.assertIn("runs upward: define src/high/Record.cpp low/Api.h", result.stderr)
        os.makedirs(os.path.join(self.root, "scripts"))
        with open(os.path.join(self.root, "scripts", "layers-pending"), "w", encoding="utf-8") as f:
            f.write("# pending\n" + "".join(line + "\n" for line in self.run_check("--pending").stdout.splitlines())
                    + "define src/high/Gone.cpp low/Api.h\n")
        result = self.run_check()
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.strip().splitlines(),
                         ["check-layers: no longer upward, remove it from scripts/layers-pending: "
                          "define src/high/Gone.cpp low/Api.h"])


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/env python3
"""The unity-batch name check on two small sources in one batch: which names it refuses."""
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-unity-names")

# (what the case shows, first source, second source, the names refused)
CASES = [
    ("file-local overloads of one name",
     "namespace {\nint Scale(int v) { return v * 2; }\n}\n",
     "namespace {\ndouble Scale(double v) { return v * 3; }\n}\nint Use() { return Scale(2); }\n",
     ["Scale"]),
    ("a static function and a constant of an anonymous namespace",
     "static int Clip(int v) { return v; }\nnamespace { constexpr int kTop = 9; }\n",
     "namespace vantrel {\nnamespace {\nlong Clip(long v) { return v; }\nconstexpr int kTop{7};\n}\n}\n",
     ["Clip", "kTop"]),
    ("a const array and one initialised through a lambda, inside a named namespace",
     "namespace a {\nconst char* const kNames[] = {\"x\", \"y\"};\nconst auto kF = [](int v) { return v; };\n}\n",
     "namespace a::b {\nconstexpr int kNames[2] = {1, 2};\nnamespace { auto kF = [] { return 0; }; }\n}\n",
     ["kNames", "kF"]),
    ("the same names in two namespaces neither of which holds the other",
     "namespace first_test {\nconstexpr int kWidth = 320;\nint Built() { return 1; }\n}\n",
     "namespace second_test {\nconstexpr int kWidth = 200;\nnamespace { int Built() { return 2; } }\n}\n",
     []),
    ("members, functions of a named namespace, macros, types and what bodies and comments hold",
     textwrap.dedent("""\
         struct CBox { int Size() const; static int Count(); };
         int CBox::Size() const { return 1; }
         int Shared(int v) { static int calls = 0; return v + calls; }
         namespace { struct Local { int Helper() { return 0; } }; }
         TEST(Box, Size) { constexpr int kInner = 1; (void)kInner; }
         // namespace { int Commented(int); }
         const char* kText = "namespace { int Quoted(int); }";
         """),
     textwrap.dedent("""\
         namespace {
         struct Local2 { static int Count(); int Size() const; };
         int Local2::Size() const { return 2; }
         TEST(Box, Count) { constexpr int kInner = 2; (void)kInner; }
         int Shared2 = 1'000'000;
         char kQuote = '{';
         }
         int Shared(long v) { return int(v); }
         int Helper(int, int);
         """),
     []),
    ("a name after a constructor's initialiser list and a type's body",
     "namespace {\nstruct S { S() : a{1} {} int a; };\nint After(int) { return 0; }\n}\n",
     "namespace {\nenum class E : int { kA, kB };\nint After(char) { return 1; }\n}\n",
     ["After"]),
]


def write(root, files):
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as handle:
            handle.write(text)


def run(root, *extra):
    return subprocess.run([sys.executable, CHECK, os.path.join(root, "build"), "--root", root, *extra],
                          capture_output=True, text=True)


class CheckUnityNames(unittest.TestCase):
    def test_cases(self):
        for what, first, second, refused in CASES:
            with self.subTest(what), tempfile.TemporaryDirectory() as root:
                write(root, {
                    "src/low/One.cpp": first,
                    "src/low/Two.cpp": second,
                    "build/src/low/unity/vantrel_low_0.cxx":
                        '/* One compile. */\n#include "low/One.cpp"\n#include "low/Two.cpp"\n',
                })
                result = run(root)
                found = sorted(line.rsplit(" ", 1)[1] for line in result.stdout.splitlines())
                self.assertEqual(found, sorted(refused), result.stdout + result.stderr)
                self.assertEqual(result.returncode, 1 if refused else 0)
                for line in result.stdout.splitlines():
                    self.assertIn("vantrel_low batch 0: low/One.cpp and low/Two.cpp", line)

    def test_budget_regroups_the_sources_as_the_build_does(self):
        # Two batches as configured; at a budget that holds both files they meet.
        one = "namespace {\nint Scale(int v) { return v; }\n}\n"
        two = "namespace {\nint Scale(long v) { return int(v); }\n}\n"
        with tempfile.TemporaryDirectory() as root:
            write(root, {
                "src/low/One.cpp": one,
                "src/low/Two.cpp": two,
                "build/src/low/unity/vantrel_low_0.cxx": '#include "low/One.cpp"\n',
                "build/src/low/unity/vantrel_low_1.cxx": '#include "low/Two.cpp"\n',
            })
            self.assertEqual(run(root).returncode, 0)
            self.assertEqual(run(root, "--budget", str(len(one) + len(two) - 1)).returncode, 0)
            result = run(root, "--budget", str(len(one) + len(two)))
            self.assertEqual(result.stdout,
                             "vantrel_low batch 0: low/One.cpp and low/Two.cpp both define the file-local name Scale\n")

    def test_a_build_without_batches_is_refused(self):
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, "build"))
            result = run(root)
            self.assertEqual(result.returncode, 1)
            self.assertIn("no unity batches", result.stderr)


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/env python3
"""Tests of the manual's check: it must fail a page whose command fails, whose
shown output is not what the command prints, or whose markers and links lead
nowhere, and pass a page that is right."""
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import check_docs  # noqa: E402


class PageTest(unittest.TestCase):
    """Each case is a small source tree with one page, checked by the real script."""

    def setUp(self):
        self.tree = tempfile.mkdtemp(prefix="docs-check-test-")
        self.build = os.path.join(self.tree, "build-dir")
        os.makedirs(os.path.join(self.tree, "docs"))
        os.makedirs(os.path.join(self.tree, ".ci"))
        os.makedirs(self.build)
        with open(os.path.join(self.build, "tool"), "w") as tool:
            tool.write("#!/bin/sh\necho \"tool says $1\"\n")
        os.chmod(os.path.join(self.build, "tool"), 0o755)
        with open(os.path.join(self.tree, ".ci", "run"), "w") as ci:
            ci.write("#!/bin/sh\n# comment naming scripts/absent\nscripts/present >/dev/null\n")
        with open(os.path.join(self.tree, "data.txt"), "w") as data:
            data.write("one\ntwo\n")

    def tearDown(self):
        shutil.rmtree(self.tree)

    def check(self, page_text):
        with open(os.path.join(self.tree, "README.md"), "w") as page:
            page.write(textwrap.dedent(page_text))
        process = subprocess.run(
            [sys.executable, os.path.join(HERE, "check_docs.py"), "--build-dir", self.build,
             "--source-dir", self.tree], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        return process.returncode, process.stdout.decode()

    def assert_passes(self, page_text):
        status, output = self.check(page_text)
        self.assertEqual(status, 0, output)

    def assert_fails(self, page_text, message):
        status, output = self.check(page_text)
        self.assertEqual(status, 1, output)
        self.assertIn(message, output)

    def test_a_right_page_passes(self):
        self.assert_passes("""\
            # Title

            ```sh
            build/tool x
            ```

            <!-- docs-check: output -->
            ```text
            tool says x
            ```

            <!-- docs-check: file made.txt -->
            ```text
            one
            two
            ```

            ```sh
            cmp made.txt data.txt
            ```

            <!-- docs-check: same-as data.txt -->
            ```text
            one
            two
            ```

            [self](#title) and [data](data.txt)
            """)

    def test_commands_leave_the_files_of_the_tree_as_they_are(self):
        self.assert_passes("""\
            ```sh
            echo changed > data.txt
            ```
            """)
        with open(os.path.join(self.tree, "data.txt")) as data:
            self.assertEqual(data.read(), "one\ntwo\n")

    def test_a_failing_command_fails_the_page_naming_its_line(self):
        self.assert_fails("""\
            ```sh
            build/tool x
            false
            ```
            """, "README.md:1: exit status 1, not 0")

    def test_an_expected_status_is_held(self):
        page = """\
            <!-- docs-check: exit 3 -->
            ```sh
            %s
            ```
            """
        self.assert_passes(page % "exit 3")
        self.assert_fails(page % "true", "exit status 0, not 3")

    def test_shown_output_must_be_the_printed_output(self):
        self.assert_fails("""\
            ```sh
            build/tool x
            ```

            <!-- docs-check: output -->
            ```text
            tool says y
            ```
            """, "the output differs")

    def test_an_ellipsis_stands_for_any_lines_and_nothing_else(self):
        page = """\
            ```sh
            printf 'a\\nb\\nc\\nd\\n'
            ```

            <!-- docs-check: output -->
            ```text
            %s
            ```
            """
        self.assert_passes(page % "a\n...\nd")
        self.assert_passes(page % "...\nc\nd")
        self.assert_passes(page % "a\nb\n...\nc\nd")
        self.assert_fails(page % "a\n...\nc", "the output differs")
        self.assert_fails(page % "b\n...\nd", "the output differs")

    def test_clock_texts_match_any_clock_text(self):
        self.assertTrue(check_docs.output_matches(
            "1: Rightbound SER = 0.5, Tue Dec 22 03:35:41 2026",
            "1: Rightbound SER = 0.5, Sat Jan  2 18:01:15 2027\n"))
        self.assertFalse(check_docs.output_matches(
            "1: Rightbound SER = 0.5, Tue Dec 22 03:35:41 2026",
            "1: Rightbound SER = 0.6, Tue Dec 22 03:35:41 2026\n"))

    def test_a_reduced_block_runs_its_own_commands(self):
        self.assert_passes("""\
            <!-- docs-check: reduced
            build/tool small
            -->
            ```sh
            build/tool huge --for-hours
            false
            ```

            <!-- docs-check: output -->
            ```text
            tool says small
            ```
            """)

    def test_shown_only_needs_a_reason(self):
        self.assert_passes("""\
            <!-- docs-check: shown-only takes hours; another test runs it -->
            ```sh
            false
            ```
            """)
        self.assert_fails("""\
            <!-- docs-check: shown-only -->
            ```sh
            false
            ```
            """, "shown-only needs a reason")

    def test_in_ci_commands_must_be_run_by_the_ci_job(self):
        page = """\
            <!-- docs-check: in-ci -->
            ```sh
            %s
            ```
            """
        self.assert_passes(page % "scripts/present")
        self.assert_fails(page % "scripts/absent", ".ci/run does not run 'scripts/absent'")

    def test_a_missing_program_skips_its_block(self):
        status, output = self.check("""\
            <!-- docs-check: needs no-such-program-anywhere -->
            ```sh
            false
            ```
            """)
        self.assertEqual(status, 0, output)
        self.assertIn("skipped, no-such-program-anywhere is missing", output)

    def test_faults_of_the_page_itself_are_named(self):
        cases = [
            ("```\nls\n```\n", "a code block needs a language"),
            ("```bash\nls\n```\n", "a code block needs a language"),
            ("<!-- docs-check: output -->\n\ntext in between\n\n```text\nx\n```\n",
             "a docs-check comment without a block after it"),
            ("<!-- docs-check: frobnicate -->\n```sh\nls\n```\n", "unknown docs-check directive"),
            ("<!-- docs-check: output -->\n```sh\nls\n```\n", "output does not apply to a sh block"),
            ("<!-- docs-check: output -->\n```text\nx\n```\n",
             "an output block must follow a command block that ran"),
            ("<!-- docs-check: same-as data.txt -->\n```text\none\n```\n", "differs from data.txt"),
            ("```sh\nls\n", "a code block is not closed"),
        ]
        for page, message in cases:
            with self.subTest(page=page):
                self.assert_fails(page, message)

    def test_links_must_lead_to_a_file_and_a_heading(self):
        with open(os.path.join(self.tree, "docs", "other.md"), "w") as other:
            other.write("# Other\n\n## The `-d` option: repeatable runs\n")
        self.assert_passes("[a](docs/other.md#the--d-option-repeatable-runs) [b](docs/other.md)\n")
        self.assert_fails("[a](docs/missing.md)\n", "the link docs/missing.md leads to no file")
        self.assert_fails("[a](docs/other.md#nowhere)\n", "leads to no heading")
        self.assert_fails("# Here\n\n[a](#there)\n", "the link #there leads to no heading")

    def test_every_option_of_the_usage_text_needs_a_row(self):
        with open(os.path.join(self.build, "nbldpc"), "w") as program:
            program.write("#!/bin/sh\necho 'usage: nbldpc'\necho '   -i : iterations'\n"
                          "echo '   -d : repeatable'\nexit 255\n")
        os.chmod(os.path.join(self.build, "nbldpc"), 0o755)
        table = "| Option | Meaning |\n|---|---|\n| `-iN` | iterations |\n%s"
        with open(os.path.join(self.tree, "docs", "nbldpc.md"), "w") as page:
            page.write(table % "| `-d` | repeatable |\n")
        self.assert_passes("# Title\n")
        with open(os.path.join(self.tree, "docs", "nbldpc.md"), "w") as page:
            page.write(table % "`-d` in prose only\n")
        self.assert_fails("# Title\n", "docs/nbldpc.md: the option table has no row for -d")

    def test_commands_join_continuation_lines_and_skip_comments(self):
        self.assertEqual(check_docs.commands_of("# a comment\nrun a \\\n    b\n\nrun c\n"),
                         ["run a b", "run c"])


if __name__ == "__main__":
    unittest.main()

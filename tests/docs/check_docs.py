#!/usr/bin/env python3
"""Runs every command shown in README.md, CONTRIBUTING.md and docs/*.md, so
that the manual cannot drift from the programs; checks the links between its
pages, and that the option tables of the program pages name every option the
programs' usage texts list.

usage: check_docs.py --build-dir DIR [--source-dir DIR] [--jobs N] [--list] [PAGE ...]

Every fenced code block of a page has a language: `sh` for commands, `text`
for everything else (output, file contents, formulas). The commands of each
`sh` block run in bash (stopping at the first failure) in a scratch
directory of the page's own, which links every entry of the source tree and
has `build` pointing at the build directory, so the commands read as a user
types them in the source tree after a build (`build/nbldpc`,
`tools/nbldpc-sweep`, `examples/...`). The blocks of one page run in order in
the same directory, so a later block may use what an earlier one wrote.

An HTML comment right before a block (only blank lines between) changes what
is done with it:

  <!-- docs-check: shown-only REASON -->   not run (it takes minutes, or needs a
                                           cluster); the reason is required
  <!-- docs-check: in-ci -->               not run here: .ci/run runs each of its
                                           commands, which is checked
  <!-- docs-check: reduced                 run these commands instead (smaller
  COMMANDS                                 sizes of the same thing)
  -->
  <!-- docs-check: exit N -->              the status must be N, not 0
  <!-- docs-check: needs PROGRAM -->       skipped when PROGRAM (a command on PATH,
                                           or a path in the scratch directory) is
                                           missing
  <!-- docs-check: output -->              (a text block) the output of the block
                                           before it (standard output and error
                                           together) must be this text; a line
                                           "..." stands for any number of lines,
                                           and clock texts of nbldpc's progress
                                           lines match any clock text
  <!-- docs-check: file NAME -->           (a text block) written to NAME in the
                                           scratch directory
  <!-- docs-check: same-as PATH -->        (a text block) must equal the file PATH
                                           of the source tree

Directives combine with ';' (`needs parallel; reduced`). A text block
without a comment is not checked. Exit status 0 when everything passes, 1
otherwise, with each failure named by page and line.
"""
import argparse
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

BLOCK_TIMEOUT_SECONDS = 300
MARKER_START = "<!-- docs-check:"
CLOCK = re.compile(r"\b(Mon|Tue|Wed|Thu|Fri|Sat|Sun) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)"
                   r" [ \d]\d \d\d:\d\d:\d\d \d{4}\b")
LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)\)")
LANGUAGES = ("sh", "text")


class DocsError(Exception):
    """A fault of a page itself: a marker without a block, an unknown directive."""


class Block:
    def __init__(self, page, line, language, text):
        self.page = page
        self.line = line
        self.language = language
        self.text = text
        self.directives = {}
        self.reduced = None

    def where(self):
        return "%s:%d" % (self.page, self.line)


def parse_marker(text, page, line):
    """Splits a marker comment into its directives and its reduced commands."""
    body = text[len(MARKER_START):]
    if not body.rstrip().endswith("-->"):
        raise DocsError("%s:%d: a docs-check comment must end with -->" % (page, line))
    body = body.rstrip()[:-3]
    first, _, rest = body.partition("\n")
    directives = {}
    parts = first.split(";")
    while parts:
        part = parts.pop(0).strip()
        if not part:
            continue
        name, _, value = part.partition(" ")
        if name == "shown-only":  # its reason is the rest of the line
            value = ";".join([value] + parts)
            parts = []
        if name not in ("shown-only", "in-ci", "reduced", "exit", "needs", "output", "file",
                        "same-as"):
            raise DocsError("%s:%d: unknown docs-check directive %r" % (page, line, name))
        directives[name] = value.strip()
    if "shown-only" in directives and not directives["shown-only"]:
        raise DocsError("%s:%d: shown-only needs a reason" % (page, line))
    for name in ("exit", "needs", "file", "same-as"):
        if name in directives and not directives[name]:
            raise DocsError("%s:%d: %s needs a value" % (page, line, name))
    reduced = None
    if "reduced" in directives:
        reduced = rest.strip("\n")
        if not reduced.strip():
            raise DocsError("%s:%d: reduced needs the commands on the lines after it" % (page, line))
    elif rest.strip():
        raise DocsError("%s:%d: only reduced takes lines of its own" % (page, line))
    return directives, reduced


def dedent(lines, indent):
    return [line[indent:] if line[:indent].strip() == "" else line.lstrip() for line in lines]


def parse_page(text, page):
    """The page's fenced blocks in order, each with the marker before it."""
    lines = text.split("\n")
    blocks = []
    pending = None
    index = 0
    while index < len(lines):
        line = lines[index]
        stripped = line.strip()
        if stripped.startswith(MARKER_START):
            if pending is not None:
                raise DocsError("%s:%d: a docs-check comment without a block after it"
                                % (page, pending[2]))
            start = index
            while "-->" not in lines[index]:
                index += 1
                if index == len(lines):
                    raise DocsError("%s:%d: a docs-check comment is not closed" % (page, start + 1))
            comment = "\n".join(l.strip() for l in lines[start:index + 1])
            directives, reduced = parse_marker(comment, page, start + 1)
            pending = (directives, reduced, start + 1)
        elif stripped.startswith("```"):
            indent = len(line) - len(line.lstrip())
            language = stripped[3:].strip()
            start = index
            index += 1
            while index < len(lines) and lines[index].strip() != "```":
                index += 1
            if index == len(lines):
                raise DocsError("%s:%d: a code block is not closed" % (page, start + 1))
            if language not in LANGUAGES:
                raise DocsError("%s:%d: a code block needs a language: sh for commands, text for"
                                " the rest" % (page, start + 1))
            block = Block(page, start + 1, language,
                          "\n".join(dedent(lines[start + 1:index], indent)))
            if pending is not None:
                block.directives, block.reduced = pending[0], pending[1]
                pending = None
            check_directives(block)
            blocks.append(block)
        elif stripped and pending is not None:
            raise DocsError("%s:%d: a docs-check comment without a block after it"
                            % (page, pending[2]))
        index += 1
    if pending is not None:
        raise DocsError("%s:%d: a docs-check comment without a block after it" % (page, pending[2]))
    return blocks


def check_directives(block):
    for_sh = {"shown-only", "in-ci", "reduced", "exit", "needs"}
    for_text = {"output", "file", "same-as"}
    allowed = for_sh if block.language == "sh" else for_text
    wrong = set(block.directives) - allowed
    if wrong:
        raise DocsError("%s: %s does not apply to a %s block"
                        % (block.where(), ", ".join(sorted(wrong)), block.language))
    if block.language == "text" and len(block.directives) > 1:
        raise DocsError("%s: a text block takes one directive" % block.where())


def commands_of(text):
    """The commands of a shell text: continuation lines joined, comments dropped."""
    commands = []
    current = ""
    for line in text.split("\n"):
        if current:
            current += " " + line.strip()
        elif line.strip() and not line.strip().startswith("#"):
            current = line.strip()
        if current.endswith("\\"):
            current = current[:-1].rstrip()
            continue
        if current:
            commands.append(current)
        current = ""
    if current:
        commands.append(current)
    return commands


def normalise(text):
    return [CLOCK.sub("<clock>", line).rstrip() for line in text.strip("\n").split("\n")]


def output_matches(expected, actual):
    """Whether the actual lines fit the expected ones, '...' standing for any lines."""
    expected = normalise(expected)
    actual = normalise(actual)
    reachable = {0}
    for pattern in expected:
        if pattern == "...":
            reachable = set(range(min(reachable), len(actual) + 1)) if reachable else set()
        else:
            reachable = {i + 1 for i in reachable if i < len(actual) and actual[i] == pattern}
        if not reachable:
            return False
    return len(actual) in reachable


def make_scratch(source_dir, build_dir):
    """A directory to run the pages in: the source tree's folders linked, its
    files copied, so that a command writing a file of the same name (a run's
    results.txt left at the root, say) writes the copy, not the tree."""
    scratch = tempfile.mkdtemp(prefix="nbldpc-docs-")
    for name in os.listdir(source_dir):
        if name.startswith(".") or name.startswith("build"):
            continue
        path = os.path.join(source_dir, name)
        if os.path.isfile(path) and not os.path.islink(path):
            shutil.copy2(path, os.path.join(scratch, name))
        else:
            os.symlink(path, os.path.join(scratch, name))
    os.symlink(build_dir, os.path.join(scratch, "build"))
    return scratch


def environment(build_dir):
    env = dict(os.environ)
    env["PATH"] = build_dir + os.pathsep + env.get("PATH", "/usr/bin:/bin")
    env["LC_ALL"] = "C"
    env["TZ"] = "UTC"
    env["PYTHONDONTWRITEBYTECODE"] = "1"
    return env


def in_ci(block, source_dir):
    """The failures of an in-ci block: commands that .ci/run does not run."""
    with open(os.path.join(source_dir, ".ci", "run"), encoding="utf-8") as ci:
        ci_commands = commands_of(ci.read())
    missing = [c for c in commands_of(block.text)
               if not any(re.search(r"(^|\s)" + re.escape(c) + r"(\s|$)", l) for l in ci_commands)]
    return ["%s: .ci/run does not run %r" % (block.where(), c) for c in missing]


def needed_program_missing(name, scratch, env):
    if "/" in name:
        return not os.path.exists(os.path.join(scratch, name))
    return shutil.which(name, path=env["PATH"]) is None


def run_page(page_path, source_dir, build_dir):
    """Runs one page's blocks; returns (messages of failures, notes)."""
    page = os.path.relpath(page_path, source_dir)
    with open(page_path, encoding="utf-8") as handle:
        text = handle.read()
    try:
        blocks = parse_page(text, page)
    except DocsError as error:
        return [str(error)], []
    failures = check_links(text, page_path, source_dir)
    notes = []
    scratch = make_scratch(source_dir, build_dir)
    env = environment(build_dir)
    last_output = None
    try:
        for block in blocks:
            directives = block.directives
            if block.language == "text":
                failures += check_text_block(block, last_output, scratch, source_dir)
                last_output = None
                continue
            last_output = None
            if "shown-only" in directives:
                notes.append("%s: shown only (%s)" % (block.where(), directives["shown-only"]))
                continue
            if "in-ci" in directives:
                failures += in_ci(block, source_dir)
                notes.append("%s: held to .ci/run" % block.where())
                continue
            if "needs" in directives and needed_program_missing(directives["needs"], scratch, env):
                notes.append("%s: skipped, %s is missing" % (block.where(), directives["needs"]))
                continue
            script = block.reduced if block.reduced is not None else block.text
            status, output, seconds = run_script(script, scratch, env)
            expected = int(directives.get("exit", "0"))
            notes.append("%s: %.1f s" % (block.where(), seconds))
            if status != expected:
                failures.append("%s: exit status %s, not %d, of\n%s\n--- its output (last 40 lines):\n%s"
                                % (block.where(), status, expected, script,
                                   "\n".join(output.splitlines()[-40:])))
            last_output = output
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return failures, notes


def check_text_block(block, last_output, scratch, source_dir):
    directives = block.directives
    if "output" in directives:
        if last_output is None:
            return ["%s: an output block must follow a command block that ran" % block.where()]
        if not output_matches(block.text, last_output):
            return ["%s: the output differs; shown:\n%s\n--- printed:\n%s"
                    % (block.where(), block.text, last_output.rstrip("\n"))]
    elif "file" in directives:
        with open(os.path.join(scratch, directives["file"]), "w", encoding="utf-8") as handle:
            handle.write(block.text + "\n")
    elif "same-as" in directives:
        with open(os.path.join(source_dir, directives["same-as"]), encoding="utf-8") as handle:
            if handle.read().rstrip("\n") != block.text.rstrip("\n"):
                return ["%s: the block differs from %s" % (block.where(), directives["same-as"])]
    return []


def run_script(script, cwd, env):
    start = time.monotonic()
    try:
        process = subprocess.run(["bash", "-e", "-o", "pipefail", "-c", script], cwd=cwd, env=env,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, timeout=BLOCK_TIMEOUT_SECONDS)
        status = process.returncode
        output = process.stdout.decode("utf-8", "replace")
    except subprocess.TimeoutExpired as expired:
        status = "timeout after %d s" % BLOCK_TIMEOUT_SECONDS
        output = (expired.stdout or b"").decode("utf-8", "replace")
    return status, output, time.monotonic() - start


def anchor_of(heading):
    """The anchor a Markdown renderer gives a heading."""
    text = heading.strip().lower().replace("`", "")
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(path):
    with open(path, encoding="utf-8") as handle:
        text = handle.read()
    text = re.sub(r"```.*?```", "", text, flags=re.S)
    return {anchor_of(m.group(1)) for m in re.finditer(r"^#+\s+(.*)$", text, flags=re.M)}


def check_links(text, page_path, source_dir):
    """Links to other files of the tree and to headings must lead somewhere."""
    failures = []
    page = os.path.relpath(page_path, source_dir)
    text = re.sub(r"```.*?```", "", text, flags=re.S)
    for match in LINK.finditer(text):
        target = match.group(1)
        if re.match(r"[a-z]+:", target):
            continue
        path, _, anchor = target.partition("#")
        full = os.path.normpath(os.path.join(os.path.dirname(page_path), path)) if path else page_path
        if not os.path.exists(full):
            failures.append("%s: the link %s leads to no file" % (page, target))
        elif anchor and full.endswith(".md") and anchor not in anchors(full):
            failures.append("%s: the link %s leads to no heading" % (page, target))
    return failures


SWEEP_COMMANDS = ("run", "collect", "plot", "threshold", "limits", "de", "optimize",
                  "constellation")


def usage_of(arguments, env):
    process = subprocess.run(arguments, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, timeout=60)
    return process.stdout.decode("utf-8", "replace")


def table_rows(text):
    return "\n".join(line for line in text.split("\n") if line.startswith("|"))


def section(text, heading):
    """The text under a '## heading' up to the next heading of that level."""
    match = re.search(r"^## " + re.escape(heading) + r"\s*$(.*?)(?=^## |\Z)", text, flags=re.M | re.S)
    return match.group(1) if match else ""


def missing_rows(options, rows, where, after=r"(?![\w-])"):
    """The options without a row; `after` is what may follow a name in a row
    (nbldpc's one-letter options carry their value's placeholder: `-iN`)."""
    return ["%s: the option table has no row for %s" % (where, o) for o in options
            if not re.search(r"`" + re.escape(o) + after, rows)]


def check_option_tables(source_dir, build_dir):
    """Every option of a program's usage text has a row in its page's table."""
    env = environment(build_dir)
    docs = os.path.join(source_dir, "docs")

    def page(name):
        with open(os.path.join(docs, name), encoding="utf-8") as handle:
            return handle.read()

    def long_options(text):
        return sorted(set(re.findall(r"^\s+(--[a-z][\w-]*)", text, flags=re.M)) - {"--help"})

    failures = []
    if os.path.exists(os.path.join(docs, "nbldpc.md")):
        nbldpc = usage_of([os.path.join(build_dir, "nbldpc")], env)
        failures += missing_rows(["-" + o for o in re.findall(r"^   -(\w) :", nbldpc, flags=re.M)],
                                 table_rows(page("nbldpc.md")), "docs/nbldpc.md", r"(?=[A-Z`])")
    if os.path.exists(os.path.join(docs, "nbldpc-de.md")):
        de = usage_of([os.path.join(build_dir, "nbldpc-de"), "--help"], env)
        failures += missing_rows(long_options(de), table_rows(page("nbldpc-de.md")),
                                 "docs/nbldpc-de.md")
    if os.path.exists(os.path.join(docs, "nbldpc-construct.md")):
        construct = usage_of([os.path.join(build_dir, "nbldpc-construct"), "--help"], env)
        failures += missing_rows(long_options(construct), table_rows(page("nbldpc-construct.md")),
                                 "docs/nbldpc-construct.md")
    if os.path.exists(os.path.join(docs, "nbldpc-codec.md")):
        codec = usage_of([os.path.join(build_dir, "nbldpc-codec"), "--help"], env)
        failures += missing_rows(long_options(codec), table_rows(page("nbldpc-codec.md")),
                                 "docs/nbldpc-codec.md")
    if os.path.exists(os.path.join(docs, "nbldpc-sweep.md")):
        sweep_page = page("nbldpc-sweep.md")
        sweep = os.path.join(source_dir, "tools", "nbldpc-sweep")
        for command in SWEEP_COMMANDS:
            text = usage_of([sys.executable, sweep, command, "--help"], env)
            failures += missing_rows(long_options(text), table_rows(section(sweep_page, command)),
                                     "docs/nbldpc-sweep.md, %s" % command)
    return failures


def pages_of(source_dir, names):
    if names:
        return [os.path.abspath(n) for n in names]
    docs = os.path.join(source_dir, "docs")
    return [os.path.join(source_dir, n) for n in ("README.md", "CONTRIBUTING.md")
            if os.path.exists(os.path.join(source_dir, n))] + sorted(
        os.path.join(docs, n) for n in os.listdir(docs) if n.endswith(".md"))


def list_commands(pages, source_dir):
    for page_path in pages:
        page = os.path.relpath(page_path, source_dir)
        with open(page_path, encoding="utf-8") as handle:
            for block in parse_page(handle.read(), page):
                if block.language == "sh":
                    kind = ", ".join(sorted(block.directives)) or "run"
                    print("%s [%s]\n%s" % (block.where(), kind, block.text))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description="Runs every command of the manual.")
    parser.add_argument("--build-dir", help="the build directory with nbldpc and nbldpc-de")
    parser.add_argument("--source-dir", default=os.path.normpath(os.path.join(here, "..", "..")))
    parser.add_argument("--jobs", type=int, default=4, help="pages checked at a time")
    parser.add_argument("--list", action="store_true", help="list the commands, run nothing")
    parser.add_argument("pages", nargs="*", metavar="PAGE")
    args = parser.parse_args()
    source_dir = os.path.abspath(args.source_dir)
    pages = pages_of(source_dir, args.pages)
    if args.list:
        try:
            list_commands(pages, source_dir)
        except DocsError as error:
            sys.exit(str(error))
        return 0
    if not args.build_dir:
        parser.error("--build-dir is required")
    build_dir = os.path.abspath(args.build_dir)
    failures = [] if args.pages else check_option_tables(source_dir, build_dir)
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        results = pool.map(lambda p: run_page(p, source_dir, build_dir), pages)
        for page_failures, notes in results:
            for note in notes:
                print(note)
            failures += page_failures
    for failure in failures:
        print("FAIL " + failure, file=sys.stderr)
    print("%d pages, %d failures" % (len(pages), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

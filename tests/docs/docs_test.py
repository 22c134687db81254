#!/usr/bin/python3
"""Holds the README and the guides in docs/ to what they show.

Every relative link must lead to a file of the source tree, and a #fragment
to a heading of that file. A code block right after a marker comment

    <!-- docs-test: KIND [needs=a,b] -->

is run in a fresh folder holding the example files, with the build's
programs first on PATH and its Python package on PYTHONPATH. The blocks of
one document run in order in one folder, so a block may read what an
earlier one wrote. Kinds:

    sh          bash -e; must exit 0
    python      /usr/bin/python3; must exit 0
    stdout      the standard output of the block run just before, exactly
    transcript  "$ COMMAND" lines, each followed by what it prints
                (standard error included), exactly
    file PATH   the file PATH of the source tree, exactly
    c-body      the body of a C main() with the reader's header; compiled
                against the build's reader, must exit 0 and print no error

needs= names what a block needs beyond the kind: features of this build
(hdf5, matio, python), Python modules (h5py, scipy, vtk) or programs. A
python block, and any block that imports zelclassic, needs python. A block
whose needs are missing is skipped, and so is the stdout block after it.
"""

import argparse
import difflib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unicodedata
from pathlib import Path

MARKER = re.compile(r"^<!-- docs-test: (?P<kind>[a-z-]+)(?P<arguments>(?: [^ ]+)*) -->$")
FENCE = re.compile(r"^(```+|~~~+)")
PYTHON = "/usr/bin/python3"
PYTHON_MODULES = {"h5py": "h5py", "scipy": "scipy.io", "vtk": "vtkmodules.vtkIOHDF", "numpy": "numpy"}
BUILD_FEATURES = {"hdf5", "matio", "python"}
RUN_KINDS = {"sh", "python", "transcript", "c-body"}


class Block:
    def __init__(self, document, line, kind, arguments, text):
        self.document = document
        self.line = line
        self.kind = kind
        self.arguments = [a for a in arguments if not a.startswith("needs=")]
        self.needs = set()
        for argument in arguments:
            if argument.startswith("needs="):
                self.needs.update(n for n in argument[len("needs="):].split(",") if n)
        # Code that imports the package needs it built, whatever its kind.
        if kind == "python" or re.search(r"\bimport zelclassic\b", text):
            self.needs.add("python")
        self.text = text

    def where(self):
        return f"{self.document}:{self.line}"


def code_block_at(lines, start):
    """The code block starting at or after line start (blank lines skipped):
    its text and the index of the line after it, or None."""
    index = start
    while index < len(lines) and not lines[index].strip():
        index += 1
    if index >= len(lines):
        return None
    fence = FENCE.match(lines[index])
    if fence:
        closing = fence.group(1)
        body = []
        index += 1
        while index < len(lines) and not lines[index].startswith(closing):
            body.append(lines[index])
            index += 1
        if index >= len(lines):
            return None
        return "\n".join(body) + "\n", index + 1
    if lines[index].startswith("    "):
        body = []
        while index < len(lines) and (lines[index].startswith("    ") or not lines[index].strip()):
            body.append(lines[index][4:])
            index += 1
        while body and not body[-1].strip():
            body.pop()
        return "\n".join(body) + "\n", index
    return None


def parse_blocks(path, name, errors):
    lines = path.read_text(encoding="utf-8").split("\n")
    blocks = []
    index = 0
    while index < len(lines):
        marker = MARKER.match(lines[index].strip()) if lines[index].startswith("<!-- docs-test:") else None
        if lines[index].startswith("<!-- docs-test:") and not marker:
            errors.append(f"{name}:{index + 1}: a docs-test marker this test does not read: {lines[index]}")
        if marker:
            found = code_block_at(lines, index + 1)
            if found is None:
                errors.append(f"{name}:{index + 1}: a docs-test marker without a code block after it")
                index += 1
                continue
            text, after = found
            arguments = marker.group("arguments").split()
            blocks.append(Block(name, index + 1, marker.group("kind"), arguments, text))
            index = after
            continue
        index += 1
    return blocks


def without_code(text):
    """The text with fenced and indented code blocks and code spans blanked,
    so that links and headings are looked for in the prose only."""
    kept = []
    fence = None
    previous_blank = True
    for line in text.split("\n"):
        if fence:
            if line.startswith(fence):
                fence = None
            kept.append("")
            continue
        opening = FENCE.match(line)
        if opening:
            fence = opening.group(1)
            kept.append("")
            continue
        if line.startswith("    ") and previous_blank:
            kept.append("")
            continue
        previous_blank = not line.strip()
        kept.append(re.sub(r"`[^`]*`", "``", line))
    return "\n".join(kept)


def heading_anchors(path):
    """The anchors GitHub gives the headings of a markdown file."""
    anchors = set()
    seen = {}
    fence = None
    for line in path.read_text(encoding="utf-8").split("\n"):
        if fence:
            if line.startswith(fence):
                fence = None
            continue
        opening = FENCE.match(line)
        if opening:
            fence = opening.group(1)
            continue
        heading = re.match(r"^#{1,6} +(.*?) *#* *$", line)
        if not heading:
            continue
        text = re.sub(r"<[^>]+>", "", heading.group(1)).strip().lower()
        slug = "".join(c for c in text if c in " -_" or unicodedata.category(c)[0] in "LN")
        slug = slug.replace(" ", "-")
        count = seen.get(slug, 0)
        seen[slug] = count + 1
        anchors.add(slug if count == 0 else f"{slug}-{count}")
    return anchors


def check_links(source, documents, errors):
    checked = 0
    link = re.compile(r"!?\[(?:[^\]\\]|\\.)*\]\(([^()\s]+)(?: \"[^\"]*\")?\)")
    for document in documents:
        path = source / document
        prose = without_code(path.read_text(encoding="utf-8"))
        for match in link.finditer(prose):
            target = match.group(1)
            if re.match(r"^[a-z][a-z0-9+.-]*:", target):
                continue  # a web address: not this test's business
            line = prose.count("\n", 0, match.start()) + 1
            file_part, _, fragment = target.partition("#")
            destination = (path.parent / file_part).resolve() if file_part else path
            checked += 1
            if not destination.exists():
                errors.append(f"{document}:{line}: the link {target} leads to no file")
                continue
            try:
                destination.relative_to(source.resolve())
            except ValueError:
                errors.append(f"{document}:{line}: the link {target} leaves the source tree")
                continue
            if fragment:
                if destination.suffix != ".md":
                    errors.append(f"{document}:{line}: the link {target} has a fragment into a file that is not markdown")
                elif fragment not in heading_anchors(destination):
                    errors.append(f"{document}:{line}: the link {target} names no heading of "
                                  f"{destination.relative_to(source.resolve())}")
    return checked


def missing_needs(block, features):
    missing = []
    for need in sorted(block.needs):
        if need in BUILD_FEATURES:
            if need not in features:
                missing.append(need)
        elif need in PYTHON_MODULES:
            probe = subprocess.run([PYTHON, "-c", f"import {PYTHON_MODULES[need]}"], capture_output=True)
            if probe.returncode != 0:
                missing.append(need)
        elif shutil.which(need) is None:
            missing.append(need)
    return missing


def tail(text, count=30):
    lines = text.split("\n")
    return text if len(lines) <= count else f"({len(lines) - count} lines before)\n" + "\n".join(lines[-count:])


def describe(result):
    return (f"exit code {result.returncode}\n--- standard output\n{tail(result.stdout)}"
            f"--- standard error\n{tail(result.stderr)}")


class Runner:
    def __init__(self, arguments, work):
        self.arguments = arguments
        self.work = work
        self.environment = dict(os.environ)
        self.environment["PATH"] = os.pathsep.join([str(arguments.bin), str(work / "tools"), "/usr/bin", "/bin",
                                                    self.environment.get("PATH", "")])
        if arguments.python_dir:
            self.environment["PYTHONPATH"] = str(arguments.python_dir)
        self.environment["LC_ALL"] = "C.UTF-8"
        self.environment.pop("PYTHONSTARTUP", None)
        # Octave and others may look for their settings below HOME.
        home = work / "home"
        home.mkdir()
        self.environment["HOME"] = str(home)
        (work / "tools").mkdir()
        self.host = None

    def reader_flags(self):
        libraries = [Path(self.arguments.reader), Path(self.arguments.host_library)]
        return (["-I", str(self.arguments.include)] + [str(library) for library in libraries] +
                [f"-Wl,-rpath,{library.parent}" for library in libraries] + self.arguments.c_flag)

    def compile(self, source, output):
        command = [self.arguments.cc, "-Wall", "-Wextra", "-Werror", "-o", str(output), str(source)] + self.reader_flags()
        return subprocess.run(command, capture_output=True, text=True)

    def host_program(self):
        """examples/host.c built against this build's reader, as ./host in each folder."""
        if self.host is None:
            self.host = self.work / "tools" / "host"
            result = self.compile(self.arguments.source / "examples" / "host.c", self.host)
            if result.returncode != 0:
                raise RuntimeError("examples/host.c does not build:\n" + describe(result))
        return self.host

    def folder(self, document):
        folder = self.work / re.sub(r"[^A-Za-z0-9_.-]", "_", document)
        folder.mkdir()
        examples = self.arguments.examples
        for name in ("beam.zel", "plate.zel"):
            shutil.copyfile(examples / name, folder / name)
        (folder / "models").mkdir()
        for name in ("beam.zel", "plate.zel"):
            shutil.copyfile(examples / name, folder / "models" / name)
        os.symlink(self.host_program(), folder / "host")
        return folder

    def run(self, command, folder, merged=False):
        """Runs a command in folder; merged: standard error into standard
        output, in the order written."""
        errors = subprocess.STDOUT if merged else subprocess.PIPE
        return subprocess.run(command, cwd=folder, env=self.environment, stdout=subprocess.PIPE, stderr=errors,
                              text=True, timeout=600)

    def block(self, block, folder, number):
        """Runs one block; gives (problem or None, standard output)."""
        if block.kind == "sh":
            script = folder / f".block-{number}.sh"
            script.write_text(block.text)
            result = self.run(["bash", "-e", "-o", "pipefail", str(script)], folder)
            return (None if result.returncode == 0 else describe(result)), result.stdout
        if block.kind == "python":
            script = folder / f".block-{number}.py"
            script.write_text(block.text)
            result = self.run([PYTHON, str(script)], folder)
            return (None if result.returncode == 0 else describe(result)), result.stdout
        if block.kind == "c-body":
            source = folder / f".block-{number}.c"
            body = "\n".join("    " + line for line in block.text.rstrip("\n").split("\n"))
            source.write_text("#include <inttypes.h>\n#include <stdio.h>\n#include <stdlib.h>\n\n"
                              "#include <zelClassic/zelClassic.h>\n\n"
                              f"int main(void) {{\n{body}\n    return 0;\n}}\n")
            program = folder / f".block-{number}"
            built = self.compile(source, program)
            if built.returncode != 0:
                return "does not compile:\n" + describe(built), ""
            result = self.run([str(program)], folder)
            if result.returncode != 0 or "error:" in result.stderr:
                return describe(result), result.stdout
            return None, result.stdout
        if block.kind == "transcript":
            shown, actual = [], []
            for line in block.text.rstrip("\n").split("\n"):
                if line.startswith("$ "):
                    shown.append(line)
                    actual.append(line)
                    result = self.run(["bash", "-c", line[2:]], folder, merged=True)
                    actual.extend(result.stdout.rstrip("\n").split("\n") if result.stdout else [])
                else:
                    shown.append(line)
            if not shown or not shown[0].startswith("$ "):
                return "a transcript starts with a \"$ \" command line", ""
            if shown != actual:
                return difference("shown", shown, "printed", actual), ""
            return None, ""
        raise AssertionError(block.kind)


def difference(left_name, left, right_name, right):
    return "\n".join(difflib.unified_diff(left, right, left_name, right_name, lineterm=""))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", type=Path, required=True)
    parser.add_argument("--bin", type=Path, required=True, help="folder of zeldump and zelwrite")
    parser.add_argument("--examples", type=Path, required=True)
    parser.add_argument("--python-dir", type=Path, help="the build's Python package folder")
    parser.add_argument("--features", default="", help="comma-separated: hdf5, matio, python")
    parser.add_argument("--cc", required=True)
    parser.add_argument("--include", type=Path, required=True, help="the folder holding zelClassic/zelClassic.h")
    parser.add_argument("--reader", required=True, help="the reader's shared library")
    parser.add_argument("--host-library", required=True, help="the host library zel, which the reader calls")
    parser.add_argument("--c-flag", action="append", default=[], help="a further compiler flag")
    arguments = parser.parse_args()
    # The blocks run in folders of their own: every path given is made absolute.
    for name in ("source", "bin", "examples", "python_dir", "include", "reader", "host_library"):
        if getattr(arguments, name) is not None:
            setattr(arguments, name, Path(getattr(arguments, name)).resolve())
    source = arguments.source
    features = {f for f in arguments.features.split(",") if f}
    if arguments.python_dir:
        features.add("python")

    documents = ["README.md"] + sorted(f"docs/{p.name}" for p in (source / "docs").glob("*.md"))
    errors = []
    links = check_links(source, documents, errors)
    print(f"links: {links} relative links checked in {len(documents)} documents")

    known = RUN_KINDS | {"stdout", "file"}
    ran = skipped = compared = 0
    with tempfile.TemporaryDirectory(prefix="docs-test-") as temporary:
        runner = Runner(arguments, Path(temporary))
        for document in documents:
            blocks = parse_blocks(source / document, document, errors)
            folder = None
            last_output = None
            after_skipped = False
            for number, block in enumerate(blocks):
                if block.kind not in known:
                    errors.append(f"{block.where()}: unknown docs-test kind {block.kind}")
                    continue
                if block.kind == "file":
                    if len(block.arguments) != 1:
                        errors.append(f"{block.where()}: file takes one path")
                        continue
                    expected = (source / block.arguments[0]).read_text(encoding="utf-8")
                    compared += 1
                    if block.text != expected:
                        errors.append(f"{block.where()}: the block differs from {block.arguments[0]}:\n" +
                                      difference(block.arguments[0], expected.split("\n"), "shown",
                                                 block.text.split("\n")))
                    continue
                if block.kind == "stdout":
                    if after_skipped:
                        after_skipped = False
                        continue
                    if last_output is None:
                        errors.append(f"{block.where()}: a stdout block follows no block that ran")
                        continue
                    compared += 1
                    if block.text != last_output:
                        errors.append(f"{block.where()}: the output shown is not the output printed:\n" +
                                      difference("shown", block.text.split("\n"), "printed", last_output.split("\n")))
                    last_output = None
                    continue
                missing = missing_needs(block, features)
                if missing:
                    print(f"skipped: {block.where()} ({block.kind}) needs {', '.join(missing)}")
                    skipped += 1
                    last_output = None
                    after_skipped = True
                    continue
                if folder is None:
                    folder = runner.folder(document)
                after_skipped = False
                problem, last_output = runner.block(block, folder, number)
                ran += 1
                status = "ok" if problem is None else "FAILED"
                print(f"{status}: {block.where()} ({block.kind})")
                if problem is not None:
                    errors.append(f"{block.where()}: the {block.kind} block fails:\n{block.text}{problem}")
                    last_output = None

    print(f"blocks: {ran} run, {skipped} skipped, {compared} compared with a file or an output")
    if ran == 0:
        errors.append("no block ran")
    for error in errors:
        print(error, file=sys.stderr)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())

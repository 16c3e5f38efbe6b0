"""Every example of README.md, CONTRIBUTING.md and docs/*.md that says it runs does run.

A block runs when the line just before its opening fence is `<!-- runs -->` (CONTRIBUTING.md says
so). The blocks of one page run in order, in one fresh copy of the repository in a temporary
directory, as a reader would run them after the README's first command: `build/isorates` is the
binary under test, `build/python` and `build/CMakeCache.txt` are those of its build, `output/`
exists, and `../shared` beside the copy is the shared data beside the repository. `sh` blocks run
with bash -e -o pipefail; `python` blocks with the interpreter the module was built for, with
PYTHONPATH=build/python. A block fails on a non-zero status; the message names the page and the
line of the block.

A block that reads `../shared` is skipped when there is no shared data beside the repository (a
fresh clone), one that asks for `mesa-weak` when the build has no HDF5 (ISORATES_DOCS_NO_HDF5=1),
one that follows a trajectory when the build has no SUNDIALS (ISORATES_DOCS_NO_SUNDIALS=1),
and a `python` block or one that uses `build/python` when the module is not built: each is
optional there, and the skip is named.

usage: run_examples.py SOURCE_DIR ISORATES_BINARY [PYTHON_BUILD_DIR PYTHON_INTERPRETER]
"""
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

MARK = "<!-- runs -->"
BLOCK_SECONDS = 300


def marked_blocks(page):
    """(line, language, code) of each block that follows the mark, in the page's order."""
    lines = page.read_text().split("\n")
    blocks = []
    i = 0
    while i < len(lines):
        if lines[i].strip() == MARK:
            fence = lines[i + 1] if i + 1 < len(lines) else ""
            language = fence[3:].strip()
            if not fence.startswith("```") or language not in ("sh", "python"):
                sys.exit(f"{page}, line {i + 1}: {MARK} must stand just before a ```sh or ```python block")
            end = next((j for j in range(i + 2, len(lines)) if lines[j].startswith("```")), None)
            if end is None:
                sys.exit(f"{page}, line {i + 2}: the block after {MARK} is never closed")
            blocks.append((i + 2, language, "\n".join(lines[i + 2:end]) + "\n"))
            i = end
        i += 1
    return blocks


def fresh_copy(source, where, binary, python_build, cache):
    repo = where / "isorates"
    shutil.copytree(source, repo, symlinks=True,
                    ignore=shutil.ignore_patterns(".git", "build", "build-*", "output"))
    shared = (source / ".." / "shared").resolve()
    if shared.is_dir():
        os.symlink(shared, where / "shared")
    (repo / "build").mkdir()
    os.symlink(binary, repo / "build" / "isorates")
    if python_build:
        os.symlink(python_build, repo / "build" / "python")
    if cache.is_file():
        os.symlink(cache, repo / "build" / "CMakeCache.txt")
    (repo / "output").mkdir()
    return repo


def main():
    source = pathlib.Path(sys.argv[1]).resolve()
    binary = pathlib.Path(sys.argv[2]).resolve()
    python_build = pathlib.Path(sys.argv[3]).resolve() if len(sys.argv) > 3 else None
    interpreter = sys.argv[4] if len(sys.argv) > 4 else None
    cache = binary.parent / "CMakeCache.txt"
    pages = [source / "README.md", source / "CONTRIBUTING.md", *sorted((source / "docs").glob("*.md"))]
    failed = []
    ran = skipped = 0
    for page in pages:
        blocks = marked_blocks(page)
        if not blocks:
            continue
        with tempfile.TemporaryDirectory(prefix="isorates-docs-") as tmp:
            repo = fresh_copy(source, pathlib.Path(tmp), binary, python_build, cache)
            for line, language, code in blocks:
                where = f"{page.relative_to(source)}, line {line}"
                missing = None
                if "../shared" in code and not (repo / ".." / "shared").exists():
                    missing = "no ../shared beside the repository"
                elif "mesa-weak" in code and os.environ.get("ISORATES_DOCS_NO_HDF5"):
                    missing = "no HDF5 in this build"
                elif ("--trajectory" in code or ".trajectory(" in code) and os.environ.get("ISORATES_DOCS_NO_SUNDIALS"):
                    missing = "no SUNDIALS (CVODE) in this build"
                elif (language == "python" or "build/python" in code) and not python_build:
                    missing = "the Python module is not built"
                if missing:
                    print(f"{where}: skipped, {missing}")
                    skipped += 1
                    continue
                if language == "python":
                    command = [interpreter, "-c", code]
                else:
                    command = ["bash", "-e", "-o", "pipefail", "-c", code]
                env = dict(os.environ, MPLBACKEND="Agg")
                if language == "python":
                    env["PYTHONPATH"] = "build/python"
                try:
                    done = subprocess.run(command, cwd=repo, env=env, capture_output=True, text=True,
                                          timeout=BLOCK_SECONDS)
                except subprocess.TimeoutExpired:
                    failed.append(f"{where}: still running after {BLOCK_SECONDS} s")
                    continue
                ran += 1
                if done.returncode != 0:
                    failed.append(f"{where}: exit status {done.returncode}\n{code}--- stdout:\n"
                                  f"{done.stdout[-2000:]}--- stderr:\n{done.stderr[-2000:]}")
    for message in failed:
        print(message)
    print(f"{ran} example blocks ran, {len(failed)} failed, {skipped} skipped")
    return 1 if failed or ran == 0 else 0


if __name__ == "__main__":
    sys.exit(main())

"""CITATION.cff is what CFF 1.2.0 requires (cff-version, message, title, authors), names the
licence LICENSE grants, and cites the version the binary reports: a release that forgets it would
have papers cite the wrong version.

usage: check_citation.py SOURCE_DIR ISORATES_BINARY"""
import pathlib
import re
import subprocess
import sys

root = pathlib.Path(sys.argv[1])
cff = (root / "CITATION.cff").read_text()
top = dict(re.findall(r"^([a-z-]+):[ \t]*(.*)$", cff, re.M))
faults = [f"CITATION.cff: no top-level '{key}'" for key in ("cff-version", "message", "title", "authors",
                                                           "version", "license") if key not in top]
if top.get("cff-version") != "1.2.0":
    faults.append(f"CITATION.cff: cff-version is {top.get('cff-version')!r}, not 1.2.0")
if not re.search(r"^authors:\n  - (name|family-names): \S", cff, re.M):
    faults.append("CITATION.cff: authors must list at least one person or entity")
if top.get("license") != "BSD-3-Clause" or "BSD 3-Clause License" not in (root / "LICENSE").read_text():
    faults.append("CITATION.cff's license and LICENSE must both be BSD-3-Clause")
# "isorates 1.0.0 (commit ...)": the version is the word after the name.
reported = subprocess.run([sys.argv[2], "--version"], capture_output=True, text=True, check=True).stdout.split()[1]
if top.get("version", "").strip("'\"") != reported:
    faults.append(f"CITATION.cff: version {top.get('version')} but isorates --version says {reported}: "
                  f"set version: {reported} (and date-released) in CITATION.cff")
print("\n".join(faults) if faults else "CITATION.cff: valid, version " + reported)
sys.exit(1 if faults else 0)

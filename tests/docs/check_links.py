"""Every relative link and anchor of README.md, CONTRIBUTING.md, examples/README.md and docs/*.md
leads somewhere: the file exists, and the heading the anchor names is in it (anchors as GitHub
makes them)."""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1]).resolve()


def anchors(path):
    found = set()
    text = path.read_text()
    text = re.sub(r"```.*?```", "", text, flags=re.S)
    for title in re.findall(r"^#{1,6} (.*)$", text, re.M):
        a = re.sub(r"[^\w\- ]", "", title.strip().lower()).replace(" ", "-")
        found.add(a)
    return found


pages = [root / "README.md", root / "CONTRIBUTING.md", root / "examples" / "README.md",
         *sorted((root / "docs").glob("*.md"))]
broken = []
for page in pages:
    text = re.sub(r"```.*?```", "", page.read_text(), flags=re.S)
    for target in re.findall(r"\]\(([^)\s]+)\)", text):
        if re.match(r"[a-z]+:", target):
            continue
        path, _, anchor = target.partition("#")
        dest = (page.parent / path).resolve() if path else page
        if not dest.exists():
            broken.append(f"{page.relative_to(root)}: {target}: no such file")
        elif anchor and dest.suffix == ".md" and anchor not in anchors(dest):
            broken.append(f"{page.relative_to(root)}: {target}: no such heading")
print("\n".join(broken) if broken else f"{len(pages)} pages, every link leads somewhere")
sys.exit(1 if broken else 0)

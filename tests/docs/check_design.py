"""docs/design.md states the layering src/CMakeLists.txt declares: the same rooms, each linking the
same rooms below it, and every room in its picture of the layers. Notes that describe a layering
the code does not have mislead whoever adds the next file.

usage: check_design.py SOURCE_DIR"""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1])
declared = {}
rooms = (root / "src" / "CMakeLists.txt").read_text()
for name, links in re.findall(r"^isorates_room\((\w+)((?: \w+)*)\)", rooms, re.M):
    declared[name] = set(links.split())

design = (root / "docs" / "design.md").read_text()
paragraph = re.search(r"Links of each room[^:]*:(.*?)\n\n", design, re.S)
faults = []
if not paragraph:
    faults.append("docs/design.md: no paragraph 'Links of each room (...): ROOM - LINKS; ...'")
    stated = {}
else:
    stated = {}
    for entry in " ".join(paragraph.group(1).split()).rstrip(".").split(";"):
        room, _, links = entry.partition(" - ")
        stated[room.strip()] = {link.strip() for link in links.split(",") if link.strip()}
for room, links in declared.items():
    if links and stated.get(room) != links:
        faults.append(f"docs/design.md: room {room} links {sorted(stated.get(room, []))}, "
                      f"src/CMakeLists.txt says {sorted(links)}")
for room in stated:
    if room not in declared:
        faults.append(f"docs/design.md: room {room} is not declared in src/CMakeLists.txt")
picture = re.search(r"```\n(.*?)```", design, re.S)
for room in declared:
    if not picture or not re.search(rf"(^|\s{{2,}}){room}\s{{2,}}", picture.group(1), re.M):
        faults.append(f"docs/design.md: room {room} is missing from the picture of the layers")
print("\n".join(faults) if faults else f"docs/design.md: the {len(declared)} rooms as src/CMakeLists.txt declares them")
sys.exit(1 if faults else 0)

"""What each record tag means, read from the record reference of
docs/event-log.md, so that the report's records table and the document cannot
tell two stories.  Each tag gets one short meaning: the first sentence of its
form's meaning, or for a tag with several forms (DISC, LINK, ...) the name of
its section, with each form and the first sentence of its meaning as the
variants.  The piloting commands (PCMD=, PCMD_MAG=), lines without a tag of
their own, get theirs from the table of those lines."""

import functools
import os
import re

DOC = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                   "docs", "event-log.md")
ROW = re.compile(r"^\|\s*`([^`]+)`[^|]*\|\s*(?:both|pilot|tether)\s*\|(.*?)\|[^|]*\|\s*$")


def form_tag(form):
    """The tag of a documented form: "DISC,LAND,<...>" gives DISC; a form that
    starts with a field ("<source>,TTFF,...") has no fixed tag."""
    if form.startswith("<"):
        return None
    return form.split(",", 1)[0]


def plain(text):
    """Markdown of a table cell as plain text: links, code marks and emphasis go."""
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", text)
    text = text.replace("`", "").replace("**", "")
    return " ".join(text.split())


def first_clause(text):
    """The meaning up to the end of its first sentence."""
    m = re.match(r"(.*?)(?:\.(?:\s|$)|$)", text)
    return m.group(1).strip()


class TagNote:
    """One tag's meaning and its forms [(form, meaning)] when it has several."""

    def __init__(self, meaning, variants=()):
        self.meaning = meaning
        self.variants = list(variants)

    def __eq__(self, other):
        return isinstance(other, TagNote) and (self.meaning, self.variants) == (other.meaning, other.variants)

    def __repr__(self):
        return "TagNote(%r, %r)" % (self.meaning, self.variants)


def section_name(heading):
    """A section heading as a short meaning: "RC link", "GPS" for "GPS (`pilot`)"."""
    return plain(re.sub(r"\s*\(`[^)]*`\)\s*$", "", heading))


def parse(markdown):
    """{tag: TagNote} from the text of docs/event-log.md."""
    m = re.search(r"^## Record reference\n(.*?)(?=^## |\Z)", markdown, re.M | re.S)
    forms = {}      # tag: [(form, clause)]
    sections = {}   # tag: the heading it first appears under
    heading = ""
    for line in (m.group(1) if m else "").splitlines():
        if line.startswith("### "):
            heading = line[4:]
            continue
        row = ROW.match(line)
        if not row:
            continue
        tag = form_tag(row.group(1))
        # A form that starts with a field names its tags in the meaning:
        # "first good fix of a GPS source (`NMEA` from the bridge, `FLRC` ...)".
        tags = [tag] if tag else re.findall(r"`([A-Z][A-Z_]{3})`", row.group(2))
        clause = first_clause(plain(row.group(2)))
        for tag in tags:
            if clause and clause not in [c for _, c in forms.get(tag, [])]:
                forms.setdefault(tag, []).append((plain(row.group(1)), clause))
                sections.setdefault(tag, section_name(heading))
    notes = {tag: TagNote(fs[0][1]) if len(fs) == 1 else TagNote(sections[tag] or tag, fs)
             for tag, fs in forms.items()}
    # The lines without a tag: the piloting commands' forms, "PCMD=,<flag>,...".
    m = re.search(r"^## Lines without a tag\n(.*?)(?=^## |\Z)", markdown, re.M | re.S)
    for line in (m.group(1) if m else "").splitlines():
        cells = line.split("|")
        if len(cells) < 3:
            continue
        for form in re.findall(r"`([A-Z_]+=),", cells[1]):
            notes.setdefault(form, TagNote(plain(cells[1]).split(":", 1)[0].strip()))
    return notes


@functools.lru_cache(maxsize=1)
def tag_notes(path=DOC):
    """The explanations, or {} when the document is not next to the tool."""
    try:
        with open(path, encoding="utf-8") as f:
            return parse(f.read())
    except OSError:
        return {}

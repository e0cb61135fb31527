"""What each record tag means, read from the record reference of
docs/event-log.md, so that the report's records table and the document cannot
tell two stories.  A tag with several forms (DISC, IDEV, ...) gets the first
sentence of each form's meaning, joined with "; "."""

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


def parse(markdown):
    """{tag: explanation} from the text of docs/event-log.md."""
    m = re.search(r"^## Record reference\n(.*?)(?=^## |\Z)", markdown, re.M | re.S)
    notes = {}
    for line in (m.group(1) if m else "").splitlines():
        row = ROW.match(line)
        if not row:
            continue
        tag = form_tag(row.group(1))
        # A form that starts with a field names its tags in the meaning:
        # "first good fix of a GPS source (`NMEA` from the bridge, `FLRC` ...)".
        tags = [tag] if tag else re.findall(r"`([A-Z][A-Z_]{3})`", row.group(2))
        clause = first_clause(plain(row.group(2)))
        for tag in tags:
            if clause and clause not in notes.get(tag, []):
                notes.setdefault(tag, []).append(clause)
    return {tag: "; ".join(parts) for tag, parts in notes.items()}


@functools.lru_cache(maxsize=1)
def tag_notes(path=DOC):
    """The explanations, or {} when the document is not next to the tool."""
    try:
        with open(path, encoding="utf-8") as f:
            return parse(f.read())
    except OSError:
        return {}

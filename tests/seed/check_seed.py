#!/usr/bin/python3
"""Checks the built-in starter inventory against the shape the program ships with.

    check_seed.py FILE              report every problem of FILE; exit 1 if there is any
    check_seed.py --self-test FILE  prove that the checker notices typical damage to FILE

The import and `load_registry` read this document with the strict record reader; a document that drifts
from the agreed shape (a lost CRLF, a second record with one id, a type count off by one) would still be
valid JSON, so these properties are checked here instead of trusting review.
"""

import collections
import datetime
import json
import re
import sys

LINE_COUNT = 1926
SOURCE_LENGTH = 88
ENTRY_COUNT = 75

REGISTRY_MEMBERS = ["source", "generatedAt", "valuesStored", "entries"]
ENTRY_MEMBERS = ["id", "name", "type", "provider", "projects", "service", "status", "createdAt", "expiresAt",
                 "locations", "fingerprint", "kdbxRef", "rotation", "backedUp", "notes"]
ENTRY_REQUIRED = ["id", "name", "type", "provider", "projects", "service", "status", "locations", "rotation"]
ENTRY_TEXTS = ["id", "name", "type", "provider", "service", "status", "createdAt", "expiresAt", "fingerprint",
               "kdbxRef", "notes"]
ENTRY_LISTS = ["projects", "locations", "rotation"]
LOCATION_MEMBERS = ["where", "note"]
ROTATION_MEMBERS = ["date", "reason"]

# How many entries carry each optional member.
OPTIONAL_PRESENT = {"createdAt": 5, "expiresAt": 1, "fingerprint": 65, "kdbxRef": 72, "backedUp": 75,
                    "notes": 75}
BACKED_UP = {True: 65, False: 10}
TYPE_COUNTS = {"keystore": 63, "api_key": 3, "oauth_token": 2, "gpg": 1, "other": 1, "updater_key": 1,
               "service_account": 1, "bot_token": 1, "ssh_key": 1, "db_password": 1}
STATUS_COUNTS = {"active": 71, "exposed": 2, "rotated": 1, "expired": 1}
PROJECTS_LENGTHS = {1: 75}
LOCATIONS_LENGTHS = {1: 11, 2: 62, 3: 2}
LOCATIONS_WITHOUT_NOTE = 3
ROTATION_LENGTHS = {0: 72, 1: 3}

ID_PATTERN = re.compile(r"[a-z0-9-]{12,28}")
DATE_PATTERN = re.compile(r"[0-9]{4}-[0-9]{2}-[0-9]{2}")
EM_DASH = "\u2014"


class Duplicate(ValueError):
    pass


def _pairs(pairs):
    """Keeps member order and refuses a repeated name, which json.loads would silently collapse."""
    seen = set()
    for name, _ in pairs:
        if name in seen:
            raise Duplicate(f"duplicate member {name!r}")
        seen.add(name)
    return collections.OrderedDict(pairs)


def _refuse_constant(name):
    raise ValueError(f"non-JSON constant {name}")


def check_encoding_and_lines(data, problems):
    if data.startswith(b"\xef\xbb\xbf"):
        problems.append("starts with a UTF-8 byte-order mark")
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as e:
        problems.append(f"not valid UTF-8: {e}")
        return None
    if not data.endswith(b"\r\n"):
        problems.append("the last line does not end with CRLF")
    lines = data.split(b"\n")
    for number, line in enumerate(lines[:-1], start=1):
        if not line.endswith(b"\r"):
            problems.append(f"line {number} ends without CRLF")
    for number, line in enumerate(lines, start=1):
        if b"\r" in line[:-1]:
            problems.append(f"line {number} holds a carriage return inside the line")
    count = data.count(b"\r\n")
    if count != LINE_COUNT:
        problems.append(f"{count} lines, expected {LINE_COUNT}")
    return text


def check_layout(text, value, problems):
    """Two-space pretty form: one member or element per line, ': ' after names, '[]' for empty arrays."""
    lines = text.split("\r\n")[:-1]
    depth = 0
    for number, line in enumerate(lines, start=1):
        stripped = line.lstrip(" ")
        if stripped != line.lstrip():
            problems.append(f"line {number}: indentation other than spaces")
        if line != line.rstrip():
            problems.append(f"line {number}: trailing whitespace")
        closes = stripped[:1] in ("}", "]")
        expected = 2 * (depth - 1 if closes else depth)
        if len(line) - len(stripped) != expected:
            problems.append(f"line {number}: indentation {len(line) - len(stripped)}, expected {expected}")
            return
        opener = stripped.rstrip(",")[-1:]
        if closes:
            depth -= 1
        elif opener in ("{", "["):
            depth += 1
    canonical = json.dumps(value, indent=2, ensure_ascii=False).split("\n")
    for number, (got, want) in enumerate(zip(lines, canonical), start=1):
        if got != want:
            problems.append(f"line {number} is not in the two-space pretty form: {got!r}, expected {want!r}")
            return
    if len(lines) != len(canonical):
        problems.append(f"{len(lines)} lines where the pretty form has {len(canonical)}")


def check_date(where, text, problems):
    if not isinstance(text, str) or not DATE_PATTERN.fullmatch(text):
        problems.append(f"{where}: {text!r} is not a date in the form YYYY-MM-DD")
        return None
    try:
        return datetime.date.fromisoformat(text)
    except ValueError:
        problems.append(f"{where}: {text!r} is not a real date")
        return None


def check_members(where, record, order, required, problems):
    if not isinstance(record, dict):
        problems.append(f"{where}: not an object")
        return False
    names = list(record)
    extra = [n for n in names if n not in order]
    if extra:
        problems.append(f"{where}: members the type lacks: {extra}")
    known = [n for n in names if n in order]
    if known != sorted(known, key=order.index):
        problems.append(f"{where}: members out of declaration order: {known}")
    for name in required:
        if name not in record:
            problems.append(f"{where}: missing {name}")
    for name, member in record.items():
        if member is None:
            problems.append(f"{where}: {name} is null")
    return not extra and all(name in record for name in required)


def check_text(where, text, problems):
    if not isinstance(text, str):
        problems.append(f"{where}: not a string")
    elif not text:
        problems.append(f"{where}: empty text")


def check_entry(index, entry, problems, tallies):
    where = f"entry {index}"
    if not check_members(where, entry, ENTRY_MEMBERS, ENTRY_REQUIRED, problems):
        return
    where = f"entry {index} ({entry['id']!r})"
    for name in ENTRY_TEXTS:
        if name in entry:
            check_text(f"{where} {name}", entry[name], problems)
    for name in ENTRY_LISTS:
        if not isinstance(entry[name], list):
            problems.append(f"{where} {name}: not an array")
            return
    if "backedUp" in entry and not isinstance(entry["backedUp"], bool):
        problems.append(f"{where} backedUp: not a boolean")

    for name in OPTIONAL_PRESENT:
        tallies["present " + name][name in entry] += 1
    tallies["backedUp"][entry.get("backedUp")] += 1
    tallies["type"][entry["type"]] += 1
    tallies["status"][entry["status"]] += 1
    tallies["projects length"][len(entry["projects"])] += 1
    tallies["locations length"][len(entry["locations"])] += 1
    tallies["rotation length"][len(entry["rotation"])] += 1

    for i, project in enumerate(entry["projects"]):
        check_text(f"{where} projects[{i}]", project, problems)
    for i, location in enumerate(entry["locations"]):
        lwhere = f"{where} locations[{i}]"
        if check_members(lwhere, location, LOCATION_MEMBERS, ["where"], problems):
            for name in location:
                check_text(f"{lwhere} {name}", location[name], problems)
            tallies["location note"]["note" in location] += 1
    for i, record in enumerate(entry["rotation"]):
        rwhere = f"{where} rotation[{i}]"
        if check_members(rwhere, record, ROTATION_MEMBERS, ROTATION_MEMBERS, problems):
            check_text(f"{rwhere} reason", record["reason"], problems)
            check_date(f"{rwhere} date", record["date"], problems)
    for name in ("createdAt", "expiresAt"):
        if name in entry:
            check_date(f"{where} {name}", entry[name], problems)


def compare(what, tally, expected, problems):
    got = {k: v for k, v in tally.items() if v}
    if got != expected:
        problems.append(f"{what} counts {dict(sorted(got.items(), key=str))}, "
                        f"expected {dict(sorted(expected.items(), key=str))}")


def check_registry(value, problems):
    if not check_members("registry", value, REGISTRY_MEMBERS, REGISTRY_MEMBERS, problems):
        return
    if not isinstance(value["source"], str) or len(value["source"]) != SOURCE_LENGTH:
        problems.append(f"source must be a text of {SOURCE_LENGTH} characters, "
                        f"got {len(value['source']) if isinstance(value['source'], str) else value['source']!r}")
    generated = check_date("generatedAt", value["generatedAt"], problems)
    if value["valuesStored"] is not False:
        problems.append(f"valuesStored must be false, got {value['valuesStored']!r}")
    entries = value["entries"]
    if not isinstance(entries, list) or len(entries) != ENTRY_COUNT:
        problems.append(f"entries must be an array of {ENTRY_COUNT} records")
        return

    tallies = collections.defaultdict(collections.Counter)
    for index, entry in enumerate(entries):
        check_entry(index, entry, problems, tallies)

    for name, count in OPTIONAL_PRESENT.items():
        compare(f"entries with {name}", tallies["present " + name], {True: count, False: ENTRY_COUNT - count}
                if count != ENTRY_COUNT else {True: count}, problems)
    compare("backedUp", tallies["backedUp"], BACKED_UP, problems)
    compare("type", tallies["type"], TYPE_COUNTS, problems)
    compare("status", tallies["status"], STATUS_COUNTS, problems)
    compare("projects length", tallies["projects length"], PROJECTS_LENGTHS, problems)
    compare("locations length", tallies["locations length"], LOCATIONS_LENGTHS, problems)
    compare("rotation length", tallies["rotation length"], ROTATION_LENGTHS, problems)
    total = sum(n * c for n, c in LOCATIONS_LENGTHS.items())
    compare("location note", tallies["location note"],
            {True: total - LOCATIONS_WITHOUT_NOTE, False: LOCATIONS_WITHOUT_NOTE}, problems)

    ids = [e.get("id") for e in entries if isinstance(e, dict)]
    for i in ids:
        if not isinstance(i, str) or not ID_PATTERN.fullmatch(i):
            problems.append(f"id {i!r} is not 12 to 28 lower-case letters, digits and hyphens")
    for i, n in collections.Counter(ids).items():
        if n > 1:
            problems.append(f"duplicate id {i!r} ({n} times)")

    # The expiry list counts a record only while its date lies ahead of the document's compile date.
    for e in entries:
        if isinstance(e, dict) and "expiresAt" in e and generated is not None:
            expires = check_date(f"{e.get('id')!r} expiresAt", e["expiresAt"], [])
            if expires is not None and expires <= generated:
                problems.append(f"{e.get('id')!r} expiresAt {e['expiresAt']} is not after generatedAt")


def check_characters(text, problems):
    if EM_DASH not in text:
        problems.append("no em dash (U+2014) in any text")
    astral = [c for c in text if ord(c) > 0xFFFF]
    if len(astral) != 1:
        problems.append(f"{len(astral)} characters outside the Basic Multilingual Plane, expected exactly 1")
    if "\\\\" not in text:
        problems.append("no escaped backslash in any text")
    if "-----BEGIN" in text:
        problems.append("holds a PEM block: the inventory carries metadata only")


def check(data):
    problems = []
    text = check_encoding_and_lines(data, problems)
    if text is None:
        return problems
    try:
        value = json.loads(text, object_pairs_hook=_pairs, parse_constant=_refuse_constant)
    except ValueError as e:
        problems.append(f"does not parse: {e}")
        return problems
    check_layout(text, value, problems)
    check_registry(value, problems)
    check_characters(text, problems)
    return problems


def _replace_nth(text, old, new, n=1):
    at = -1
    for _ in range(n):
        at = text.index(old, at + 1)
    return text[:at] + new + text[at + len(old):]


def _reuse_first_id(text):
    ids = re.findall(r'"id": "[^"]*"', text)
    return _replace_nth(text, ids[1], ids[0])


def _without_astral(text):
    return "".join("*" if ord(c) > 0xFFFF else c for c in text)


# Each damage must be reported with a problem that contains the given words.
DAMAGES = [
    ("byte-order mark", lambda t: "\ufeff" + t, "byte-order mark"),
    ("one bare LF", lambda t: _replace_nth(t, "\r\n", "\n", 5), "line 5 ends without CRLF"),
    ("no final line end", lambda t: t[:-2], "the last line does not end with CRLF"),
    ("four-space indent", lambda t: _replace_nth(t, '\r\n  "source"', '\r\n    "source"'), "indentation 4"),
    ("values stored", lambda t: t.replace('"valuesStored": false', '"valuesStored": true'), "valuesStored"),
    ("id reused", _reuse_first_id, "duplicate id"),
    ("member repeated", lambda t: _replace_nth(t, '"name": ', '"id": '), "duplicate member"),
    ("backup flag", lambda t: _replace_nth(t, '"backedUp": true', '"backedUp": false'), "backedUp counts"),
    ("impossible date", lambda t: re.sub(r'"generatedAt": "[^"]*"', '"generatedAt": "2026-02-30"', t),
     "not a real date"),
    ("type count", lambda t: _replace_nth(t, '"type": "keystore"', '"type": "key_properties"'), "type counts"),
    ("status count", lambda t: _replace_nth(t, '"status": "active"', '"status": "unknown"'), "status counts"),
    ("non-BMP removed", _without_astral, "outside the Basic Multilingual Plane"),
    ("empty note", lambda t: re.sub(r'"notes": "[^"]*"', '"notes": ""', t, count=1), "empty text"),
    ("null member", lambda t: _replace_nth(t, '"kdbxRef": "', '"kdbxRef": null, "x": "'), "kdbxRef is null"),
]


def self_test(data):
    failures = []
    if check(data):
        failures.append("the undamaged document is not clean")
    text = data.decode("utf-8")
    for name, damage, expected in DAMAGES:
        problems = check(damage(text).encode("utf-8"))
        if not any(expected in p for p in problems):
            failures.append(f"damage {name!r} not reported with {expected!r}; got {problems[:3]}")
    return failures


def main(argv):
    if len(argv) == 3 and argv[1] == "--self-test":
        failures = self_test(open(argv[2], "rb").read())
    elif len(argv) == 2:
        failures = check(open(argv[1], "rb").read())
    else:
        print(__doc__, file=sys.stderr)
        return 2
    for f in failures:
        print(f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/usr/bin/env python3
"""Checks that a file holds one strict JSON document, and prints values of it.

    check_json.py FILE [QUERY ...]

The file must be UTF-8 and hold one JSON value with nothing but white space
around it: no NaN, Infinity or -Infinity, no object with a key twice, and no
string (key or value) with a lone surrogate in it.

Each QUERY prints one line: the value at a path of object keys and array
indexes separated by "/" ("regions/0/status"), as JSON. A "#" step gives
the length of an array or object; a "*" step follows the rest of the path
from every item of an array and gives the array of what it finds; a step
into null gives null, so that the members of an optional object (a region's
"stop") can be asked for.

Exit status: 0 when the document is valid and every query found a value;
1 when it is not valid, with the reason on standard error; 2 for a wrong
command line or a file that cannot be read; 3 when a query finds nothing
(its line is then empty, and standard error says which).
"""

import json
import re
import sys


class Invalid(Exception):
    pass


class NoValue(Exception):
    pass


def refuse_constant(name):
    raise Invalid("%s is not a JSON number" % name)


def refuse_repeated_keys(pairs):
    members = {}
    for key, value in pairs:
        if key in members:
            raise Invalid("the key %s appears twice in one object" %
                          json.dumps(key))
        members[key] = value
    return members


def check_strings(document):
    pending = [document]
    while pending:
        item = pending.pop()
        if isinstance(item, str):
            try:
                item.encode("utf-8")
            except UnicodeEncodeError as error:
                raise Invalid("a string holds a lone surrogate: %s" % error)
        elif isinstance(item, list):
            pending.extend(item)
        elif isinstance(item, dict):
            pending.extend(item.keys())
            pending.extend(item.values())


def parse(data):
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as error:
        raise Invalid("not UTF-8: %s" % error)
    try:
        document = json.loads(text, parse_constant=refuse_constant,
                              object_pairs_hook=refuse_repeated_keys)
    except json.JSONDecodeError as error:
        raise Invalid(str(error))
    check_strings(document)
    return document


def resolve(value, steps):
    for at, step in enumerate(steps):
        if value is None:
            return None
        if step == "#" and isinstance(value, (list, dict)):
            value = len(value)
        elif step == "*" and isinstance(value, list):
            return [resolve(item, steps[at + 1:]) for item in value]
        elif isinstance(value, dict) and step in value:
            value = value[step]
        elif (isinstance(value, list) and re.fullmatch("[0-9]+", step) and
              int(step) < len(value)):
            value = value[int(step)]
        else:
            raise NoValue("nothing at step %d" % (at + 1))
    return value


def main(argv):
    if len(argv) < 2:
        sys.stderr.write("usage: check_json.py FILE [QUERY ...]\n")
        return 2
    try:
        with open(argv[1], "rb") as file:
            data = file.read()
    except OSError as error:
        sys.stderr.write("%s: %s\n" % (argv[1], error))
        return 2
    try:
        document = parse(data)
    except Invalid as error:
        sys.stderr.write("not strict JSON: %s\n" % error)
        return 1
    lines = []
    missing = []
    for query in argv[2:]:
        try:
            value = resolve(document, query.split("/"))
        except NoValue as error:
            missing.append("%s: %s\n" % (query, error))
            lines.append("\n")
            continue
        lines.append(json.dumps(value, ensure_ascii=False) + "\n")
    sys.stdout.buffer.write("".join(lines).encode("utf-8"))
    sys.stderr.write("".join(missing))
    return 3 if missing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

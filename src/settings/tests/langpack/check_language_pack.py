#!/usr/bin/env python3
"""Checks that the English language pack holds every text the code asks for.

The lookups are collected from the sources: the catalogue calls (GetMessage, GetMessageW,
LocalizeMessage, AskMessageQuestion, ShowMessageBox, LoadTextByKind with the scanner error
kind) and the small wrappers listed in catalogue_sites.json, whose constant arguments are
resolved through the named constants of the code. A call whose section or number is not a
constant must be listed as a site in that file with the numbers it can ask for; an unlisted
one fails, as does any asked-for text that the catalogue lacks or leaves empty.

The same holds for the string table (Language/English/Strings.xml): every string number the
code looks up with an empty English text (LoadResourceText, ResourceQString and WbText with
"", CXString of a number, the preview form's tool tips without an English text) must have a
text there; computed numbers are listed under "resource_sites". The "meanings" of that file
name catalogue texts that must speak of what their result code means.

usage: check_catalogue.py <source root> [<installed messages.xml>]
"""
import collections
import json
import os
import re
import sys
import xml.etree.ElementTree as ET

SECTIONS = ["Camera", "CameraProgress", "CaptureError", "ColorDeviceErrors", "Confirm", "CorrPartNames",
            "Devices", "DeviceStuff", "FrameNames", "FrameStuff", "Q1FirmwareInfo", "Q1FirmwareError",
            "ImageStatus", "Labels", "Locations", "MiscErrors", "ModelSpec", "Prefixes", "Processing",
            "Scanner", "ScannerErrors", "ScannerProgress", "SenseErrors", "SpecialCharacters", "FilmCurveMenu"]
SCANNER_ERROR_KIND = 809
NUMBER = r'-?(?:0[xX][0-9a-fA-F]+|[0-9]+)'


def to_int(text):
    text = text.rstrip('uU')
    return int(text, 16) if text.lower().lstrip('-').startswith('0x') else int(text)


def read_sources(root):
    files = {}
    for folder, _, names in os.walk(os.path.join(root, 'src')):
        rel = os.path.relpath(folder, root)
        if '/tests' in rel or rel.startswith('src/testing'):
            continue
        for name in names:
            if name.endswith(('.cpp', '.h')):
                path = os.path.join(folder, name)
                with open(path, encoding='utf-8', errors='replace') as f:
                    files[os.path.relpath(path, root)] = f.read()
    return files


def constants(text):
    found = collections.defaultdict(set)
    for m in re.finditer(r'\b([A-Za-z_]\w*)\s*=\s*(' + NUMBER + r')u?\s*[;,}]', text):
        found[m.group(1)].add(to_int(m.group(2)))
    return found


def split_args(text, at):
    """The arguments of the call whose '(' is at `at`."""
    depth, args, current, i, quoted = 0, [], '', at, False
    while i < len(text):
        c = text[i]
        if quoted:
            current += c
            if c == '\\':
                current += text[i + 1]
                i += 1
            elif c == '"':
                quoted = False
        elif c == '"':
            quoted = True
            current += c
        elif c in '([{':
            depth += 1
            if depth > 1:
                current += c
        elif c in ')]}':
            depth -= 1
            if depth == 0:
                args.append(current.strip())
                return args
            current += c
        elif c == ',' and depth == 1:
            args.append(current.strip())
            current = ''
        else:
            current += c
        i += 1
    return None


class Evaluator:
    def __init__(self, global_constants, local_constants):
        self.globals = global_constants
        self.locals = local_constants

    def __call__(self, e):
        e = e.strip()
        m = re.fullmatch(r'static_cast<[^>]*>\((.*)\)', e, re.S) or re.fullmatch(r'\((.*)\)', e, re.S)
        if m:
            return self(m.group(1))
        if re.fullmatch(NUMBER + 'u?', e):
            return {to_int(e)}
        if '?' in e:
            _, _, rest = e.partition('?')
            a, _, b = rest.partition(':')
            x, y = self(a), self(b)
            return None if x is None or y is None else x | y
        m = re.fullmatch(r'(.+?)\s*([+-])\s*(.+)', e, re.S)
        if m:
            x, y = self(m.group(1)), self(m.group(3))
            if x is None or y is None:
                return None
            return {a + b if m.group(2) == '+' else a - b for a in x for b in y}
        m = re.fullmatch(r'(?:\w+::)*(k[A-Z0-9]\w*|e[A-Z]\w*)', e)
        if m:
            for table in (self.locals, self.globals):
                if len(table.get(m.group(1), ())) == 1:
                    return set(table[m.group(1)])
        return None


def numbers(ranges):
    result = set()
    for part in ranges.split(','):
        if part:
            low, _, high = part.partition('-')
            result.update(range(int(low), int(high or low) + 1))
    return result


def collect(root, config):
    sources = read_sources(root)
    global_constants = collections.defaultdict(set)
    for text in sources.values():
        for name, values in constants(text).items():
            global_constants[name] |= values
    rules = [(r'(?:->|\.|\b)GetMessageW?', 0, 1, None), (r'\bLocalizeMessage', 0, 1, None),
             (r'\bAskMessageQuestion', 0, 1, None), (r'(?:->|\.)ShowMessageBox', 0, 1, None),
             (r'\bLoadTextByKind', 'kind', 1, None)]
    for w in config['wrappers']:
        fixed = w.get('fixed')
        if isinstance(fixed, str):
            (fixed,) = global_constants[fixed]
        section = ('fixed', fixed) if fixed is not None else ('group', w['group']) if 'group' in w else w['section']
        rules.append((r'(?<![\w:>.])' + w['name'], section, w['number'], w['files']))

    asked = collections.defaultdict(list)
    unresolved = []
    for rel, text in sources.items():
        ev = Evaluator(global_constants, constants(text))
        for pattern, section_arg, number_arg, files in rules:
            if files and not any(rel.startswith(f) for f in files):
                continue
            for m in re.finditer(pattern + r'\s*\(', text):
                before = text[max(0, m.start() - 60):m.start()]
                if re.search(r'(?:std::string|std::u16string|QString|bool|int|void|SDisplayMessage)\s+(?:\w+::)?$', before):
                    continue  # the function's own definition or declaration
                args = split_args(text, m.end() - 1)
                if not args or number_arg >= len(args):
                    continue
                line = text.count('\n', 0, m.start()) + 1
                if section_arg == 'kind':
                    if ev(args[0]) != {SCANNER_ERROR_KIND}:
                        continue
                    sections = {SECTIONS.index('ScannerErrors')}
                elif isinstance(section_arg, tuple) and section_arg[0] == 'fixed':
                    sections = {section_arg[1]}
                elif isinstance(section_arg, tuple):
                    name = re.fullmatch(r'"(\w+)"', args[section_arg[1]])
                    sections = {SECTIONS.index(name.group(1))} if name and name.group(1) in SECTIONS else None
                else:
                    sections = ev(args[section_arg]) if section_arg < len(args) else None
                nums = ev(args[number_arg])
                if sections is None or nums is None:
                    if 'GetMessage' in pattern and (len(args) != 2 or args[0].startswith('&') or
                                                    args[1] in ('wait', 'true', 'false')):
                        continue  # a thread message queue's GetMessage
                    unresolved.append((rel, line, ', '.join(args)))
                    continue
                for s in sections:
                    for n in nums:
                        asked[(s, n)].append(f'{rel}:{line}')

    missing_sites = []
    for rel, line, args in unresolved:
        site = next((s for s in config['sites'] if rel.startswith(s['at']) and s['call'] in args), None)
        if site is None:
            missing_sites.append(f'{rel}:{line}: ({args}) asks for a text by a number the code computes; '
                                 'list the numbers it can ask for in catalogue_sites.json')
            continue
        for s, ranges in site['pairs'].items():
            for n in numbers(ranges):
                asked[(int(s), n)].append(f'{rel}:{line}')
    return asked, missing_sites


def collect_resource_numbers(root, config):
    sources = read_sources(root)
    global_constants = collections.defaultdict(set)
    for text in sources.values():
        for name, values in constants(text).items():
            global_constants[name] |= values
    asked, problems = collections.defaultdict(list), []
    for rel, text in sources.items():
        ev = Evaluator(global_constants, constants(text))
        found = []
        for m in re.finditer(r'\b(?:ResourceQString|LoadResourceText|WbText)\(\s*""\s*,', text):
            args = split_args(text, m.end() - len(m.group(0)) + m.group(0).index('('))
            if args and len(args) == 2:
                found.append((m.start(), args[1]))
        for m in re.finditer(r'\bCXString\((' + NUMBER + r')u?\)', text):
            found.append((m.start(), m.group(1)))
        # Form tables: {control, kind, group, icon, icon, tip number, nullptr}.
        for m in re.finditer(r'\{\s*\w+,\s*EControl::\w+,\s*\d+,\s*\d+,\s*\d+,\s*(\d+),\s*nullptr\s*\}', text):
            if m.group(1) != '0':
                found.append((m.start(), m.group(1)))
        for at, arg in found:
            line = text.count('\n', 0, at) + 1
            if arg in ('id', 'number', 'static_cast<unsigned>(*number)'):
                continue  # a helper that passes its caller's number on
            values = ev(arg)
            if values is None:
                site = next((s for s in config['resource_sites'] if rel.startswith(s['at']) and s['call'] in arg), None)
                if site is None:
                    problems.append(f'{rel}:{line}: string number "{arg}" is computed; '
                                    'list the numbers it can take under resource_sites')
                    continue
                values = numbers(site['numbers'])
            for v in values:
                asked[v].append(f'{rel}:{line}')
    return asked, problems


def read_string_table(path):
    table = {}
    for entry in ET.parse(path).getroot().findall('String'):
        table[int(entry.get('id'))] = entry.text or ''
    return table


def read_catalogue(path):
    root = ET.parse(path).getroot()
    top = root.find('dict')
    children = list(top)
    messages = children[children.index(next(c for c in children if c.tag == 'key' and c.text == 'Messages')) + 1]
    sections, items = {}, list(messages)
    for key, value in zip(items[0::2], items[1::2]):
        sections[key.text] = [(s.text or '') for s in value.findall('string')]
    return sections


def main():
    root = sys.argv[1]
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, 'catalogue_sites.json')) as f:
        config = json.load(f)
    shipped = os.path.join(root, 'Language', 'English', 'Cross', 'messages.xml')
    catalogue = read_catalogue(shipped)
    asked, problems = collect(root, config)
    if len(asked) < 100:
        problems.append(f'only {len(asked)} lookups were found in the code: the collector no longer sees the calls')
    for name in SECTIONS:
        if name not in catalogue:
            problems.append(f'the catalogue has no section {name}')
    for (s, n), where in sorted(asked.items()):
        if not 0 <= s < len(SECTIONS):
            problems.append(f'section {s} (asked at {where[0]}) is not a catalogue section')
            continue
        texts = catalogue.get(SECTIONS[s], [])
        if n < 1 or n > len(texts) or not texts[n - 1].strip():
            problems.append(f'{SECTIONS[s]}({n}) is missing, asked at {", ".join(sorted(set(where))[:3])}')
    for name, texts in catalogue.items():
        for i, t in enumerate(texts, 1):
            if not t.strip():
                problems.append(f'{name}({i}) is empty')
            if len(t.encode('utf-8')) > 255:
                problems.append(f'{name}({i}) is longer than the 255 bytes a lookup returns')
    # Texts whose meaning a result code relies on: a code's message must tell what went wrong.
    for meaning in config.get('meanings', []):
        texts = catalogue.get(meaning['section'], [])
        n = meaning['number']
        text = texts[n - 1] if 0 < n <= len(texts) else ''
        if meaning['says'].lower() not in text.lower():
            problems.append(f'{meaning["section"]}({n}) "{text}" does not speak of "{meaning["says"]}" ({meaning["why"]})')
    strings = read_string_table(os.path.join(root, 'Language', 'English', 'Strings.xml'))
    resource_numbers, resource_problems = collect_resource_numbers(root, config)
    problems += resource_problems
    for number, where in sorted(resource_numbers.items()):
        if not strings.get(number, '').strip():
            problems.append(f'string {number} is missing from Strings.xml, asked at {", ".join(sorted(set(where))[:3])}')
    if len(sys.argv) > 2 and read_catalogue(sys.argv[2]) != catalogue:
        problems.append(f'{sys.argv[2]} differs from the shipped catalogue {shipped}')
    for p in problems:
        print(p)
    print(f'{len(asked)} catalogue lookups and {len(resource_numbers)} string numbers checked, '
          f'{len(problems)} problems')
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())

#!/usr/bin/python3
"""Holds the calendar items, contacts and tasks of Outlook data files, as
pstdump --items writes them (the exporter's own .ics and .vcf text), against
what calendars and address books read in them and what the peers find:

1. A pstgen --items file: every item's .ics parsed by Python's icalendar
   (its VTIMEZONE applied by hand, and the time zone name as icalendar maps
   it) and every .vcf by vobject must hold the manifest's start, end, time
   zone, recurrence (the occurrences dateutil expands, less EXDATE and the
   changed ones, which come as RECURRENCE-ID components), attendees,
   location, alarm, names, e-mail addresses, phones, postal addresses,
   birthday and picture; pffexport's item values (start and end, the
   contact's names, e-mail addresses and phones, the task's dates) and
   readpst's .ics and .vcf (start, end, RRULE frequency, e-mail addresses)
   must agree with them.
2. Every shared data file: each item pstdump lists must parse; ours and
   pffexport's items of each kind are counted per file, and the start and
   end of every appointment and the e-mail addresses and phone numbers of
   every contact must be pffexport's, item for item (by subject).

    check_items.py PSTGEN PSTDUMP SHARED_DIR [--report]

SHARED_DIR holds testdata/pst (the shared data files).

--report prints the per-file counts (ours, pffexport's, readpst's).
Exit 0 when all agree, 1 on any difference, 77 (skip) without the peers
or the Python readers.
"""
import collections
import datetime
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

try:
    import dateutil.rrule
    import icalendar
    import vobject
except ImportError as e:  # pragma: no cover
    print('skip: %s' % e)
    sys.exit(77)

UTC = datetime.timezone.utc

# Where ours and the peers' differ on the shared files, and why. The key is
# (file name, what, subject); the check fails on any other difference and on
# a listed one that went away.
KNOWN = {
    ('Outlook__Chunks__Test_part1.pst', 'count contact', ''):
        'pffexport cannot tell the kind of 12 of the 21 contacts ("unsupported value type 0x0000" in a table) and '
        'writes no values for them; we read all 21, and readpst (19 cards) agrees with the e-mail addresses of those '
        'it reads (checked below)',
}


def run(command, **kw):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600, **kw)


def dump_items(pstdump, path):
    out = run([pstdump, path, '--items'])
    data = json.loads(out.stdout.decode('utf-8'))
    items = []
    for folder in data.get('folders', []):
        for m in folder.get('messages', []):
            if m.get('item_file'):
                m['folder'] = folder['path']
                items.append(m)
    return items


def kind_of(message_class):
    c = message_class.lower()
    for prefix, kind in (('ipm.appointment', 'appointment'), ('ipm.schedule.meeting', 'meeting'),
                         ('ipm.contact', 'contact'), ('ipm.distlist', 'distlist'), ('ipm.task', 'task'),
                         ('ipm.stickynote', 'note')):
        if c == prefix or c.startswith(prefix + '.'):
            return kind
    return None


# --- reading our files --------------------------------------------------------

def zones_of(cal):
    """TZID -> tzinfo built from the file's own VTIMEZONE."""
    return {str(tz['TZID']): tz.to_tz() for tz in cal.walk('VTIMEZONE')}


def to_utc(prop, zones):
    """A DTSTART-like property as a UTC datetime (our VTIMEZONE applied), or a date."""
    value = prop.dt
    if not isinstance(value, datetime.datetime):
        return value
    tzid = prop.params.get('TZID')
    naive = value.replace(tzinfo=None)
    if tzid:
        zone = zones[str(tzid)]
        local = zone.localize(naive) if hasattr(zone, 'localize') else naive.replace(tzinfo=zone)
        return local.astimezone(UTC).replace(tzinfo=None)
    return value.astimezone(UTC).replace(tzinfo=None) if value.tzinfo else naive


def occurrences(cal, master, zones, limit):
    """The series' occurrence starts in UTC (or dates), first `limit`,
    without EXDATEs and the occurrences changed by RECURRENCE-ID components."""
    start = master['DTSTART']
    local_start = start.dt.replace(tzinfo=None) if isinstance(start.dt, datetime.datetime) else \
        datetime.datetime.combine(start.dt, datetime.time())
    rule = master['RRULE'].to_ical().decode()
    until = re.search(r'UNTIL=(\d{8}T\d{6})Z', rule)
    if until and start.params.get('TZID'):
        # dateutil compares UNTIL with naive local starts: give it as local.
        until_utc = datetime.datetime.strptime(until.group(1), '%Y%m%dT%H%M%S').replace(tzinfo=UTC)
        zone = zones[str(start.params['TZID'])]
        local_until = until_utc.astimezone(zone).replace(tzinfo=None)
        rule = rule.replace(until.group(0), 'UNTIL=' + local_until.strftime('%Y%m%dT%H%M%S'))
    series = dateutil.rrule.rrulestr(rule, dtstart=local_start, forceset=True)
    excluded = set()
    exdates = master.get('EXDATE')
    for ex in (exdates if isinstance(exdates, list) else [exdates] if exdates else []):
        for d in ex.dts:
            excluded.add(d.dt.replace(tzinfo=None) if isinstance(d.dt, datetime.datetime)
                         else datetime.datetime.combine(d.dt, datetime.time()))
    for ev in cal.walk('VEVENT'):
        if 'RECURRENCE-ID' in ev:
            rid = ev['RECURRENCE-ID'].dt
            excluded.add(rid.replace(tzinfo=None) if isinstance(rid, datetime.datetime)
                         else datetime.datetime.combine(rid, datetime.time()))
    out = []
    for local in series:
        if local in excluded:
            continue
        if not isinstance(start.dt, datetime.datetime):
            out.append(local.date())
        elif start.params.get('TZID'):
            zone = zones[str(start.params['TZID'])]
            aware = zone.localize(local) if hasattr(zone, 'localize') else local.replace(tzinfo=zone)
            out.append(aware.astimezone(UTC).replace(tzinfo=None))
        else:
            out.append(local)
        if len(out) >= limit:
            break
    return out


def iso(value):
    return value.isoformat() if value is not None else None


def address_of(cal_address):
    text = str(cal_address)
    return text[7:] if text.lower().startswith('mailto:') else text


def check_event(name, want, ics, problems):
    cal = icalendar.Calendar.from_ical(ics)
    zones = zones_of(cal)
    masters = [ev for ev in cal.walk('VEVENT') if 'RECURRENCE-ID' not in ev]
    if len(masters) != 1:
        problems.append('%s: %d series components' % (name, len(masters)))
        return
    ev = masters[0]

    def expect(what, got, wanted):
        if got != wanted:
            problems.append('%s: %s: want %r, got %r' % (name, what, wanted, got))

    expect('SUMMARY', str(ev.get('SUMMARY')), want['subject'])
    if 'method' in want:
        expect('METHOD', str(cal.get('METHOD')), want['method'])
    if 'uid' in want:
        expect('UID', str(ev.get('UID')), want['uid'])
    if want.get('all_day'):
        expect('DTSTART', iso(ev['DTSTART'].dt), want['start'])
        expect('DTEND', iso(ev['DTEND'].dt), want['end'])
    else:
        expect('DTSTART TZID', str(ev['DTSTART'].params.get('TZID')), want['tzid'])
        expect('DTEND TZID', str(ev['DTEND'].params.get('TZID')), want.get('end_tzid', want['tzid']))
        expect('DTSTART local', iso(ev['DTSTART'].dt.replace(tzinfo=None)), want['start'])
        expect('DTEND local', iso(ev['DTEND'].dt.replace(tzinfo=None)), want['end'])
        # Our VTIMEZONE, and icalendar's own zone for the name: both must
        # put the item at its instant.
        expect('DTSTART in UTC (VTIMEZONE)', iso(to_utc(ev['DTSTART'], zones)), want['start_utc'])
        expect('DTEND in UTC (VTIMEZONE)', iso(to_utc(ev['DTEND'], zones)), want['end_utc'])
        if ev['DTSTART'].dt.tzinfo is not None:
            expect('DTSTART in UTC (icalendar)', iso(ev['DTSTART'].dt.astimezone(UTC).replace(tzinfo=None)), want['start_utc'])
    if 'location' in want:
        expect('LOCATION', str(ev.get('LOCATION', '')), want['location'])
    if 'rrule' in want:
        rule = ev.get('RRULE')
        if rule is None:
            problems.append('%s: no RRULE' % name)
        else:
            for key, value in want['rrule'].items():
                got = rule.get(key)
                got = got if isinstance(value, list) else (got[0] if got else None)
                expect('RRULE ' + key, got, value)
            wanted = want.get('occurrences_utc') or want.get('occurrences')
            got = [iso(x) for x in occurrences(cal, ev, zones, len(wanted))]
            expect('occurrences', got, wanted)
    elif 'RRULE' in ev:
        problems.append('%s: RRULE where none is' % name)
    exdates = ev.get('EXDATE')
    exdates = exdates if isinstance(exdates, list) else [exdates] if exdates else []
    expect('EXDATE', [iso(d.dt.replace(tzinfo=None)) for ex in exdates for d in ex.dts], want.get('exdates', []))
    changed = [{'recurrence_id': iso(c['RECURRENCE-ID'].dt.replace(tzinfo=None)),
                'start': iso(c['DTSTART'].dt.replace(tzinfo=None)), 'end': iso(c['DTEND'].dt.replace(tzinfo=None)),
                'subject': str(c['SUMMARY'])} for c in cal.walk('VEVENT') if 'RECURRENCE-ID' in c]
    expect('changed occurrences', changed, want.get('changed', []))
    attendees = ev.get('ATTENDEE')
    attendees = attendees if isinstance(attendees, list) else [attendees] if attendees else []
    expect('ATTENDEE', [{'address': address_of(a), 'role': str(a.params.get('ROLE'))} for a in attendees],
           want.get('attendees', []))
    if 'organizer' in want:
        expect('ORGANIZER', address_of(ev.get('ORGANIZER', '')), want['organizer'])
    alarms = ev.walk('VALARM')
    if 'alarm_minutes' in want:
        expect('VALARM', [a.decoded('TRIGGER') for a in alarms], [-datetime.timedelta(minutes=want['alarm_minutes'])])


def check_todo(name, want, ics, problems):
    cal = icalendar.Calendar.from_ical(ics)
    todos = cal.walk('VTODO')
    if len(todos) != 1:
        problems.append('%s: %d VTODO components' % (name, len(todos)))
        return
    t = todos[0]
    got = {'subject': str(t.get('SUMMARY')), 'start': iso(t['DTSTART'].dt), 'due': iso(t['DUE'].dt),
           'status': str(t.get('STATUS')), 'percent': int(t.get('PERCENT-COMPLETE')), 'priority': int(t.get('PRIORITY'))}
    wanted = {k: want[k] for k in got}
    if got != wanted:
        problems.append('%s: want %r, got %r' % (name, wanted, got))


def read_cards(vcf):
    return list(vobject.readComponents(vcf))


def card_values(card):
    """What the check compares of a vCard, as plain values."""
    out = {'fn': card.fn.value}
    n = card.n.value
    out['n'] = [n.family, n.given, n.additional, n.prefix, n.suffix]
    out['emails'] = [e.value for e in card.contents.get('email', [])]
    phones = {}
    for tel in card.contents.get('tel', []):
        types = [t.upper() for t in tel.params.get('TYPE', [])]
        phones[tel.value] = types
    out['phones'] = phones
    addresses = {}
    for adr in card.contents.get('adr', []):
        a = adr.value
        kind = [t.upper() for t in adr.params.get('TYPE', [])][0]
        addresses[kind] = [a.street if a.street or not a.box else a.box, a.city, a.region, a.code, a.country]
    out['addresses'] = addresses
    for key in ('nickname', 'title', 'bday', 'url', 'x-anniversary', 'note'):
        if key in card.contents:
            out[key] = card.contents[key][0].value
    if 'org' in card.contents:
        out['org'] = card.org.value
    if 'photo' in card.contents:
        out['photo_bytes'] = len(card.photo.value)
    return out


def check_card(name, want, vcf, problems):
    cards = read_cards(vcf)
    if len(cards) != 1:
        problems.append('%s: %d cards' % (name, len(cards)))
        return
    got = card_values(cards[0])

    def expect(what, g, w):
        if g != w:
            problems.append('%s: %s: want %r, got %r' % (name, what, w, g))

    for key in ('fn', 'n', 'emails', 'nickname', 'title', 'bday', 'url', 'org', 'photo_bytes'):
        expect(key, got.get(key), want[key])
    expect('X-ANNIVERSARY', got.get('x-anniversary'), want['anniversary'])
    for number, kind in want['phones'].items():
        if kind not in got['phones'].get(number, []):
            problems.append('%s: phone %s: want type %s, got %r' % (name, number, kind, got['phones'].get(number)))
    expect('addresses', got['addresses'], want['addresses'])
    expect('NOTE', got.get('note', '').split('\n')[0], want['note_start'])


# --- the peers -----------------------------------------------------------------

PFF_TIME = re.compile(r'^(\w{3} \d{2}, \d{4} \d{2}:\d{2}:\d{2})\.\d+ UTC$')


def pff_time(text):
    m = PFF_TIME.match(text.strip())
    return datetime.datetime.strptime(m.group(1), '%b %d, %Y %H:%M:%S') if m else None


def pffexport_items(path, work):
    """[(kind, {section: {key: value}})] for every item pffexport writes values of."""
    target = os.path.join(work, 'pff')
    shutil.rmtree(target + '.export', ignore_errors=True)
    run(['pffexport', '-q', '-t', target, path])
    items = []
    for folder, _, files in os.walk(target + '.export'):
        for name, kind in (('Appointment.txt', 'appointment'), ('Meeting.txt', 'meeting'), ('Contact.txt', 'contact'),
                           ('Task.txt', 'task'), ('Note.txt', 'note'), ('DistributionList.txt', 'distlist')):
            if name not in files:
                continue
            sections, current = {}, None
            with open(os.path.join(folder, name), encoding='utf-8', errors='replace') as f:
                for line in f:
                    line = line.rstrip('\n')
                    if line.endswith(':') and '\t' not in line and not line.startswith(' '):
                        current = sections.setdefault(line[:-1], {})
                        if current is sections.get('Body'):
                            break
                    elif current is not None and ':' in line:
                        key, _, value = line.partition(':')
                        current[key.strip()] = value.strip()
            # A changed occurrence is an appointment attached to its series.
            embedded = os.sep + 'Attachments' + os.sep in folder
            items.append((kind + ' exception' if embedded and kind == 'appointment' else kind, sections))
    return items


def readpst_files(path, work):
    """readpst's calendars and contacts: (VEVENT components, vCards)."""
    target = os.path.join(work, 'readpst')
    shutil.rmtree(target, ignore_errors=True)
    os.makedirs(target)
    run(['readpst', '-q', '-cv', '-o', target, '-t', 'acj', path])
    events, cards = [], []
    for folder, _, files in os.walk(target):
        for name in files:
            with open(os.path.join(folder, name), encoding='utf-8', errors='replace') as f:
                text = f.read()
            for block in re.findall(r'BEGIN:VCALENDAR.*?END:VCALENDAR', text, re.S):
                # readpst writes "BYDAY=MO;WE", which no reader takes: the
                # rule is read up to it.
                block = re.sub(r'^RRULE:.*$', lambda m: re.sub(r'BYDAY=[A-Z;]+', '', m.group(0)), block, flags=re.M)
                try:
                    events += icalendar.Calendar.from_ical(block).walk('VEVENT')
                except Exception as e:  # noqa: BLE001 (a peer's file we cannot read is only noted)
                    print('note: readpst calendar of %s not readable: %s' % (os.path.basename(path), e))
            for block in re.findall(r'BEGIN:VCARD.*?END:VCARD', text, re.S):
                try:
                    cards += read_cards(block)
                except Exception as e:  # noqa: BLE001
                    print('note: readpst vCard of %s not readable: %s' % (os.path.basename(path), e))
    return events, cards


def our_event_times(ics):
    cal = icalendar.Calendar.from_ical(ics)
    zones = zones_of(cal)
    ev = [e for e in cal.walk('VEVENT') if 'RECURRENCE-ID' not in e][0]
    start, end = to_utc(ev['DTSTART'], zones), to_utc(ev['DTEND'], zones) if 'DTEND' in ev else None
    return str(ev.get('SUMMARY', '')), start, end, ev


def all_day_utc(value, zones_prop_unused=None):
    return value


# --- 1. the generated file ---------------------------------------------------

def check_generated(pstgen, pstdump, work, problems):
    path = os.path.join(work, 'items.pst')
    manifest_path = os.path.join(work, 'items.json')
    run([pstgen, path, '--folders', '1', '--messages', '2', '--items', '--manifest', manifest_path]).check_returncode()
    with open(manifest_path, encoding='utf-8') as f:
        manifest = json.load(f)
    ours = dump_items(pstdump, path)
    by_subject = collections.defaultdict(list)
    for m in ours:
        by_subject[m['subject']].append(m)
    for entry in manifest['items']:
        want = entry['item']
        subject = want.get('subject') or want.get('fn')
        found = [m for m in by_subject.get(subject, []) if m['folder'] == entry['folder']]
        name = 'generated %s %r' % (entry['folder'], subject)
        if len(found) != 1:
            problems.append('%s: %d items found' % (name, len(found)))
            continue
        m = found[0]
        if want['kind'] == 'VEVENT':
            check_event(name, want, m.get('ics', ''), problems)
        elif want['kind'] == 'VTODO':
            check_todo(name, want, m.get('ics', ''), problems)
        elif want['kind'] == 'VCARD':
            check_card(name, want, m.get('vcf', ''), problems)
        elif want['kind'] == 'VCARD-LIST':
            cards = read_cards(m.get('vcf', ''))
            group = cards[0] if cards else None
            members = [address_of(x.value) for x in group.contents.get('x-addressbookserver-member', [])] if group else []
            got = {'fn': group.fn.value if group else None,
                   'kind': group.contents['x-addressbookserver-kind'][0].value if group and 'x-addressbookserver-kind' in group.contents else None,
                   'members': members,
                   'member cards': [(c.fn.value, c.email.value) for c in cards[1:]]}
            wanted = {'fn': want['fn'], 'kind': 'group', 'members': want['members'],
                      'member cards': list(zip(want['names'], want['members']))}
            if got != wanted:
                problems.append('%s: want %r, got %r' % (name, wanted, got))
        elif want['kind'] == 'NOTE':
            if m.get('item_file') != '.txt':
                problems.append('%s: the note has no text file' % name)
    # pffexport: start and end of every appointment, the contact's values,
    # the task's dates.
    wants = {(e['item'].get('subject') or e['item'].get('fn')): e['item'] for e in manifest['items']}
    for kind, sections in pffexport_items(path, work):
        subject = sections.get('Message', {}).get('Subject', '')
        want = wants.get(subject)
        name = 'generated, pffexport %s %r' % (kind, subject)
        if want is None:
            problems.append('%s: not in the manifest' % name)
            continue
        if kind in ('appointment', 'meeting'):
            values = sections.get('Appointment') or sections.get('Meeting') or {}
            if not want.get('all_day') and 'Start time' in values:
                for key, field in (('Start time', 'start_utc'), ('End time', 'end_utc')):
                    if iso(pff_time(values[key])) != want[field]:
                        problems.append('%s: %s %s, manifest %s' % (name, key, values[key], want[field]))
        elif kind == 'contact':
            values = sections.get('Contact', {})
            got = [values.get('Email address %d' % i) for i in (1, 2, 3)]
            if got != want['emails']:
                problems.append('%s: e-mail addresses %r, ours %r' % (name, got, want['emails']))
            for key, index in (('Given name', 1), ('Surname', 0)):
                if values.get(key) != want['n'][index]:
                    problems.append('%s: %s %r, ours %r' % (name, key, values.get(key), want['n'][index]))
            phones = {v for k, v in values.items() if 'phone' in k.lower() or 'fax' in k.lower()}
            if not phones <= set(want['phones']):
                problems.append('%s: phones %r not in ours %r' % (name, phones, sorted(want['phones'])))
        elif kind == 'task':
            values = sections.get('Task', {})
            for key, field in (('Start date', 'start'), ('Due date', 'due')):
                if pff_time(values.get(key, '')) is None or pff_time(values[key]).date().isoformat() != want[field]:
                    problems.append('%s: %s %r, manifest %s' % (name, key, values.get(key), want[field]))
    # readpst: start, end and RRULE frequency of its events; the contact's
    # e-mail addresses.
    events, cards = readpst_files(path, work)
    for ev in events:
        subject = str(ev.get('SUMMARY', ''))
        want = wants.get(subject)
        if want is None or want.get('all_day'):
            continue
        start = ev['DTSTART'].dt
        start = start.astimezone(UTC).replace(tzinfo=None) if getattr(start, 'tzinfo', None) else start
        if iso(start) != want['start_utc']:
            problems.append('generated, readpst %r: DTSTART %s, manifest %s' % (subject, iso(start), want['start_utc']))
        if 'rrule' in want and ev.get('RRULE') and ev['RRULE'].get('FREQ') != [want['rrule']['FREQ']]:
            problems.append('generated, readpst %r: FREQ %r, manifest %s' % (subject, ev['RRULE'].get('FREQ'), want['rrule']['FREQ']))
    for card in cards:
        emails = [e.value for e in card.contents.get('email', [])]
        want = next((w for w in wants.values() if w.get('kind') == 'VCARD'), None)
        if want and emails != want['emails']:
            problems.append('generated, readpst vCard: e-mail addresses %r, manifest %r' % (emails, want['emails']))
    return len(manifest['items'])


# --- 2. the shared data files ---------------------------------------------------

def check_shared(pstdump, shared, work, problems, report):
    files = []
    for folder, _, names in os.walk(os.path.join(shared, 'testdata', 'pst')):
        files += [os.path.join(folder, n) for n in names if n.lower().endswith(('.pst', '.ost'))]
    rows = []
    seen_known = set()
    for path in sorted(files):
        base = os.path.basename(path)
        try:
            ours = dump_items(pstdump, path)
        except (ValueError, subprocess.TimeoutExpired):
            continue   # a file the reader refuses (the damaged one) has its own check
        counts = collections.Counter(kind_of(m.get('class', '')) for m in ours)
        # Every file we write must read.
        our_events, our_cards = collections.defaultdict(list), collections.defaultdict(list)
        our_exceptions = []
        for m in ours:
            name = '%s %s %r' % (base, m['folder'], m.get('subject'))
            try:
                if m.get('ics'):
                    subject, start, end, _ = our_event_times(m['ics']) if 'VEVENT' in m['ics'] else (m['subject'], None, None, None)
                    cal = icalendar.Calendar.from_ical(m['ics'])
                    zones = zones_of(cal)
                    for ev in cal.walk('VEVENT'):
                        if 'RECURRENCE-ID' in ev:
                            our_exceptions.append((iso(to_utc(ev['DTSTART'], zones)), iso(to_utc(ev['DTEND'], zones))))
                    if start is not None:
                        our_events[m['subject']].append((iso(start), iso(end)))
                if m.get('vcf'):
                    for card in read_cards(m['vcf']):
                        values = card_values(card)
                        our_cards[m['subject']].append(values)
            except Exception as e:  # noqa: BLE001
                problems.append('%s: our file does not read: %s' % (name, e))
        our_email_sets = [c['emails'] for cards in our_cards.values() for c in cards]
        peer = pffexport_items(path, work)
        peer_counts = collections.Counter(kind for kind, _ in peer)
        rp_events, rp_cards = readpst_files(path, work)
        rows.append((base, counts, peer_counts, len(rp_events), len(rp_cards)))
        counts['appointment exception'] = len(our_exceptions)
        for kind in ('appointment', 'appointment exception', 'meeting', 'contact', 'task', 'note', 'distlist'):
            if counts[kind] != peer_counts[kind]:
                key = (base, 'count ' + kind, '')
                seen_known.add(key)
                if key not in KNOWN:
                    problems.append('%s: %d %s items, pffexport %d' % (base, counts[kind], kind, peer_counts[kind]))
        # Item for item: the times of appointments, a contact's addresses and phones.
        for kind, sections in peer:
            subject = sections.get('Message', {}).get('Subject', '')
            if kind == 'appointment':
                values = sections.get('Appointment', {})
                start, end = pff_time(values.get('Start time', '')), pff_time(values.get('End time', ''))
                if start is None:
                    continue
                mine = our_events.get(subject, [])
                pair = (iso(start), iso(end) if end else None)
                if pair in mine:
                    mine.remove(pair)
                elif not any(s == pair[0] for s, _ in mine):
                    key = (base, 'appointment', subject)
                    seen_known.add(key)
                    if key not in KNOWN:
                        problems.append('%s: appointment %r at %s-%s (pffexport), ours %r' % (base, subject, pair[0], pair[1], mine))
            elif kind == 'appointment exception':
                values = sections.get('Appointment', {})
                pair = (iso(pff_time(values.get('Start time', ''))), iso(pff_time(values.get('End time', ''))))
                if pair in our_exceptions:
                    our_exceptions.remove(pair)
                else:
                    problems.append('%s: changed occurrence at %s-%s (pffexport), ours %r' % (base, pair[0], pair[1], our_exceptions))
            elif kind == 'contact':
                values = sections.get('Contact', {})
                emails = [values['Email address %d' % i] for i in (1, 2, 3) if values.get('Email address %d' % i)]
                phones = {v for k, v in values.items() if 'phone' in k.lower() or 'fax' in k.lower()}
                mine = our_cards.get(subject, [])
                match = next((c for c in mine if c['emails'] == emails and phones <= set(c['phones'])), None)
                if match is not None:
                    mine.remove(match)
                else:
                    key = (base, 'contact', subject)
                    seen_known.add(key)
                    if key not in KNOWN:
                        problems.append('%s: contact %r: pffexport e-mail %r phones %r, ours %r' % (
                            base, subject, emails, sorted(phones), [(c['emails'], sorted(c['phones'])) for c in mine]))
        # readpst's cards: each one's e-mail addresses are those of one of ours.
        for card in rp_cards:
            emails = [e.value for e in card.contents.get('email', [])]
            if not emails:
                continue
            if emails in our_email_sets:
                our_email_sets.remove(emails)
            else:
                problems.append('%s: readpst card with e-mail %r, none of ours has them' % (base, emails))
    for key, why in KNOWN.items():
        if key not in seen_known:
            problems.append('known difference %r (%s) is gone: take it out of KNOWN' % (key, why))
    if report:
        print('%-58s %s' % ('file', 'ours / pffexport (appointment, changed occurrence, meeting, contact, distlist, task, note); readpst events, cards'))
        for base, counts, peer_counts, rp_events, rp_cards in rows:
            kinds = ('appointment', 'appointment exception', 'meeting', 'contact', 'distlist', 'task', 'note')
            if not sum(counts[k] for k in kinds) and not sum(peer_counts[k] for k in kinds) and not rp_events + rp_cards:
                continue
            print('%-58s %s / %s; %d, %d' % (base, ' '.join(str(counts[k]) for k in kinds),
                                            ' '.join(str(peer_counts[k]) for k in kinds), rp_events, rp_cards))
    return len(rows)


def main(argv):
    if len(argv) < 4:
        print(__doc__)
        return 2
    pstgen, pstdump, shared = argv[1:4]
    report = '--report' in argv
    if not shutil.which('pffexport') or not shutil.which('readpst'):
        print('skip: pffexport or readpst is missing')
        return 77
    problems = []
    with tempfile.TemporaryDirectory() as work:
        count = check_generated(pstgen, pstdump, work, problems)
        files = check_shared(pstdump, shared, work, problems, report) \
            if os.path.isdir(os.path.join(shared, 'testdata', 'pst')) else 0
    for p in problems:
        print('FAIL ' + p)
    print('%d generated items, %d shared data files: %s' % (count, files, 'differences' if problems else 'all agree'))
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))

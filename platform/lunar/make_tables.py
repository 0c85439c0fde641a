#!/usr/bin/python3
"""Makes lunar_tables.inc from sky_events.csv (new moons and solar terms in
China Standard Time, written by make_sky_events.mjs), by the rules of the
Chinese calendar:
  - days are those of the meridian the calendar of the time was computed for:
    the calendars of 1912 to 1928 used the mean time of Beijing (116°25' E,
    UTC+7:45:40), those from 1929 on UTC+8; the Qing calendars up to 1911
    followed their own theory, whose months the ephemeris reproduces in UTC+8
    (Beijing's meridian would move the fourth month of 1906 a day early);
  - a month begins on the day of a new moon;
  - the month holding the winter solstice (冬至) is the eleventh;
  - when thirteen months begin from one eleventh month to the next, the first
    of them that holds no principal term (大寒, 雨水, ... 冬至) is a leap month
    and carries the number of the month before it;
  - a solar term falls on the day of its moment.

Run: python3 platform/lunar/make_tables.py           rewrites lunar_tables.inc
     python3 platform/lunar/make_tables.py --check   fails when it differs
"""
import datetime
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
FIRST, LAST = 1900, 2100

# Moments (UTC+8) from the new year of 1912 to the end of 1928 are reckoned in
# Beijing mean time, 14 min 20 s behind.
BEIJING_FROM = datetime.datetime(1912, 2, 18)
BEIJING_UNTIL = datetime.datetime(1929, 1, 1)
BEIJING_BEHIND = datetime.timedelta(minutes=14, seconds=20)


def calendar_time(moment):
    """The wall time of the calendar then in force for a UTC+8 moment."""
    if BEIJING_FROM <= moment < BEIJING_UNTIL:
        return moment - BEIJING_BEHIND
    return moment


def read_events(path):
    moons, terms = [], []  # dates; (datetime, k) with k = 0 小寒 ... 23 冬至
    for line in open(path, encoding='utf-8'):
        if line.startswith('#') or not line.strip():
            continue
        kind, when = line.strip().split(',')
        moment = calendar_time(datetime.datetime.strptime(when, '%Y-%m-%d %H:%M:%S'))
        if kind == 'moon':
            moons.append(moment.date())
        else:
            terms.append((moment, int(kind[4:])))
    return moons, terms


def lunar_months(moons, terms):
    """[(lunar year, month, leap, first day, length)] in order."""
    principal = sorted(m.date() for m, k in terms if k % 2 == 1)
    solstices = sorted(m.date() for m, k in terms if k == 23)

    def month_index(day):  # index into moons of the month holding day
        lo = max(i for i, first in enumerate(moons) if first <= day)
        return lo

    months = []
    for y in range(FIRST - 2, LAST + 1):
        ws_a = [d for d in solstices if d.year == y][0]
        ws_b = [d for d in solstices if d.year == y + 1][0]
        a, b = month_index(ws_a), month_index(ws_b)
        leap_at = None
        if b - a == 13:
            for i in range(a + 1, b):
                if not any(moons[i] <= d < moons[i + 1] for d in principal):
                    leap_at = i
                    break
            assert leap_at is not None
        else:
            assert b - a == 12, (y, b - a)
        number = 11
        for i in range(a, b):
            leap = i == leap_at
            if i > a and not leap:
                number = number % 12 + 1
            # Months 11 and 12 belong to the lunar year that began before.
            year = y if number >= 11 else y + 1
            months.append((year, number, leap, moons[i], (moons[i + 1] - moons[i]).days))
    return [m for m in months if FIRST <= m[0] <= LAST]


def year_entries(months):
    entries = []
    for y in range(FIRST, LAST + 1):
        own = [m for m in months if m[0] == y]
        assert own[0][1] == 1 and not own[0][2]
        leap = [m[1] for m in own if m[2]]
        bits = 0
        for i, m in enumerate(own):
            assert m[4] in (29, 30)
            bits |= (m[4] - 29) << i
        offset = (own[0][3] - datetime.date(y, 1, 20)).days
        assert 1 <= offset <= 31
        entries.append(bits | ((leap[0] if leap else 0) << 13) | (offset << 17))
    return entries


def term_tables(terms):
    days = {}  # (year, k) -> day of month
    spring = {}  # year -> seconds of the day of 立春
    for moment, k in terms:
        if FIRST <= moment.year <= LAST:
            assert moment.month == k // 2 + 1
            days[(moment.year, k)] = moment.day
            if k == 2:
                spring[moment.year] = moment.hour * 3600 + moment.minute * 60 + moment.second
    base = [min(days[(y, k)] for y in range(FIRST, LAST + 1)) for k in range(24)]
    rows = []
    for y in range(FIRST, LAST + 1):
        bits = 0
        for k in range(24):
            offset = days[(y, k)] - base[k]
            assert 0 <= offset <= 3
            bits |= offset << (2 * k)
        rows.append(bits)
    return base, rows, [spring[y] for y in range(FIRST, LAST + 1)]


def array_body(out, values, per_line, form):
    """The values of an array, per_line to a line, and its closing brace."""
    for i in range(0, len(values), per_line):
        out.append('    ' + ' '.join(form.format(v) for v in values[i:i + per_line]))
    out.append('};')


def render(entries, base, rows, spring):
    out = ['// Tables of the Chinese calendar for 1900-2100, made by make_tables.py from',
           '// sky_events.csv (computed new moons and solar terms, China Standard Time),',
           '// with the days of Beijing mean time for 1912-1928.',
           '// Do not edit by hand: change the maker and run it again.',
           '// Lunar years: bits 0-12 the lengths of the year\'s months in their order,',
           '// a leap month included (1: 30 days, 0: 29 days); bits 13-16 the month that',
           '// a leap month follows (0: none); bits 17-21 the day of the new year counted',
           '// from 20 January (1 = 21 January).',
           'const uint32_t kLunarYears[201] = {']
    array_body(out, entries, 8, '0x{:06x},')
    out.append('')
    out.append('// Solar term k (0 小寒 ... 23 冬至) of a year falls on day kTermBaseDay[k] plus')
    out.append('// the two bits 2k of the year\'s entry, in month k / 2 + 1.')
    out.append('const int kTermBaseDay[24] = {' + ', '.join(str(b) for b in base) + '};')
    out.append('const uint64_t kSolarTermDays[201] = {')
    array_body(out, rows, 4, '0x{:012x}ull,')
    out.append('')
    out.append('// The moment of 立春 of each year: seconds into its day (the calendar\'s time).')
    out.append('const int32_t kSpringSecond[201] = {')
    array_body(out, spring, 10, '{},')
    return '\n'.join(out) + '\n'


def main():
    moons, terms = read_events(os.path.join(HERE, 'sky_events.csv'))
    months = lunar_months(moons, terms)
    text = render(year_entries(months), *term_tables(terms))
    target = os.path.join(HERE, 'lunar_tables.inc')
    if '--check' in sys.argv[1:]:
        old = open(target, encoding='utf-8').read()
        if old != text:
            print('lunar_tables.inc differs from the tables made from sky_events.csv')
            return 1
        print('lunar_tables.inc agrees with sky_events.csv')
        return 0
    with open(target, 'w', encoding='utf-8') as f:
        f.write(text)
    return 0


if __name__ == '__main__':
    sys.exit(main())

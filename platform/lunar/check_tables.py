#!/usr/bin/python3
"""Checks lunar_tables.inc against the sky: every lunar month must start on the
day (China time) of a computed new moon, every solar term fall on the day of
the computed crossing of its solar longitude, and every leap month lack a
principal term. The computations (mean elements with the main periodic terms)
are good to a few minutes, so a disagreement within half an hour of midnight
is reported as "near midnight" and the table's day stands.

Run: python3 platform/lunar/check_tables.py
"""
import datetime
import math
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def load_tables():
    text = open(os.path.join(HERE, 'lunar_tables.inc'), encoding='utf-8').read()
    years = [int(v, 16) for v in re.findall(r'0x([0-9a-f]{6})\b', text.split('kLunarYears')[1].split('};')[0])]
    base = [int(v) for v in re.search(r'kTermBaseDay\[24\] = \{([^}]*)\}', text).group(1).split(',')]
    terms = [int(v, 16) for v in re.findall(r'0x([0-9a-f]+)ull', text)]
    assert len(years) == 201 and len(terms) == 201
    return years, base, terms


def lunar_months(years):
    """(year, month, leap, first day, length) of every lunar month."""
    out = []
    for i, entry in enumerate(years):
        y = 1900 + i
        leap = (entry >> 13) & 0xF
        day = datetime.date(y, 1, 20) + datetime.timedelta((entry >> 17) & 0x1F)
        order = []
        for m in range(1, 13):
            order.append((m, False))
            if m == leap:
                order.append((m, True))
        for index, (m, is_leap) in enumerate(order):
            length = 29 + ((entry >> index) & 1)
            out.append((y, m, is_leap, day, length))
            day += datetime.timedelta(length)
    return out


def term_dates(base, terms):
    """{date: k} with k = 0 (小寒) .. 23 (冬至)."""
    out = {}
    for i, entry in enumerate(terms):
        for k in range(24):
            out[datetime.date(1900 + i, k // 2 + 1, base[k] + ((entry >> (2 * k)) & 3))] = k
    return out


def delta_t(y):  # seconds, polynomial fits of the observed and expected values
    if y < 1920:
        t = y - 1900
        return -2.79 + 1.494119 * t - 0.0598939 * t ** 2 + 0.0061966 * t ** 3 - 0.000197 * t ** 4
    if y < 1941:
        t = y - 1920
        return 21.20 + 0.84493 * t - 0.076100 * t ** 2 + 0.0020936 * t ** 3
    if y < 1961:
        t = y - 1950
        return 29.07 + 0.407 * t - t ** 2 / 233 + t ** 3 / 2547
    if y < 1986:
        t = y - 1975
        return 45.45 + 1.067 * t - t ** 2 / 260 - t ** 3 / 718
    if y < 2005:
        t = y - 2000
        return 63.86 + 0.3345 * t - 0.060374 * t ** 2 + 0.0017275 * t ** 3
    if y < 2050:
        t = y - 2000
        return 62.92 + 0.32217 * t + 0.005589 * t ** 2
    return -20 + 32 * ((y - 1820) / 100) ** 2 - 0.5628 * (2150 - y)


def china_offset(y):  # days: Beijing mean time before 1929, UTC+8 after
    return 8 / 24 if y >= 1929 else (116 + 25 / 60) / 360


def jd_to_local(jd):
    z = jd + 0.5
    whole, frac = int(z), z - int(z)
    alpha = int((whole - 1867216.25) / 36524.25)
    a = whole + 1 + alpha - alpha // 4
    b = a + 1524
    c = int((b - 122.1) / 365.25)
    d = int(365.25 * c)
    e = int((b - d) / 30.6001)
    day = b - d - int(30.6001 * e)
    month = e - 1 if e < 14 else e - 13
    year = c - 4716 if month > 2 else c - 4715
    return datetime.date(year, month, day), frac * 24


def new_moon(k):
    t = k / 1236.85
    jde = 2451550.09766 + 29.530588861 * k + 0.00015437 * t * t - 0.00000015 * t ** 3
    e = 1 - 0.002516 * t - 0.0000074 * t * t
    m = math.radians(2.5534 + 29.10535670 * k - 0.0000014 * t * t)
    mp = math.radians(201.5643 + 385.81693528 * k + 0.0107582 * t * t)
    f = math.radians(160.7108 + 390.67050284 * k - 0.0016118 * t * t)
    om = math.radians(124.7746 - 1.56375588 * k + 0.0020672 * t * t)
    s = math.sin
    jde += (-0.40720 * s(mp) + 0.17241 * e * s(m) + 0.01608 * s(2 * mp) + 0.01039 * s(2 * f)
            + 0.00739 * e * s(mp - m) - 0.00514 * e * s(mp + m) + 0.00208 * e * e * s(2 * m)
            - 0.00111 * s(mp - 2 * f) - 0.00057 * s(mp + 2 * f) + 0.00056 * e * s(2 * mp + m)
            - 0.00042 * s(3 * mp) + 0.00042 * e * s(m + 2 * f) + 0.00038 * e * s(m - 2 * f)
            - 0.00024 * e * s(2 * mp - m) - 0.00017 * s(om) - 0.00007 * s(mp + 2 * m)
            + 0.00004 * s(2 * mp - 2 * f) + 0.00004 * s(3 * m) + 0.00003 * s(mp + m - 2 * f)
            + 0.00003 * s(2 * mp + 2 * f) - 0.00003 * s(mp + m + 2 * f) + 0.00003 * s(mp - m + 2 * f)
            - 0.00002 * s(mp - m - 2 * f) - 0.00002 * s(3 * mp + m) + 0.00002 * s(4 * mp))
    year = int(2000 + k / 12.3685)
    return jd_to_local(jde - delta_t(year) / 86400 + china_offset(year))


def sun_longitude(jde):  # apparent, degrees
    t = (jde - 2451545.0) / 36525
    l0 = 280.46646 + 36000.76983 * t + 0.0003032 * t * t
    m = math.radians(357.52911 + 35999.05029 * t - 0.0001537 * t * t)
    c = ((1.914602 - 0.004817 * t - 0.000014 * t * t) * math.sin(m)
         + (0.019993 - 0.000101 * t) * math.sin(2 * m) + 0.000289 * math.sin(3 * m))
    om = math.radians(125.04 - 1934.136 * t)
    return (l0 + c - 0.00569 - 0.00478 * math.sin(om)) % 360


def term_moment(year, k):
    """Local date and hour of solar term k (0 小寒) of a Gregorian year."""
    target = (285 + 15 * k) % 360
    start = datetime.date(year, k // 2 + 1, 1).toordinal() + 1721424.5 - 5
    lo, hi = start, start + 40
    for _ in range(60):
        mid = (lo + hi) / 2
        if (sun_longitude(mid + delta_t(year) / 86400) - target + 180) % 360 - 180 < 0:
            lo = mid
        else:
            hi = mid
    return jd_to_local(lo + china_offset(year))


def near_midnight(hour):
    return hour < 0.5 or hour > 23.5


def main():
    years, base, terms = load_tables()
    months = lunar_months(years)
    faults = 0
    moons = {}
    for k in range(-1240, 1250):
        day, hour = new_moon(k)
        moons[day] = hour
    for y, m, leap, first, _ in months:
        if first in moons:
            continue
        for other in (first - datetime.timedelta(1), first + datetime.timedelta(1)):
            if other in moons and near_midnight(moons[other]):
                print(f'near midnight: month {y}/{m}{" leap" if leap else ""} starts {first}, new moon {other} {moons[other]:.2f}h')
                break
        else:
            print(f'FAULT: month {y}/{m}{" leap" if leap else ""} starts {first}, no new moon that day')
            faults += 1
    dates = term_dates(base, terms)
    for y in range(1900, 2101):
        for k in range(24):
            day, hour = term_moment(y, k)
            table = [d for d, kk in dates.items() if kk == k and d.year == y][0]
            if day == table:
                continue
            if abs((day - table).days) == 1 and near_midnight(hour):
                print(f'near midnight: term {k} of {y} on {table}, computed {day} {hour:.2f}h')
            else:
                print(f'FAULT: term {k} of {y} on {table}, computed {day} {hour:.2f}h')
                faults += 1
    for y, m, leap, first, length in months:
        principal = [dates[d] for d in (first + datetime.timedelta(i) for i in range(length))
                     if d in dates and dates[d] % 2 == 1]
        if leap and principal:
            print(f'FAULT: leap month {y}/{m} holds principal term {principal}')
            faults += 1
        if 23 in principal and m != 11:
            print(f'FAULT: winter solstice in month {y}/{m}')
            faults += 1
    print(f'{faults} faults')
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())

// Writes sky_events.csv: every new moon and every solar term from November
// 1898 to January 2102 in China Standard Time (UTC+8), computed with the
// astronomy-engine ephemeris (VSOP87 sun, lunar theory good to about a
// minute of time here). The lunar tables are made from this file
// (make_tables.py, which reckons 1912-1928 in Beijing mean time as the
// calendars of those years did) and the tests check the facility against it
// every day.
//
// Run: npm install --prefix /tmp/sky astronomy-engine
//      NODE_PATH=/tmp/sky/node_modules node platform/lunar/make_sky_events.mjs > platform/lunar/sky_events.csv
import { createRequire } from 'module';

const require = createRequire(import.meta.url);
const Astronomy = require('astronomy-engine');

const start = new Date(Date.UTC(1898, 10, 1));
const end = new Date(Date.UTC(2102, 1, 1));

function china(time) {
  // Rounded to the second, then shown as UTC+8 wall time.
  const ms = Math.round(time.date.getTime() / 1000) * 1000 + 8 * 3600 * 1000;
  return new Date(ms).toISOString().replace('T', ' ').slice(0, 19);
}

const events = [];
for (let t = Astronomy.MakeTime(start); ;) {
  const moon = Astronomy.SearchMoonPhase(0, t, 40);
  if (!moon || moon.date >= end) break;
  events.push([moon.date.getTime(), `moon,${china(moon)}`]);
  t = moon.AddDays(20);
}
// Term k: 0 小寒 (285°) ... 23 冬至 (270°), fifteen degrees apart.
for (let t = Astronomy.MakeTime(start); ;) {
  const lon = Astronomy.SunPosition(t).elon;
  const next = (Math.floor(lon / 15) + 1) * 15 % 360;
  const term = Astronomy.SearchSunLongitude(next, t, 20);
  if (!term || term.date >= end) break;
  const k = ((next - 285) / 15 + 24) % 24;
  events.push([term.date.getTime(), `term${String(k).padStart(2, '0')},${china(term)}`]);
  t = term.AddDays(10);
}
events.sort((a, b) => a[0] - b[0]);
process.stdout.write('# new moons (moon) and solar terms (termNN, 00 = 小寒 ... 23 = 冬至), UTC+8, from make_sky_events.mjs\n');
for (const [, line] of events) process.stdout.write(line + '\n');

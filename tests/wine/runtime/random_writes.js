'use strict';
// node random_writes.js <db> <port> <seed> <rounds>: writes the books at
// random both ways at once: entries posted to the running server, and
// entries and accounts inserted, changed and deleted by this program through
// SQLite directly, as another program could (several rows in one statement,
// a transaction rolled back, an entry replaced by INSERT OR REPLACE, which
// must be refused). Prints one line per kind of write with its count.
const http = require('node:http');
const { DatabaseSync } = require('node:sqlite');

const [file, port, seedText, roundsText] = process.argv.slice(2);
let a = Number(seedText);
const rand = () => {  // mulberry32
  a = (a + 0x6d2b79f5) | 0;
  let t = Math.imul(a ^ (a >>> 15), 1 | a);
  t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
};
const int = (n) => Math.floor(rand() * n);
const db = new DatabaseSync(file);
db.exec('PRAGMA busy_timeout = 10000');
const counts = {};
const did = (what) => { counts[what] = (counts[what] ?? 0) + 1; };
const accounts = () => db.prepare('SELECT id, name FROM accounts').all();
const entryIds = () => db.prepare('SELECT id FROM entries').all().map((e) => e.id);
const date = () => `202${int(5)}-0${1 + int(9)}-1${int(10)}`;
const two = () => {
  const list = accounts();
  const d = list[int(list.length)];
  let c = list[int(list.length)];
  while (c.id === d.id) c = list[int(list.length)];
  return [d, c];
};

async function post() {
  const [d, c] = two();
  const body = JSON.stringify({ date: date(), description: 'Posted', debit: d.name, credit: c.name,
    amount: `${1 + int(50000)}.${int(10)}${int(10)}` });
  const res = await new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, method: 'POST', path: '/api/entries', agent: false,
      headers: { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) } }, (r) => {
      const chunks = [];
      r.on('data', (chunk) => chunks.push(chunk));
      r.on('end', () => resolve({ status: r.statusCode, text: Buffer.concat(chunks).toString() }));
    });
    req.setTimeout(10000, () => req.destroy(new Error('no answer to POST /api/entries within 10 s')));
    req.on('error', reject);
    req.end(body);
  });
  if (res.status !== 201) throw new Error(`POST /api/entries: ${res.status} ${res.text}`);
  did('post');
}

const insert = db.prepare(`INSERT INTO entries (date, description, debit_account, credit_account, amount_cents)
                           VALUES (?, 'Direct', ?, ?, ?)`);
const writes = [
  post, post, post,
  () => { const [d, c] = two(); insert.run(date(), d.id, c.id, 1 + int(9999999)); did('insert'); },
  () => {  // several rows in one statement
    const [d, c] = two();
    db.prepare(`INSERT INTO entries (date, description, debit_account, credit_account, amount_cents)
      WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)
      SELECT ?, 'Batch', ?, ?, i * 7 FROM n`).run(2 + int(20), date(), d.id, c.id);
    did('insert many');
  },
  () => {  // another amount, another account or both
    const ids = entryIds();
    if (!ids.length) return;
    const [d, c] = two();
    const set = [['amount_cents = ?', 1 + int(500000)], ['debit_account = ?, credit_account = ?', d.id, c.id],
      ['amount_cents = ?, credit_account = ?, debit_account = ?', 1 + int(900), d.id, c.id]][int(3)];
    db.prepare(`UPDATE entries SET ${set[0]} WHERE id = ?`).run(...set.slice(1), ids[int(ids.length)]);
    did('update');
  },
  () => { db.prepare('UPDATE entries SET amount_cents = amount_cents + 1 WHERE id % 5 = ?').run(int(5)); did('update many'); },
  () => { const ids = entryIds(); if (ids.length) db.prepare('DELETE FROM entries WHERE id = ?').run(ids[int(ids.length)]); did('delete'); },
  () => { db.prepare('DELETE FROM entries WHERE id % 23 = ?').run(int(23)); did('delete many'); },
  () => { db.prepare('UPDATE entries SET description = ? WHERE id % 3 = 0').run(`Renamed ${int(100)}`); did('update text'); },
  () => {
    db.prepare("INSERT INTO accounts (name, kind) VALUES (?, 'expense')").run(`Direct account ${int(1e9)}`);
    did('account');
  },
  () => {  // a transaction that is rolled back leaves nothing
    db.exec('BEGIN IMMEDIATE');
    const [d, c] = two();
    insert.run(date(), d.id, c.id, 123456);
    db.exec('DELETE FROM entries WHERE id % 2 = 0');
    db.exec('ROLLBACK');
    did('rolled back');
  },
  () => {
    const ids = entryIds();
    if (!ids.length) return;
    const [d, c] = two();
    try {
      db.prepare(`INSERT OR REPLACE INTO entries (id, date, description, debit_account, credit_account, amount_cents)
                  VALUES (?, ?, 'Replaced', ?, ?, 99)`).run(ids[int(ids.length)], date(), d.id, c.id);
    } catch (err) {
      if (!/an entry with this id exists/.test(err.message)) throw err;
      return did('replace refused');
    }
    throw new Error('INSERT OR REPLACE of an existing entry was taken');
  },
];

(async () => {
  for (let i = 0; i < Number(roundsText); i++) await writes[int(writes.length)]();
  for (const [what, n] of Object.entries(counts).sort()) console.log(`${what} ${n}`);
  db.close();
})().catch((err) => { console.error(err.stack); process.exit(1); });

'use strict';
// node recount_totals.js <db>: the books' running totals against a recount
// of the journal in plain SQL, and the integrity check. Prints "integrity
// <result>", "entries <n>" and either "totals match" or one "mismatch ..."
// line per difference, then "object <type> <name>" for each table, index,
// trigger and view but SQLite's own.
const { DatabaseSync } = require('node:sqlite');

const db = new DatabaseSync(process.argv[2], { readOnly: true });
const lines = [`integrity ${db.prepare('PRAGMA integrity_check').all().map((r) => r.integrity_check).join(' ')}`];
lines.push(`entries ${db.prepare('SELECT COUNT(*) AS n FROM entries').get().n}`);
const mismatches = db.prepare(`
  WITH recount(id, debits, credits) AS (
    SELECT id, SUM(d), SUM(c) FROM (
      SELECT debit_account AS id, amount_cents AS d, 0 AS c FROM entries
      UNION ALL SELECT credit_account, 0, amount_cents FROM entries) GROUP BY id)
  SELECT 'account ' || a.id || ': kept ' || COALESCE(t.debits_cents, 0) || '/' || COALESCE(t.credits_cents, 0)
         || ', recount ' || COALESCE(r.debits, 0) || '/' || COALESCE(r.credits, 0) AS line
  FROM accounts a LEFT JOIN account_totals t ON t.account_id = a.id LEFT JOIN recount r ON r.id = a.id
  WHERE COALESCE(t.debits_cents, 0) <> COALESCE(r.debits, 0) OR COALESCE(t.credits_cents, 0) <> COALESCE(r.credits, 0)
  UNION ALL
  SELECT 'book totals: kept ' || b.entries || ' entries, ' || b.amount_cents || ' cents; recount '
         || (SELECT COUNT(*) FROM entries) || ', ' || (SELECT COALESCE(SUM(amount_cents), 0) FROM entries)
  FROM book_totals b
  WHERE b.entries <> (SELECT COUNT(*) FROM entries) OR b.amount_cents <> (SELECT COALESCE(SUM(amount_cents), 0) FROM entries)
  UNION ALL
  SELECT 'book_totals has ' || COUNT(*) || ' rows' FROM book_totals HAVING COUNT(*) <> 1`).all().map((r) => r.line);
lines.push(...(mismatches.length ? mismatches.map((m) => `mismatch ${m}`) : ['totals match']));
for (const o of db.prepare("SELECT type, name FROM sqlite_schema WHERE name NOT LIKE 'sqlite%' ORDER BY type, name").all()) {
  lines.push(`object ${o.type} ${o.name}`);
}
process.stdout.write(`${lines.join('\n')}\n`);
db.close();

'use strict';
// node inspect_books.js <db>: what a test needs to know about a books file,
// read without the server's code, as plain lines.
const { DatabaseSync } = require('node:sqlite');

const db = new DatabaseSync(process.argv[2], { readOnly: true });
const { integrity_check: integrity } = db.prepare('PRAGMA integrity_check').get();
const entries = db.prepare(`
  SELECT e.date, e.description, d.name AS debit, c.name AS credit, e.amount_cents AS cents
  FROM entries e JOIN accounts d ON d.id = e.debit_account JOIN accounts c ON c.id = e.credit_account
  ORDER BY e.id`).all();
const lines = [`integrity ${integrity}`, `entries ${entries.length}`];
for (const e of entries) lines.push(`entry ${e.date}|${e.description}|${e.debit}|${e.credit}|${e.cents}`);
process.stdout.write(`${lines.join('\n')}\n`);
db.close();

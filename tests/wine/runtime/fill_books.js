'use strict';
// node fill_books.js <db> <count> <cents>: adds <count> entries of <cents>
// from Sales to Cash in one statement, as another program could.
const { DatabaseSync } = require('node:sqlite');

const [file, count, cents] = process.argv.slice(2);
const db = new DatabaseSync(file);
db.prepare(`
  INSERT INTO entries (date, description, debit_account, credit_account, amount_cents)
  WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)
  SELECT '2024-01-01', 'Filled', (SELECT id FROM accounts WHERE name = 'Cash'),
         (SELECT id FROM accounts WHERE name = 'Sales'), ? FROM n`).run(Number(count), Number(cents));
db.close();

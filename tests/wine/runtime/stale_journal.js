'use strict';
// node stale_journal.js <db> <journal>: writes <journal>, the rollback
// journal that a program changing a copy of <db> would leave behind if it
// died half-way. SQLite rolls such a journal into the database it lies
// beside the next time that database is opened for writing.
const fs = require('node:fs');
const { DatabaseSync } = require('node:sqlite');

const [file, journal] = process.argv.slice(2);
const copy = `${journal}.books`;
fs.copyFileSync(file, copy);
const db = new DatabaseSync(copy);
// A cache of one page writes changed pages to the file at once, and their
// old contents to the journal before them.
db.exec('PRAGMA cache_size = 1');
db.exec('BEGIN');
db.exec("UPDATE accounts SET name = name || ' changed'");
db.exec(`INSERT INTO entries (date, description, debit_account, credit_account, amount_cents)
         WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)
         SELECT '2024-01-01', printf('%.200c', 'x'), 1, 2, 5 FROM n`);
fs.copyFileSync(`${copy}-journal`, journal);
db.exec('ROLLBACK');
db.close();
fs.rmSync(copy);

'use strict';
// node stale_journal.js <journal>: writes <journal>, the rollback journal
// that a program changing other books would leave behind if it died
// half-way. SQLite rolls such a journal into the database it lies beside the
// next time that database is opened for writing: pages of other books then
// take the place of its own.
const fs = require('node:fs');
const { DatabaseSync } = require('node:sqlite');

const [journal] = process.argv.slice(2);
const other = `${journal}.other`;
fs.rmSync(other, { force: true });
const db = new DatabaseSync(other);
db.exec(`CREATE TABLE notes (text TEXT);
         INSERT INTO notes WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200)
         SELECT printf('%.300c', 'n') FROM n`);
// A cache of one page writes changed pages to the file at once, and their
// old contents to the journal before them.
db.exec('PRAGMA cache_size = 1');
db.exec('BEGIN');
db.exec("UPDATE notes SET text = 'changed'");
fs.copyFileSync(`${other}-journal`, journal);
db.exec('ROLLBACK');
db.close();
fs.rmSync(other);

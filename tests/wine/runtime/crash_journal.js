'use strict';
// node crash_journal.js <db> <books out> <journal out> [<entries>]: the books <db> and
// their rollback journal as a change left them when the program making it
// died half-way, copied to <books out> and <journal out>. The change sets
// the books' version (a write to their first page) and renames every entry
// (or the first <entries> of them);
// with a cache of one page its changed pages reach the file before it ends.
// <db> itself is left as it was.
const fs = require('node:fs');
const { DatabaseSync } = require('node:sqlite');

const [file, booksOut, journalOut, entries] = process.argv.slice(2);
const work = `${booksOut}.work`;
fs.rmSync(work, { force: true });
fs.copyFileSync(file, work);
const db = new DatabaseSync(work);
db.exec('PRAGMA cache_size = 1');
db.exec('BEGIN IMMEDIATE');
const { user_version: version } = db.prepare('PRAGMA user_version').get();
db.exec(`PRAGMA user_version = ${version}`);
db.prepare("UPDATE entries SET description = description || ' (changed)' WHERE id <= ?").run(Number(entries ?? 2 ** 53));
fs.copyFileSync(work, booksOut);
fs.copyFileSync(`${work}-journal`, journalOut);
db.exec('ROLLBACK');
db.close();
fs.rmSync(work);

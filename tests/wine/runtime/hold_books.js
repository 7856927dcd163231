'use strict';
// node hold_books.js <db> read|write <seconds> <folder>: another program's
// lock on the books. "read" holds a transaction that has read (a shared
// lock), "write" an exclusive one. Writes <folder>/holding once the lock is
// held and <folder>/released when it lets go.
const fs = require('node:fs');
const path = require('node:path');
const { DatabaseSync } = require('node:sqlite');

const [file, mode, seconds, folder] = process.argv.slice(2);
const db = new DatabaseSync(file);
if (mode === 'write') {
  db.exec('BEGIN EXCLUSIVE');
} else {
  db.exec('BEGIN');
  db.prepare('SELECT count(*) FROM entries').get();
}
fs.writeFileSync(path.join(folder, 'holding'), '');
setTimeout(() => {
  db.exec('COMMIT');
  fs.writeFileSync(path.join(folder, 'released'), '');
  db.close();
}, Number(seconds) * 1000);

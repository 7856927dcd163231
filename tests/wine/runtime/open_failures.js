'use strict';
// node open_failures.js <server-app folder> <work folder>: opens books that
// fail at each step of the server's open, one folder per way, and then
// renames another file over each app.db, as a restore does. Windows refuses
// that rename while any handle to app.db is open. Prints one line a way:
//   <way>|<what the open threw>|<"renamed" or the rename's error code>
const fs = require('node:fs');
const path = require('node:path');
const { DatabaseSync } = require('node:sqlite');

const [app, work] = process.argv.slice(2);
const { Books } = require(path.join(app, 'lib', 'books.js'));

fs.rmSync(work, { recursive: true, force: true });
fs.mkdirSync(work, { recursive: true });
const seed = path.join(work, 'seed.db');
new Books(seed).close();

// Each way makes its app.db (and what lies beside it); `after` runs once the
// open has failed, before the rename.
const ways = {
  // Not an SQLite file at all: the first read fails.
  header(file) {
    fs.writeFileSync(file, 'x'.repeat(4096));
  },
  // Books of a later version of the program.
  newer(file) {
    fs.copyFileSync(seed, file);
    const db = new DatabaseSync(file);
    db.exec('PRAGMA user_version = 99');
    db.close();
  },
  // Another program keeps the file open in WAL mode: it can be read, but the
  // journal mode cannot be changed while that program has it.
  'journal-mode'(file) {
    const other = new DatabaseSync(file);
    other.exec("PRAGMA journal_mode = WAL; CREATE TABLE notes (text TEXT); INSERT INTO notes VALUES ('held')");
    other.prepare('SELECT * FROM notes').all();
    return () => other.close();
  },
  // Books of layout 1 that another program gave a table of the name the
  // migration to layout 2 makes.
  migration(file) {
    const db = new DatabaseSync(file);
    db.exec(`CREATE TABLE accounts (id INTEGER PRIMARY KEY, name TEXT, kind TEXT);
             CREATE TABLE entries (id INTEGER PRIMARY KEY, date TEXT, description TEXT, debit_account INTEGER,
                                   credit_account INTEGER, amount_cents INTEGER, created_at TEXT);
             CREATE TABLE account_totals (note TEXT);
             PRAGMA user_version = 1`);
    db.close();
  },
  // A folder where the journal would be made: the first change fails.
  'trial-write'(file) {
    fs.copyFileSync(seed, file);
    fs.mkdirSync(`${file}-journal`);
  },
  // A schema whose text no longer reads: the first statement that needs it
  // fails.
  statements(file) {
    fs.copyFileSync(seed, file);
    const bytes = fs.readFileSync(file);
    const at = bytes.indexOf('CREATE TABLE book_totals');
    if (at < 0) throw new Error('no book_totals in the seed books');
    bytes.write('CREATE TABLX', at, 'latin1');
    fs.writeFileSync(file, bytes);
  },
};

for (const [way, make] of Object.entries(ways)) {
  const folder = path.join(work, way);
  fs.mkdirSync(folder);
  const file = path.join(folder, 'app.db');
  const after = make(file);
  let thrown = 'nothing';
  try {
    new Books(file).close();
  } catch (err) {
    thrown = String(err.message).replace(/\s+/g, ' ');
  }
  if (after) after();
  const other = path.join(folder, 'other.db');
  fs.copyFileSync(seed, other);
  let renamed = 'renamed';
  try {
    fs.renameSync(other, file);
  } catch (err) {
    renamed = err.code;
  }
  process.stdout.write(`${way}|${thrown}|${renamed}\n`);
}

'use strict';
// node make_books_file.js <kind> <from> <to>: a file a user might pick for a
// restore, made from the books <from> without the server's code.
//   newer   the books, marked as a layout of a later version
//   foreign an SQLite database of some other program
//   clashing books of layout 1 that another program gave a table of the name
//           the next layout adds: it passes a check of the file, and its
//           migration fails
//   tricky  the books with an entry whose text holds every proper start of the upload
//           form's delimiter (cut_upload.js's "------cut") many times
const fs = require('node:fs');
const { DatabaseSync } = require('node:sqlite');

const [kind, from, to] = process.argv.slice(2);
fs.rmSync(to, { force: true });
if (kind === 'newer') {
  fs.copyFileSync(from, to);
  const db = new DatabaseSync(to);
  db.exec('PRAGMA user_version = 99');
  db.close();
} else if (kind === 'foreign') {
  const db = new DatabaseSync(to);
  db.exec("CREATE TABLE notes (text TEXT); INSERT INTO notes VALUES ('a note')");
  db.close();
} else if (kind === 'clashing') {
  const db = new DatabaseSync(to);
  db.exec(`CREATE TABLE accounts (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE COLLATE NOCASE, kind TEXT NOT NULL);
           CREATE TABLE entries (id INTEGER PRIMARY KEY, date TEXT NOT NULL, description TEXT NOT NULL,
                                 debit_account INTEGER NOT NULL, credit_account INTEGER NOT NULL,
                                 amount_cents INTEGER NOT NULL, created_at TEXT);
           INSERT INTO accounts (name, kind) VALUES ('Cash', 'asset'), ('Sales', 'income');
           CREATE TABLE account_totals (note TEXT);
           PRAGMA user_version = 1`);
  db.close();
} else if (kind === 'tricky') {
  fs.copyFileSync(from, to);
  const db = new DatabaseSync(to);
  const text = Array.from({ length: 40 }, (_, i) => '\r\n------cut'.slice(0, 2 + (i % 9))).join('x');
  db.prepare(`INSERT INTO entries (date, description, debit_account, credit_account, amount_cents)
              VALUES ('2024-05-03', ?, 1, 2, 100)`).run(`Tricky ${text}`);
  db.close();
} else {
  throw new Error(`no kind ${kind}`);
}

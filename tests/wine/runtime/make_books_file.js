'use strict';
// node make_books_file.js <kind> <from> <to>: a file a user might pick for a
// restore, made from the books <from> without the server's code.
//   newer   the books, marked as a layout of a later version
//   foreign an SQLite database of some other program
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

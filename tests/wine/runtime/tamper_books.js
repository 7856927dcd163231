'use strict';
// node tamper_books.js <db> <how>: changes the books' layout as another
// program could, through SQLite directly, and then adds two entries so that
// totals kept by a missing or changed trigger go wrong.
//   drop-trigger     drops the trigger that adds entries to the totals
//   change-trigger   replaces it by one of the same name that does nothing
//   drop-index       drops the date index, and puts wrong totals in
//   foreign-trigger  adds a trigger of its own that changes each new entry
//   foreign-objects  adds a view and a table of its own
const { DatabaseSync } = require('node:sqlite');

const [file, how] = process.argv.slice(2);
const db = new DatabaseSync(file);
const steps = {
  'drop-trigger': 'DROP TRIGGER entries_add_to_totals',
  'change-trigger': `DROP TRIGGER entries_add_to_totals;
    CREATE TRIGGER entries_add_to_totals AFTER INSERT ON entries BEGIN SELECT 1; END`,
  'drop-index': `DROP INDEX entries_by_date;
    UPDATE book_totals SET entries = entries + 40, amount_cents = amount_cents + 4000;
    UPDATE account_totals SET debits_cents = debits_cents + 4000`,
  'foreign-trigger': `CREATE TRIGGER other_stamp AFTER INSERT ON entries BEGIN
      UPDATE entries SET description = description || ' (stamped)' WHERE id = NEW.id; END`,
  'foreign-objects': `CREATE TABLE other_notes (id INTEGER PRIMARY KEY, note TEXT);
    CREATE VIEW other_cash AS SELECT * FROM entries WHERE debit_account = 1`,
};
if (!steps[how]) {
  console.error(`usage: node tamper_books.js <db> ${Object.keys(steps).join('|')}`);
  process.exit(2);
}
db.exec('BEGIN');
db.exec(steps[how]);
db.exec(`INSERT INTO entries (date, description, debit_account, credit_account, amount_cents)
         VALUES ('2024-06-01', 'By the other program', 1, 6, 700), ('2024-06-02', 'By the other program', 2, 6, 900)`);
db.exec('COMMIT');
db.close();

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
// Tampered with by hand or by another program:
//   totals-changed    the running totals raised by 2,000.00 and the count of entries set to 42
//   no-totals-trigger the trigger that adds new entries to the totals dropped
//   deleting-trigger  a trigger of its own that deletes every new entry
//   other-program     another program's database with tables named accounts and entries
//   bad-account       an entry naming an account that does not exist
//   bad-account-first the same entry, before the others by its id (0)
//   fraction-amount   an amount of 3.5 cents
//   negative-amount   an amount below zero (its check turned off while written)
// Crafted against the check:
//   index-expression  an index whose expression builds a 400 MB text per row, never built
//   generated-amount  entries whose amount is a generated column
//   entries-view      entries as a view over a table of another name
// Odd but sound:
//   wal               the books in WAL journal mode
//   zeros             the books followed by 256 MiB of zeros
//   index-damage      the books with a page of their date index overwritten
const fs = require('node:fs');
const { DatabaseSync } = require('node:sqlite');

// The program's first tables as another program could write them, with the
// columns given for entries.
function handMade(to, entriesColumns, extra = '') {
  const db = new DatabaseSync(to);
  db.exec(`
    CREATE TABLE accounts (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE COLLATE NOCASE, kind TEXT NOT NULL);
    INSERT INTO accounts (name, kind) VALUES ('Cash', 'asset'), ('Sales', 'income');
    CREATE TABLE ${extra ? 'stored_entries' : 'entries'} (${entriesColumns});
    ${extra}
    PRAGMA user_version = 2;`);
  return db;
}

// The books copied, then changed by SQL run on the copy.
function changed(from, to, sql) {
  fs.copyFileSync(from, to);
  const db = new DatabaseSync(to);
  db.exec(sql);
  db.close();
}

const KINDS = {
  'totals-changed': (from, to) => changed(from, to, `
    UPDATE book_totals SET entries = 42, amount_cents = amount_cents + 200000;
    UPDATE account_totals SET debits_cents = debits_cents + 200000
      WHERE account_id = (SELECT id FROM accounts WHERE name = 'Cash');`),
  'no-totals-trigger': (from, to) => changed(from, to, 'DROP TRIGGER entries_add_to_totals'),
  'deleting-trigger': (from, to) => changed(from, to, `
    CREATE TRIGGER take_back AFTER INSERT ON entries BEGIN DELETE FROM entries WHERE id = NEW.id; END`),
  'other-program': (from, to) => {
    const db = new DatabaseSync(to);
    db.exec(`CREATE TABLE accounts (id INTEGER PRIMARY KEY, login TEXT, password TEXT);
             CREATE TABLE entries (id INTEGER PRIMARY KEY, account INTEGER, message TEXT);
             INSERT INTO accounts (login) VALUES ('someone'); INSERT INTO entries (account, message) VALUES (1, 'hello');
             PRAGMA user_version = 1;`);
    db.close();
  },
  'bad-account': (from, to) => changed(from, to, `PRAGMA foreign_keys = OFF;
    INSERT INTO entries (date, description, debit_account, credit_account, amount_cents)
      VALUES ('2024-05-04', 'Nowhere', 99, 1, 100)`),
  'bad-account-first': (from, to) => changed(from, to, `PRAGMA foreign_keys = OFF;
    INSERT INTO entries (id, date, description, debit_account, credit_account, amount_cents)
      VALUES (0, '2024-05-04', 'Nowhere', 99, 1, 100)`),
  'fraction-amount': (from, to) => changed(from, to, `
    INSERT INTO entries (date, description, debit_account, credit_account, amount_cents)
      VALUES ('2024-05-04', 'A fraction', 1, 2, 3.5)`),
  'negative-amount': (from, to) => changed(from, to, `PRAGMA ignore_check_constraints = ON;
    INSERT INTO entries (date, description, debit_account, credit_account, amount_cents)
      VALUES ('2024-05-04', 'Below zero', 1, 2, -500)`),
  // An index of its own on an empty table, then moved onto entries by
  // writing the schema: the expression is never run while the file is made.
  'index-expression': (from, to) => changed(from, to, `
    CREATE TABLE spare (description TEXT);
    CREATE INDEX heavy ON spare (length(hex(zeroblob(200000000))) + length(description));
    PRAGMA writable_schema = ON;
    UPDATE sqlite_schema SET tbl_name = 'entries',
      sql = 'CREATE INDEX heavy ON entries (length(hex(zeroblob(200000000))) + length(description))' WHERE name = 'heavy';
    DELETE FROM sqlite_schema WHERE name = 'spare';
    PRAGMA writable_schema = OFF;`),
  'generated-amount': (from, to) => handMade(to, `id INTEGER PRIMARY KEY, date TEXT, description TEXT,
      debit_account INTEGER, credit_account INTEGER, amount_cents INTEGER AS (length(description) * 100),
      created_at TEXT`).close(),
  'entries-view': (from, to) => handMade(to, `id INTEGER PRIMARY KEY, date TEXT, description TEXT,
      debit_account INTEGER, credit_account INTEGER, amount_cents INTEGER, created_at TEXT`,
  'CREATE VIEW entries AS SELECT * FROM stored_entries;').close(),
  wal: (from, to) => changed(from, to, 'PRAGMA journal_mode = WAL'),
  zeros: (from, to) => {
    fs.copyFileSync(from, to);
    fs.truncateSync(to, 256 * 1024 * 1024);
  },
  'index-damage': (from, to) => {
    fs.copyFileSync(from, to);
    const db = new DatabaseSync(to);
    const { page, size } = db.prepare(`SELECT max(pageno) AS page, (SELECT page_size FROM pragma_page_size) AS size
                                       FROM dbstat WHERE name = 'entries_by_date'`).get();
    db.close();
    const fd = fs.openSync(to, 'r+');
    fs.writeSync(fd, Buffer.alloc(size, 0x55), 0, size, (page - 1) * size);
    fs.closeSync(fd);
  },
};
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
} else if (KINDS[kind]) {
  KINDS[kind](from, to);
} else {
  throw new Error(`no kind ${kind}`);
}

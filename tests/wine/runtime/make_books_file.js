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
//   huge-schema       a table whose check lists 5,000,000 values: a 10 MB
//                     schema that SQLite would take some 600 MB to read
//   many-views        20,000 views of its own: 1.2 MB of definitions in a
//                     schema of many pages
//   some-tables       2,000 tables of its own, in a schema of many pages
//   schema-loop       some-tables with the right-most child of its schema's
//                     root pointing back at the root
//   many-entries      the books with 4,000,000 entries more, whose copy
//                     takes far longer than a few seconds
//   unkeyed-totals    the books with 2,000 accounts more, one entry each,
//                     and running totals in a table without a key that holds
//                     2,000,000 rows of nothing besides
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

// Tables of its own beside the books', <count> of them.
const tables = (count) => `BEGIN; ${Array.from({ length: count }, (_, i) =>
  `CREATE TABLE extra_${i} (id INTEGER PRIMARY KEY, note TEXT, amount INTEGER);`).join('\n')} COMMIT;`;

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
  // The table made small, then its definition written over with the long
  // one: SQLite reads a schema only when the file is opened again.
  'huge-schema': (from, to) => changed(from, to, `
    CREATE TABLE padding (x INTEGER CHECK (x IN (0)));
    PRAGMA writable_schema = ON;
    UPDATE sqlite_schema SET sql = 'CREATE TABLE padding (x INTEGER CHECK (x IN ('
      || replace(hex(zeroblob(2500000)), '00', '0,0,') || '0)))' WHERE name = 'padding';
    PRAGMA writable_schema = OFF;`),
  // Written into the schema as rows: made one by one, each view would cost
  // a reading of all those before it.
  'many-views': (from, to) => changed(from, to, `
    PRAGMA writable_schema = ON;
    INSERT INTO sqlite_schema (type, name, tbl_name, rootpage, sql)
      WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000)
      SELECT 'view', 'extra_' || i, 'extra_' || i, 0, 'CREATE VIEW extra_' || i || ' AS SELECT 1 AS note, 2 AS amount'
      FROM n;
    PRAGMA writable_schema = OFF;`),
  'some-tables': (from, to) => changed(from, to, tables(2_000)),
  'schema-loop': (from, to) => {
    changed(from, to, tables(2_000));
    // Page 1 holds the root of the schema's tree, an interior page once the
    // schema spans pages; its right-most child is pointed back at it.
    const fd = fs.openSync(to, 'r+');
    const root = Buffer.alloc(12);
    fs.readSync(fd, root, 0, 12, 100);
    if (root[0] !== 0x05) throw new Error('the schema of schema-loop fits one page');
    root.writeUInt32BE(1, 8);
    fs.writeSync(fd, root, 0, 12, 100);
    fs.closeSync(fd);
  },
  'many-entries': (from, to) => changed(from, to, `
    INSERT INTO entries (date, description, debit_account, credit_account, amount_cents)
      WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000000)
      SELECT '2024-01-01', 'Many', 1, 2, 100 FROM n;`),
  'unkeyed-totals': (from, to) => changed(from, to, `
    INSERT INTO accounts (name, kind)
      WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)
      SELECT 'Extra ' || i, 'expense' FROM n;
    INSERT INTO entries (date, description, debit_account, credit_account, amount_cents)
      SELECT '2024-01-01', 'One', id, (SELECT min(id) FROM accounts), 100 FROM accounts WHERE name LIKE 'Extra %';
    CREATE TABLE unkeyed AS SELECT account_id, debits_cents, credits_cents FROM account_totals;
    INSERT INTO unkeyed
      WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000000)
      SELECT 100000 + i, 0, 0 FROM n;
    PRAGMA legacy_alter_table = ON;
    DROP TABLE account_totals;
    ALTER TABLE unkeyed RENAME TO account_totals;`),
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

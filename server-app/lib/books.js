'use strict';
// The books: a chart of accounts and a double-entry journal in one SQLite file.
// Amounts are whole cents so that sums never pick up binary rounding.

const { DatabaseSync } = require('node:sqlite');
const { InputError, MAX_SUM_CENTS, textOf, parseAmount, parseDate, parseText, parseKind, formatCents } = require('./input');
const { nameKey, readsAsNumber } = require('./names');
const { NewerBooksError, SQLITE, sqliteCode } = require('./failures');
const { logLine } = require('./log');

const KINDS = ['asset', 'liability', 'equity', 'income', 'expense'];
// Assets and expenses grow with debits; the other kinds grow with credits.
const DEBIT_NORMAL = new Set(['asset', 'expense']);

const STARTER_ACCOUNTS = [
  ['Cash', 'asset'],
  ['Bank', 'asset'],
  ['Accounts receivable', 'asset'],
  ['Accounts payable', 'liability'],
  ["Owner's equity", 'equity'],
  ['Sales', 'income'],
  ['Rent', 'expense'],
  ['Supplies', 'expense'],
];

const SCHEMA = `
  CREATE TABLE accounts (
    id   INTEGER PRIMARY KEY,
    name TEXT NOT NULL UNIQUE COLLATE NOCASE,
    kind TEXT NOT NULL CHECK (kind IN ('asset', 'liability', 'equity', 'income', 'expense'))
  );
  CREATE TABLE entries (
    id             INTEGER PRIMARY KEY,
    date           TEXT NOT NULL,
    description    TEXT NOT NULL,
    debit_account  INTEGER NOT NULL REFERENCES accounts (id),
    credit_account INTEGER NOT NULL REFERENCES accounts (id),
    amount_cents   INTEGER NOT NULL CHECK (amount_cents > 0),
    created_at     TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
    CHECK (debit_account <> credit_account)
  );
  CREATE INDEX entries_by_date ON entries (date, id);
`;

// Running totals, kept by the books themselves: whatever program writes the
// journal, its triggers keep the sums per account, the number of entries and
// the sum of all amounts right in the same transaction, so that no page
// needs to read the whole journal.
const TOTALS_SCHEMA = `
  CREATE TABLE account_totals (
    account_id    INTEGER PRIMARY KEY,
    debits_cents  INTEGER NOT NULL DEFAULT 0,
    credits_cents INTEGER NOT NULL DEFAULT 0
  );
  CREATE TABLE book_totals (
    id           INTEGER PRIMARY KEY CHECK (id = 1),
    entries      INTEGER NOT NULL,
    amount_cents INTEGER NOT NULL
  );
  CREATE TRIGGER entries_add_to_totals AFTER INSERT ON entries BEGIN
    INSERT INTO account_totals (account_id, debits_cents) VALUES (NEW.debit_account, NEW.amount_cents)
      ON CONFLICT (account_id) DO UPDATE SET debits_cents = debits_cents + excluded.debits_cents;
    INSERT INTO account_totals (account_id, credits_cents) VALUES (NEW.credit_account, NEW.amount_cents)
      ON CONFLICT (account_id) DO UPDATE SET credits_cents = credits_cents + excluded.credits_cents;
    UPDATE book_totals SET entries = entries + 1, amount_cents = amount_cents + NEW.amount_cents;
  END;
  CREATE TRIGGER entries_take_from_totals AFTER DELETE ON entries BEGIN
    UPDATE account_totals SET debits_cents = debits_cents - OLD.amount_cents WHERE account_id = OLD.debit_account;
    UPDATE account_totals SET credits_cents = credits_cents - OLD.amount_cents WHERE account_id = OLD.credit_account;
    UPDATE book_totals SET entries = entries - 1, amount_cents = amount_cents - OLD.amount_cents;
  END;
  CREATE TRIGGER entries_move_in_totals AFTER UPDATE OF debit_account, credit_account, amount_cents ON entries BEGIN
    UPDATE account_totals SET debits_cents = debits_cents - OLD.amount_cents WHERE account_id = OLD.debit_account;
    UPDATE account_totals SET credits_cents = credits_cents - OLD.amount_cents WHERE account_id = OLD.credit_account;
    INSERT INTO account_totals (account_id, debits_cents) VALUES (NEW.debit_account, NEW.amount_cents)
      ON CONFLICT (account_id) DO UPDATE SET debits_cents = debits_cents + excluded.debits_cents;
    INSERT INTO account_totals (account_id, credits_cents) VALUES (NEW.credit_account, NEW.amount_cents)
      ON CONFLICT (account_id) DO UPDATE SET credits_cents = credits_cents + excluded.credits_cents;
    UPDATE book_totals SET amount_cents = amount_cents - OLD.amount_cents + NEW.amount_cents;
  END;
  -- An entry replaced by another of the same id (INSERT OR REPLACE, or an
  -- id changed onto another's) is deleted without its delete trigger unless
  -- the writer turned recursive triggers on: refuse it rather than lose it
  -- from the totals. A change goes through UPDATE.
  CREATE TRIGGER entries_keep_ids BEFORE INSERT ON entries
    WHEN EXISTS (SELECT 1 FROM entries WHERE id = NEW.id) BEGIN
    SELECT RAISE(ABORT, 'an entry with this id exists: change it with UPDATE');
  END;
  CREATE TRIGGER entries_keep_other_ids BEFORE UPDATE OF id ON entries
    WHEN NEW.id <> OLD.id AND EXISTS (SELECT 1 FROM entries WHERE id = NEW.id) BEGIN
    SELECT RAISE(ABORT, 'an entry with this id exists: change it with UPDATE');
  END;
`;

// The totals of books that had none, from one pass over the journal.
const TOTALS_FROM_JOURNAL = `
  INSERT INTO account_totals (account_id, debits_cents, credits_cents)
    SELECT id, SUM(debit), SUM(credit) FROM (
      SELECT debit_account AS id, amount_cents AS debit, 0 AS credit FROM entries
      UNION ALL
      SELECT credit_account, 0, amount_cents FROM entries)
    GROUP BY id;
  INSERT INTO book_totals (id, entries, amount_cents)
    SELECT 1, COUNT(*), COALESCE(SUM(amount_cents), 0) FROM entries;
`;

// The user_version of books this server writes; books of a higher one come
// from a newer version of the program. Each step takes books from the
// version before it to its own.
const SCHEMA_VERSION = 2;
const MIGRATIONS = [
  (db) => {
    db.exec(SCHEMA);
    const add = db.prepare('INSERT INTO accounts (name, kind) VALUES (?, ?)');
    for (const [name, kind] of STARTER_ACCOUNTS) add.run(name, kind);
  },
  (db) => {
    db.exec(TOTALS_SCHEMA);
    db.exec(TOTALS_FROM_JOURNAL);
  },
];

// Brings books of any older schema (new ones, or a backup of an older
// version put in their place) to SCHEMA_VERSION, in one transaction: either
// every step is made or none. Books of this version or a newer one are left
// as they are. Returns the version the books had.
function migrateBooks(db) {
  const versionOf = () => db.prepare('PRAGMA user_version').get().user_version;
  // Books of this version need no migration and take no write lock here.
  const found = versionOf();
  if (found >= SCHEMA_VERSION) return found;
  // Again inside the transaction: another server may have migrated them
  // while this one waited for the lock.
  const version = writeAtOnce(db, () => {
    const inside = versionOf();
    for (let v = inside; v < SCHEMA_VERSION; v++) MIGRATIONS[v](db);
    if (inside < SCHEMA_VERSION) db.exec(`PRAGMA user_version = ${SCHEMA_VERSION}`);
    return inside;
  });
  // The pass over the journal filled the page cache, which requests
  // would never fill again: give that memory back.
  if (version < SCHEMA_VERSION) db.exec('PRAGMA shrink_memory');
  return version;
}

// Runs the work in one write transaction: committed when it returns,
// rolled back when it throws (a COMMIT that found the books locked leaves
// the transaction open, and it is rolled back too). The first error is the
// one thrown.
function writeAtOnce(db, work) {
  db.exec('BEGIN IMMEDIATE');
  try {
    const result = work();
    db.exec('COMMIT');
    return result;
  } catch (err) {
    if (db.isTransaction !== false) {
      try {
        db.exec('ROLLBACK');
      } catch {
        // the first error is the one to report
      }
    }
    throw err;
  }
}

// The tables whose rows are the user's: made again only when missing, never
// dropped. Every other object of ours is derived from them.
const DATA_TABLES = new Set(['accounts', 'entries']);
const KIND_RANK = { table: 0, index: 1, trigger: 2 };

// Text as SQLite keeps it in sqlite_schema, with runs of white space as one.
const sameText = (a, b) => String(a ?? '').replace(/\s+/g, ' ').trim() === String(b ?? '').replace(/\s+/g, ' ').trim();

// Tables, indexes, triggers and views by name, without SQLite's own
// (sqlite_%: automatic indexes, statistics), which no program may name.
function layoutOf(db) {
  return db.prepare(`SELECT type, name, tbl_name AS tableName, sql FROM sqlite_schema
                     WHERE name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name`).all();
}

// This program's own layout at SCHEMA_VERSION, made once from the same
// statements in a database in memory.
let ownLayout;
function programLayout() {
  if (!ownLayout) {
    const db = new DatabaseSync(':memory:');
    try {
      db.exec(SCHEMA);
      db.exec(TOTALS_SCHEMA);
      ownLayout = new Map(layoutOf(db).map((o) => [o.name.toLowerCase(), o]));
    } finally {
      db.close();
    }
  }
  return ownLayout;
}

// One object of the program's own layout, by name: its type, its table and
// the statement that makes it.
const programObject = (name) => programLayout().get(name.toLowerCase());

// The books' layout beside the program's: objects of ours that are missing
// or differ, and objects that are not ours.
function compareLayout(db) {
  const own = programLayout();
  const found = new Map(layoutOf(db).map((o) => [o.name.toLowerCase(), o]));
  const remake = [];
  const changedData = [];
  for (const [key, want] of own) {
    const got = found.get(key);
    if (got && got.type === want.type && sameText(got.sql, want.sql)) continue;
    const how = got ? 'changed' : 'missing';
    if (got && want.type === 'table' && DATA_TABLES.has(key)) changedData.push(want.name);
    else remake.push({ ...want, how, found: got });
  }
  remake.sort((a, b) => KIND_RANK[a.type] - KIND_RANK[b.type]);
  const foreign = [...found.values()].filter((o) => !own.has(o.name.toLowerCase()));
  const ours = new Set([...own.values()].filter((o) => o.type === 'table').map((o) => o.name.toLowerCase()));
  // A trigger of another program on a table of ours runs with every change
  // this server makes.
  const writers = foreign.filter((o) => o.type === 'trigger' && ours.has(o.tableName.toLowerCase()));
  return { remake, changedData, foreign, writers };
}

const quoteName = (name) => `"${String(name).replace(/"/g, '""')}"`;
const describe = (o) => `${o.type} ${o.name}${o.how ? ` (${o.how})` : ''}`;

function dropObject(db, o) {
  const type = { table: 'TABLE', index: 'INDEX', trigger: 'TRIGGER', view: 'VIEW' }[o.type];
  db.exec(`DROP ${type} IF EXISTS ${quoteName(o.name)}`);
}

// Compares the books' layout with the program's own for books of
// SCHEMA_VERSION. An object of ours that is missing or changed is made again
// and the running totals are counted again from the journal, all in one
// transaction; a data table that was changed keeps its rows and is only
// logged, as are the objects of other programs, which are left as they are.
// Returns { writers }: the names of other programs' triggers on our tables.
function mendLayout(db) {
  let seen = compareLayout(db);
  if (seen.remake.length > 0) {
    logLine(2, `the books' layout differs from this program's: ${seen.remake.map(describe).join(', ')}; `
      + 'making it again and counting the totals again');
    // Again inside the transaction: another server may have mended them
    // while this one waited for the lock.
    seen = writeAtOnce(db, () => {
      const inside = compareLayout(db);
      for (const o of inside.remake) {
        if (o.found) dropObject(db, o.found);
        db.exec(o.sql);
      }
      if (inside.remake.length > 0) {
        db.exec('DELETE FROM account_totals; DELETE FROM book_totals;');
        db.exec(TOTALS_FROM_JOURNAL);
      }
      return inside;
    });
    if (seen.remake.length > 0) {
      const { entries } = db.prepare('SELECT entries FROM book_totals').get();
      logLine(2, `the books' layout was made again (${seen.remake.map(describe).join(', ')}); `
        + `the totals were counted again from the journal's ${entries} entries`);
      db.exec('PRAGMA shrink_memory');
    }
  }
  for (const name of seen.changedData) {
    logLine(2, `the books' table ${name} differs from this program's and was left as it is: its rows are the user's`);
  }
  if (seen.foreign.length > 0) {
    const what = seen.foreign.map((o) => `${o.type} ${o.name}${o.type === 'trigger' ? ` on ${o.tableName}` : ''}`);
    logLine(2, `the books hold objects of another program, left as they are: ${what.join(', ')}`);
  }
  return { writers: seen.writers.map((o) => o.name) };
}

// SQLite makes a sum that passes its integers a real number; another
// program could take the books there.
function exactTotal(value) {
  return typeof value === 'bigint' ? value : BigInt(Math.ceil(Math.min(Number(value), Number.MAX_VALUE)));
}

const LOCK_WAIT_MS = 1000;
// Well inside the 90 s the launcher gives the server to start.
const OPEN_WAIT_MS = 30_000;

// A failure that only means "someone else has the books locked right now".
function isBusy(err) {
  const code = sqliteCode(err);
  return code === SQLITE.BUSY || code === SQLITE.LOCKED;
}

const KIND_ORDER = `CASE kind WHEN 'asset' THEN 1 WHEN 'liability' THEN 2 WHEN 'equity' THEN 3
                              WHEN 'income' THEN 4 ELSE 5 END`;

class Books {
  // Every step after the open can fail (damage, a lock, a change refused, a
  // statement that does not compile): the connection is then closed before
  // the error goes on, because under Windows an open handle keeps the file
  // from being renamed over or removed.
  constructor(file) {
    this.db = new DatabaseSync(file);
    try {
      this.setUp();
    } catch (err) {
      try {
        this.db.close();
      } catch {
        // the first error is the one to report
      }
      throw err;
    }
  }

  setUp() {
    // First of all, before any statement that may wait for a lock: without a
    // time-out SQLite gives up at once. At the start nothing else waits on
    // the server, so it waits longer for a program that holds the books.
    this.db.exec(`PRAGMA busy_timeout = ${OPEN_WAIT_MS}`);
    // Before anything that could write, the journal mode included.
    this.refuseNewer();
    // The launcher falls back to copying app.db as a plain file when backup.js
    // fails, so every committed entry must live in that one file: keep the
    // rollback journal rather than WAL, whose recent pages sit in app.db-wal.
    this.db.exec('PRAGMA journal_mode = DELETE');
    this.db.exec('PRAGMA synchronous = FULL');
    // A large cache keeps a migration's pass over the whole journal quick.
    // Requests read a few pages of the totals and the date index, so it
    // does not fill with the books.
    this.db.exec('PRAGMA cache_size = -65536');
    migrateBooks(this.db);
    // Books that cannot be written are said as such before a mend of their
    // layout would try to write them.
    this.tryWrite();
    this.layout = mendLayout(this.db);
    this.prepare();
    // A running backup holds a read lock for a moment. The server has one
    // thread, so every wait for a lock holds up every other request: wait
    // about a second, then the request is answered "busy, try again".
    this.db.exec(`PRAGMA busy_timeout = ${LOCK_WAIT_MS}`);
  }

  refuseNewer() {
    const { user_version: version } = this.db.prepare('PRAGMA user_version').get();
    if (version > SCHEMA_VERSION) throw new NewerBooksError(version, SCHEMA_VERSION);
  }

  // SQLite opens books that it may not change read-only, and a folder where
  // no journal can be made shows only at the first change: either way every
  // write would then fail. A change rolled back at once finds it out now. A
  // full disk does not stop the start: reads still work, and writes again
  // once there is room.
  tryWrite() {
    try {
      this.db.exec('BEGIN IMMEDIATE');
      const { user_version: version } = this.db.prepare('PRAGMA user_version').get();
      this.db.exec(`PRAGMA user_version = ${version}`);
    } catch (err) {
      if (sqliteCode(err) !== SQLITE.FULL) throw err;
    } finally {
      if (this.db.isTransaction !== false) {
        try {
          this.db.exec('ROLLBACK');
        } catch {
          // no transaction was begun
        }
      }
    }
  }

  prepare() {
    this.q = {
      accounts: this.db.prepare(`SELECT id, name, kind FROM accounts ORDER BY ${KIND_ORDER}, name`),
      accountById: this.db.prepare('SELECT id, name, kind FROM accounts WHERE id = ?'),
      accountByName: this.db.prepare('SELECT id, name, kind FROM accounts WHERE name = ?'),
      accountNames: this.db.prepare('SELECT name FROM accounts'),
      totalCents: this.db.prepare('SELECT amount_cents AS total FROM book_totals'),
      entryCount: this.db.prepare('SELECT entries FROM book_totals'),
      addAccount: this.db.prepare('INSERT INTO accounts (name, kind) VALUES (?, ?)'),
      addEntry: this.db.prepare(`INSERT INTO entries (date, description, debit_account, credit_account, amount_cents)
                                 VALUES (?, ?, ?, ?, ?)`),
      entry: this.db.prepare(`SELECT e.id, e.date, e.description, d.name AS debit, c.name AS credit,
                                     e.amount_cents AS amountCents
                              FROM entries e JOIN accounts d ON d.id = e.debit_account
                                             JOIN accounts c ON c.id = e.credit_account
                              WHERE e.id = ?`),
      ...this.prepareJournal(),
      balances: this.db.prepare(`
        SELECT a.id, a.name, a.kind, COALESCE(t.debits_cents, 0) AS debits, COALESCE(t.credits_cents, 0) AS credits
        FROM accounts a LEFT JOIN account_totals t ON t.account_id = a.id
        ORDER BY ${KIND_ORDER}, a.name`),
    };
    // Read as BigInt: the check of the limit must not fail on books that
    // another program has taken past it.
    this.q.totalCents.setReadBigInts(true);
  }

  // The journal a page at a time, by the date index in either direction:
  // each page starts right after the row where the last one ended (keyset
  // paging), so that the oldest page costs what the newest costs. The place
  // is split into two ranges of the index, the rest of its date and the
  // dates beyond: SQLite seeks a row value such as (date, id) < (?, ?) by
  // the date alone, and would read every entry of a busy day.
  prepareJournal() {
    const ENTRY = `e.id, e.date, e.description, d.name AS debit, c.name AS credit, e.amount_cents AS amountCents
      FROM entries e JOIN accounts d ON d.id = e.debit_account JOIN accounts c ON c.id = e.credit_account`;
    const order = (dir) => `ORDER BY date ${dir}, id ${dir} LIMIT :limit`;
    // The ids of a page past the place, in the given direction.
    const beyond = (cmp, dir) => `
      SELECT id FROM (SELECT date, id FROM entries WHERE date = :date AND id ${cmp} :id ${order(dir)})
      UNION ALL
      SELECT id FROM (SELECT date, id FROM entries WHERE date ${cmp} :date ${order(dir)})`;
    const page = (ids, dir) => this.db.prepare(`
      SELECT ${ENTRY} WHERE e.id IN (${ids}) ORDER BY e.date ${dir}, e.id ${dir} LIMIT :limit`);
    const probe = (cmp) => this.db.prepare(`
      SELECT EXISTS (SELECT 1 FROM entries WHERE date = :date AND id ${cmp} :id)
          OR EXISTS (SELECT 1 FROM entries WHERE date ${cmp} :date) AS found`);
    return {
      newestPage: this.db.prepare(`SELECT ${ENTRY} ORDER BY e.date DESC, e.id DESC LIMIT :limit`),
      olderPage: page(beyond('<', 'DESC'), 'DESC'),
      newerPage: page(beyond('>', 'ASC'), 'ASC'),
      oldestPage: this.db.prepare(`SELECT ${ENTRY} ORDER BY e.date ASC, e.id ASC LIMIT :limit`),
      anyOlder: probe('<'),
      anyNewer: probe('>'),
    };
  }

  // A COMMIT that found the books locked is rolled back as well, so that
  // the next request starts clean.
  transaction(work) {
    return writeAtOnce(this.db, work);
  }

  accounts() {
    return this.q.accounts.all();
  }

  // A form sends an account's id, the JSON API may send its name instead.
  findAccount(value, role) {
    const text = textOf(value, `${role} account`).normalize('NFC').replace(/\s+/g, ' ').trim();
    if (!text) throw new InputError(`Choose the ${role} account.`);
    const row = /^[0-9]{1,15}$/.test(text)
      ? this.q.accountById.get(Number(text))
      : this.q.accountByName.get(text);
    if (!row) throw new InputError(`There is no ${role} account "${text}".`);
    return row;
  }

  addAccount(input) {
    const name = parseText(input.name, 'account name', 60);
    const kind = parseKind(input.kind, KINDS);
    // Digits alone would read as an account id where entries name their accounts.
    if (readsAsNumber(name)) throw new InputError('An account name needs at least one letter.');
    return this.transaction(() => {
      const key = nameKey(name);
      const twin = this.q.accountNames.all().find((a) => nameKey(a.name) === key);
      if (twin) {
        throw new InputError(twin.name === name ? `An account named "${name}" exists already.`
          : `An account named "${twin.name}" exists already, and "${name}" reads the same.`);
      }
      const { lastInsertRowid } = this.q.addAccount.run(name, kind);
      return this.q.accountById.get(Number(lastInsertRowid));
    });
  }

  addEntry(input) {
    const date = parseDate(input.date);
    const description = parseText(input.description, 'description', 200);
    const amountCents = parseAmount(input.amount);
    return this.transaction(() => {
      const debit = this.findAccount(input.debit, 'debit');
      const credit = this.findAccount(input.credit, 'credit');
      if (debit.id === credit.id) throw new InputError('Debit and credit must be two different accounts.');
      // Every account's sums and both totals are at most the sum of all
      // amounts: keeping that exact keeps them all exact.
      const total = exactTotal(this.q.totalCents.get()?.total ?? 0n);
      if (total + BigInt(amountCents) > BigInt(MAX_SUM_CENTS)) {
        throw new InputError(`The books cannot take this entry: their total would pass ${formatCents(MAX_SUM_CENTS)}, `
          + 'the largest sum they can keep exact.');
      }
      const { lastInsertRowid } = this.q.addEntry.run(date, description, debit.id, credit.id, amountCents);
      return this.q.entry.get(Number(lastInsertRowid));
    });
  }

  entryCount() {
    return this.q.entryCount.get()?.entries ?? 0;
  }

  // page: { before?, after?: { date, id }, oldest?, limit }. Returns the
  // entries newest first, and the first and last of them where older or
  // newer entries follow.
  journalPage({ before, after, oldest = false, limit }) {
    let entries;
    if (before) entries = this.q.olderPage.all({ date: before.date, id: before.id, limit });
    else if (after) entries = this.q.newerPage.all({ date: after.date, id: after.id, limit }).reverse();
    else if (oldest) entries = this.q.oldestPage.all({ limit }).reverse();
    else entries = this.q.newestPage.all({ limit });
    const first = entries[0];
    const last = entries.at(-1);
    return {
      entries,
      newer: first && this.q.anyNewer.get({ date: first.date, id: first.id }).found ? first : null,
      older: last && this.q.anyOlder.get({ date: last.date, id: last.id }).found ? last : null,
    };
  }

  balances() {
    return this.q.balances.all().map((a) => ({
      ...a,
      balance: DEBIT_NORMAL.has(a.kind) ? a.debits - a.credits : a.credits - a.debits,
    }));
  }

  indexNames() {
    return this.db.prepare("SELECT name FROM sqlite_schema WHERE type = 'index'").all().map((r) => r.name);
  }

  // Indexes hold nothing of their own: each is made again from its table's
  // rows, all in one transaction.
  rebuildIndexes(names) {
    this.transaction(() => {
      for (const name of names) this.db.exec(`REINDEX ${quoteName(name)}`);
    });
    this.db.exec('PRAGMA shrink_memory');
  }

  close() {
    this.db.close();
  }
}

module.exports = { Books, KINDS, SCHEMA_VERSION, migrateBooks, mendLayout, programObject, isBusy };

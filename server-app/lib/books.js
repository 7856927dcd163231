'use strict';
// The books: a chart of accounts and a double-entry journal in one SQLite file.
// Amounts are whole cents so that sums never pick up binary rounding.

const { DatabaseSync } = require('node:sqlite');
const { InputError, MAX_SUM_CENTS, textOf, parseAmount, parseDate, parseText, parseKind, formatCents } = require('./input');
const { nameKey, readsAsNumber } = require('./names');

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

// The version of the books' layout (PRAGMA user_version) this server writes.
const SCHEMA_VERSION = 1;

const LOCK_WAIT_MS = 1000;
// Well inside the 90 s the launcher gives the server to start.
const OPEN_WAIT_MS = 30_000;

// SQLite's result codes for a lock that another connection holds.
const SQLITE_BUSY = 5;
const SQLITE_LOCKED = 6;

// A failure that only means "someone else has the books locked right now".
function isBusy(err) {
  const code = (err?.errcode ?? 0) & 0xff;
  return code === SQLITE_BUSY || code === SQLITE_LOCKED;
}

const KIND_ORDER = `CASE kind WHEN 'asset' THEN 1 WHEN 'liability' THEN 2 WHEN 'equity' THEN 3
                              WHEN 'income' THEN 4 ELSE 5 END`;

class Books {
  constructor(file) {
    this.db = new DatabaseSync(file);
    // First of all, before any statement that may wait for a lock: without a
    // time-out SQLite gives up at once. At the start nothing else waits on
    // the server, so it waits longer for a program that holds the books.
    this.db.exec(`PRAGMA busy_timeout = ${OPEN_WAIT_MS}`);
    // The launcher falls back to copying app.db as a plain file when backup.js
    // fails, so every committed entry must live in that one file: keep the
    // rollback journal rather than WAL, whose recent pages sit in app.db-wal.
    this.db.exec('PRAGMA journal_mode = DELETE');
    this.db.exec('PRAGMA synchronous = FULL');
    // Books of many years fit in memory whole, so that the sums do not read
    // them from the disk again for every page.
    this.db.exec('PRAGMA cache_size = -65536');
    this.migrate();
    this.prepare();
    // A running backup holds a read lock for a moment. The server has one
    // thread, so every wait for a lock holds up every other request: wait
    // about a second, then the request is answered "busy, try again".
    this.db.exec(`PRAGMA busy_timeout = ${LOCK_WAIT_MS}`);
  }

  migrate() {
    const { user_version: version } = this.db.prepare('PRAGMA user_version').get();
    if (version >= 1) return;
    this.transaction(() => {
      this.db.exec(SCHEMA);
      const add = this.db.prepare('INSERT INTO accounts (name, kind) VALUES (?, ?)');
      for (const [name, kind] of STARTER_ACCOUNTS) add.run(name, kind);
      this.db.exec('PRAGMA user_version = 1');
    });
  }

  prepare() {
    this.q = {
      accounts: this.db.prepare(`SELECT id, name, kind FROM accounts ORDER BY ${KIND_ORDER}, name`),
      accountById: this.db.prepare('SELECT id, name, kind FROM accounts WHERE id = ?'),
      accountByName: this.db.prepare('SELECT id, name, kind FROM accounts WHERE name = ?'),
      accountNames: this.db.prepare('SELECT name FROM accounts'),
      totalCents: this.db.prepare('SELECT COALESCE(SUM(amount_cents), 0) AS total FROM entries'),
      addAccount: this.db.prepare('INSERT INTO accounts (name, kind) VALUES (?, ?)'),
      addEntry: this.db.prepare(`INSERT INTO entries (date, description, debit_account, credit_account, amount_cents)
                                 VALUES (?, ?, ?, ?, ?)`),
      entry: this.db.prepare(`SELECT e.id, e.date, e.description, d.name AS debit, c.name AS credit,
                                     e.amount_cents AS amountCents
                              FROM entries e JOIN accounts d ON d.id = e.debit_account
                                             JOIN accounts c ON c.id = e.credit_account
                              WHERE e.id = ?`),
      recent: this.db.prepare(`SELECT e.id, e.date, e.description, d.name AS debit, c.name AS credit,
                                      e.amount_cents AS amountCents
                               FROM entries e JOIN accounts d ON d.id = e.debit_account
                                              JOIN accounts c ON c.id = e.credit_account
                               ORDER BY e.date DESC, e.id DESC LIMIT ?`),
      // One pass over the journal for all accounts: a sum per account
      // would read the whole journal once for each.
      balances: this.db.prepare(`
        SELECT a.id, a.name, a.kind, COALESCE(t.debits, 0) AS debits, COALESCE(t.credits, 0) AS credits
        FROM accounts a LEFT JOIN (
          SELECT id, SUM(debit) AS debits, SUM(credit) AS credits FROM (
            SELECT debit_account AS id, amount_cents AS debit, 0 AS credit FROM entries
            UNION ALL
            SELECT credit_account, 0, amount_cents FROM entries)
          GROUP BY id) t ON t.id = a.id
        ORDER BY ${KIND_ORDER}, a.name`),
    };
    // Read as BigInt: the check of the limit must not fail on books that
    // another program has taken past it.
    this.q.totalCents.setReadBigInts(true);
  }

  transaction(work) {
    this.db.exec('BEGIN IMMEDIATE');
    try {
      const result = work();
      this.db.exec('COMMIT');
      return result;
    } catch (err) {
      // A COMMIT that found the books locked leaves the transaction open;
      // roll it back so that the next request starts clean. The first error
      // is the one to report.
      if (this.db.isTransaction !== false) {
        try {
          this.db.exec('ROLLBACK');
        } catch {
          // nothing more can be done here
        }
      }
      throw err;
    }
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
      const { total } = this.q.totalCents.get();
      if (total + BigInt(amountCents) > BigInt(MAX_SUM_CENTS)) {
        throw new InputError(`The books cannot take this entry: their total would pass ${formatCents(MAX_SUM_CENTS)}, `
          + 'the largest sum they can keep exact.');
      }
      const { lastInsertRowid } = this.q.addEntry.run(date, description, debit.id, credit.id, amountCents);
      return this.q.entry.get(Number(lastInsertRowid));
    });
  }

  recentEntries(limit = 50) {
    return this.q.recent.all(limit);
  }

  balances() {
    return this.q.balances.all().map((a) => ({
      ...a,
      balance: DEBIT_NORMAL.has(a.kind) ? a.debits - a.credits : a.credits - a.debits,
    }));
  }

  close() {
    this.db.close();
  }
}

module.exports = { Books, KINDS, isBusy, SCHEMA_VERSION };

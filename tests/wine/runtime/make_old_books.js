'use strict';
// node make_old_books.js <db> <entries> [in-the-way]: books as the version
// before running totals made them (user_version 1: accounts and journal
// only), with <entries> entries between the starter accounts. "in-the-way"
// adds a table of another program under the name the totals take.
const { DatabaseSync } = require('node:sqlite');

const [file, count, inTheWay] = process.argv.slice(2);
const db = new DatabaseSync(file);
db.exec(`
  BEGIN;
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
  INSERT INTO accounts (name, kind) VALUES ('Cash', 'asset'), ('Bank', 'asset'), ('Accounts receivable', 'asset'),
    ('Accounts payable', 'liability'), ('Owner''s equity', 'equity'), ('Sales', 'income'), ('Rent', 'expense'),
    ('Supplies', 'expense');
  PRAGMA user_version = 1;
`);
// Account i % 8 + 1 to the next one but one, amounts that differ per entry.
db.prepare(`
  INSERT INTO entries (date, description, debit_account, credit_account, amount_cents)
  WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ? - 1)
  SELECT date('2020-01-01', '+' || (i % 700) || ' days'), 'Old ' || i, i % 8 + 1, (i + 1 + i % 7) % 8 + 1,
         1 + (i * 7919) % 100000 FROM n`).run(BigInt(count));
if (inTheWay) db.exec('CREATE TABLE account_totals (note TEXT)');
db.exec('COMMIT');
db.close();

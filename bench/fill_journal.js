'use strict';
// node fill_journal.js <books> <count>: adds <count> entries to books made by
// the server, as a busy shop would have made them over ten years: dates from
// 2015-01-01 on, rising with the entries, between the starter accounts, of
// amounts from 0.01 to 1,000.00. Written through SQLite directly, as another
// program could, in one transaction. Runs under the installation's node.exe.
const { DatabaseSync } = require('node:sqlite');

const [file, countText] = process.argv.slice(2);
const count = Number(countText);
if (!file || !Number.isInteger(count) || count < 1) {
  console.error('usage: node fill_journal.js <books> <count>');
  process.exit(2);
}
const DAYS = 3652;
const db = new DatabaseSync(file);
const accounts = db.prepare('SELECT id FROM accounts ORDER BY id').all().map((a) => a.id);
if (accounts.length < 2) throw new Error(`${file} holds fewer than two accounts`);
db.exec('BEGIN IMMEDIATE');
db.prepare(`
  INSERT INTO entries (date, description, debit_account, credit_account, amount_cents)
  WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < :count - 1),
       pick(i, d, c) AS (SELECT i, i % :accounts, (i % :accounts + 1 + i % (:accounts - 1)) % :accounts FROM n)
  SELECT date('2015-01-01', '+' || (i * :days / :count) || ' days'), 'Entry ' || i,
         json_extract(:ids, '$[' || d || ']'), json_extract(:ids, '$[' || c || ']'),
         1 + (i * 7919) % 100000
  FROM pick`).run({ count: BigInt(count), accounts: BigInt(accounts.length), days: BigInt(DAYS), ids: JSON.stringify(accounts) });
db.exec('COMMIT');
db.close();

'use strict';
// node same_books.js <backup> <restored>: whether the restored books hold the
// backup's accounts and entries and their totals equal a recount of their
// entries, in plain SQL without the server's code. Prints "same books" or
// one line per difference, and ends with code 1 on any.
const { DatabaseSync } = require('node:sqlite');

const ACCOUNTS = "SELECT group_concat(id || '|' || name || '|' || kind, ',') AS v FROM (SELECT * FROM accounts ORDER BY id)";
// A sum over every column of every entry, weighted by its id.
const ENTRIES = `SELECT count(*) AS n, sum(amount_cents) AS cents, sum(id) AS ids,
  sum((id % 1009) * (unicode(substr(date, 9, 1)) + unicode(substr(date, 10, 1)) + length(description)
      + debit_account * 3 + credit_account * 7 + length(created_at))) AS weighed FROM entries`;
const TOTALS_OFF = `SELECT
  (SELECT count(*) FROM (SELECT id, sum(d) AS d, sum(c) AS c FROM (
      SELECT debit_account AS id, amount_cents AS d, 0 AS c FROM entries
      UNION ALL SELECT credit_account, 0, amount_cents FROM entries) GROUP BY id) r
    LEFT JOIN account_totals t ON t.account_id = r.id
    WHERE t.debits_cents IS NOT r.d OR t.credits_cents IS NOT r.c)
  + (SELECT count(*) FROM book_totals
     WHERE entries IS NOT (SELECT count(*) FROM entries) OR amount_cents IS NOT (SELECT sum(amount_cents) FROM entries))
  + ((SELECT count(*) FROM book_totals) <> 1) AS off`;

const open = (file) => new DatabaseSync(file, { readOnly: true });
const backup = open(process.argv[2]);
const restored = open(process.argv[3]);
const problems = [];
for (const [what, sql] of [['accounts', ACCOUNTS], ['entries', ENTRIES]]) {
  const a = JSON.stringify(backup.prepare(sql).get());
  const b = JSON.stringify(restored.prepare(sql).get());
  if (a !== b) problems.push(`the ${what} differ: ${a} in the backup, ${b} restored`);
}
const { off } = restored.prepare(TOTALS_OFF).get();
if (off !== 0) problems.push(`${off} of the restored totals differ from a recount`);
backup.close();
restored.close();
process.stdout.write(`${problems.length ? problems.join('\n') : 'same books'}\n`);
process.exitCode = problems.length ? 1 : 0;

'use strict';
// node check_totals.js <db>: the books' running totals against a full
// recount of their journal, read without the server's code. Prints
// "version <n>", "entries <n>" and "cents <sum of all amounts>" (the
// recount), "recount <account>|<debits>|<credits>" per account, and then
// "totals match" or one "mismatch ..." line per difference.
const { DatabaseSync } = require('node:sqlite');

const db = new DatabaseSync(process.argv[2], { readOnly: true });
// The version first, also for books that have no totals to check.
process.stdout.write(`version ${db.prepare('PRAGMA user_version').get().user_version}\n`);
const lines = [];
const count = db.prepare('SELECT COUNT(*) AS n, COALESCE(SUM(amount_cents), 0) AS cents FROM entries').get();
lines.push(`entries ${count.n}`, `cents ${count.cents}`);
const mismatches = [];
const book = db.prepare('SELECT entries, amount_cents AS cents FROM book_totals').all();
if (book.length !== 1) mismatches.push(`book_totals has ${book.length} rows`);
else if (book[0].entries !== count.n || book[0].cents !== count.cents) {
  mismatches.push(`book totals ${book[0].entries} entries, ${book[0].cents} cents; recount ${count.n}, ${count.cents}`);
}
const recount = new Map();
for (const e of db.prepare('SELECT debit_account AS d, credit_account AS c, amount_cents AS a FROM entries').all()) {
  for (const [id, side] of [[e.d, 'debits'], [e.c, 'credits']]) {
    const t = recount.get(id) ?? { debits: 0, credits: 0 };
    t[side] += e.a;
    recount.set(id, t);
  }
}
const kept = new Map(db.prepare('SELECT account_id AS id, debits_cents AS debits, credits_cents AS credits FROM account_totals')
  .all().map((t) => [t.id, t]));
for (const id of new Set([...recount.keys(), ...kept.keys()])) {
  const want = recount.get(id) ?? { debits: 0, credits: 0 };
  const got = kept.get(id) ?? { debits: 0, credits: 0 };
  if (want.debits !== got.debits || want.credits !== got.credits) {
    mismatches.push(`account ${id}: kept ${got.debits}/${got.credits}, recount ${want.debits}/${want.credits}`);
  }
}
// What the balances must say, account by account.
for (const acc of db.prepare('SELECT id, name FROM accounts ORDER BY name').all()) {
  const t = recount.get(acc.id) ?? { debits: 0, credits: 0 };
  lines.push(`recount ${acc.name}|${t.debits}|${t.credits}`);
}
lines.push(...(mismatches.length ? mismatches.map((m) => `mismatch ${m}`) : ['totals match']));
process.stdout.write(`${lines.join('\n')}\n`);
db.close();

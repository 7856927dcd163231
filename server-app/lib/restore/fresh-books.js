'use strict';
// A received backup taken as rows, never as a file: its accounts and entries
// are copied into fresh books made by this program's own layout, whose own
// triggers count the totals as the entries arrive (its date index and the
// trigger that guards ids are made again from the program's own text once
// the rows are in). The received file is a user's file, never trusted: it
// is read through a read-only, immutable attachment with trusted_schema off,
// only from its plain tables accounts and entries (checked in its schema
// first), and every scan names NOT INDEXED, so that no trigger, view, index
// expression or generated column of its own ever runs. What it holds is
// checked as it is copied, and a file that is not books is refused in words
// that name what is wrong.
//
//   freshBooks(received, fresh, label)  ->  facts
//     facts: { version, accounts, entries, totals: 'same' | 'differed' | 'none',
//              objects: { added, changed, missing } (names) }
//   Throws a RefusedFile whose message names `label`; `fresh` is then left for
//   the caller to remove.

const fs = require('node:fs');
const { pathToFileURL } = require('node:url');
const { DatabaseSync } = require('node:sqlite');
const { SCHEMA_VERSION, KINDS, migrateBooks, programObject } = require('../books');
const { MAX_SUM_CENTS } = require('../input');
const { RefusedFile, isDamage } = require('../bookfile');
const { SQLITE, sqliteCode } = require('../failures');

// The first 16 bytes of every SQLite database.
const HEADER = Buffer.from('SQLite format 3\0', 'latin1');
// Far more than a business keeps; the page lists every account.
const MAX_ACCOUNTS = 10_000;
// Longer than any text the program writes, short enough to hold in memory.
const MAX_TEXT_BYTES = 4096;
// Entries copied per statement: between two of them the thread can be
// stopped by the check's time limit.
const BATCH = 20_000;
// The cache of each connection: the copy reads every page once.
const CACHE_KIB = 8192;
// Objects of the program's layout that would work on every row as it is
// copied; they are set aside for the copy and made again from the
// program's own text before it commits. The date index is then built once
// from the whole table: kept during the copy, each entry whose date is out
// of the ids' order lands on a page of the index of its own, and at
// millions of entries the index is far larger than the cache (minutes in
// place of seconds). The trigger that refuses an entry of an id that exists
// looks each id up, and a copy of a table keyed by its ids cannot meet one
// (the table's own key would refuse it all the same).
const SET_ASIDE = ['entries_by_date', 'entries_keep_ids'];
// Helper threads that the index's sort may take: two halve the time of the
// sort at 4,000,000 entries, for about 20 MiB more.
const SORT_THREADS = 2;
// The least and the greatest id SQLite gives a row.
const FIRST_ID = -(2n ** 63n);
const LAST_ID = 2n ** 63n - 1n;

function readHeader(file) {
  const fd = fs.openSync(file, 'r');
  try {
    const head = Buffer.alloc(HEADER.length);
    const got = fs.readSync(fd, head, 0, head.length, 0);
    return head.subarray(0, got);
  } finally {
    fs.closeSync(fd);
  }
}

// A read-only URI that takes the file as it is: no lock, no journal, no -wal
// or -shm made beside it, even when the backup was written in WAL mode.
function readOnlyUri(file) {
  return `${pathToFileURL(file).href}?mode=ro&immutable=1`;
}

const columnsOf = (db, schema, table) => db.prepare(`PRAGMA ${schema}.table_xinfo(${table})`).all();

// The tables and columns of ours that the file must have, as plain stored
// columns, each table keyed by its own row number.
function checkLayout(db, label, tables) {
  const found = new Map(db.prepare('PRAGMA src.table_list').all().map((t) => [t.name, t]));
  const notBooks = (why) => new RefusedFile(`"${label}" is not a backup of the books: ${why}.`);
  for (const table of tables) {
    const t = found.get(table);
    if (!t) throw notBooks(`it has no table ${table}`);
    if (t.type !== 'table' || t.wr) throw notBooks(`its ${table} is not a plain table`);
    const theirs = new Map(columnsOf(db, 'src', table).map((c) => [c.name.toLowerCase(), c]));
    for (const ours of columnsOf(db, 'main', table)) {
      const c = theirs.get(ours.name);
      if (!c) throw notBooks(`its table ${table} has no column ${ours.name}`);
      if (c.hidden !== 0) throw notBooks(`the column ${table}.${ours.name} is computed, not stored`);
    }
    const keys = [...theirs.values()].filter((c) => c.pk > 0);
    if (keys.length !== 1 || keys[0].name.toLowerCase() !== 'id' || String(keys[0].type).toUpperCase() !== 'INTEGER') {
      throw notBooks(`the rows of its table ${table} are not numbered as the program numbers them`);
    }
  }
  return found;
}

function copyAccounts(db, label) {
  const refuse = (why) => new RefusedFile(`"${label}" cannot be restored: ${why}. Nothing was changed.`);
  const rows = db.prepare(`
    SELECT id, typeof(name) AS nameType, CASE WHEN octet_length(name) <= ${MAX_TEXT_BYTES} THEN name END AS name,
           CASE WHEN octet_length(kind) <= 16 THEN kind END AS kind
    FROM src.accounts NOT INDEXED ORDER BY id LIMIT ${MAX_ACCOUNTS + 1}`).all();
  if (rows.length > MAX_ACCOUNTS) {
    throw refuse(`it holds more than ${MAX_ACCOUNTS.toLocaleString('en-US')} accounts, more than the program keeps`);
  }
  const add = db.prepare('INSERT INTO main.accounts (id, name, kind) VALUES (?, ?, ?)');
  const byName = db.prepare('SELECT id FROM main.accounts WHERE name = ?');
  for (const a of rows) {
    if (a.nameType !== 'text' || a.name === null || !a.name.trim()) {
      throw refuse(`its account ${a.id} has no name that the program can show`);
    }
    if (!KINDS.includes(a.kind)) throw refuse(`its account "${a.name}" is of a type the program does not know`);
    const twin = byName.get(a.name);
    if (twin) throw refuse(`two of its accounts (${twin.id} and ${a.id}) have the name "${a.name}"`);
    add.run(a.id, a.name, a.kind);
  }
  return rows.length;
}

// Why an entry is refused, by the problem's code.
const ENTRY_PROBLEMS = {
  date: (e) => `its entry ${e.id} has no date of the form YYYY-MM-DD`,
  description: (e) => `the description of its entry ${e.id} is not text, or longer than the program writes`,
  amount: (e) => `the amount of its entry ${e.id} is not a whole number of cents above zero and within the books' limit`,
  debit: (e) => `its entry ${e.id} names a debit account (${e.debit}) that the file does not have`,
  credit: (e) => `its entry ${e.id} names a credit account (${e.credit}) that the file does not have`,
  same: (e) => `its entry ${e.id} has the same account on both sides`,
  made: (e) => `its entry ${e.id} has no time of its making that the program can read`,
};
// An account's id as a refusal shows it: whole numbers only, never a text
// of the file's.
const shownId = (column) => `CASE WHEN typeof(${column}) = 'integer' THEN ${column} ELSE 'not a number' END`;

// The problem of one entry, or NULL. It reads lengths and types only, which
// SQLite gives without loading a text: a text longer than the program
// writes is never held in memory.
const PROBLEM = `CASE
  WHEN typeof(date) <> 'text' OR octet_length(date) <> 10
    OR date NOT GLOB '[0-9][0-9][0-9][0-9]-[0-1][0-9]-[0-3][0-9]' THEN 'date'
  WHEN typeof(description) <> 'text' OR octet_length(description) > ${MAX_TEXT_BYTES} THEN 'description'
  WHEN typeof(amount_cents) <> 'integer' OR amount_cents <= 0 OR amount_cents > ${MAX_SUM_CENTS} THEN 'amount'
  WHEN typeof(debit_account) <> 'integer' OR NOT EXISTS (SELECT 1 FROM main.accounts a WHERE a.id = debit_account)
    THEN 'debit'
  WHEN typeof(credit_account) <> 'integer' OR NOT EXISTS (SELECT 1 FROM main.accounts a WHERE a.id = credit_account)
    THEN 'credit'
  WHEN debit_account = credit_account THEN 'same'
  WHEN typeof(created_at) <> 'text' OR octet_length(created_at) > 64 THEN 'made'
END`;

// The entries go over in batches of rows, each copied by one statement that
// takes only rows without a problem: between two statements the thread can
// be stopped by the check's time limit. The rows of the file in each
// batch's range of ids are counted by the table itself (an index of the
// file's own may say anything) while its pages are still in the cache, and
// so are the rows past the last one copied: a row left behind shows in
// those counts, and only then is the whole file counted and the first
// problem looked for.
function copyEntries(db, label) {
  const copy = db.prepare(`
    INSERT INTO main.entries (id, date, description, debit_account, credit_account, amount_cents, created_at)
    SELECT id, date, description, debit_account, credit_account, amount_cents, created_at
    FROM src.entries NOT INDEXED WHERE id > :after AND (${PROBLEM}) IS NULL ORDER BY id LIMIT ${BATCH}`);
  const last = db.prepare('SELECT max(id) AS id FROM main.entries');
  last.setReadBigInts(true);
  const held = db.prepare('SELECT count(*) AS n FROM src.entries NOT INDEXED WHERE id >= :from AND id <= :upTo');
  const more = db.prepare('SELECT EXISTS (SELECT 1 FROM src.entries NOT INDEXED WHERE id >= :from) AS found');
  let after = FIRST_ID;
  // The least id that no count has covered yet.
  let from = FIRST_ID;
  let count = 0;
  let whole = true;
  for (;;) {
    const copied = Number(copy.run({ after }).changes);
    if (copied === 0) break;
    count += copied;
    after = last.get().id;
    if (held.get({ from, upTo: after }).n !== copied) whole = false;
    from = after + 1n;
  }
  if (whole && after < LAST_ID && more.get({ from }).found) whole = false;
  const n = whole ? count : db.prepare('SELECT count(*) AS n FROM src.entries NOT INDEXED').get().n;
  if (n !== count) {
    const bad = db.prepare(`SELECT id, ${PROBLEM} AS problem, ${shownId('debit_account')} AS debit,
                                   ${shownId('credit_account')} AS credit
                            FROM src.entries NOT INDEXED WHERE problem IS NOT NULL ORDER BY id LIMIT 1`).get();
    const why = bad ? ENTRY_PROBLEMS[bad.problem](bad) : `${n - count} of its entries could not be read`;
    throw new RefusedFile(`"${label}" cannot be restored: ${why}. Nothing was changed.`);
  }
  // Each amount is within the limit; their sum, counted by the triggers,
  // may still pass it (SQLite then makes it a real number).
  const { exact } = db.prepare(`SELECT typeof(amount_cents) = 'integer' AND amount_cents <= ${MAX_SUM_CENTS} AS exact
                                FROM main.book_totals`).get();
  if (!exact) {
    throw new RefusedFile(`"${label}" cannot be restored: the sum of its amounts passes the largest sum the books keep `
      + 'exact. Nothing was changed.');
  }
  return count;
}

// Whether the file's own running totals are those its entries add up to.
// Rows of nothing (an account whose entries were all taken back) count as
// no row. The file's rows are first taken into a table of ours, keyed by
// account: compared with the file's own table, unkeyed and of any length,
// each of our rows would cost a scan of all of the file's, in one statement
// that no time limit stops.
function compareTotals(db, tables) {
  const plain = (name) => tables.get(name)?.type === 'table';
  if (!plain('book_totals') || !plain('account_totals')) return 'differed';
  const some = 'debits_cents <> 0 OR credits_cents <> 0';
  const { same: book } = db.prepare(`
    SELECT (SELECT count(*) FROM src.book_totals NOT INDEXED) = 1
       AND EXISTS (SELECT 1 FROM src.book_totals AS s NOT INDEXED, main.book_totals AS m
                   WHERE s.entries IS m.entries AND s.amount_cents IS m.amount_cents) AS same`).get();
  if (!book) return 'differed';
  db.exec('CREATE TEMP TABLE their_totals (account_id INTEGER PRIMARY KEY, debits_cents, credits_cents)');
  try {
    try {
      // One row more than ours can have says enough; an account twice, or
      // one that is not a whole number, fails the key.
      db.exec(`INSERT INTO temp.their_totals SELECT account_id, debits_cents, credits_cents
               FROM src.account_totals NOT INDEXED WHERE ${some} LIMIT ${MAX_ACCOUNTS + 1}`);
    } catch (err) {
      if ([SQLITE.CONSTRAINT, SQLITE.MISMATCH].includes(sqliteCode(err))) return 'differed';
      throw err;
    }
    const { same } = db.prepare(`
      SELECT (SELECT count(*) FROM temp.their_totals) = (SELECT count(*) FROM main.account_totals WHERE ${some})
         AND NOT EXISTS (SELECT 1 FROM main.account_totals AS m WHERE (${some}) AND NOT EXISTS (
               SELECT 1 FROM temp.their_totals AS s WHERE s.account_id = m.account_id
                 AND s.debits_cents IS m.debits_cents AND s.credits_cents IS m.credits_cents)) AS same`).get();
    return same ? 'same' : 'differed';
  } finally {
    db.exec('DROP TABLE temp.their_totals');
  }
}

// The file's tables, indexes, triggers and views beside the program's own,
// by name and definition.
function compareObjects(db, version) {
  const objects = (schema) => new Map(db.prepare(`SELECT type, name, sql FROM ${schema}.sqlite_schema LIMIT 100000`)
    .all().map((o) => [o.name, { type: o.type, sql: String(o.sql ?? '').replace(/\s+/g, ' ').trim() }]));
  const ours = objects('main');
  const theirs = objects('src');
  const named = (list) => list.map(([name, o]) => `${o.type} ${name}`);
  return {
    added: named([...theirs].filter(([name]) => !ours.has(name))),
    changed: named([...theirs].filter(([name, o]) => ours.has(name) && ours.get(name).sql !== o.sql)),
    missing: version >= SCHEMA_VERSION ? named([...ours].filter(([name]) => !theirs.has(name))) : [],
  };
}

// SQLite's quick check of the fresh books, there to find a fault of the disk
// or of the copy: it reads every page of every table and index and checks
// the structure of each b-tree and the NOT NULL and CHECK constraints of each
// row. It leaves out the full check's lookup of every row in every index,
// which on books whose dates are out of the ids' order reads a page of the
// index per entry (80 s and more at 4,000,000 entries, where the quick
// check takes 6 s). The index was built from the table in the copy's own transaction,
// and the full check at each start of the server finds a damaged index and
// builds it again.
function checkFresh(db, label) {
  const problems = db.prepare('PRAGMA main.quick_check').all().map((r) => r.quick_check);
  if (problems.join() !== 'ok') {
    throw new Error(`the books made from "${label}" did not pass the integrity check: ${problems[0]}`);
  }
}

function freshBooks(received, fresh, label) {
  if (!readHeader(received).equals(HEADER)) {
    throw new RefusedFile(`"${label}" is not a backup of the books: it is not an SQLite database.`);
  }
  let db;
  try {
    db = new DatabaseSync(fresh);
    db.exec('PRAGMA trusted_schema = OFF');
    // Each entry's accounts are looked up by the copy's own check, which
    // names the entry that lacks one: the same lookups again would only
    // cost time.
    db.exec('PRAGMA foreign_keys = OFF');
    // The fresh file is the server's own until it is put in place, and a
    // failed copy is thrown away whole: no journal is needed while it is made.
    db.exec('PRAGMA journal_mode = OFF');
    db.exec('PRAGMA synchronous = OFF');
    db.exec(`PRAGMA main.cache_size = -${CACHE_KIB}`);
    db.prepare('ATTACH ? AS src').run(readOnlyUri(received));
    db.exec(`PRAGMA src.cache_size = -${CACHE_KIB}`);
    const { user_version: version } = db.prepare('PRAGMA src.user_version').get();
    if (version > SCHEMA_VERSION) {
      throw new RefusedFile(`"${label}" was made by a newer version of VORNA Accounting (its books are of layout ${version}, `
        + `this version reads up to ${SCHEMA_VERSION}). Install the newest version of the program, then restore it.`);
    }
    const names = new Set(db.prepare("SELECT name FROM src.sqlite_schema WHERE type IN ('table', 'view')").all()
      .map((r) => r.name));
    if (version < 1 || !names.has('accounts') || !names.has('entries')) {
      throw new RefusedFile(`"${label}" is an SQLite database, but it holds no books of VORNA Accounting.`);
    }
    // The program's own layout, without its starter accounts: its triggers
    // count the totals as the entries are copied in.
    migrateBooks(db);
    db.exec('BEGIN');
    db.exec('DELETE FROM main.accounts');
    const aside = SET_ASIDE.map(programObject);
    for (const o of aside) db.exec(`DROP ${o.type.toUpperCase()} main.${o.name}`);
    const tables = checkLayout(db, label, ['accounts', 'entries']);
    const accounts = copyAccounts(db, label);
    const entries = copyEntries(db, label);
    db.exec(`PRAGMA threads = ${SORT_THREADS}`);
    for (const o of aside) db.exec(o.sql);
    db.exec('COMMIT');
    const totals = version >= 2 ? compareTotals(db, tables) : 'none';
    const objects = compareObjects(db, version);
    db.exec('DETACH src');
    checkFresh(db, label);
    return { version, accounts, entries, totals, objects };
  } catch (err) {
    if (err instanceof RefusedFile) throw err;
    // SQLite's memory ran out: the check refuses that in its own words.
    if (sqliteCode(err) === SQLITE.NOMEM) throw err;
    if (isDamage(err)) throw new RefusedFile(`"${label}" is damaged: ${err.message}.`);
    if (sqliteCode(err) === SQLITE.FULL || err.code === 'ENOSPC') {
      throw new RefusedFile(`"${label}" could not be checked: its rows are copied into fresh books beside your books `
        + `before anything is replaced, and the disk is full (${err.message}). Nothing was changed.`);
    }
    throw new RefusedFile(`"${label}" cannot be read as books: ${err.message}.`);
  } finally {
    db?.close();
  }
}

module.exports = { freshBooks, MAX_ACCOUNTS };

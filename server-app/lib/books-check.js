'use strict';
// SQLite's full integrity check of the open books, once the server listens.
// It reads every page of the file, seconds on large books, so it runs on a
// thread of its own with a read-only connection of its own, and the server's
// one thread goes on answering meanwhile. The thread ends when the check
// does, and its connection and page cache go with it.
//
//   checkBooks({ shelf, dataDir, stop })  ->  a promise of what was found:
//     'whole', 'mended' (damage in indexes only, rebuilt), 'damaged' (the
//     server now shows the recovery page), or 'replaced' (the books were
//     closed or replaced meanwhile; the result is dropped)
//
// Damage found only in indexes (derived data) is mended with REINDEX and
// checked again; any other damage closes the books, keeps an exact copy of
// the damaged file and turns the server to its recovery page. Requests that
// are being answered get their answers: the turn happens between them.

const { DatabaseSync } = require('node:sqlite');
const { logLine } = require('./log');
const { runApart } = require('./apart');
const { isDamage, stampOf } = require('./bookfile');
const { DamagedBooks, keepDamaged } = require('./recovery');
const { openFailure } = require('./failures');

// The lines of the check that name an index and nothing else: its entries
// differ from the table's rows, which the table itself does not.
const INDEX_LINES = [
  /^row \d+ missing from index (.+)$/,
  /^row \d+ values differ from index (.+)$/,
  /^wrong # of entries in index (.+)$/,
  /^non-unique entry in index (.+)$/,
  /^rowid not at end-of-record for row \d+ of index (.+)$/,
  /^index (.+) stores an imprecise floating-point value for row \d+$/,
];

// The indexes named when every line names an existing index; otherwise
// undefined (the damage lies in a table, or in the file's structure).
function damagedIndexes(problems, indexNames) {
  const known = new Set(indexNames.map((n) => n.toLowerCase()));
  const named = new Set();
  for (const line of problems) {
    const name = INDEX_LINES.map((re) => re.exec(line)?.[1]).find(Boolean);
    if (!name || !known.has(name.toLowerCase())) return undefined;
    named.add(name);
  }
  return named.size > 0 ? [...named] : undefined;
}

// Runs the check on a thread of its own (lib/apart.js); resolves with its
// lines ("ok" alone for whole books) and how long it took.
const checkApart = (file) => runApart(__filename, 'integrityOf', [file]);

const oneLine = (problems) => problems.join(' ').replace(/\s+/g, ' ').trim();

function createChecker({ shelf, dataDir, stop }) {
  // The books this check is about: a restore may close or replace them
  // while it runs, and its result is then about another file.
  const stillThere = (books) => shelf.current === books;

  // A file that the check cannot even read is damaged as well; any other
  // failure of the check is thrown on.
  async function checkOrDamage(file) {
    try {
      return await checkApart(file);
    } catch (err) {
      if (!isDamage(err)) throw err;
      return { problems: [err.message], why: err.message };
    }
  }

  async function run() {
    const books = shelf.current;
    if (!books) return 'replaced';
    logLine(1, `${new Date().toISOString()} the full check of the books began`);
    let found = await checkOrDamage(shelf.file);
    if (!stillThere(books)) return 'replaced';
    if (isWhole(found)) {
      logLine(1, `${new Date().toISOString()} the full check found the books whole in ${found.ms} ms`);
      return 'whole';
    }
    const indexes = damagedIndexes(found.problems, books.indexNames());
    if (indexes) {
      logLine(2, `the full check of the books found damage in indexes only: ${oneLine(found.problems)}`);
      logLine(2, `rebuilding ${indexes.join(', ')} with REINDEX`);
      books.rebuildIndexes(indexes);
      found = await checkOrDamage(shelf.file);
      if (!stillThere(books)) return 'replaced';
      if (isWhole(found)) {
        logLine(2, `the indexes ${indexes.join(', ')} were rebuilt, and a second check found the books whole`);
        return 'mended';
      }
    }
    turnToRecovery(found);
    return 'damaged';
  }

  // As at the start: the books are closed, an exact copy of the damaged
  // file is kept, and the recovery page is shown from the next request on.
  // A copy that cannot be kept stops the server with the cause of both.
  function turnToRecovery({ problems, why = 'database disk image is malformed' }) {
    const file = shelf.file;
    shelf.close();
    logLine(2, `the check of the books found: ${oneLine(problems)}`);
    let copy;
    try {
      copy = keepDamaged(file, dataDir);
    } catch (err) {
      const reason = err.code === 'ENOSPC' ? 'the disk is full' : err.message;
      const failure = new DamagedBooks(`${why}; no copy of it could be kept in ${dataDir}: ${reason}`);
      stop(openFailure(failure, { file, dataDir }).line);
      return;
    }
    shelf.damaged = { copy, why, detail: oneLine(problems), foundAt: stampOf(copy) };
    logLine(2, openFailure(new DamagedBooks(why), { file, dataDir, kept: copy }).line);
  }

  return { run };
}

const isWhole = (found) => found.problems.length === 1 && found.problems[0] === 'ok';

function checkBooks(settings) {
  return createChecker(settings).run();
}

// On the thread: a read-only connection of its own, closed before it ends.
function integrityOf(file) {
  const from = process.hrtime.bigint();
  const db = new DatabaseSync(file, { readOnly: true });
  try {
    // A change being committed holds the file for a moment.
    db.exec('PRAGMA busy_timeout = 30000');
    const problems = db.prepare('PRAGMA integrity_check').all().map((r) => r.integrity_check);
    return { problems, ms: Math.round(Number(process.hrtime.bigint() - from) / 1e6) };
  } finally {
    db.close();
  }
}

module.exports = { checkBooks, damagedIndexes, integrityOf };

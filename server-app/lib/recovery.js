'use strict';
// The books file at the start.
//
// Before anything opens the books, a rollback journal or WAL file beside them
// is noticed and judged (lib/journal.js). One that was written for other
// books is moved out of SQLite's way, into the data folder under a name of
// its own, and the books are opened as they are. One that SQLite would take
// into the books is copied byte for byte, with the books as found, into the
// server's temporary folder; after the open those copies are kept in the data
// folder when the open changed the books (the journal rolled back) or found
// them damaged, and removed otherwise. One that SQLite changes nothing with
// is left as it lies.
//
// Damaged books do not stop the server: it keeps an exact copy of the file as
// found (with the journal copied beside it, if any) in the data folder, one
// copy per damaged file however often it comes back, and serves a recovery
// page from which a backup is restored. Every other failure to open the
// books is thrown on as it was. Copies are made under a temporary name and
// renamed when whole.
//
//   openOrRecover(shelf, dataDir)  ->  undefined, or { copy, why, detail, foundAt } when
//                                      damaged (also set as shelf.damaged)
//   keepDamaged(file, dataDir)     ->  the name of the copy kept of a damaged file
//   shelf.found: what became of each journal found beside the books, one
//   sentence each, for the log and the page
//
// Only what the open itself reads is checked here; the full check of every
// page runs once the server listens (lib/books-check.js).

const fs = require('node:fs');
const path = require('node:path');
const { isDamage, copyExactly, flushFolder, freeName, sameBytes, stampOf } = require('./bookfile');
const { SQLITE } = require('./failures');
const { judgeJournal, judgeWal } = require('./journal');
const { scratchFile } = require('./scratch');

const DAMAGED_PREFIX = 'app-damaged';
const AS_FOUND_PREFIX = 'app-as-found';
const FOREIGN_PREFIX = 'app-foreign-journal';
const JOURNALS = [
  { suffix: '-journal', judge: judgeJournal, what: 'a rollback journal' },
  { suffix: '-wal', judge: judgeWal, what: 'a WAL file' },
];

class DamagedBooks extends Error {
  constructor(message, detail) {
    super(message);
    this.errcode = SQLITE.CORRUPT;
    this.detail = detail;
  }
}

// A file opened for reading by position; closed by `close`.
function reader(file) {
  const fd = fs.openSync(file, 'r');
  return {
    size: fs.fstatSync(fd).size,
    read(position, length) {
      const buf = Buffer.alloc(length);
      return buf.subarray(0, fs.readSync(fd, buf, 0, length, position));
    },
    close: () => fs.closeSync(fd),
  };
}

const NO_BOOKS = { size: 0, read: () => Buffer.alloc(0), close() {} };

function judge(journal, file, rule) {
  const books = fs.existsSync(file) ? reader(file) : NO_BOOKS;
  try {
    // A journal beside no books belongs to books that were moved away.
    if (books === NO_BOOKS) return { verdict: 'foreign', why: 'there are no books beside it' };
    const j = reader(journal);
    try {
      return rule(j, books);
    } finally {
      j.close();
    }
  } finally {
    books.close();
  }
}

// A copy into the temporary folder, with the file's own time of change.
function copyAsFound(from, dataDir) {
  const to = scratchFile(dataDir, 'as-found');
  copyExactly(from, to);
  const st = fs.statSync(from);
  fs.utimesSync(to, st.atime, st.mtime);
  return to;
}

// Moves whole files into their names in the data folder: the companions
// first, so that a copy of the books is never seen without its journal.
function settleAs(dataDir, prefix, books, companions) {
  const name = freeName(dataDir, prefix, undefined, ['', ...companions.map((c) => c.suffix)]);
  for (const c of companions) fs.renameSync(c.copy, path.join(dataDir, name + c.suffix));
  fs.renameSync(books, path.join(dataDir, name));
  flushFolder(dataDir);
  return name;
}

// What lies beside the books: noticed, judged and copied as found. Returns
// undefined when nothing does.
function noticeJournals(file, dataDir, found) {
  const present = [];
  for (const j of JOURNALS) {
    const at = `${file}${j.suffix}`;
    const st = fs.lstatSync(at, { throwIfNoEntry: false });
    if (st?.isFile() && st.size > 0) present.push({ ...j, path: at, ...judge(at, file, j.judge) });
  }
  // SQLite changes nothing with an inert one: it is left as it lies.
  const live = present.filter((j) => j.verdict !== 'inert');
  if (!live.length) return undefined;
  const asFound = { books: fs.existsSync(file) ? copyAsFound(file, dataDir) : undefined, companions: [] };
  try {
    for (const j of live) {
      if (j.verdict === 'foreign') {
        const name = freeName(dataDir, FOREIGN_PREFIX, undefined, [j.suffix]) + j.suffix;
        // A rename keeps it byte for byte, and in one step.
        fs.renameSync(j.path, path.join(dataDir, name));
        flushFolder(dataDir);
        found.push(`${j.what} that was not written for these books lay beside them (${path.basename(j.path)}: ${j.why}); `
          + `it was not rolled into them, and is kept as ${name} in the data folder.`);
      } else {
        asFound.companions.push({ ...j, copy: copyAsFound(j.path, dataDir) });
      }
    }
  } catch (err) {
    dropAsFound(asFound);
    throw err;
  }
  return asFound;
}

function dropAsFound(asFound) {
  for (const f of [asFound?.books, ...(asFound?.companions ?? []).map((c) => c.copy)]) {
    if (f) fs.rmSync(f, { force: true });
  }
}

// After an open of sound books: the copies as found are kept when the open
// changed the books, and removed otherwise.
function settleJournals(asFound, file, dataDir, found) {
  if (!asFound) return;
  const changed = !asFound.books || !sameBytes(asFound.books, file);
  if (!changed || !asFound.companions.length) {
    dropAsFound(asFound);
    return;
  }
  const name = settleAs(dataDir, AS_FOUND_PREFIX, asFound.books, asFound.companions);
  const what = asFound.companions.map((c) => `${c.what} (${c.why})`).join(' and ');
  found.push(`The books were changed when they were opened: ${what} lay beside them and SQLite took its changes into them. `
    + `The books and what lay beside them, as they were found, are kept as ${name} in the data folder.`);
}

// An earlier start kept a copy of this very file already.
function earlierCopy(dataDir, file) {
  const { size } = fs.statSync(file);
  for (const name of fs.readdirSync(dataDir)) {
    if (!name.startsWith(`${DAMAGED_PREFIX}-`) || !name.endsWith('.db')) continue;
    const copy = path.join(dataDir, name);
    const st = fs.statSync(copy, { throwIfNoEntry: false });
    if (st?.isFile() && st.size === size && sameBytes(copy, file)) return name;
  }
  return undefined;
}

function keepDamaged(file, dataDir, asFound) {
  const damaged = asFound?.books ?? file;
  const found = earlierCopy(dataDir, damaged);
  if (found) {
    dropAsFound(asFound);
    return found;
  }
  const books = asFound?.books ?? copyAsFound(file, dataDir);
  try {
    return settleAs(dataDir, DAMAGED_PREFIX, books, asFound?.companions ?? []);
  } catch (err) {
    dropAsFound({ books, companions: asFound?.companions ?? [] });
    throw err;
  }
}

function openOrRecover(shelf, dataDir) {
  const found = [];
  const asFound = noticeJournals(shelf.file, dataDir, found);
  try {
    shelf.open();
    shelf.found = found;
    settleJournals(asFound, shelf.file, dataDir, found);
    return undefined;
  } catch (err) {
    shelf.found = found;
    if (shelf.isOpen) shelf.close();
    if (!isDamage(err)) {
      try {
        settleJournals(asFound, shelf.file, dataDir, found);
      } catch {
        // the failure to open is the one to report; the copies as found
        // stay in the temporary folder until the next start clears it
      }
      throw err;
    }
    // A copy that cannot be kept ends the start with the cause of both.
    let copy;
    try {
      copy = keepDamaged(shelf.file, dataDir, asFound);
    } catch (copyErr) {
      const why = copyErr.code === 'ENOSPC' ? 'the disk is full' : copyErr.message;
      err.message = `${err.message}; no copy of it could be kept in ${dataDir}: ${why}`;
      err.noCopy = true;
      throw err;
    }
    shelf.damaged = { copy, why: err.message, detail: err.detail, foundAt: stampOf(copy) };
    return shelf.damaged;
  }
}

module.exports = { openOrRecover, keepDamaged, DamagedBooks };

'use strict';
// Damaged books at the start. The server then does not stop: it keeps an
// exact copy of the damaged file (and of its journal, if any) in the data
// folder and serves a recovery page, from which a backup is restored. Every
// other failure to open the books is thrown on as it was.
//
//   openOrRecover(shelf, dataDir)  ->  undefined, or { copy, why } when damaged
//                                      (also set as shelf.damaged)
//   keepDamaged(file, dataDir)     ->  the name of the copy kept of a damaged file
//
// Only what the open itself reads is checked here; the full check of every
// page runs once the server listens (lib/books-check.js).

const fs = require('node:fs');
const path = require('node:path');
const { isDamage, copyExactly, companions, freeName } = require('./bookfile');
const { SQLITE } = require('./failures');

const DAMAGED_PREFIX = 'app-damaged';

class DamagedBooks extends Error {
  constructor(message, detail) {
    super(message);
    this.errcode = SQLITE.CORRUPT;
    this.detail = detail;
  }
}

// An earlier start kept a copy of this very file already: a copy carries the
// damaged file's size and time of change.
function earlierCopy(dataDir, st) {
  for (const name of fs.readdirSync(dataDir)) {
    if (!name.startsWith(`${DAMAGED_PREFIX}-`) || !name.endsWith('.db')) continue;
    const copy = fs.statSync(path.join(dataDir, name), { throwIfNoEntry: false });
    // Within a second: file times pass through Windows' 100 ns steps and back.
    if (copy && copy.size === st.size && Math.abs(copy.mtimeMs - st.mtimeMs) < 1000) return name;
  }
  return undefined;
}

function keepDamaged(file, dataDir) {
  const st = fs.statSync(file);
  const found = earlierCopy(dataDir, st);
  if (found) return found;
  const name = freeName(dataDir, DAMAGED_PREFIX);
  const copy = path.join(dataDir, name);
  try {
    copyExactly(file, copy);
    for (const [from, to] of companions(file).map((c, i) => [c, companions(copy)[i]])) {
      if (fs.existsSync(from)) copyExactly(from, to);
    }
    fs.utimesSync(copy, st.atime, st.mtime);
  } catch (err) {
    for (const f of [copy, ...companions(copy)]) fs.rmSync(f, { force: true });
    throw err;
  }
  return name;
}

function openOrRecover(shelf, dataDir) {
  try {
    shelf.open();
    return undefined;
  } catch (err) {
    if (shelf.isOpen) shelf.close();
    if (!isDamage(err)) throw err;
    // A copy that cannot be kept ends the start with the cause of both.
    let copy;
    try {
      copy = keepDamaged(shelf.file, dataDir);
    } catch (copyErr) {
      const why = copyErr.code === 'ENOSPC' ? 'the disk is full' : copyErr.message;
      err.message = `${err.message}; no copy of it could be kept in ${dataDir}: ${why}`;
      err.noCopy = true;
      throw err;
    }
    shelf.damaged = { copy, why: err.message, detail: err.detail };
    return shelf.damaged;
  }
}

module.exports = { openOrRecover, keepDamaged, DamagedBooks };

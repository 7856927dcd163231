'use strict';
// node backup.js <books> <destination>
//
// Copies the books with SQLite's online backup, which gives a consistent copy
// even while the server has them open and writes. Exit status 0 means the
// destination holds a complete copy that passed SQLite's integrity check; on
// any other status the launcher copies the file itself.
//
// The copy is made under a name of its own beside the destination and renamed
// into place once it passed the check, so a backup that dies on the way never
// leaves a half file (or its journal) under the destination's name, and two
// backups that share a destination never write into the same file.

const fs = require('node:fs');
const path = require('node:path');
const { DatabaseSync, backup } = require('node:sqlite');

// All pages in one step: a step that copies part of the file starts over
// whenever the server commits in between.
const ALL_PAGES = 2 ** 30;

// SQLite's result codes for a lock that another connection holds.
const BUSY = new Set([5, 6]);

// Why the copy failed. When the books stay locked by another program the
// runtime's backup says only "not an error" (code 0), so the books are asked
// once more, without waiting, whether they are locked.
function causeOf(err, books) {
  if (BUSY.has((err?.errcode ?? -1) & 0xff) || (err?.errcode === 0 && locked(books))) {
    return 'the books are in use by another program';
  }
  return err.message;
}

function locked(books) {
  try {
    books.exec('PRAGMA busy_timeout = 0');
    books.prepare('SELECT count(*) FROM sqlite_master').get();
    return false;
  } catch (err) {
    return BUSY.has((err?.errcode ?? -1) & 0xff);
  }
}

function checkCopy(file) {
  const copy = new DatabaseSync(file, { readOnly: true });
  try {
    const { integrity_check: result } = copy.prepare('PRAGMA integrity_check').get();
    if (result !== 'ok') throw new Error(`the copy failed the integrity check: ${result}`);
  } finally {
    copy.close();
  }
}

// In the destination's folder, so that the rename stays on one volume.
function partialName(destination) {
  const stamp = `${process.pid}-${Date.now().toString(36)}`;
  return path.join(path.dirname(destination), `${path.basename(destination)}.${stamp}.partial`);
}

// The files SQLite keeps beside a database. A journal left beside the
// destination by an earlier program would be rolled into the new copy the
// first time it is opened, and would damage it.
const companions = (file) => [`${file}-journal`, `${file}-wal`, `${file}-shm`];

function removeCopy(file) {
  for (const f of [file, ...companions(file)]) fs.rmSync(f, { force: true });
}

async function main(args) {
  if (args.length !== 2) throw new Error('usage: node backup.js <books> <destination>');
  const [source, destination] = args;
  // Opening a missing file would create empty books, and a backup of nothing
  // must fail instead.
  if (!fs.statSync(source, { throwIfNoEntry: false })?.isFile()) throw new Error(`no books at ${source}`);
  if (fs.statSync(destination, { throwIfNoEntry: false })?.isDirectory()) {
    throw new Error(`cannot copy ${source} to ${destination}: a folder has that name`);
  }
  const partial = partialName(destination);
  // Read-write, not read-only: books left with a half-finished transaction
  // (the server is ended without notice) are rolled back on open, which a
  // read-only connection cannot do.
  const books = new DatabaseSync(source);
  try {
    books.exec('PRAGMA busy_timeout = 10000');
    await backup(books, partial, { rate: ALL_PAGES });
    checkCopy(partial);
    for (const f of companions(destination)) fs.rmSync(f, { force: true });
    fs.renameSync(partial, destination);
  } catch (err) {
    removeCopy(partial);
    throw new Error(`cannot copy ${source} to ${destination}: ${causeOf(err, books)}`);
  } finally {
    books.close();
  }
  // Once more under its final name, as whoever restores it will open it.
  try {
    checkCopy(destination);
  } catch (err) {
    removeCopy(destination);
    throw new Error(`the copy ${destination} cannot be read under its own name: ${err.message}`);
  }
}

main(process.argv.slice(2)).catch((err) => {
  process.stderr.write(`backup failed: ${err.message}\n`);
  process.exitCode = 1;
});

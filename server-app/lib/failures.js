'use strict';
// Why the books could not be opened, in the words the user reads: the
// launcher shows the server's last error line in its box, so that line says
// what is wrong and what to do about it.
//
//   openFailure(err, { file, dataDir, kept })  ->  { line, known }
// kept: the name of the copy of damaged books that the server keeps.
// known: the line says all there is to say; a stack trace above it would
// only push it out of the launcher's box.
//
// And why a change to the books failed, in the words of the answer:
//   writeRefusal(err)  ->  { status, message }, or undefined for a failure
//   that nothing here explains

// Where the launcher puts its backups: the user's Documents folder, in a
// folder named after the program.
const BACKUPS = 'your Documents folder, in "VORNA Accounting Backups"';

// SQLite's primary result codes.
const SQLITE = { BUSY: 5, LOCKED: 6, NOMEM: 7, READONLY: 8, IOERR: 10, CORRUPT: 11, FULL: 13, CANTOPEN: 14, CONSTRAINT: 19, MISMATCH: 20, PERM: 3, NOTADB: 26 };
// What the file system reports for a folder that cannot be written.
const UNWRITABLE = new Set(['EACCES', 'EPERM', 'EROFS', 'ENOTDIR', 'EEXIST', 'EISDIR', 'ENOENT']);

// Books that a newer version of the program has written: this one would
// misread them, and must not change them.
class NewerBooksError extends Error {
  constructor(found, known) {
    super(`the books are of version ${found}; this server knows up to ${known}`);
    this.found = found;
    this.known = known;
  }
}

// Something other than a file where the books belong.
class NotAFileError extends Error {
  constructor(isFolder) {
    super(isFolder ? 'a folder has the name of the books' : 'the books are not a file');
    this.isFolder = isFolder;
  }
}

function sqliteCode(err) {
  return typeof err?.errcode === 'number' ? err.errcode & 0xff : undefined;
}

function openFailure(err, where) {
  const line = explain(err, where);
  return line ? { line, known: true } : { line: `cannot open the books ${where.file}: ${err?.message ?? err}`, known: false };
}

function explain(err, { file, dataDir, kept }) {
  const why = err?.message ?? String(err);
  const code = sqliteCode(err);
  if (err instanceof NewerBooksError) {
    return `the books file ${file} was written by a newer version of this program (books of version ${err.found}; `
      + `this version reads up to ${err.known}), and was left as it is. Install the newest version, then start the program again.`;
  }
  if (err instanceof NotAFileError) {
    return `the books file ${file} is ${err.isFolder ? 'a folder' : 'not a file'}. Move it away or rename it, `
      + 'then start the program again: new books are made in its place, or put a copy of your newest backup there, named app.db.';
  }
  if (code === SQLITE.CORRUPT || code === SQLITE.NOTADB) {
    // While a copy is kept the server stays up and its page is the way back;
    // without one, only the steps by hand are left.
    if (kept) {
      return `the books file ${file} is damaged (${why}). A copy of it is kept as ${kept}. The program's recovery page `
        + `offers "Restore from a backup file…": open the program and restore your newest backup from ${BACKUPS}.`;
    }
    return `the books file ${file} is damaged (${why}). Your backups are in ${BACKUPS}: `
      + 'move the damaged file and any app.db-journal away and put a copy of the newest backup in its place, named app.db.';
  }
  if (code === SQLITE.FULL || err?.code === 'ENOSPC') {
    return `the disk that holds ${dataDir} is full (${why}). Free some space on it, then start the program again.`;
  }
  if (code === SQLITE.CANTOPEN || code === SQLITE.READONLY || code === SQLITE.PERM || UNWRITABLE.has(err?.code)) {
    return `the data folder ${dataDir} cannot be written (${why}). Make sure it is a folder, `
      + 'that it is not read-only and that your Windows account may change files in it, then start the program again.';
  }
  if (code === SQLITE.BUSY || code === SQLITE.LOCKED) {
    return `the books file ${file} is locked by another program (${why}). Close the program that has it open, `
      + 'then start this one again.';
  }
  return undefined;
}

const FULL_DISK = { status: 507, message: 'The disk that holds the books is full; nothing was saved.' };
const READ_ONLY = {
  status: 503,
  message: 'The books cannot be changed: their file or its folder is read-only, or your Windows account may not '
    + 'change it; nothing was saved.',
};

function writeRefusal(err) {
  const code = sqliteCode(err);
  if (code === SQLITE.FULL || err?.code === 'ENOSPC') return FULL_DISK;
  if (code === SQLITE.READONLY || code === SQLITE.CANTOPEN || code === SQLITE.PERM) return READ_ONLY;
  return undefined;
}

module.exports = { openFailure, writeRefusal, NewerBooksError, NotAFileError, SQLITE, sqliteCode };

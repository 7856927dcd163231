'use strict';
// node backup.js <books> <destination>
//
// Copies the books with SQLite's online backup, which gives a consistent copy
// even while the server has them open and writes. Exit status 0 means the
// destination holds a complete copy that passed SQLite's integrity check; on
// any other status the launcher copies the file itself.

const fs = require('node:fs');
const { DatabaseSync, backup } = require('node:sqlite');

// All pages in one step: a step that copies part of the file starts over
// whenever the server commits in between.
const ALL_PAGES = 2 ** 30;

function checkCopy(file) {
  const copy = new DatabaseSync(file, { readOnly: true });
  try {
    const { integrity_check: result } = copy.prepare('PRAGMA integrity_check').get();
    if (result !== 'ok') throw new Error(`the copy failed the integrity check: ${result}`);
  } finally {
    copy.close();
  }
}

async function main(args) {
  if (args.length !== 2) throw new Error('usage: node backup.js <books> <destination>');
  const [source, destination] = args;
  // Opening a missing file would create empty books, and a backup of nothing
  // must fail instead.
  if (!fs.statSync(source, { throwIfNoEntry: false })?.isFile()) throw new Error(`no books at ${source}`);
  const existed = fs.existsSync(destination);
  // Read-write, not read-only: books left with a half-finished transaction
  // (the server is ended without notice) are rolled back on open, which a
  // read-only connection cannot do.
  const books = new DatabaseSync(source);
  try {
    books.exec('PRAGMA busy_timeout = 10000');
    await backup(books, destination, { rate: ALL_PAGES });
    checkCopy(destination);
  } catch (err) {
    if (!existed) fs.rmSync(destination, { force: true });
    throw new Error(`cannot copy ${source} to ${destination}: ${err.message}`);
  } finally {
    books.close();
  }
}

main(process.argv.slice(2)).catch((err) => {
  process.stderr.write(`backup failed: ${err.message}\n`);
  process.exitCode = 1;
});

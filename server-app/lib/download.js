'use strict';
// A download of the books from the program's page: a consistent copy made by
// SQLite's online backup into a file of its own in the data folder, sent and
// then removed.

const fs = require('node:fs');
const { DatabaseSync, backup } = require('node:sqlite');
const { RefusedFile, stampedName } = require('./bookfile');
const { scratchFile } = require('./scratch');

// All pages in one step: a step that copies part of the file starts over
// whenever the server commits in between.
const ALL_PAGES = 2 ** 30;
const DOWNLOAD_LOCK_WAIT_MS = 5000;

const BACKUP_STEM = 'vorna-accounting';

function createDownload({ shelf, dataDir, file }) {
  return async function download(res, headers) {
    if (!shelf.isOpen) throw new RefusedFile('There are no books to download: the books file is damaged.');
    const name = stampedName(BACKUP_STEM);
    const copy = scratchFile(dataDir, 'download');
    // A connection of its own, so that the server's goes on answering while
    // the copy is made on another thread.
    const source = new DatabaseSync(file, { readOnly: true });
    try {
      source.exec(`PRAGMA busy_timeout = ${DOWNLOAD_LOCK_WAIT_MS}`);
      await backup(source, copy, { rate: ALL_PAGES });
    } catch (err) {
      fs.rmSync(copy, { force: true });
      throw err;
    } finally {
      source.close();
    }
    const { size } = fs.statSync(copy);
    const stream = fs.createReadStream(copy);
    stream.once('close', () => fs.rm(copy, { force: true }, () => {}));
    stream.once('error', () => res.destroy());
    res.once('close', () => stream.destroy());
    res.writeHead(200, {
      ...headers,
      'Content-Type': 'application/vnd.sqlite3',
      'Content-Length': size,
      'Content-Disposition': `attachment; filename="${name}"`,
    });
    stream.pipe(res);
  };
}

module.exports = { createDownload };

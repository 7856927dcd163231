'use strict';
// A download of the books from the program's page: a consistent copy made by
// SQLite's online backup into the server's temporary folder, sent, and
// removed as soon as its last client is done with it, however that ends.
//
// One copy exists at a time, so the temporary disk that downloads take is at
// most the size of the books however many clients ask at once. A download
// asked for while a copy is being made, or while one is being sent and the
// books have not changed since it was made, is sent that same copy; any
// other waits until the copy in use is gone, and then makes its own. A copy
// whose every client has gone away is stopped at its next step and removed.
//
//   const download = createDownload({ shelf, dataDir, file });
//   await download(res, headers)   sends the books, or throws before any answer

const fs = require('node:fs');
const { DatabaseSync, backup } = require('node:sqlite');
const { RefusedFile, stampedName } = require('./bookfile');
const { scratchFile } = require('./scratch');
const { logLine } = require('./log');

// Pages copied in one step (8 MiB of the books' 4 KiB pages): between two
// steps a copy nobody waits for any more is stopped.
const COPY_STEP_PAGES = 2048;
const DOWNLOAD_LOCK_WAIT_MS = 5000;
// Where the header keeps the count of the file's changes, which every
// commit in rollback-journal mode raises.
const CHANGE_COUNTER_AT = 24;

const BACKUP_STEM = 'vorna-accounting';

class Abandoned extends Error {}

function createDownload({ shelf, dataDir, file }) {
  // The copy in use: { path, made (its size, once made), clients, mark,
  // state: 'making' | 'made' | 'failed', removed (settles once it is gone) }.
  let copy = null;

  // What the books file is now: a commit or a file put in its place changes it.
  function booksMark() {
    let fd;
    try {
      fd = fs.openSync(file, 'r');
      const header = Buffer.alloc(4);
      fs.readSync(fd, header, 0, 4, CHANGE_COUNTER_AT);
      const st = fs.fstatSync(fd);
      return `${header.readUInt32BE(0)} ${st.size} ${st.mtimeMs} ${st.ino}`;
    } catch {
      return undefined;
    } finally {
      if (fd !== undefined) fs.closeSync(fd);
    }
  }

  function release(c) {
    if (c.clients.size || c.state === 'making') return;
    try {
      // SQLite removes the journal of a copy it stopped; one left by a
      // failure goes too.
      fs.rmSync(`${c.path}-journal`, { force: true });
      fs.rmSync(c.path, { force: true });
    } catch (err) {
      logLine(2, `the copy of a download could not be removed: ${err.message}`);
    }
    if (copy === c) copy = null;
    c.gone();
  }

  function makeCopy() {
    const c = { path: scratchFile(dataDir, 'download'), clients: new Set(), mark: undefined, state: 'making' };
    c.removed = new Promise((resolve) => { c.gone = resolve; });
    c.made = (async () => {
      // A connection of its own, so that the server's goes on answering while
      // the copy is made on another thread. Its read transaction lasts the
      // whole copy: the books cannot change under it, so no step starts over.
      const source = new DatabaseSync(file, { readOnly: true });
      try {
        source.exec(`PRAGMA busy_timeout = ${DOWNLOAD_LOCK_WAIT_MS}`);
        source.exec('BEGIN');
        source.prepare('SELECT count(*) FROM sqlite_master').get();
        c.mark = booksMark();
        await backup(source, c.path, {
          rate: COPY_STEP_PAGES,
          progress: () => {
            if (!c.clients.size) throw new Abandoned('nobody waits for this download any more');
          },
        });
      } finally {
        source.close();
      }
      return fs.statSync(c.path).size;
    })();
    c.made.then(() => { c.state = 'made'; }, () => { c.state = 'failed'; }).finally(() => release(c));
    copy = c;
    return c;
  }

  // The copy this download is sent, once one can be had; undefined when the
  // client went away while it waited.
  async function copyFor(res) {
    for (;;) {
      if (res.destroyed) return undefined;
      if (!copy) return makeCopy();
      if (copy.state === 'making' || (copy.state === 'made' && copy.mark !== undefined && copy.mark === booksMark())) {
        return copy;
      }
      let left;
      await Promise.race([copy.removed, new Promise((resolve) => { left = resolve; res.once('close', left); })]);
      res.off('close', left);
    }
  }

  // Holds the copy for one client and waits until it is made; undefined
  // when the client went away meanwhile. The client holds the copy until its
  // answer is over: while it waits, until it goes away, and once the file is
  // being sent, until the file is closed (Windows cannot remove a file that
  // is still open). The returned letGo ends the hold.
  async function madeCopyFor(res) {
    for (;;) {
      const c = await copyFor(res);
      if (!c) return undefined;
      let holds = true;
      const letGo = () => {
        if (!holds) return;
        holds = false;
        res.off('close', letGo);
        c.clients.delete(res);
        release(c);
      };
      c.clients.add(res);
      res.once('close', letGo);
      try {
        const size = await c.made;
        if (!res.destroyed) return { c, size, letGo };
        letGo();
        return undefined;
      } catch (err) {
        letGo();
        // Stopped because its clients had gone just before this one came.
        if (!(err instanceof Abandoned)) throw err;
      }
    }
  }

  return async function download(res, headers) {
    if (!shelf.isOpen) throw new RefusedFile('There are no books to download: the books file is damaged.');
    const held = await madeCopyFor(res);
    if (!held) return;
    const { c, size, letGo } = held;
    res.off('close', letGo);
    const stream = fs.createReadStream(c.path);
    stream.once('close', letGo);
    stream.once('error', () => res.destroy());
    res.once('close', () => stream.destroy());
    res.writeHead(200, {
      ...headers,
      'Content-Type': 'application/vnd.sqlite3',
      'Content-Length': size,
      'Content-Disposition': `attachment; filename="${stampedName(BACKUP_STEM)}"`,
    });
    stream.pipe(res);
  };
}

module.exports = { createDownload };

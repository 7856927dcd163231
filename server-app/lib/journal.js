'use strict';
// Whether a journal found beside the books can belong to them, read from the
// bytes of both before SQLite opens anything. SQLite rolls a hot rollback
// journal into the file it lies beside, and reads a WAL file as the newest
// pages of it, whatever file the journal was written for; nothing in either
// names its database. What can be told apart is told apart here:
//
//   judgeJournal(journal, books)  ->  { verdict, why }
//   judgeWal(wal, books)          ->  { verdict, why }
//     journal, wal, books: { size, read(position, length) -> Buffer }
//     verdict: 'inert'    SQLite changes nothing with it
//              'foreign'  it was written for other books (why says how it shows)
//              'ours'     nothing in it tells it from a journal of these books

const JOURNAL_MAGIC = Buffer.from([0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7]);
const DB_MAGIC = Buffer.from('SQLite format 3\0', 'latin1');
const WAL_MAGICS = new Set([0x377f0682, 0x377f0683]);
// A journal is read as far as its first page of the books for at most this
// many records; the server's own changes journal a few pages each.
const MAX_RECORDS = 100_000;

// The books' own header: page size, change counter and whether they are in
// WAL mode. Undefined when the file has no header SQLite would read.
function booksHeader(books) {
  if (books.size < 100) return undefined;
  const head = books.read(0, 100);
  if (!head.subarray(0, 16).equals(DB_MAGIC)) return undefined;
  const raw = head.readUInt16BE(16);
  return {
    pageSize: raw === 1 ? 65536 : raw,
    counter: head.readUInt32BE(24),
    walMode: head[18] === 2 || head[19] === 2,
  };
}

function judgeJournal(journal, books) {
  if (journal.size === 0) return { verdict: 'inert', why: 'it is empty' };
  const head = journal.read(0, 28);
  if (head.length < 28 || head[0] === 0 || !head.subarray(0, 8).equals(JOURNAL_MAGIC)) {
    return { verdict: 'inert', why: 'it holds no change to roll back' };
  }
  if (books.size === 0) return { verdict: 'inert', why: 'the books are empty' };
  const own = booksHeader(books);
  if (!own) return { verdict: 'ours', why: 'the books have no header to compare it with' };
  const records = head.readUInt32BE(8);
  const pagesBefore = head.readUInt32BE(16);
  const sector = head.readUInt32BE(20);
  const pageSize = head.readUInt32BE(24);
  if (pageSize !== own.pageSize) {
    return { verdict: 'foreign', why: `its pages are of ${pageSize} bytes, those of the books of ${own.pageSize}` };
  }
  // Nothing of an unfinished change reaches the file before its journal
  // counts its records; the roll-back of none only sets the file's size back.
  if (records === 0) {
    return pagesBefore * pageSize === books.size
      ? { verdict: 'inert', why: 'it holds no change to roll back' }
      : { verdict: 'foreign', why: `it would set the books to ${pagesBefore} pages; they have ${books.size / pageSize}` };
  }
  const step = 4 + pageSize + 4;
  const count = records === 0xffffffff ? Math.floor((journal.size - sector) / step) : records;
  for (let i = 0; i < Math.min(count, MAX_RECORDS); i++) {
    const at = sector + i * step;
    if (at + step > journal.size) break;
    if (journal.read(at, 4).readUInt32BE(0) !== 1) continue;
    // The first page as it was before the change: its change counter is the
    // books' own, or one less when the change had reached the file.
    const before = journal.read(at + 4 + 24, 4).readUInt32BE(0);
    if (own.counter === before || own.counter === ((before + 1) >>> 0)) {
      return { verdict: 'ours', why: 'it was written by a change to these books' };
    }
    return {
      verdict: 'foreign',
      why: `it was written by a change to other books (their change counter ${before}, that of these books ${own.counter})`,
    };
  }
  // Without the first page: a change only adds pages until it is committed,
  // and it journals the first page before it commits, so books shorter than
  // the journal's starting size were never the file it was written for.
  if (books.size < pagesBefore * pageSize) {
    return { verdict: 'foreign', why: `it was written for books of ${pagesBefore} pages; these have ${books.size / pageSize}` };
  }
  return { verdict: 'ours', why: 'nothing in it tells it from a journal of these books' };
}

function judgeWal(wal, books) {
  if (wal.size < 32) return { verdict: 'inert', why: 'it holds no pages' };
  const head = wal.read(0, 32);
  if (!WAL_MAGICS.has(head.readUInt32BE(0))) return { verdict: 'inert', why: 'it holds no pages' };
  const own = booksHeader(books);
  if (!own) return { verdict: 'ours', why: 'the books have no header to compare it with' };
  // Books leave WAL mode only after their WAL file is written back and
  // removed, so a WAL file beside books in rollback mode is not theirs.
  if (!own.walMode) return { verdict: 'foreign', why: 'the books are not kept in WAL mode' };
  const pageSize = head.readUInt32BE(8);
  if (pageSize !== own.pageSize) {
    return { verdict: 'foreign', why: `its pages are of ${pageSize} bytes, those of the books of ${own.pageSize}` };
  }
  return { verdict: 'ours', why: 'nothing in it tells it from the WAL file of these books' };
}

module.exports = { judgeJournal, judgeWal };

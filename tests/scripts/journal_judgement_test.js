'use strict';
// The server's judgement of a journal found beside the books, held against
// files laid out byte by byte here as SQLite's file format describes them: a
// rollback journal's header (magic, record count, nonce, starting size in
// pages, sector size, page size), its records (page number, page, checksum),
// and the books' header (page size at 16, write and read versions at 18 and
// 19, change counter at 24).
//
//   node journal_judgement_test.js <repository root>
const path = require('node:path');

const root = process.argv[2];
if (!root) {
  console.error('usage: node journal_judgement_test.js <repository root>');
  process.exit(2);
}
const { judgeJournal, judgeWal } = require(path.resolve(root, 'server-app', 'lib', 'journal.js'));

const PAGE = 4096;
const SECTOR = 512;
const MAGIC = [0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7];

// Books of `pages` pages whose header gives the page size, mode and counter.
function books({ pages = 10, pageSize = PAGE, counter = 40, wal = false, header = true } = {}) {
  const b = Buffer.alloc(pages * pageSize);
  if (header) {
    b.write('SQLite format 3\0', 0, 'latin1');
    b.writeUInt16BE(pageSize === 65536 ? 1 : pageSize, 16);
    b[18] = wal ? 2 : 1;
    b[19] = wal ? 2 : 1;
    b.writeUInt32BE(counter, 24);
  } else {
    b.fill(0x78, 0, 100);
  }
  return b;
}

// A rollback journal whose records hold the pages `pages` as they were; a
// record of page 1 carries the change counter `counter`.
function journal({ records, pagesBefore = 10, pageSize = PAGE, pages = [], counter = 40, first } = {}) {
  const head = Buffer.alloc(SECTOR);
  Buffer.from(MAGIC).copy(head);
  head.writeUInt32BE(records ?? pages.length, 8);
  head.writeUInt32BE(0x1234, 12);
  head.writeUInt32BE(pagesBefore, 16);
  head.writeUInt32BE(SECTOR, 20);
  head.writeUInt32BE(pageSize, 24);
  if (first !== undefined) head[0] = first;
  const parts = [head];
  for (const p of pages) {
    const rec = Buffer.alloc(4 + pageSize + 4);
    rec.writeUInt32BE(p, 0);
    if (p === 1) {
      rec.write('SQLite format 3\0', 4, 'latin1');
      rec.writeUInt32BE(counter, 4 + 24);
    }
    parts.push(rec);
  }
  return Buffer.concat(parts);
}

function wal({ pageSize = PAGE, magic = 0x377f0682 } = {}) {
  const w = Buffer.alloc(32 + 24 + pageSize);
  w.writeUInt32BE(magic, 0);
  w.writeUInt32BE(3007000, 4);
  w.writeUInt32BE(pageSize, 8);
  return w;
}

const asFile = (buf) => ({ size: buf.length, read: (at, n) => buf.subarray(at, at + n) });

const journalCases = [
  // what | journal | books | verdict
  ['an empty journal', Buffer.alloc(0), books(), 'inert'],
  ['a journal whose first byte was zeroed', journal({ pages: [3, 1], first: 0 }), books(), 'inert'],
  ['a journal of some other format', Buffer.alloc(600, 7), books(), 'inert'],
  ['a journal beside empty books', journal({ pages: [1] }), Buffer.alloc(0), 'inert'],
  ['no records, the books at its starting size', journal({ records: 0, pagesBefore: 10 }), books({ pages: 10 }), 'inert'],
  ['no records, the books at another size', journal({ records: 0, pagesBefore: 6 }), books({ pages: 10 }), 'foreign'],
  ['pages of another size', journal({ pages: [1], pageSize: 1024 }), books(), 'foreign'],
  ['page 1 with the books\' change counter', journal({ pages: [4, 1], counter: 40 }), books({ counter: 40 }), 'ours'],
  ['page 1 one change behind the books', journal({ pages: [1, 4], counter: 39 }), books({ counter: 40 }), 'ours'],
  ['page 1 at the counter\'s wrap', journal({ pages: [1], counter: 0xffffffff }), books({ counter: 0 }), 'ours'],
  ['page 1 one change ahead of the books', journal({ pages: [1], counter: 41 }), books({ counter: 40 }), 'foreign'],
  ['page 1 of books far ahead', journal({ pages: [2, 1], counter: 9000 }), books({ counter: 40 }), 'foreign'],
  ['page 1 found by the file\'s size (no count kept)',
    journal({ records: 0xffffffff, pages: [5, 1], counter: 12 }), books({ counter: 40 }), 'foreign'],
  ['no page 1, books shorter than its starting size', journal({ pages: [3], pagesBefore: 20 }), books({ pages: 10 }), 'foreign'],
  ['no page 1, books at least its starting size', journal({ pages: [3], pagesBefore: 8 }), books({ pages: 10 }), 'ours'],
  ['books without a header to compare', journal({ pages: [1], counter: 3 }), books({ header: false }), 'ours'],
  ['books of 64 KiB pages, journal of 64 KiB pages',
    journal({ pages: [1], pageSize: 65536, counter: 5, pagesBefore: 2 }), books({ pages: 2, pageSize: 65536, counter: 5 }), 'ours'],
];

const walCases = [
  ['a WAL file of another format', wal({ magic: 0x12345678 }), books({ wal: true }), 'inert'],
  ['a WAL file beside books in rollback mode', wal(), books({ wal: false }), 'foreign'],
  ['a WAL file of pages of another size', wal({ pageSize: 1024 }), books({ wal: true }), 'foreign'],
  ['a WAL file beside books in WAL mode', wal(), books({ wal: true }), 'ours'],
  ['a WAL file too short for its header', Buffer.alloc(20), books({ wal: true }), 'inert'],
];

const failures = [];
for (const [rule, cases] of [[judgeJournal, journalCases], [judgeWal, walCases]]) {
  for (const [what, j, b, verdict] of cases) {
    const got = rule(asFile(j), asFile(b));
    if (got.verdict !== verdict) failures.push(`${what}: expected ${verdict}, got ${got.verdict} (${got.why})`);
    else if (typeof got.why !== 'string' || got.why.length < 8) failures.push(`${what}: no reason given`);
  }
}
if (failures.length) {
  for (const f of failures) console.error(`FAIL: ${f}`);
  process.exit(1);
}
console.log(`PASS: ${journalCases.length + walCases.length} journals judged`);

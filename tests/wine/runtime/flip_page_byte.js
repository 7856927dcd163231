'use strict';
// node flip_page_byte.js <db> index|table: damages one byte of the books the
// way a failing disk would, without SQLite, and prints what SQLite's two
// checks then say ("quick_check <result>", "integrity_check <first line>").
//   index  a digit of a date in a leaf page of the index entries_by_date: the
//          index no longer matches its table, which only the full check sees
//   table  the count of fragmented bytes in a leaf page of the journal's
//          table, from the middle of it: a page that neither the start nor
//          the newest or oldest page of the journal reads, and a count that
//          only a check reads
const fs = require('node:fs');
const { DatabaseSync } = require('node:sqlite');

const [file, what] = process.argv.slice(2);
if (!file || !['index', 'table'].includes(what)) {
  console.error('usage: node flip_page_byte.js <db> index|table');
  process.exit(2);
}

function facts() {
  const db = new DatabaseSync(file, { readOnly: true });
  try {
    const root = (name) => db.prepare('SELECT rootpage FROM sqlite_schema WHERE name = ?').get(name).rootpage;
    return { pageSize: db.prepare('PRAGMA page_size').get().page_size, entries: root('entries'), index: root('entries_by_date') };
  } finally {
    db.close();
  }
}

const { pageSize, entries, index } = facts();
const bytes = fs.readFileSync(file);
const page = (n) => bytes.subarray((n - 1) * pageSize, n * pageSize);
const u16 = (p, at) => p.readUInt16BE(at);

// From the root down the middle child at each interior page, to a leaf.
function middleLeaf(root, interior) {
  let n = root;
  for (;;) {
    const p = page(n);
    if (p[0] !== interior) return n;
    const cells = u16(p, 3);
    const cell = u16(p, 12 + 2 * Math.floor(cells / 2));
    n = p.readUInt32BE(cell);
  }
}

let at;
if (what === 'table') {
  const leaf = middleLeaf(entries, 0x05);
  if (leaf === entries) throw new Error('the journal fits in one page: add entries first');
  at = (leaf - 1) * pageSize;
  if (bytes[at] !== 0x0d) throw new Error(`page ${leaf} is not a leaf of a table`);
  bytes[at + 7] ^= 0x05;
} else {
  const leaf = middleLeaf(index, 0x02);
  const text = page(leaf).toString('latin1');
  const found = /20[0-9]{2}-[0-9]{2}-[0-9]{2}/.exec(text.slice(u16(page(leaf), 5) || 0));
  if (!found) throw new Error(`no date in page ${leaf} of the index`);
  at = (leaf - 1) * pageSize + (u16(page(leaf), 5) || 0) + found.index + 9;
  bytes[at] = bytes[at] === 0x31 ? 0x32 : 0x31;
}
fs.writeFileSync(file, bytes);

const db = new DatabaseSync(file, { readOnly: true });
const first = (pragma) => {
  try {
    return db.prepare(`PRAGMA ${pragma}`).all().map((r) => Object.values(r)[0]).join(' / ').replace(/\s+/g, ' ');
  } catch (err) {
    return `failed: ${err.message}`;
  }
};
process.stdout.write(`quick_check ${first('quick_check')}\nintegrity_check ${first('integrity_check')}\n`);
db.close();

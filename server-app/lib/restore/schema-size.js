'use strict';
// The size of a received file's schema (the definitions of its tables,
// indexes, triggers and views), read from the file's own pages before
// SQLite is let near it. SQLite parses the whole schema of a file the moment
// it is attached, in memory some 60 times the definitions' size, and its
// heap limits are not enforced in the runtime's build (memory statistics
// are off), so a file of a huge schema is refused before the attach.
//
//   schemaSize(file)  ->  { bytes, objects } of the schema, or undefined when
//     the file is no SQLite database that this reading can judge (too short,
//     another header, a page size SQLite refuses): SQLite then refuses it
//     itself, before any schema is read
//   Throws a SchemaUnreadable when the schema's pages do not form a tree.
//
// The schema is the table b-tree rooted at page 1; each of its leaf cells
// is one object, and the cell's first number the size of its row.

const fs = require('node:fs');

const HEADER = Buffer.from('SQLite format 3\0', 'latin1');
const LEAF = 0x0d;
const INTERIOR = 0x05;
// As deep as SQLite itself descends into a b-tree.
const MAX_DEPTH = 20;

class SchemaUnreadable extends Error {}

// A varint of the file format: up to 9 bytes, the first 8 of 7 bits each.
// Sizes past 2^53 lose their last bits, which no bound here looks at.
function varint(page, at) {
  let value = 0;
  for (let i = 0; i < 8; i++) {
    const byte = page[at + i];
    if (byte === undefined) throw new SchemaUnreadable('a number runs past its page');
    value = value * 128 + (byte & 0x7f);
    if (byte < 0x80) return { value, next: at + i + 1 };
  }
  if (page[at + 8] === undefined) throw new SchemaUnreadable('a number runs past its page');
  return { value: value * 256 + page[at + 8], next: at + 9 };
}

function schemaSize(file, { stopAt = Infinity } = {}) {
  const fd = fs.openSync(file, 'r');
  try {
    const head = Buffer.alloc(100);
    if (fs.readSync(fd, head, 0, 100, 0) < 100 || !head.subarray(0, 16).equals(HEADER)) return undefined;
    const raw = head.readUInt16BE(16);
    const pageSize = raw === 1 ? 65536 : raw;
    if (pageSize < 512 || (pageSize & (pageSize - 1)) !== 0) return undefined;
    const pages = Math.floor(fs.fstatSync(fd).size / pageSize);
    if (pages < 1) return undefined;

    const seen = new Set();
    const found = { bytes: 0, objects: 0 };
    const readPage = (number) => {
      if (number < 1 || number > pages) throw new SchemaUnreadable(`page ${number} lies outside the file`);
      if (seen.has(number)) throw new SchemaUnreadable(`page ${number} is reached twice`);
      seen.add(number);
      const page = Buffer.alloc(pageSize);
      fs.readSync(fd, page, 0, pageSize, (number - 1) * pageSize);
      return page;
    };
    const walk = (number, depth) => {
      if (depth > MAX_DEPTH) throw new SchemaUnreadable('its tree is deeper than SQLite reads');
      const page = readPage(number);
      const at = number === 1 ? 100 : 0;
      const type = page[at];
      if (type !== LEAF && type !== INTERIOR) throw new SchemaUnreadable(`page ${number} is of type ${type}`);
      const cells = page.readUInt16BE(at + 3);
      const pointers = at + (type === LEAF ? 8 : 12);
      if (pointers + 2 * cells > pageSize) throw new SchemaUnreadable(`page ${number} lists more cells than it holds`);
      for (let i = 0; i < cells && found.bytes <= stopAt; i++) {
        const cell = page.readUInt16BE(pointers + 2 * i);
        if (type === LEAF) {
          found.bytes += varint(page, cell).value;
          found.objects += 1;
        } else {
          if (cell + 4 > pageSize) throw new SchemaUnreadable(`a cell of page ${number} runs past it`);
          walk(page.readUInt32BE(cell), depth + 1);
        }
      }
      if (type === INTERIOR && found.bytes <= stopAt) walk(page.readUInt32BE(at + 8), depth + 1);
    };
    walk(1, 0);
    return found;
  } finally {
    fs.closeSync(fd);
  }
}

module.exports = { schemaSize, SchemaUnreadable };

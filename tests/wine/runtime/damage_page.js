'use strict';
// node damage_page.js <db> <table>: overwrites the first page of the table's
// b-tree with bytes that are no page of SQLite, as a disk error would, and
// leaves every other page as it was. Found without the server's code.
const fs = require('node:fs');
const { DatabaseSync } = require('node:sqlite');

const [file, table] = process.argv.slice(2);
const db = new DatabaseSync(file, { readOnly: true });
const { page_size: pageSize } = db.prepare('PRAGMA page_size').get();
const row = db.prepare("SELECT rootpage FROM sqlite_schema WHERE type = 'table' AND name = ?").get(table);
db.close();
if (!row) throw new Error(`no table ${table} in ${file}`);
const fd = fs.openSync(file, 'r+');
fs.writeSync(fd, Buffer.alloc(pageSize, 0x55), 0, pageSize, (row.rootpage - 1) * pageSize);
fs.closeSync(fd);

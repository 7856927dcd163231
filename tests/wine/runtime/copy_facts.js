'use strict';
// node copy_facts.js <db> [<description>]: what a copy of the books holds,
// read without the server's code: "integrity <result>", "entries <n>" and,
// given a description, "described <n>" (its entries).
const { DatabaseSync } = require('node:sqlite');

const [file, description] = process.argv.slice(2);
const db = new DatabaseSync(file, { readOnly: true });
const lines = [`integrity ${db.prepare('PRAGMA integrity_check').get().integrity_check}`,
  `entries ${db.prepare('SELECT COUNT(*) AS n FROM entries').get().n}`];
if (description !== undefined) {
  lines.push(`described ${db.prepare('SELECT COUNT(*) AS n FROM entries WHERE description = ?').get(description).n}`);
}
process.stdout.write(`${lines.join('\n')}\n`);
db.close();

'use strict';
// node set_version.js <db> <n>: gives the books the user_version n, as a
// newer version of the program would leave them.
const { DatabaseSync } = require('node:sqlite');

const [file, version] = process.argv.slice(2);
const db = new DatabaseSync(file);
db.exec(`PRAGMA user_version = ${Number(version)}`);
db.close();

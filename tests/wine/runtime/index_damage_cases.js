'use strict';
// node index_damage_cases.js <server-app folder>: the server's reading of
// SQLite's integrity check lines, case by case: which damage lies in
// indexes alone (rebuilt) and which does not (the recovery page). Prints
// one "FAIL ..." line per wrong answer and "cases <n> failed <n>".
const path = require('node:path');

const { damagedIndexes } = require(path.join(process.argv[2], 'lib', 'books-check.js'));
const INDEXES = ['entries_by_date', 'sqlite_autoindex_accounts_1'];
const cases = [
  // lines of the check | the indexes to rebuild, or null for the recovery page
  [['row 4 missing from index entries_by_date'], ['entries_by_date']],
  [['row 4 missing from index entries_by_date', 'row 9 missing from index entries_by_date',
    'wrong # of entries in index entries_by_date'], ['entries_by_date']],
  [['non-unique entry in index sqlite_autoindex_accounts_1', 'row 2 values differ from index entries_by_date'],
    ['sqlite_autoindex_accounts_1', 'entries_by_date']],
  [['rowid not at end-of-record for row 7 of index entries_by_date'], ['entries_by_date']],
  [['index entries_by_date stores an imprecise floating-point value for row 3'], ['entries_by_date']],
  // Names are SQLite's, without regard to case.
  [['row 4 missing from index ENTRIES_BY_DATE'], ['ENTRIES_BY_DATE']],
  // Damage in a table, or beside the index damage, is not mended.
  [['*** in database main ***\nTree 4 page 12: btreeInitPage() returns error code 11'], null],
  [['row 4 missing from index entries_by_date', 'NULL value in entries.date'], null],
  [['CHECK constraint failed in entries'], null],
  [['*** in database main ***\nFragmentation of 0 bytes reported as 5 on page 2724'], null],
  // An index the books do not hold, a line that only looks like one, and no lines.
  [['row 4 missing from index other_index'], null],
  [['row 4 missing from index entries_by_date and more'], null],
  [['ok'], null],
  [[], null],
];
let failed = 0;
for (const [lines, want] of cases) {
  const got = damagedIndexes(lines, INDEXES) ?? null;
  if (JSON.stringify(got) !== JSON.stringify(want)) {
    failed += 1;
    console.log(`FAIL ${JSON.stringify(lines)}: got ${JSON.stringify(got)}, expected ${JSON.stringify(want)}`);
  }
}
console.log(`cases ${cases.length} failed ${failed}`);

'use strict';
// node confusables_check.js <server-app folder>: every mapping of the
// confusables table that the server ships, tried as account names. A name
// made with the source character must be the twin of the same name made
// with its target (the prototype it is drawn like). Pairs of which the server
// refuses either name anyway (characters that cannot be shown) are counted,
// not compared. Each character is tried as a name alone and inside a word,
// where a combining mark joins the letter before it. Fails
// (exit 1) with the first mappings that pass as new names.
const path = require('node:path');

const app = path.resolve(process.argv[2]);
const { nameKey } = require(path.join(app, 'lib', 'names.js'));
const { parseText, InputError } = require(path.join(app, 'lib', 'input.js'));
const table = require(path.join(app, 'node_modules', 'unhomoglyph', 'data.json'));

const hex = (text) => [...text].map((c) => `U+${c.codePointAt(0).toString(16).toUpperCase().padStart(4, '0')}`).join(' ');

// As the account form would take it; undefined when refused.
function accountName(text) {
  try {
    return parseText(text, 'account name', 60);
  } catch (err) {
    if (err instanceof InputError) return undefined;
    throw err;
  }
}

const passed = [];
let compared = 0;
let refused = 0;
for (const [source, target] of Object.entries(table)) {
  for (const made of [(c) => c, (c) => `Pay${c}ment`]) {
    const a = accountName(made(source));
    const b = accountName(made(target));
    if (a === undefined || b === undefined) {
      refused += 1;
      continue;
    }
    compared += 1;
    if (nameKey(a) !== nameKey(b)) passed.push(`${hex(made(source))} beside ${hex(made(target))}`);
  }
}
const mappings = Object.keys(table).length;
process.stdout.write(`${mappings} mappings: ${compared} names compared, ${refused} refused as names\n`);
if (mappings < 6000) {
  process.stderr.write(`FAIL: the table holds only ${mappings} mappings\n`);
  process.exit(1);
}
if (passed.length) {
  process.stderr.write(`FAIL: ${passed.length} names pass beside their look-alike, among them:\n${passed.slice(0, 20).join('\n')}\n`);
  process.exit(1);
}

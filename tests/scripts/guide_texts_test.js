'use strict';
// The user's guide quotes the program: its boxes, tooltips, menu items,
// buttons, switches and exit codes. Each quote is held against the texts the
// program's own sources hold (the launcher, the setup and the books server,
// and NSIS's English texts for the setup's buttons), so that a text changed
// in the program and not in the guide, or the other way round, fails here.
//
//   node guide_texts_test.js <repository root> [<NSIS language folder>]
//
// How the guide marks what it quotes: "double quotes" for a text the program
// shows (in full, or in pieces joined by "..."), **bold** for a menu item, a
// button or a label of the page (and for nothing else: emphasis is *italic*),
// `--x` and `/X` in code for switches, and **N** for an exit code. Words of
// Windows itself (**Settings**) are in bold too: those must be named in
// WINDOWS_WORDS below, which no source here can hold.
const fs = require('node:fs');
const path = require('node:path');

const root = process.argv[2];
const nsisLanguages = process.argv[3] || '/usr/share/nsis/Contrib';
if (!root) {
  console.error('usage: node guide_texts_test.js <repository root> [<NSIS folder>]');
  process.exit(2);
}
const read = (rel) => fs.readFileSync(path.join(root, rel), 'utf8');
const failures = [];
const fail = (what) => failures.push(what);

// Windows's own words that the guide names in bold (its settings, the
// warning it shows for a downloaded program, its File Explorer).
const WINDOWS_WORDS = new Set(['Settings', 'Apps', 'Installed apps', 'Uninstall', 'More info', 'Run anyway',
  'View', 'Show', 'File name extensions', 'Show hidden icons', 'Show more options', 'Rename', 'Documents', 'Yes', 'No',
  'OK']);

// ---- The build settings, as the build's defaults give them ----------------
const cmake = read('CMakeLists.txt');
const setting = (name) => {
  const m = cmake.match(new RegExp(`set\\(${name} "([^"]*)"`));
  if (!m) throw new Error(`no default for ${name} in CMakeLists.txt`);
  return m[1];
};
const appName = setting('VORNA_APP_NAME');
const port = setting('VORNA_PORT');
const version = setting('VORNA_VERSION');
const supportAddress = setting('VORNA_SUPPORT_ADDRESS');
const url = `http://localhost:${port}`;

// Whitespace of any kind (a box's line breaks) counts as one space.
const norm = (s) => s.replace(/\s+/g, ' ');

// ---- The program's texts: fragments between the values filled in --------
function files(dir, pattern) {
  const out = [];
  for (const e of fs.readdirSync(path.join(root, dir), { withFileTypes: true })) {
    const rel = path.join(dir, e.name);
    if (e.isDirectory()) out.push(...files(rel, pattern));
    else if (pattern.test(e.name)) out.push(rel);
  }
  return out;
}

const C_ESCAPES = { n: '\n', t: '\t', '"': '"', "'": "'", '\\': '\\', r: '\r' };
const cLiterals = (src) =>
  [...src.replace(/^\s*\/\/.*$/gm, '').matchAll(/"((?:[^"\\\n]|\\.)*)"/g)]
    .map((m) => m[1].replace(/\\(.)/g, (_, c) => C_ESCAPES[c] ?? c));

// A JavaScript string or template; a template's ${...} splits it.
const jsLiterals = (src) =>
  [...src.replace(/^\s*\/\/.*$/gm, '').matchAll(/'((?:[^'\\\n]|\\.)*)'|`((?:[^`\\]|\\.)*)`/g)]
    .flatMap((m) => (m[1] ?? m[2]).replace(/\\(.)/g, (_, c) => C_ESCAPES[c] ?? c).split(/\$\{[^}]*\}/));

// An NSIS string: $\r$\n is a line break, ${APP_NAME} and ${VERSION} are the
// settings, any other variable ($INSTDIR, $1) a value filled in.
const nsisLiterals = (src) =>
  [...src.replace(/^\s*;.*$/gm, '').matchAll(/"((?:[^"\n])*)"/g)].flatMap((m) =>
    m[1].replace(/\$\\r\$\\n/g, '\n').replace(/\$\{APP_NAME\}/g, appName).replace(/\$\{VERSION\}/g, version)
      .replace(/&(?=\w)/g, '').split(/\$\{?[A-Za-z0-9_.]+\}?/));

const launcherSources = files('launcher', /\.(cpp|h|in)$/);
const fragments = [
  ...launcherSources.flatMap((f) => cLiterals(read(f))),
  ...cLiterals(read('installer/setup_backup_win.cpp')),
  ...nsisLiterals(read('installer/vorna.nsi')),
  ...files('server-app', /\.js$/).filter((f) => !f.includes('node_modules')).flatMap((f) => jsLiterals(read(f))),
];
// NSIS's own texts: the setup's buttons and pages ("&Next >", "Space required: ").
for (const f of ['Language files/English.nlf', 'Language files/English.nsh']) {
  const file = path.join(nsisLanguages, f);
  if (!fs.existsSync(file)) { fail(`no NSIS language file ${file}`); continue; }
  for (const line of fs.readFileSync(file, 'latin1').split('\n')) {
    if (line.startsWith('#') || line.startsWith(';')) continue;
    fragments.push(...nsisLiterals(line.includes('"') ? line : `"${line}"`));
  }
}
const programText = norm(fragments.join('\u0000'));
const inProgram = (piece) => programText.includes(norm(piece));

// The settings' values and "..." split a quote into the pieces the program
// holds as they stand.
function pieces(quote) {
  let q = quote;
  for (const v of [url, supportAddress, appName, version]) q = q.split(v).join('\u0001');
  return q.split(/\u0001|\.\.\./).map((p) => p.trim()).filter((p) => /[A-Za-z0-9]/.test(p));
}

// ---- The guide -------------------------------------------------------------
const guide = read('docs/user-guide.md');
// Indented blocks are commands to type, not the program's words.
const prose = guide.split('\n').filter((l) => !/^ {4}\S/.test(l) && !/^ {7}\S/.test(l)).join('\n');
const quotes = [...prose.matchAll(/"([^"\n]+)"/g)].map((m) => m[1]);
if (quotes.length === 0) fail('the guide quotes nothing');
for (const q of quotes) {
  if (inProgram(q)) continue;
  // A quote of nothing but settings ("VORNA Accounting 10.98") must stand whole.
  const parts = pieces(q);
  if (parts.length === 0) { fail(`quoted "${q}": the program holds no such text`); continue; }
  const missing = parts.filter((p) => !inProgram(p));
  if (missing.length) fail(`quoted "${q}": the program holds no text "${missing.join('" nor "')}"`);
}

const bold = [...prose.matchAll(/\*\*([^*\n]+)\*\*/g)].map((m) => m[1]);
for (const b of new Set(bold)) {
  if (/^\d+$/.test(b) || WINDOWS_WORDS.has(b)) continue;
  const missing = pieces(b).filter((p) => !inProgram(p));
  if (missing.length) fail(`**${b}**: the program has no button or item "${missing.join('", "')}"`);
}

// ---- Both ways: the menu, the tooltips, the boxes, switches, exit codes ----
// The menu's items in their order, as menu_win.cpp builds them.
const menuSource = read('launcher/tray/menu_win.cpp');
const menu = [...menuSource.matchAll(/\{k\w+Command,\s*((?:"[^"]*"\s*\+\s*)?(?:"[^"]*"|app))/g)].map((m) =>
  m[1].split('+').map((t) => t.trim()).map((t) => (t === 'app' ? appName : JSON.parse(t))).join(''));
if (menu.length < 3) fail(`menu_win.cpp: only ${menu.length} menu items read`);
const section = (title) => {
  const start = guide.indexOf(`\n## ${title}\n`);
  if (start < 0) { fail(`the guide has no section "${title}"`); return ''; }
  const end = guide.indexOf('\n## ', start + 1);
  return guide.slice(start, end < 0 ? undefined : end);
};
const tableFirstColumn = (text, mark) =>
  text.split('\n').filter((l) => l.startsWith(`| ${mark}`)).map((l) => l.split('|')[1].trim().slice(mark.length, -mark.length));
const guideMenu = tableFirstColumn(section('The menu'), '**');
if (guideMenu.join(' / ') !== menu.join(' / '))
  fail(`the guide's menu table: ${guideMenu.join(' / ')}\n  the program's menu:     ${menu.join(' / ')}`);

// The tooltips, as server_texts.cpp makes them.
const serverTexts = read('launcher/server/server_texts.cpp');
const evaluate = (body) => body.split(',').map((t) => t.trim()).map((t) => {
  if (t === 'appName') return appName;
  if (t === 'url') return url;
  if (t.startsWith('"')) return cLiterals(t).join('');
  return '\u0001';  // a value filled in
}).join('');
const tooltips = [...serverTexts.matchAll(/std::string \w+Tooltip\([^)]*\)\s*\{\s*return cat\(\{([^}]*)\}\)/g)]
  .map((m) => evaluate(m[1]));
if (tooltips.length < 3) fail(`server_texts.cpp: only ${tooltips.length} tooltips read`);
const guideTips = tableFirstColumn(section('The icon in the notification area'), '"');
if ([...guideTips].sort().join(' / ') !== [...tooltips].sort().join(' / '))
  fail(`the guide's tooltips: ${guideTips.join(' / ')}\n  the program's:        ${tooltips.join(' / ')}`);

// Every box of the launcher has a heading of its own in the guide, which
// gives the box's first words up to the first value or sentence end.
const opening = (text) => norm(text.split('\u0001')[0]).replace(/^(.*?[.:])(\s.*)?$/, '$1').trim();
const boxes = new Set();
for (const m of serverTexts.matchAll(/std::string \w+Text\([^)]*\)\s*\{\s*return cat\(\{([^}]*)\}\)/g))
  boxes.add(opening(evaluate(m[1].replace(/\n/g, ' '))));
for (const f of launcherSources.filter((f) => f.endsWith('_win.cpp'))) {
  for (const m of read(f).matchAll(/\bmsg\(\s*((?:std::string\(settings::appName\)\s*\+\s*)?"(?:[^"\\]|\\.)*")/g)) {
    const lead = m[1].startsWith('std::string') ? appName : '';
    boxes.add(opening(lead + cLiterals(m[1]).join('')));
  }
}
if (boxes.size < 5) fail(`only ${boxes.size} boxes read from the launcher's sources`);
const headings = [...guide.matchAll(/^#{3,4} "([^"]+)"/gm)].map((m) => norm(m[1]));
for (const b of boxes)
  if (!headings.some((h) => h.startsWith(b))) fail(`the box "${b}" has no heading of its own in the guide`);

// Switches: the launcher's, the setup's and the uninstaller's, and NSIS's own
// two (every NSIS setup takes /S and /D=).
const switches = new Set(['/S', '/D=']);
for (const m of read('launcher/app/arguments.cpp').matchAll(/"(--[a-z]+)"/g)) switches.add(m[1]);
for (const m of read('installer/vorna.nsi').matchAll(/GetOptions\}\s+\$\d\s+"(\/[A-Z]+)"/g)) switches.add(m[1]);
const guideSwitches = new Set([...prose.matchAll(/`([^`\n]+)`/g)]
  .flatMap((m) => [...m[1].matchAll(/(?:^|\s)(--[a-z]+|\/[A-Z]+=?)/g)].map((s) => s[1])));
for (const s of switches) if (!guideSwitches.has(s)) fail(`the switch ${s} is not explained in the guide`);
for (const s of guideSwitches) if (!switches.has(s)) fail(`the guide names a switch ${s} the program does not have`);

// Exit codes: NSIS ends with 0 when done and 1 when cancelled; the setup
// itself sets the others. The launcher returns its codes from main_win.cpp.
const setupCodes = new Set(['0', '1', ...[...read('installer/vorna.nsi').matchAll(/SetErrorLevel (\d+)/g)].map((m) => m[1])]);
const helpers = section('For IT helpers: commands and exit codes');
const silentAt = helpers.indexOf('\n### Installing without questions\n');
if (silentAt < 0) fail('the guide has no part "Installing without questions"');
const setupPart = helpers.slice(silentAt, helpers.indexOf('\n### ', silentAt + 1));
const guideSetupCodes = new Set([...setupPart.matchAll(/\*\*(\d+)\*\*/g)].map((m) => m[1]));
if ([...guideSetupCodes].sort().join() !== [...setupCodes].sort().join())
  fail(`the setup's exit codes: the guide says ${[...guideSetupCodes]}, the setup has ${[...setupCodes]}`);
const launcherCodes = new Set([...read('launcher/app/main_win.cpp').matchAll(/return (\d+);/g)].map((m) => m[1]));
const guideLauncherCodes = new Set([...prose.matchAll(/program itself ends with exit code \*\*(\d+)\*\*/g)].map((m) => m[1]));
if (guideLauncherCodes.size === 0) fail('the guide says nothing of the program\'s own exit code');
if ([...guideLauncherCodes].sort().join() !== [...launcherCodes].sort().join())
  fail(`the program's exit codes: the guide says ${[...guideLauncherCodes]}, main_win.cpp returns ${[...launcherCodes]}`);

if (failures.length) {
  for (const f of failures) console.log(`FAIL: ${f}`);
  process.exit(1);
}
console.log(`the guide's ${quotes.length} quotes, ${new Set(bold).size} bold names, ${menu.length} menu items, `
  + `${tooltips.length} tooltips, ${boxes.size} boxes and ${switches.size} switches match the program`);

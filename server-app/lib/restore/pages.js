'use strict';
// The pages of a restore: the confirmation, which shows what the chosen file
// holds beside what the books hold now, and the recovery page that damaged
// books open onto. Every value passes through esc().

const { esc, note, foundNotes, STYLE } = require('../pages');

const BACKUPS = 'your Documents folder, in <b>VORNA Accounting Backups</b>';

const count = (n, one, many) => `${Number(n).toLocaleString('en-US')} ${n === 1 ? one : many}`;

function page(title, body) {
  return `<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>${esc(title)} - VORNA Accounting</title>
<style>${STYLE}
  main { display: block; max-width: 760px; }
  section p { margin: 0 0 12px; }
  .choices { display: flex; gap: 12px; align-items: center; }
  .choices form { display: block; }
</style>
</head>
<body>
<header><h1>VORNA Accounting</h1><span>Your books, kept on this computer</span></header>
<main>${body}</main>
</body>
</html>
`;
}

function restoreForm() {
  return `<form method="post" action="/restore" enctype="multipart/form-data">
      <label class="wide">Backup file <input type="file" name="backup" required accept=".db"></label>
      <button type="submit">Restore from a backup file…</button>
    </form>`;
}

// Objects listed by name before "and N more".
const NAMES_SHOWN = 5;

function someNames(list) {
  if (list.length <= NAMES_SHOWN) return list.join(', ');
  return `${list.slice(0, NAMES_SHOWN).join(', ')} and ${list.length - NAMES_SHOWN} more`;
}

// What was found in the file beyond its counts: its own totals or objects
// that differed from what its entries and the program's layout make.
function findings(facts) {
  const notes = [];
  if (facts.totals === 'differed') {
    notes.push('Its running totals did not agree with its entries; they were counted again from the entries.');
  }
  const { added, changed, missing } = facts.objects;
  const parts = [
    [added, 'not the program\'s own'],
    [changed, 'changed from the program\'s own'],
    [missing, 'missing'],
  ].filter(([list]) => list.length).map(([list, what]) => `${someNames(list)} (${what})`);
  if (parts.length) {
    notes.push(`Its layout differed from the program's own: ${parts.join('; ')}. Only its accounts and entries are `
      + 'taken, into books of the program\'s own layout.');
  }
  return notes;
}

// staged: { token, name, facts: { accounts, entries, totals, objects }, now: { accounts, entries } | null, damaged }
function confirmPage(staged) {
  const { token, name, facts, now, damaged } = staged;
  const holds = `${count(facts.accounts, 'account', 'accounts')} and ${count(facts.entries, 'entry', 'entries')}`;
  const notes = findings(facts);
  const found = notes.length
    ? `<p>The file <b>${esc(name)}</b> holds books of VORNA Accounting: ${holds}.</p>
    ${notes.map((n) => `<p class="found">${esc(n)}</p>`).join('\n    ')}`
    : `<p>The file <b>${esc(name)}</b> is a sound backup of the books. It holds ${holds}.</p>`;
  const replaces = now
    ? `Your books as they are now hold ${count(now.accounts, 'account', 'accounts')} and `
      + `${count(now.entries, 'entry', 'entries')}. They will be kept as a copy in the data folder, and the page will name it.`
    : `Your books file is damaged; the copy of it kept as ${esc(damaged?.copy)} stays in the data folder.`;
  return page('Restore from a backup file', `
  <section id="confirm-restore"><h2>Restore from a backup file</h2>
    ${found}
    <p>Restoring puts its accounts and entries in the place of your books. ${replaces}</p>
    <div class="choices">
      <form method="post" action="/restore/confirm"><input type="hidden" name="token" value="${esc(token)}">
        <button type="submit">Replace my books with this backup</button></form>
      <form method="post" action="/restore/cancel"><input type="hidden" name="token" value="${esc(token)}">
        <button type="submit" class="quiet">Cancel</button></form>
    </div>
  </section>`);
}

const MONTHS = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September', 'October',
  'November', 'December'];

// "4 January 2027 at 18:45", in local time.
function whenText(date) {
  const two = (n) => String(n).padStart(2, '0');
  return `${date.getDate()} ${MONTHS[date.getMonth()]} ${date.getFullYear()} at ${two(date.getHours())}:${two(date.getMinutes())}`;
}

// While the books are damaged, Back up now's backup script cannot read them
// and the launcher copies the file as it is: a backup made since the damage
// was found may hold the damage.
function whenFound(damaged) {
  if (!damaged.foundAt) {
    return `<p>Restore your newest backup to go on working. The backups that <b>Back up now</b> makes are in ${BACKUPS}.</p>`;
  }
  return `<p>The damage was found on <b>${esc(whenText(damaged.foundAt))}</b>. Restore your newest backup made before then
       to go on working. The backups that <b>Back up now</b> makes are in ${BACKUPS}.</p>
    <p>A backup made after that time may be a copy of the damaged file: while the books are damaged, <b>Back up now</b>
       copies the file as it is and still says "Backup saved:".</p>`;
}

// view: { damaged: { copy, why, foundAt? }, problem?, notice?, found? }
function recoveryPage({ damaged, problem, notice, found = [] }) {
  return page('Your books file is damaged', `
  <section id="recovery"><h2>Your books file is damaged</h2>${note(problem, 'restore', notice)}${foundNotes(found)}
    <p>VORNA Accounting cannot read its books file, <b>app.db</b> (${esc(damaged.why)}).
       A copy of the damaged file is kept as <b>${esc(damaged.copy)}</b> in the data folder, so nothing of it is lost.</p>
    ${whenFound(damaged)}
    ${restoreForm()}
  </section>`);
}

module.exports = { confirmPage, recoveryPage };

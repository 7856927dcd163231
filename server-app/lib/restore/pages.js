'use strict';
// The pages of a restore: the confirmation, which shows what the chosen file
// holds beside what the books hold now, and the recovery page that damaged
// books open onto. Every value passes through esc().

const { esc, note, STYLE } = require('../pages');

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

// staged: { token, name, facts: { accounts, entries }, now: { accounts, entries } | null, damaged }
function confirmPage(staged) {
  const { token, name, facts, now, damaged } = staged;
  const holds = `${count(facts.accounts, 'account', 'accounts')} and ${count(facts.entries, 'entry', 'entries')}`;
  const replaces = now
    ? `Your books as they are now hold ${count(now.accounts, 'account', 'accounts')} and `
      + `${count(now.entries, 'entry', 'entries')}. They will be kept as a copy in the data folder, and the page will name it.`
    : `Your books file is damaged; the copy of it kept as ${esc(damaged?.copy)} stays in the data folder.`;
  return page('Restore from a backup file', `
  <section id="confirm-restore"><h2>Restore from a backup file</h2>
    <p>The file <b>${esc(name)}</b> is a sound backup of the books. It holds ${holds}.</p>
    <p>Restoring puts it in the place of your books. ${replaces}</p>
    <div class="choices">
      <form method="post" action="/restore/confirm"><input type="hidden" name="token" value="${esc(token)}">
        <button type="submit">Replace my books with this backup</button></form>
      <form method="post" action="/restore/cancel"><input type="hidden" name="token" value="${esc(token)}">
        <button type="submit" class="quiet">Cancel</button></form>
    </div>
  </section>`);
}

// view: { damaged: { copy, why }, problem?, notice? }
function recoveryPage({ damaged, problem, notice }) {
  return page('Your books file is damaged', `
  <section id="recovery"><h2>Your books file is damaged</h2>${note(problem, 'restore', notice)}
    <p>VORNA Accounting cannot read its books file, <b>app.db</b> (${esc(damaged.why)}).
       A copy of the damaged file is kept as <b>${esc(damaged.copy)}</b> in the data folder, so nothing of it is lost.</p>
    <p>Restore your newest backup to go on working. The backups that <b>Back up now</b> makes are in ${BACKUPS}.</p>
    ${restoreForm()}
  </section>`);
}

module.exports = { confirmPage, recoveryPage };

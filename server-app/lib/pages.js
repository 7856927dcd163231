'use strict';
// The one HTML page of the program: balances, a form for a journal entry, the
// latest entries and a form for a new account. Every value from the books or
// from the user passes through esc().

const { formatCents } = require('./input');

const KIND_LABELS = {
  asset: 'Asset',
  liability: 'Liability',
  equity: 'Equity',
  income: 'Income',
  expense: 'Expense',
};

function esc(value) {
  return String(value ?? '').replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

const STYLE = `
  :root { color-scheme: light; --ink: #1d2430; --muted: #5d6776; --line: #dde2e9; --accent: #1f5fbf; }
  * { box-sizing: border-box; }
  body { margin: 0; font: 15px/1.45 "Segoe UI", system-ui, sans-serif; color: var(--ink); background: #f4f6f9; }
  header { background: #fff; border-bottom: 1px solid var(--line); padding: 14px 28px; }
  header h1 { margin: 0; font-size: 20px; font-weight: 600; }
  header span { color: var(--muted); font-size: 13px; }
  main { display: grid; grid-template-columns: minmax(300px, 1fr) minmax(340px, 1.3fr); gap: 20px; padding: 20px 28px; }
  section { background: #fff; border: 1px solid var(--line); border-radius: 8px; padding: 16px 18px; }
  section.wide { grid-column: 1 / -1; }
  h2 { margin: 0 0 12px; font-size: 16px; font-weight: 600; }
  table { width: 100%; border-collapse: collapse; }
  th, td { text-align: left; padding: 6px 8px; border-bottom: 1px solid var(--line); }
  th { color: var(--muted); font-weight: 500; font-size: 13px; }
  td.num, th.num { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
  tr.kind td { color: var(--muted); font-size: 12px; text-transform: uppercase; letter-spacing: .04em; border: 0; padding-top: 12px; }
  tfoot td { border: 0; color: var(--muted); font-size: 13px; }
  form { display: grid; grid-template-columns: 1fr 1fr; gap: 10px 14px; }
  label { display: grid; gap: 4px; font-size: 13px; color: var(--muted); }
  label.wide { grid-column: 1 / -1; }
  input, select { font: inherit; color: var(--ink); padding: 7px 9px; border: 1px solid #c4cbd6; border-radius: 6px; background: #fff; }
  button { grid-column: 1 / -1; justify-self: start; font: inherit; font-weight: 600; color: #fff; background: var(--accent);
           border: 0; border-radius: 6px; padding: 8px 18px; cursor: pointer; }
  .note { margin: 0 0 12px; padding: 8px 12px; border-radius: 6px; }
  .note.error { background: #fdecec; color: #8a1c1c; }
  .note.done { background: #e8f5ec; color: #1d5b2f; }
  .note.found { background: #fdf6e3; color: #5b4a1d; }
  .empty { color: var(--muted); }
  .count { margin: 0 0 10px; color: var(--muted); font-size: 13px; }
  nav.pages { display: flex; gap: 14px; margin-top: 12px; }
  nav.pages a { color: var(--accent); }
  #backup-restore p { margin: 0 0 12px; color: var(--muted); }
  #backup-restore .pair { display: grid; grid-template-columns: 1fr 1.4fr; gap: 20px; align-items: start; }
  #backup-restore form { grid-template-columns: 1fr; }
  button.quiet { color: var(--accent); background: #fff; border: 1px solid #c4cbd6; }
`;

function balancesTable(balances) {
  let rows = '';
  let lastKind = '';
  let debits = 0;
  let credits = 0;
  for (const a of balances) {
    if (a.kind !== lastKind) {
      rows += `<tr class="kind"><td colspan="2">${esc(KIND_LABELS[a.kind])}</td></tr>`;
      lastKind = a.kind;
    }
    rows += `<tr><td>${esc(a.name)}</td><td class="num">${formatCents(a.balance)}</td></tr>`;
    debits += a.debits;
    credits += a.credits;
  }
  return `<table id="balances">
    <thead><tr><th>Account</th><th class="num">Balance</th></tr></thead>
    <tbody>${rows}</tbody>
    <tfoot><tr><td>Total debits ${formatCents(debits)}</td><td class="num">Total credits ${formatCents(credits)}</td></tr></tfoot>
  </table>`;
}

function accountOptions(accounts, selected) {
  const chosen = String(selected ?? '');
  return ['<option value="">Choose…</option>']
    .concat(accounts.map((a) => {
      const sel = String(a.id) === chosen ? ' selected' : '';
      return `<option value="${a.id}"${sel}>${esc(a.name)}</option>`;
    }))
    .join('');
}

function entryForm(accounts, values, today) {
  return `<form method="post" action="/entries">
    <label>Date <input type="date" name="date" required value="${esc(values.date ?? today)}"></label>
    <label>Amount <input name="amount" required inputmode="decimal" placeholder="0.00" value="${esc(values.amount)}"></label>
    <label class="wide">Description <input name="description" required maxlength="200" value="${esc(values.description)}"></label>
    <label>Debit <select name="debit" required>${accountOptions(accounts, values.debit)}</select></label>
    <label>Credit <select name="credit" required>${accountOptions(accounts, values.credit)}</select></label>
    <button type="submit">Add entry</button>
  </form>`;
}

function journalTable(entries) {
  const rows = entries.map((e) => `<tr><td>${esc(e.date)}</td><td>${esc(e.description)}</td>
      <td>${esc(e.debit)}</td><td>${esc(e.credit)}</td><td class="num">${formatCents(e.amountCents)}</td></tr>`);
  return `<table id="journal">
    <thead><tr><th>Date</th><th>Description</th><th>Debit</th><th>Credit</th><th class="num">Amount</th></tr></thead>
    <tbody>${rows.join('')}</tbody>
  </table>`;
}

// The journal a page at a time, with plain links to the pages on either
// side: the page has no scripts.
function journalSection(journal) {
  const { count, entries, older, newer } = journal;
  if (count === 0 && entries.length === 0) return '<p class="empty">No entries yet.</p>';
  const said = count === 1 ? 'The books hold 1 entry.' : `The books hold ${count.toLocaleString('en-US')} entries.`;
  const link = (query, text, rel) => `<a href="/?${esc(query)}#journal-pages" rel="${rel}">${text}</a>`;
  // A page past either end (an old address) leads back to both.
  const lost = entries.length === 0;
  const links = [
    (newer || lost) && link('', 'Newest', 'first'),
    newer && link(`after=${encodeURIComponent(newer)}`, '‹ Newer', 'prev'),
    older && link(`before=${encodeURIComponent(older)}`, 'Older ›', 'next'),
    (older || lost) && link('oldest', 'Oldest', 'last'),
  ].filter(Boolean);
  const nav = links.length ? `<nav class="pages" aria-label="Journal pages">${links.join(' ')}</nav>` : '';
  const shown = lost ? '<p class="empty">No entries on this page.</p>' : journalTable(entries);
  return `<p class="count">${said} Newest first, ${entries.length} on this page.</p>${shown}${nav}`;
}

function accountForm(kinds, values) {
  const options = kinds.map((k) => {
    const sel = k === values.kind ? ' selected' : '';
    return `<option value="${k}"${sel}>${KIND_LABELS[k]}</option>`;
  });
  return `<form method="post" action="/accounts">
    <label>Name <input name="name" required maxlength="60" value="${esc(values.name)}"></label>
    <label>Type <select name="kind">${options.join('')}</select></label>
    <button type="submit">Add account</button>
  </form>`;
}

// Download and restore. A restore starts with a file to check; what it
// holds and the button that replaces the books come on a page of their own.
// found: what the start did with journals found beside the books.
function backupSection(problem, notice, found = []) {
  return `<section class="wide" id="backup-restore"><h2>Backup &amp; Restore</h2>${note(problem, 'restore', notice)}
  ${foundNotes(found)}
  <div class="pair">
    <form method="post" action="/backup">
      <p>Save a copy of your books as they are now, as one file.</p>
      <button type="submit">Download a backup</button>
    </form>
    <form method="post" action="/restore" enctype="multipart/form-data">
      <p>Put a backup in the place of your books. You see what the file holds, and confirm, before anything changes.</p>
      <label>Backup file <input type="file" name="backup" required accept=".db"></label>
      <button type="submit">Restore from a backup file…</button>
    </form>
  </div>
</section>`;
}

function foundNotes(found) {
  return found.map((line) => `<p class="note found">${esc(line)}</p>`).join('');
}

function note(problem, form, notice) {
  if (problem && problem.form === form) return `<p class="note error" role="alert">${esc(problem.message)}</p>`;
  if (notice && notice.form === form) return `<p class="note done">${esc(notice.message)}</p>`;
  return '';
}

// Triggers that another program added to the books' tables run with every
// change made here too: the page says so, because they can change the books
// beyond what the user enters.
function foreignWriters(names = []) {
  if (names.length === 0) return '';
  const list = names.map((n) => `<b>${esc(n)}</b>`).join(', ');
  const those = names.length === 1 ? `a trigger of its own, ${list}, which runs` : `triggers of their own, ${list}, which run`;
  return `<section class="wide" id="foreign-writers"><p class="note error" role="alert">Another program has added to your books ${those}
    whenever the books are written, and may change them beyond what you enter here. VORNA Accounting left it as it is.</p></section>`;
}

// view: { accounts, balances, journal: { count, entries, older, newer }, kinds, today, values: { entry, account },
//         problem: { form, message }?, notice: { form, message }?, found: [line]?, writers: [trigger name]? }
function bookPage(view) {
  const { problem, notice, values } = view;
  return `<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>VORNA Accounting</title>
<style>${STYLE}</style>
</head>
<body>
<header><h1>VORNA Accounting</h1><span>Your books, kept on this computer</span></header>
<main>${foreignWriters(view.writers)}
  <section><h2>Balances</h2>${balancesTable(view.balances)}</section>
  <section><h2>New entry</h2>${note(problem, 'entry', notice)}${entryForm(view.accounts, values.entry, view.today)}</section>
  <section class="wide" id="journal-pages"><h2>Journal</h2>${journalSection(view.journal)}</section>
  <section><h2>New account</h2>${note(problem, 'account', notice)}${accountForm(view.kinds, values.account)}</section>
  ${backupSection(problem, notice, view.found)}
</main>
</body>
</html>
`;
}

function messagePage(title, text) {
  return `<!doctype html><html lang="en"><head><meta charset="utf-8"><title>${esc(title)}</title></head>
<body style="font: 15px 'Segoe UI', system-ui, sans-serif; padding: 28px"><h1 style="font-size: 20px">${esc(title)}</h1>
<p>${esc(text)}</p><p><a href="/">Back to the books</a></p></body></html>
`;
}

module.exports = { bookPage, messagePage, esc, note, foundNotes, STYLE };

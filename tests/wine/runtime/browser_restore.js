'use strict';
// node browser_restore.js <page address> <downloads folder> <profile folder>
//
// Drives Debian's chromium, headless, through the DevTools protocol on a pipe
// (no port): on the program's page it downloads a backup with "Download a
// backup", adds an entry with the entry form, picks the downloaded file in
// the restore form, presses "Restore from a backup file…" and then the
// confirm page's button, as a user would. The page runs no script of its own;
// the clicks are the browser's, so the browser builds every request itself.
// Prints "downloaded <file name>" and "kept <copy name>"; any step that does
// not come about within its time ends with status 1 and names the step.

const fs = require('node:fs');
const path = require('node:path');
const { openBrowser } = require('./devtools');

const [address, downloads, profile] = process.argv.slice(2);
let browser;

async function main() {
  browser = await openBrowser(profile);
  const { send, eventOf, loaded, run, page } = browser;
  await send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads, eventsEnabled: true });
  const text = () => run('document.body.innerText');
  const click = (selector) => run(`document.querySelector(${JSON.stringify(selector)}).click()`);

  await browser.navigate(address, 'the program\'s page');
  if (!(await text()).includes('Backup & Restore')) throw new Error('the page has no Backup & Restore section');

  // Download a backup. Both events are listened for before the click: the
  // two may come in one read from the pipe, and are then handed out one
  // after the other before any code that waits on the first goes on.
  const begun = eventOf('the download to begin', (m) => m.method === 'Browser.downloadWillBegin');
  const completed = eventOf('the download to complete', (m) => m.method === 'Browser.downloadProgress'
    && m.params.state === 'completed');
  completed.catch(() => {});  // awaited below; a failed begin is the error to report
  await click('form[action="/backup"] button');
  const { params: { guid, suggestedFilename } } = await begun;
  const { params: done } = await completed;
  if (done.guid !== guid) throw new Error(`another download completed (${done.guid}, not ${guid})`);
  const downloaded = path.join(downloads, suggestedFilename);
  if (!fs.existsSync(downloaded)) throw new Error(`the download is not in ${downloaded}`);
  console.log(`downloaded ${suggestedFilename}`);

  // An entry, with the page's own form.
  await run(`(() => {
    const f = document.querySelector('form[action="/entries"]');
    f.date.value = '2024-05-02';
    f.amount.value = '42.00';
    f.description.value = 'Added in the browser';
    f.debit.value = [...f.debit.options].find((o) => o.text === 'Supplies').value;
    f.credit.value = [...f.credit.options].find((o) => o.text === 'Cash').value;
  })()`);
  let next = loaded('the page after the entry');
  await click('form[action="/entries"] button');
  await next;
  if (!(await text()).includes('Added in the browser')) throw new Error('the entry is not in the journal');

  // The downloaded file, picked in the restore form.
  const { root } = await page('DOM.getDocument');
  const { nodeId } = await page('DOM.querySelector', { nodeId: root.nodeId, selector: 'form[action="/restore"] input[type=file]' });
  await page('DOM.setFileInputFiles', { nodeId, files: [downloaded] });
  next = loaded('the confirm page');
  await click('form[action="/restore"] button');
  await next;
  const confirming = await text();
  if (!confirming.includes(`The file ${suggestedFilename} is a sound backup of the books.`)) {
    throw new Error(`the confirm page: ${confirming}`);
  }
  next = loaded('the page after the restore');
  await click('form[action="/restore/confirm"] button');
  await next;
  const after = await text();
  const message = /Your books were restored from "([^"]*)"[^\n]*kept as (app-before-restore-[0-9-]+\.db)/.exec(after);
  if (!message || message[1] !== suggestedFilename) throw new Error(`the page after the restore: ${after}`);
  if (after.includes('Added in the browser')) throw new Error('the entry made after the backup is still there');
  console.log(`kept ${message[2]}`);
}

const overall = setTimeout(() => {
  console.error('the browser steps took more than 3 minutes');
  browser?.close('SIGKILL');
  process.exit(1);
}, 180_000);

main().then(
  () => {
    clearTimeout(overall);
    browser.close();
  },
  (err) => {
    console.error(err.message);
    browser?.close('SIGKILL');
    process.exitCode = 1;
    clearTimeout(overall);
  });

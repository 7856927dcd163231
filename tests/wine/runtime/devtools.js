'use strict';
// Debian's chromium, headless, driven through the DevTools protocol on a pipe
// (--remote-debugging-pipe: no port is opened).
//
//   const b = await openBrowser(profileFolder);
//   await b.page('Page.navigate', { url });     a command to the one tab
//   await b.send('Browser.setDownloadBehavior', {...});   one to the browser
//   await b.eventOf('what', (m) => ...);        the first such event, or an
//                                               error naming what it waited for
//   b.close();

const { spawn } = require('node:child_process');

const STEP_MS = 30_000;

async function openBrowser(profile) {
  const browser = spawn('chromium', [
    '--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--hide-scrollbars', `--user-data-dir=${profile}`,
    '--remote-debugging-pipe', 'about:blank',
  ], { stdio: ['ignore', 'ignore', 'ignore', 'pipe', 'pipe'] });
  const toBrowser = browser.stdio[3];
  let nextId = 1;
  const waiting = new Map();
  const listeners = new Set();
  let pending = Buffer.alloc(0);

  browser.stdio[4].on('data', (chunk) => {
    pending = Buffer.concat([pending, chunk]);
    for (let end = pending.indexOf(0); end >= 0; end = pending.indexOf(0)) {
      const message = JSON.parse(pending.subarray(0, end).toString('utf8'));
      pending = pending.subarray(end + 1);
      if (message.id && waiting.has(message.id)) {
        const { resolve, reject } = waiting.get(message.id);
        waiting.delete(message.id);
        if (message.error) reject(new Error(JSON.stringify(message.error)));
        else resolve(message.result);
      } else if (message.method) {
        for (const l of listeners) l(message);
      }
    }
  });

  function send(method, params = {}, sessionId) {
    const id = nextId++;
    toBrowser.write(`${JSON.stringify({ id, method, params, ...(sessionId ? { sessionId } : {}) })}\0`);
    return new Promise((resolve, reject) => waiting.set(id, { resolve, reject }));
  }

  function eventOf(what, match) {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        listeners.delete(listener);
        reject(new Error(`waited ${STEP_MS / 1000} s for ${what}`));
      }, STEP_MS);
      function listener(message) {
        if (!match(message)) return;
        clearTimeout(timer);
        listeners.delete(listener);
        resolve(message);
      }
      listeners.add(listener);
    });
  }

  const { targetId } = await send('Target.createTarget', { url: 'about:blank' });
  const { sessionId } = await send('Target.attachToTarget', { targetId, flatten: true });
  const page = (method, params) => send(method, params, sessionId);
  await page('Page.enable');

  const loaded = (what) => eventOf(what, (m) => m.method === 'Page.loadEventFired' && m.sessionId === sessionId);
  async function run(expression) {
    const { result, exceptionDetails } = await page('Runtime.evaluate', { expression, returnByValue: true });
    if (exceptionDetails) throw new Error(`${expression}: ${exceptionDetails.exception?.description ?? exceptionDetails.text}`);
    return result.value;
  }
  async function navigate(url, what) {
    const done = loaded(what);
    await page('Page.navigate', { url });
    await done;
  }

  return { send, page, eventOf, loaded, run, navigate, close: (signal) => browser.kill(signal) };
}

module.exports = { openBrowser };

'use strict';
// node page_shot.js <address> <selector> <width> <picture.png>: a picture of
// one part of a page (the element the selector finds, with a margin) as
// Debian's chromium, headless, draws it in a window of that width. Prints the
// picture's width and height.
const fs = require('node:fs');
const { openBrowser } = require('../runtime/devtools');

const [address, selector, width, out] = process.argv.slice(2);
const MARGIN = 12;

(async () => {
  const profile = fs.mkdtempSync('/tmp/vorna-page-shot-');
  const browser = await openBrowser(profile);
  try {
    await browser.page('Emulation.setDeviceMetricsOverride',
      { width: Number(width), height: 900, deviceScaleFactor: 1, mobile: false });
    await browser.navigate(address, `the page ${address}`);
    const box = await browser.run(`(() => {
      const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
      return { x: r.left + scrollX, y: r.top + scrollY, width: r.width, height: r.height };
    })()`);
    const clip = {
      x: Math.max(0, box.x - MARGIN), y: Math.max(0, box.y - MARGIN),
      width: box.width + 2 * MARGIN, height: box.height + 2 * MARGIN, scale: 1,
    };
    clip.width = Math.min(clip.width, Number(width) - clip.x);
    const { data } = await browser.page('Page.captureScreenshot', { format: 'png', clip, captureBeyondViewport: true });
    fs.writeFileSync(out, Buffer.from(data, 'base64'));
    console.log(`${Math.round(clip.width)} ${Math.round(clip.height)}`);
  } finally {
    browser.close();
    setTimeout(() => fs.rmSync(profile, { recursive: true, force: true }), 500);
  }
})().catch((err) => {
  console.error(`page_shot.js: ${err.message}`);
  process.exit(1);
});

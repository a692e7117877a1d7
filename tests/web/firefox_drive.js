// Drives the page in headless Firefox (puppeteer-core over WebDriver BiDi, with the system's
// Firefox) and writes what it shows, for page_test.py to compare with the native programs:
//
//   node firefox_drive.js SITE_DIR FIREFOX OUT_DIR FILE...
//
// OUT_DIR/view/wait-NNN.rgb and final.rgb (the canvas read back, 640 x 480 RGB) and console.txt
// of a run whose every wait gets "x"; OUT_DIR/save/NAME (the downloads) and console.txt of a run
// whose every wait gets S; OUT_DIR/zip/NAME of convert-all and store.txt (where the page put
// the zip: data-store); OUT_DIR/esc/console.txt of a run
// ended by Escape at its second wait. Downloads are taken from the page's download links
// (firefox_page.js), so Firefox's own download manager is not involved.
'use strict';

const fs = require('fs');
const path = require('path');
const {withPage, convertAll, run} = require('./firefox_page');

const [site, firefox, out, ...files] = process.argv.slice(2);
const kTimeout = 20000;

run(() => withPage(site, firefox, kTimeout, async (page, waitFor) => {
  const state = () => page.evaluate(() => [document.body.dataset.state,
                                           Number(document.body.dataset.waits)]);
  const input = await page.$('#files');

  async function choose() {
    const runs = await page.evaluate(() => Number(document.body.dataset.runs));
    await input.uploadFile(...files);
    await waitFor((n) => Number(document.body.dataset.runs) === n + 1, runs);
  }
  // Waits for wait number n or the run's end; true at a wait.
  async function nextWait(n) {
    await waitFor((k) => document.body.dataset.state === 'done' ||
                   (document.body.dataset.state === 'waiting' &&
                    Number(document.body.dataset.waits) === k), n);
    return (await state())[0] === 'waiting';
  }
  async function canvas(file) {
    const data = await page.evaluate(() => {
      const pixels = document.getElementById('screen').getContext('2d')
          .getImageData(0, 0, 640, 480).data;
      const rgb = new Uint8Array(640 * 480 * 3);
      for (let i = 0, j = 0; i < pixels.length; i += 4, j += 3) {
        rgb[j] = pixels[i];
        rgb[j + 1] = pixels[i + 1];
        rgb[j + 2] = pixels[i + 2];
      }
      let text = '';
      for (let i = 0; i < rgb.length; i += 0x8000) {
        text += String.fromCharCode.apply(null, rgb.subarray(i, i + 0x8000));
      }
      return btoa(text);
    });
    fs.writeFileSync(file, Buffer.from(data, 'base64'));
  }
  async function saveConsole(file) {
    fs.writeFileSync(file, await page.$eval('#console', (e) => e.textContent));
  }
  async function saveDownloads(directory) {
    const downloads = await page.evaluate(async () => {
      const taken = window.capturedDownloads.splice(0);
      const result = [];
      for (const d of taken) {
        const bytes = new Uint8Array(await (await fetch(d.href)).arrayBuffer());
        let text = '';
        for (let i = 0; i < bytes.length; i += 0x8000) {
          text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
        }
        result.push({name: d.name, data: btoa(text)});
      }
      return result;
    });
    fs.mkdirSync(directory, {recursive: true});
    for (const d of downloads) {
      fs.writeFileSync(path.join(directory, d.name), Buffer.from(d.data, 'base64'));
    }
  }

  const view = path.join(out, 'view');
  fs.mkdirSync(view, {recursive: true});
  await choose();
  for (let n = 1; await nextWait(n); ++n) {
    await canvas(path.join(view, 'wait-' + String(n).padStart(3, '0') + '.rgb'));
    await page.keyboard.press(n % 2 ? 'x' : 'ArrowRight');
  }
  await canvas(path.join(view, 'final.rgb'));
  await saveConsole(path.join(view, 'console.txt'));

  await choose();
  for (let n = 1; await nextWait(n); ++n) {
    if (n % 2) {
      await page.click('#key-s');
    } else {
      await page.keyboard.press('s');
    }
  }
  await saveDownloads(path.join(out, 'save'));
  await saveConsole(path.join(out, 'save', 'console.txt'));

  await waitFor(() => document.body.dataset.store !== undefined);
  await convertAll(page, waitFor);
  await saveDownloads(path.join(out, 'zip'));
  fs.writeFileSync(path.join(out, 'zip', 'store.txt'),
                   await page.evaluate(() => document.body.dataset.store));

  await choose();
  await nextWait(1);
  await page.click('#key-next');
  await nextWait(2);
  await page.keyboard.press('Escape');
  await waitFor(() => document.body.dataset.state === 'done');
  fs.mkdirSync(path.join(out, 'esc'), {recursive: true});
  await saveConsole(path.join(out, 'esc', 'console.txt'));
}));

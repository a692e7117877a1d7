// The convert-all figures of bench_page.py in headless Firefox (puppeteer-core over WebDriver
// BiDi, with the system's Firefox):
//
//   node bench_firefox.js SITE_DIR FIREFOX RUNS FILE...
//
// chooses the files, waits for their lines, then makes RUNS zips to BMP and RUNS to PNG, and
// prints {"bmp": [seconds...], "png": [...]}: each zip's data-convertMs. The downloads are kept
// from Firefox's download manager, which the figures do not include.
'use strict';

const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');

const [site, firefox, runs, ...files] = process.argv.slice(2);
const types = {
  '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm',
};

function serve() {
  const server = http.createServer((request, response) => {
    const file = path.join(site, path.normalize(decodeURIComponent(request.url.split('?')[0])));
    fs.readFile(file, (error, data) => {
      if (error) {
        response.writeHead(404);
        response.end();
        return;
      }
      response.writeHead(200, {'Content-Type': types[path.extname(file)] ||
                                               'application/octet-stream'});
      response.end(data);
    });
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

async function main() {
  const server = await serve();
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'dgpeek-firefox-bench-'));
  const browser = await puppeteer.launch({
    browser: 'firefox', executablePath: firefox, headless: true, userDataDir: profile,
  });
  try {
    const page = await browser.newPage();
    await page.evaluateOnNewDocument(() => {
      const click = HTMLAnchorElement.prototype.click;
      HTMLAnchorElement.prototype.click = function () {
        if (!this.download) click.call(this);
      };
    });
    await page.goto('http://127.0.0.1:' + server.address().port + '/index.html');
    const waitFor = (f, ...args) => page.waitForFunction(f, {timeout: 60000}, ...args);
    await waitFor(() => document.body.dataset.state === 'idle');
    await (await page.$('#files')).uploadFile(...files);
    await waitFor((n) => document.body.dataset.looked === String(n), files.length);
    const figures = {};
    for (const form of ['bmp', 'png']) {
      await page.select('#format', form);
      figures[form] = [];
      for (let i = 0; i < Number(runs); ++i) {
        const zips = await page.evaluate(() => Number(document.body.dataset.zips || 0));
        await page.click('#convert-all');
        await waitFor((n) => Number(document.body.dataset.zips || 0) === n + 1, zips);
        figures[form].push(await page.evaluate(() => Number(document.body.dataset.convertMs)) /
                           1000);
      }
    }
    console.log(JSON.stringify(figures));
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(profile, {recursive: true, force: true});
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});

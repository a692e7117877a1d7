// The page in headless Firefox (puppeteer-core over WebDriver BiDi, with the system's Firefox),
// served from a site directory on a free local port, for firefox_drive.js and bench_firefox.js.
'use strict';

const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');

const types = {
  '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm',
};

function serve(site) {
  const server = http.createServer((request, response) => {
    const file = path.join(site, path.normalize(decodeURIComponent(request.url.split('?')[0])));
    fs.readFile(file, (error, data) => {
      if (error) {
        response.writeHead(404);
        response.end();
        return;
      }
      const type = types[path.extname(file)] || 'application/octet-stream';
      response.writeHead(200, {'Content-Type': type});
      response.end(data);
    });
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// Runs body(page, waitFor) on the site's index.html once the page is idle, in a profile of its
// own that is removed afterwards. waitFor(f, ...args) waits up to timeout ms for f(...args) in
// the page. The page's download links are not followed: each click is kept in
// window.capturedDownloads ({name, href}), so Firefox's download manager is never involved.
async function withPage(site, firefox, timeout, body) {
  const server = await serve(site);
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'dgpeek-firefox-'));
  const browser = await puppeteer.launch({
    browser: 'firefox', executablePath: firefox, headless: true, userDataDir: profile,
  });
  try {
    const page = await browser.newPage();
    await page.evaluateOnNewDocument(() => {
      window.capturedDownloads = [];
      const click = HTMLAnchorElement.prototype.click;
      HTMLAnchorElement.prototype.click = function () {
        if (this.download) {
          window.capturedDownloads.push({name: this.download, href: this.href});
          return;
        }
        click.call(this);
      };
    });
    await page.goto('http://127.0.0.1:' + server.address().port + '/index.html');
    const waitFor = (f, ...args) => page.waitForFunction(f, {timeout}, ...args);
    await waitFor(() => document.body.dataset.state === 'idle');
    return await body(page, waitFor);
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(profile, {recursive: true, force: true});
  }
}

// Clicks convert-all and waits for the zip it makes.
async function convertAll(page, waitFor) {
  const zips = await page.evaluate(() => Number(document.body.dataset.zips || 0));
  await page.click('#convert-all');
  await waitFor((n) => Number(document.body.dataset.zips || 0) === n + 1, zips);
}

// Runs main, and ends the process with status 1 and the error if it fails.
function run(main) {
  main().catch((error) => {
    console.error(error);
    process.exit(1);
  });
}

module.exports = {withPage, convertAll, run};

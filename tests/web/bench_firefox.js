// The convert-all figures of bench_page.py in headless Firefox (puppeteer-core over WebDriver
// BiDi, with the system's Firefox):
//
//   node bench_firefox.js SITE_DIR FIREFOX RUNS FILE...
//
// chooses the files, waits for their lines, then makes RUNS zips to BMP and RUNS to PNG, and
// prints {"bmp": [seconds...], "png": [...]}: each zip's data-convertMs. The downloads are kept
// from Firefox's download manager (firefox_page.js), which the figures do not include.
'use strict';

const {withPage, convertAll, run} = require('./firefox_page');

const [site, firefox, runs, ...files] = process.argv.slice(2);

run(() => withPage(site, firefox, 60000, async (page, waitFor) => {
  await (await page.$('#files')).uploadFile(...files);
  await waitFor((n) => document.body.dataset.looked === String(n), files.length);
  const figures = {};
  for (const form of ['bmp', 'png']) {
    await page.select('#format', form);
    figures[form] = [];
    for (let i = 0; i < Number(runs); ++i) {
      await convertAll(page, waitFor);
      figures[form].push(await page.evaluate(() => Number(document.body.dataset.convertMs)) /
                         1000);
    }
  }
  console.log(JSON.stringify(figures));
}));

#!/usr/bin/python3
"""Figures of the page in headless Chromium (a benchmark: it prints, it does not judge).

    bench_page.py SITE_DIR NATIVE_BUILD_DIR [DG2_COMMAND]

1. One 640 x 480 direct-colour picture: the time from the run's start (the page calls the
   program) to the wait with the whole picture on the canvas: machine start, file read,
   conversion, dithering into the 256 colours and the canvas drawn. The median of 15 runs.
2. Convert-all of 100 files of the bench corpus (bench/mkcorpus full, every 6th file in name
   order, so all four kinds are in) into one zip, to BMP and to PNG, in the page's workers,
   against the native conversion of the same files: `dg2 convert -j 1` where DG2_COMMAND is
   given, and `dgpeek -c` always. The median and range of RUNS runs each, the two sides in
   turn, so that the shared machine's load falls on both alike. And the main thread's tasks
   over 50 ms while the page converts (PerformanceObserver's long tasks). With
   DGPEEK_WEB_NODE_MODULES (puppeteer-core, as make test-web installs it) the same convert-alls
   in headless Firefox too (bench_firefox.js), against the native medians taken beside
   Chromium's.

What is timed. The page: from the click on convert-all (its handler's first line) to the zip
handed to the download, every file converted and the whole zip held by the browser (a read of
its last byte answered): data-convertMs. The page has the files' bytes from when they were
chosen (it shows them), as the native side has them in the page cache. Native: the command's
process from its start to its exit, reading the files and writing one output file each into a
fresh directory (no fsync on either side). Besides: 25 MB of bytes made into Blobs in the page's
workers, and written into files of its private storage, nothing converted, to the same point
(the browser's share of the time, in each of the page's ways to hold a zip).
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import page_test  # noqa: E402  (the server and the browser of the tests)


RUNS = 9


def native_time(command, out):
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    start = time.perf_counter()
    subprocess.run(command, stdout=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def figure(times):
    """"median 0.012 s (0.011 .. 0.015)" of times in seconds."""
    times = sorted(times)
    return 'median %.3f s (%.3f .. %.3f)' % (times[len(times) // 2], times[0], times[-1])


# The browser's share, in either of the page's ways to hold a zip: bytes made into one Blob per
# worker (each worker's bytes filled once, before the timer), those joined into one Blob in a
# worker; or written by each worker into a file of the page's private storage (opened ahead, as
# the page does) and the files joined into one Blob; then a read of its last byte, as the page
# does with its zip. Seconds.
FLOOR = """
const [total, count, way, done] = arguments;
const code = `let bytes;
let next = null;
let count = 0;
async function open(who) {
  const root = await navigator.storage.getDirectory();
  const directory = await root.getDirectoryHandle('bench-floor', {create: true});
  const handle = await directory.getFileHandle(who + '-' + ++count, {create: true});
  return {handle, access: await handle.createSyncAccessHandle()};
}
onmessage = async (e) => {
  if (e.data.end) {
    if (next) (await next).access.close();
    postMessage(null);
    return;
  }
  if (e.data.join) {
    const blob = new Blob(e.data.join);
    await blob.slice(blob.size - 1).arrayBuffer();
    postMessage(blob.size);
    return;
  }
  if (!bytes) {
    bytes = new Uint8Array(e.data.size).fill(7);
    if (e.data.way === 'files') next = open(e.data.who);
    postMessage(null);
    return;
  }
  if (e.data.way === 'blob') {
    postMessage(new Blob([bytes]));
    return;
  }
  const file = await next;
  next = open(e.data.who);
  for (let at = 0; at < bytes.length; at += 1 << 18) {
    file.access.write(bytes.subarray(at, at + (1 << 18)), {at});
  }
  file.access.close();
  postMessage(await file.handle.getFile());
};`;
const url = URL.createObjectURL(new Blob([code], {type: 'text/javascript'}));
const workers = Array.from({length: count}, () => new Worker(url));
const ask = (w, message) => new Promise((resolve) => {
  w.onmessage = (e) => resolve(e.data);
  w.postMessage(message);
});
(async () => {
  await Promise.all(workers.map((w, who) => ask(w, {size: Math.ceil(total / count), way, who})));
  const times = [];
  for (let run = 0; run < %d; ++run) {
    const start = performance.now();
    const parts = await Promise.all(workers.map((w, who) => ask(w, {go: true, way, who})));
    if (way === 'blob') {
      await ask(workers[0], {join: parts});
    } else {
      const blob = new Blob(parts);
      await blob.slice(blob.size - 1).arrayBuffer();
    }
    times.push((performance.now() - start) / 1000);
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  await Promise.all(workers.map((w) => ask(w, {end: true})));
  workers.forEach((w) => w.terminate());
  const root = await navigator.storage.getDirectory();
  if (way === 'files') await root.removeEntry('bench-floor', {recursive: true});
  done(times);
})();
""" % RUNS


def median(times):
    return sorted(times)[len(times) // 2]


def main():
    site, native = (os.path.abspath(a) for a in sys.argv[1:3])
    dg2 = sys.argv[3] if len(sys.argv) > 3 else None
    work = tempfile.mkdtemp(prefix='dgpeek-web-bench-')
    try:
        photo = os.path.join(work, 'photo')
        os.makedirs(photo)
        with open(os.path.join(photo, 'photo.dg2'), 'wb') as f:
            f.write(page_test.dg2_direct(640, 480, lambda x, y: (
                (x * 7 + y) % 32, (y * 5 + x // 3) % 32, (x ^ y) % 32)))
        corpus = os.path.join(work, 'corpus')
        os.makedirs(corpus)
        subprocess.run([os.path.join(native, 'bench', 'mkcorpus'), corpus, 'full'],
                       stdout=subprocess.DEVNULL, check=True)
        chosen = os.path.join(work, 'chosen')
        os.makedirs(chosen)
        for name in sorted(os.listdir(corpus))[::6][:100]:
            os.link(os.path.join(corpus, name), os.path.join(chosen, name))
        names = sorted(os.listdir(chosen))
        size = sum(os.path.getsize(os.path.join(chosen, n)) for n in names)

        server = page_test.Server(site)
        downloads = os.path.join(work, 'downloads')
        os.makedirs(downloads)
        driver = page_test.start_browser(downloads, os.path.join(work, 'profile'))
        try:
            driver.get('http://127.0.0.1:%d/index.html' % server.port)
            page = page_test.PageTest
            page.driver = driver
            page.wait_for(lambda: page.body('state') == 'idle')
            files = driver.find_element(page_test.By.ID, 'files')
            times = []
            for _ in range(15):
                runs = int(page.body('runs'))
                files.send_keys(os.path.join(photo, 'photo.dg2'))
                page.wait_for(lambda: int(page.body('runs')) == runs + 1 and
                              page.body('state') == 'waiting')
                times.append(float(page.body('firstWaitMs')))
            times.sort()
            print('one 640 x 480 direct-colour picture, run start to the whole picture on the '
                  'canvas: median %.1f ms (min %.1f, max %.1f, 15 runs)' %
                  (times[len(times) // 2], times[0], times[-1]))

            runs = int(page.body('runs'))
            files.send_keys('\n'.join(os.path.join(chosen, n) for n in names))
            page.wait_for(lambda: int(page.body('runs')) == runs + 1 and
                          page.body('state') == 'waiting')
            if driver.find_element(page_test.By.ID, 'convert-all').get_attribute('disabled'):
                print('convert-all: not in this build (no libdg2)')
                return
            page.wait_for(lambda: page.body('looked') == str(len(names)), timeout=60)
            # The main thread's long tasks (over 50 ms) while convert-all runs.
            driver.execute_script('''
                window.longTasks = [];
                new PerformanceObserver((list) => {
                  for (const entry of list.getEntries()) window.longTasks.push(entry.duration);
                }).observe({type: 'longtask'});''')
            out = os.path.join(work, 'out')
            bmp_out = os.path.join(work, 'out-bmp')  # dgpeek -c's BMP files, kept for their size
            inputs = [os.path.join(chosen, n) for n in names]
            natives = {'dgpeek -c': ([os.path.join(native, 'dgpeek'), '-c',
                                      os.path.join(chosen, '*.*'), bmp_out], bmp_out)}
            for form in ('bmp', 'png') if dg2 else ():
                natives['dg2 convert --format %s -j 1' % form] = \
                    ([dg2, 'convert', '--format', form, '-j', '1', '-q', '-o', out] + inputs, out)
            native_times = {command: [] for command in natives}
            page_times = {}
            for form in ('bmp', 'png'):
                page_test.Select(driver.find_element(page_test.By.ID, 'format')) \
                    .select_by_value(form)
                made = []
                for _ in range(RUNS):
                    zips = int(page.body('zips') or 0)
                    driver.find_element(page_test.By.ID, 'convert-all').click()
                    page.wait_for(lambda: int(page.body('zips') or 0) == zips + 1, timeout=60)
                    made.append(float(page.body('convertMs')) / 1000)
                    # The native side in turn with the page's.
                    for command, (argv, directory) in natives.items():
                        if form in command or (command == 'dgpeek -c' and form == 'bmp'):
                            native_times[command].append(native_time(argv, directory))
                page_times[form] = made
            long_tasks = driver.execute_script('return window.longTasks;')
            workers = driver.execute_script('return navigator.hardwareConcurrency;')
            zip_bytes = sum(os.path.getsize(os.path.join(bmp_out, n))
                            for n in os.listdir(bmp_out))
            store = page.body('store')
            floors = {way: driver.execute_async_script(FLOOR, zip_bytes, min(8, workers), way)
                      for way in ('blob', 'files')}
        finally:
            driver.quit()
            server.close()

        print('convert-all of %d corpus files (%.1f MB) into one zip in the page '
              '(%d cores, min(cores, 8) workers), %d runs each:' %
              (len(names), size / 1e6, workers, RUNS))
        for form in ('bmp', 'png'):
            print('  %s: %s' % (form.upper(), figure(page_times[form])))
        print('  the page\'s zips go to %s (data-store)' %
              ('files of its private storage' if store == 'files' else 'Blobs in memory'))
        for way, words in (('blob', 'into Blobs'), ('files', 'into stored files')):
            print('  the browser\'s share: %.1f MB of bytes %s in %d workers, nothing '
                  'converted, to the whole Blob held: %s' % (zip_bytes / 1e6, words,
                                                             min(8, workers), figure(floors[way])))
        print('main-thread tasks over 50 ms during the %d convert-alls: %d%s' %
              (2 * RUNS, len(long_tasks),
               ' (longest %.0f ms)' % max(long_tasks) if long_tasks else ''))
        for command, times in native_times.items():
            made = page_times['png' if 'png' in command else 'bmp']
            print('native %s of the same files: %s (page / native, medians: %.2f)' %
                  (command, figure(times), median(made) / median(times)))
        if not dg2:
            print('dg2 convert: no dg2 command given')
        firefox = shutil.which('firefox-esr') or shutil.which('firefox')
        modules = os.environ.get('DGPEEK_WEB_NODE_MODULES')
        if not firefox or not modules:
            print('Firefox: not measured (no Firefox, or no DGPEEK_WEB_NODE_MODULES)')
            return
        result = subprocess.run(
            ['node', os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                  'bench_firefox.js'), site, firefox, str(RUNS)] + inputs,
            env=dict(os.environ, NODE_PATH=modules), check=True, timeout=300,
            stdout=subprocess.PIPE)
        firefox_times = json.loads(result.stdout)
        print('convert-all of the same files in headless Firefox, %d runs each:' % RUNS)
        for form in ('bmp', 'png'):
            command = 'dg2 convert --format %s -j 1' % form
            ratio = (' (page / native %s, medians: %.2f)' %
                     (command, median(firefox_times[form]) / median(native_times[command]))
                     if command in native_times else '')
            print('  %s: %s%s' % (form.upper(), figure(firefox_times[form]), ratio))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()

#!/usr/bin/python3
"""Figures of the page in headless Chromium (a benchmark: it prints, it does not judge).

    bench_page.py SITE_DIR NATIVE_BUILD_DIR [DG2_COMMAND]

1. One 640 x 480 direct-colour picture: the time from the run's start (the page calls the
   program) to the wait with the whole picture on the canvas: machine start, file read,
   conversion, dithering into the 256 colours and the canvas drawn. The median of 15 runs.
2. Convert-all of 100 files of the bench corpus (bench/mkcorpus full, every 6th file in name
   order, so all four kinds are in) into one zip, to BMP and to PNG, in the page's workers,
   against the native conversion of the same files: `dg2 convert -j 1` where DG2_COMMAND is
   given, and `dgpeek -c` always. Best of 5 each. And the main thread's tasks over 50 ms while
   the page converts (PerformanceObserver's long tasks).
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import page_test  # noqa: E402  (the server and the browser of the tests)


def best_native(command, out, runs=5):
    best = None
    for _ in range(runs):
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        start = time.perf_counter()
        subprocess.run(command, stdout=subprocess.DEVNULL, check=True)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best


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
            page_ms = []
            for form in ('bmp', 'png'):
                page_test.Select(driver.find_element(page_test.By.ID, 'format')) \
                    .select_by_value(form)
                times = []
                for i in range(5):
                    zips = int(page.body('zips') or 0)
                    driver.find_element(page_test.By.ID, 'convert-all').click()
                    page.wait_for(lambda: int(page.body('zips') or 0) == zips + 1, timeout=60)
                    times.append(float(page.body('convertMs')))
                page_ms.append(min(times) / 1000)
            page_best, page_png = page_ms
            long_tasks = driver.execute_script('return window.longTasks;')
            workers = driver.execute_script('return navigator.hardwareConcurrency;')
        finally:
            driver.quit()
            server.close()

        print('convert-all of %d corpus files (%.1f MB) into one zip in the page '
              '(%d cores, min(cores, 8) workers): BMP best %.3f s, PNG best %.3f s' %
              (len(names), size / 1e6, workers, page_best, page_png))
        print('main-thread tasks over 50 ms during the 10 convert-alls: %d%s' %
              (len(long_tasks), ' (longest %.0f ms)' % max(long_tasks) if long_tasks else ''))
        out = os.path.join(work, 'out')
        pattern = os.path.join(chosen, '*.*')
        dgpeek = best_native([os.path.join(native, 'dgpeek'), '-c', pattern, out], out)
        print('native dgpeek -c of the same files: best %.3f s (page / native = %.2f)' %
              (dgpeek, page_best / dgpeek))
        if dg2:
            inputs = [os.path.join(chosen, n) for n in names]
            native_dg2 = best_native([dg2, 'convert', '--format', 'bmp', '-j', '1', '-q', '-o', out]
                                     + inputs, out)
            print('native dg2 convert -j 1 of the same files: best %.3f s (page / native = %.2f)'
                  % (native_dg2, page_best / native_dg2))
            native_png = best_native([dg2, 'convert', '--format', 'png', '-j', '1', '-q', '-o',
                                      out] + inputs, out)
            print('native dg2 convert --format png -j 1: best %.3f s (page / native = %.2f)'
                  % (native_png, page_png / native_png))
        else:
            print('dg2 convert: no dg2 command given')
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()

#!/usr/bin/python3
"""The README's picture of the page: the samples chosen, the first colour bars shown.

    screenshot.py SITE_DIR SAMPLES_DIR OUTPUT.png
"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import page_test  # noqa: E402


def main():
    site, samples, output = (os.path.abspath(a) for a in sys.argv[1:4])
    work = tempfile.mkdtemp(prefix='dgpeek-web-shot-')
    server = page_test.Server(site)
    driver = page_test.start_browser(work, os.path.join(work, 'profile'))
    try:
        driver.set_window_size(760, 1000)
        driver.get('http://127.0.0.1:%d/index.html' % server.port)
        page = page_test.PageTest
        page.driver = driver
        page.wait_for(lambda: page.body('state') == 'idle')
        names = sorted(n for n in os.listdir(samples) if n.endswith('.dg2'))
        driver.find_element(page_test.By.ID, 'files').send_keys(
            '\n'.join(os.path.join(samples, n) for n in names))
        page.wait_for(lambda: page.body('state') == 'waiting' and page.body('waits') == '1')
        driver.find_element(page_test.By.ID, 'key-next').click()  # on to bars.dg2
        page.wait_for(lambda: page.body('state') == 'waiting' and page.body('waits') == '2')
        driver.save_screenshot(output)
    finally:
        driver.quit()
        server.close()


if __name__ == '__main__':
    main()

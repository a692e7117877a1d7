#!/usr/bin/python3
"""The page of the browser build, driven in headless Chromium and Firefox, against the native
programs.

    page_test.py SITE_DIR NATIVE_BUILD_DIR SAMPLES_DIR

The site is served on a free port of 127.0.0.1. One set of files is chosen on the page: the
samples (split-row, palettized, 704 wide), a file cut short, one shorter than a header, one of
unknown magic, one too large for a BMP file, a 640 x 480 direct-colour picture, one with a
Japanese name, two whose names Shift_JIS lacks and two of one BMP name. What the page does is
compared with what build/dgpeek-vm and build/dgpeek do with the same files:
  - at every wait the canvas, read back through the canvas, equals dgpeek-vm's snapshot of that
    wait pixel for pixel, and the console text equals dgpeek-vm's on a terminal;
  - S (button and key) downloads BMP files identical to those of dgpeek -c;
  - ESC (key and button) ends the run with the abort message;
  - each wait beeps, unless the beep box is off;
  - convert-all downloads one zip holding exactly the BMP files of dgpeek -c, or PNG files of
    the same pixels;
  - choosing files while a run waits ends that run and starts one over the new files;
  - once loaded, the page needs no server.
In Firefox (firefox_drive.js, through puppeteer-core from npm and the system's Firefox;
DGPEEK_WEB_NODE_MODULES names its node_modules) the page shows, saves, converts and ends alike.
"""
import base64
import functools
import http.server
import io
import os
import pty
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zipfile

from PIL import Image
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.select import Select

SITE = NATIVE = SAMPLES = None
ABORT_TEXT = '中断します.'
TIMEOUT = 20


def dg2_direct(width, height, pixel):
    """A direct-colour DG2 file; pixel(x, y) gives 5-bit (r, g, b)."""
    out = bytearray(b'DC' + struct.pack('>HH', width, height))
    for y in range(height):
        for x in range(width):
            r, g, b = pixel(x, y)
            out += struct.pack('>H', (b << 10) | (g << 5) | r)
    return bytes(out)


def make_fixtures(directory):
    for name in os.listdir(SAMPLES):
        if name.endswith('.dg2'):
            shutil.copy(os.path.join(SAMPLES, name), directory)
    with open(os.path.join(SAMPLES, 'bars.dg2'), 'rb') as f:
        bars = f.read()
    files = {
        'cut.dg2': bars[:len(bars) // 3 + 1],  # rows missing, and half a colour word
        'magic.dg2': b'XY' + bars[2:4000],
        'huge.dg2': b'DC\xff\xff\xff\xff' + bytes(64),  # its BMP would pass 2 GiB: none
        'tiny.dg2': b'DC\x00',  # shorter than a header
        'photo.dg2': dg2_direct(640, 480, lambda x, y: (x * 31 // 639, y * 31 // 479,
                                                       (x ^ y) & 31)),
        '絵.dg2': bars,
        # Names Shift_JIS lacks reach the program by the hosts' name rule and come back whole.
        'café.dg2': bars[:20000],
        '한국.dg2': bars,
        # Two files of one BMP name: the later in name order wins, in dgpeek -c's output as in
        # the zip.
        'twin.DG2': bars,
        'twin.dg2': dg2_direct(64, 48, lambda x, y: (x % 32, y % 32, 31)),
    }
    for name, data in files.items():
        with open(os.path.join(directory, name), 'wb') as f:
            f.write(data)


def run_vm(directory, keys, work):
    """dgpeek-vm over the files: its console text as a terminal shows it (UTF-8, the names as
    they are; the page's console shows the same) and its snapshots."""
    snapshots = os.path.join(work, 'snap')
    out = os.path.join(work, 'vm-out')
    os.makedirs(out, exist_ok=True)
    master, slave = pty.openpty()
    process = subprocess.Popen(
        [os.path.join(NATIVE, 'dgpeek-vm'), '--snapshot', snapshots, '--keys', ','.join(keys),
         '--', os.path.join(directory, '*.*'), out],
        stdin=subprocess.DEVNULL, stdout=slave)
    os.close(slave)
    output = b''
    while True:
        try:
            data = os.read(master, 65536)
        except OSError:  # the other side closed
            break
        if not data:
            break
        output += data
    os.close(master)
    if process.wait() != 0:
        raise AssertionError('dgpeek-vm failed')
    text = output.decode('utf-8').replace('\r', '').replace('\x07', '')
    return text, snapshots


def convert_native(directory, work):
    out = os.path.join(work, 'converted')
    os.makedirs(out)
    subprocess.run([os.path.join(NATIVE, 'dgpeek'), '-c', os.path.join(directory, '*.*'), out],
                   stdout=subprocess.DEVNULL, check=True)
    files = {}
    for name in os.listdir(out):
        with open(os.path.join(out, name), 'rb') as f:
            files[name] = f.read()
    return files


class Server:
    def __init__(self, directory):
        class Quiet(http.server.SimpleHTTPRequestHandler):
            def log_message(self, *args):
                pass
        self.httpd = http.server.ThreadingHTTPServer(
            ('127.0.0.1', 0), functools.partial(Quiet, directory=directory))
        self.port = self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def start_browser(downloads, profile):
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which('chromium') or '/usr/bin/chromium'
    for argument in ('--headless=new', '--disable-gpu', '--disable-quic', '--no-first-run',
                     '--disable-background-networking', '--disable-component-update',
                     '--disable-sync', '--window-size=1400,1100', '--user-data-dir=' + profile):
        options.add_argument(argument)
    if hasattr(os, 'geteuid') and os.geteuid() == 0:
        options.add_argument('--no-sandbox')  # Chromium refuses to run as root without it
    options.add_experimental_option('prefs', {
        'download.default_directory': downloads,
        'download.prompt_for_download': False,
        'profile.default_content_setting_values.automatic_downloads': 1,
    })
    driver_path = shutil.which('chromedriver') or '/usr/bin/chromedriver'
    return webdriver.Chrome(service=Service(driver_path), options=options)


class PageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix='dgpeek-web-')
        cls.fixtures = os.path.join(cls.work, 'fixtures')
        os.makedirs(cls.fixtures)
        make_fixtures(cls.fixtures)
        cls.paths = sorted(os.path.join(cls.fixtures, n) for n in os.listdir(cls.fixtures))
        cls.converted = convert_native(cls.fixtures, cls.work)
        cls.server = Server(SITE)
        cls.downloads = os.path.join(cls.work, 'downloads')
        os.makedirs(cls.downloads)
        cls.driver = start_browser(cls.downloads, os.path.join(cls.work, 'profile'))
        cls.driver.get('http://127.0.0.1:%d/index.html' % cls.server.port)
        cls.wait_for(lambda: cls.body('state') == 'idle')

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.server.close()
        shutil.rmtree(cls.work, ignore_errors=True)

    @classmethod
    def body(cls, name):
        return cls.driver.execute_script('return document.body.dataset[arguments[0]];', name)

    @classmethod
    def wait_for(cls, condition, what='the page'):
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            if condition():
                return
            time.sleep(0.02)
        raise AssertionError('timed out waiting for %s (state %s, waits %s)' %
                             (what, cls.body('state'), cls.body('waits')))

    def setUp(self):
        for name in os.listdir(self.downloads):
            os.remove(os.path.join(self.downloads, name))

    def choose(self, paths):
        runs = int(self.body('runs'))
        self.driver.find_element(By.ID, 'files').send_keys('\n'.join(paths))
        self.wait_for(lambda: int(self.body('runs')) == runs + 1, 'the run to start')

    def wait_for_wait(self, number):
        self.wait_for(lambda: self.body('state') == 'done' or
                      (self.body('state') == 'waiting' and int(self.body('waits')) == number),
                      'wait %d' % number)
        return self.body('state') == 'waiting'

    def console(self):
        return self.driver.find_element(By.ID, 'console').get_attribute('textContent')

    def canvas_rgb(self):
        data = self.driver.execute_script('''
            const pixels = document.getElementById('screen').getContext('2d')
                .getImageData(0, 0, 640, 480).data;
            const rgb = new Uint8Array(640 * 480 * 3);
            for (let i = 0, j = 0; i < pixels.length; i += 4, j += 3) {
                rgb[j] = pixels[i]; rgb[j + 1] = pixels[i + 1]; rgb[j + 2] = pixels[i + 2];
            }
            let text = '';
            for (let i = 0; i < rgb.length; i += 0x8000) {
                text += String.fromCharCode.apply(null, rgb.subarray(i, i + 0x8000));
            }
            return btoa(text);''')
        return base64.b64decode(data)

    def press(self, key):
        self.driver.find_element(By.TAG_NAME, 'body').send_keys(key)

    def click(self, element_id):
        self.driver.find_element(By.ID, element_id).click()

    def downloaded(self, names):
        """The downloaded files once all of names are there under their final names."""
        def complete():
            present = set(os.listdir(self.downloads))
            partial = any(n.endswith('.crdownload') or n.startswith('.org.chromium')
                          for n in present)
            return not partial and set(names) <= present
        self.wait_for(complete, 'the downloads ' + ', '.join(sorted(names)))
        files = {}
        for name in os.listdir(self.downloads):
            with open(os.path.join(self.downloads, name), 'rb') as f:
                files[name] = f.read()
        return files

    def snapshot_rgb(self, snapshots, name):
        with Image.open(os.path.join(snapshots, name)) as image:
            return image.convert('RGB').tobytes()

    def assert_same_screen(self, actual, expected, what):
        if actual != expected:
            differing = sum(1 for i in range(0, len(expected), 3)
                            if actual[i:i + 3] != expected[i:i + 3])
            self.fail('%s: %d of %d pixels differ' % (what, differing, len(expected) // 3))

    def test_viewing_run_shows_what_the_virtual_machine_shows(self):
        work = tempfile.mkdtemp(dir=self.work)
        expected_text, snapshots = run_vm(self.fixtures, ['x'] * 40, work)
        waits = sorted(n for n in os.listdir(snapshots) if n.startswith('wait-'))
        waits = [n for n in waits if n.endswith('.png')]
        self.assertGreaterEqual(len(waits), 6)
        self.choose(self.paths)
        for number, name in enumerate(waits, start=1):
            self.assertTrue(self.wait_for_wait(number), 'the run ended before wait %d' % number)
            self.assert_same_screen(self.canvas_rgb(), self.snapshot_rgb(snapshots, name),
                                    'wait %d' % number)
            self.press('x' if number % 2 else Keys.ARROW_RIGHT)  # both are "any other key"
        self.wait_for(lambda: self.body('state') == 'done', 'the run to end')
        self.assertEqual(int(self.body('waits')), len(waits))
        self.assert_same_screen(self.canvas_rgb(), self.snapshot_rgb(snapshots, 'final.png'),
                                'the screen at the end')
        self.assertEqual(self.console(), expected_text)
        for name in ('絵.dg2', 'café.dg2', '한국.dg2'):
            self.assertIn(name + '\n', self.console())

    def test_s_downloads_the_bmp_files_of_dgpeek_c(self):
        work = tempfile.mkdtemp(dir=self.work)
        expected_text, _ = run_vm(self.fixtures, ['S'] * 40, work)
        self.choose(self.paths)
        number = 1
        while self.wait_for_wait(number):
            if number % 2:
                self.click('key-s')
            else:
                self.press('s')
            number += 1
        # Each save downloads: the browser keeps both twins, the later as "twin (1).bmp". That one
        # is what dgpeek -c leaves; the earlier is twin.DG2's, the colour bars as in 絵.bmp.
        expected = dict(self.converted)
        expected['twin (1).bmp'] = expected['twin.bmp']
        expected['twin.bmp'] = expected['絵.bmp']
        files = self.downloaded(expected.keys())
        self.assertEqual(sorted(files), sorted(expected))
        for name, data in expected.items():
            self.assertEqual(files[name], data, name)
        for name in ('絵.bmp', 'café.bmp', '한국.bmp'):
            self.assertIn(name, files)
        self.assertEqual(int(self.body('saved')), len(expected))
        self.assertEqual(self.console(), expected_text)

    def test_esc_ends_the_run_with_the_abort_message(self):
        work = tempfile.mkdtemp(dir=self.work)
        expected_text, _ = run_vm(self.fixtures, ['x', 'ESC'], work)
        for end in (lambda: self.press(Keys.ESCAPE), lambda: self.click('key-esc')):
            self.choose(self.paths)
            self.assertTrue(self.wait_for_wait(1))
            self.click('key-next')
            self.assertTrue(self.wait_for_wait(2))
            end()
            self.wait_for(lambda: self.body('state') == 'done', 'the run to end')
            self.assertTrue(self.console().rstrip('\n').endswith(ABORT_TEXT))
            self.assertEqual(self.console(), expected_text)

    def convert_all(self, form, zip_name):
        Select(self.driver.find_element(By.ID, 'format')).select_by_value(form)
        zips = int(self.body('zips') or 0)
        self.click('convert-all')
        self.wait_for(lambda: int(self.body('zips') or 0) == zips + 1, 'the zip')
        data = self.downloaded([zip_name])[zip_name]
        archive = zipfile.ZipFile(io.BytesIO(data))
        self.assertIsNone(archive.testzip())  # every entry's CRC holds
        return archive

    def test_convert_all_downloads_one_zip_of_the_files_of_dgpeek_c(self):
        self.choose(self.paths)
        self.assertTrue(self.wait_for_wait(1))
        if self.driver.find_element(By.ID, 'convert-all').get_attribute('disabled'):
            self.press(Keys.ESCAPE)
            self.skipTest('this build has no convert-all: libdg2 is not in the tree yet')
        with self.convert_all('bmp', 'dgpeek-bmp.zip') as archive:
            self.assertEqual(sorted(archive.namelist()), sorted(self.converted))
            for name in archive.namelist():
                self.assertEqual(archive.read(name), self.converted[name], name)
        self.setUp()
        # PNG: the same pixels as the BMP files, through the browser's encoder.
        with self.convert_all('png', 'dgpeek-png.zip') as archive:
            expected = sorted(n[:-4] + '.png' for n in self.converted)
            self.assertEqual(sorted(archive.namelist()), expected)
            for name in archive.namelist():
                bmp = self.converted[name[:-4] + '.bmp']
                with Image.open(io.BytesIO(archive.read(name))) as png, \
                        Image.open(io.BytesIO(bmp)) as reference:
                    self.assertEqual(png.format, 'PNG')
                    self.assertEqual(png.size, reference.size, name)
                    self.assertEqual(png.convert('RGB').tobytes(),
                                     reference.convert('RGB').tobytes(), name)
        self.press(Keys.ESCAPE)
        self.wait_for(lambda: self.body('state') == 'done', 'the run to end')

    def test_each_wait_beeps_unless_the_beep_box_is_off(self):
        for beep in (True, False):
            box = self.driver.find_element(By.ID, 'beep')
            if box.is_selected() != beep:
                box.click()
            self.choose(self.paths)
            for number in (1, 2):
                self.assertTrue(self.wait_for_wait(number))
                self.assertEqual(int(self.body('beeps')), number if beep else 0)
                self.press('x' if number == 1 else Keys.ESCAPE)
            self.wait_for(lambda: self.body('state') == 'done', 'the run to end')
        self.driver.find_element(By.ID, 'beep').click()

    def test_the_screen_is_scaled_by_whole_factors(self):
        try:
            for width, scale in ((900, 1), (1400, 2), (2000, 3)):
                self.driver.set_window_size(width, 1100)
                self.wait_for(lambda: self.driver.execute_script(
                    'const r = document.getElementById("screen").getBoundingClientRect();'
                    'return [r.width * devicePixelRatio, r.height * devicePixelRatio];') ==
                    [640 * scale, 480 * scale], 'the screen at %dx' % scale)
        finally:
            self.driver.set_window_size(1400, 1100)

    def test_the_loaded_page_needs_no_server(self):
        server = Server(SITE)
        self.driver.get('http://127.0.0.1:%d/index.html' % server.port)
        self.wait_for(lambda: self.body('state') == 'idle')
        server.close()  # from here on nothing can be fetched
        try:
            self.choose(self.paths)
            self.assertTrue(self.wait_for_wait(1))
            self.assertTrue(self.console().rstrip('\n').endswith('b00.dg2'))
            self.press(Keys.ESCAPE)
            self.wait_for(lambda: self.body('state') == 'done', 'the run to end')
        finally:
            self.driver.get('http://127.0.0.1:%d/index.html' % self.server.port)
            self.wait_for(lambda: self.body('state') == 'idle')

    def test_a_new_choice_ends_the_waiting_run_and_views_the_new_files(self):
        self.choose(self.paths)
        self.assertTrue(self.wait_for_wait(1))
        card = [p for p in self.paths if p.endswith('card.dg2')]
        self.choose(card)
        self.assertTrue(self.wait_for_wait(1))
        self.assertTrue(self.console().rstrip('\n').endswith('card.dg2'))
        self.assertNotIn('b00.dg2', self.console())
        self.press(Keys.ESCAPE)
        self.wait_for(lambda: self.body('state') == 'done', 'the run to end')


class FirefoxPageTest(unittest.TestCase):
    def test_firefox_shows_saves_converts_and_ends_as_the_native_programs_do(self):
        firefox = shutil.which('firefox-esr') or shutil.which('firefox')
        modules = os.environ.get('DGPEEK_WEB_NODE_MODULES')
        if not firefox or not modules:
            self.skipTest('no Firefox, or no puppeteer-core (DGPEEK_WEB_NODE_MODULES)')
        work = tempfile.mkdtemp(prefix='dgpeek-web-firefox-')
        try:
            fixtures = os.path.join(work, 'fixtures')
            os.makedirs(fixtures)
            make_fixtures(fixtures)
            paths = sorted(os.path.join(fixtures, n) for n in os.listdir(fixtures))
            converted = convert_native(fixtures, work)
            out = os.path.join(work, 'firefox')
            subprocess.run(['node', os.path.join(os.path.dirname(__file__), 'firefox_drive.js'),
                            SITE, firefox, out] + paths,
                           env=dict(os.environ, NODE_PATH=modules), check=True, timeout=240)

            def read(*parts):
                with open(os.path.join(out, *parts), 'rb') as f:
                    return f.read()

            view_text, snapshots = run_vm(fixtures, ['x'] * 40, tempfile.mkdtemp(dir=work))
            waits = sorted(n for n in os.listdir(snapshots) if n.startswith('wait-') and
                           n.endswith('.png'))
            self.assertGreaterEqual(len(waits), 6)
            shown = sorted(n for n in os.listdir(os.path.join(out, 'view')) if
                           n.startswith('wait-'))
            self.assertEqual(shown, [n[:-4] + '.rgb' for n in waits])
            for name in waits + ['final.png']:
                with Image.open(os.path.join(snapshots, name)) as image:
                    expected = image.convert('RGB').tobytes()
                self.assertTrue(read('view', name[:-4] + '.rgb') == expected, name)
            self.assertEqual(read('view', 'console.txt').decode(), view_text)

            save_text, _ = run_vm(fixtures, ['S'] * 40, tempfile.mkdtemp(dir=work))
            saved = {n: read('save', n) for n in os.listdir(os.path.join(out, 'save'))
                     if n != 'console.txt'}
            self.assertEqual(sorted(saved), sorted(converted))  # twin.bmp: the later save
            for name, data in converted.items():
                self.assertTrue(saved[name] == data, name)
            self.assertEqual(read('save', 'console.txt').decode(), save_text)

            with zipfile.ZipFile(io.BytesIO(read('zip', 'dgpeek-bmp.zip'))) as archive:
                self.assertIsNone(archive.testzip())
                self.assertEqual(sorted(archive.namelist()), sorted(converted))
                for name in archive.namelist():
                    self.assertTrue(archive.read(name) == converted[name], name)

            esc_text, _ = run_vm(fixtures, ['x', 'ESC'], tempfile.mkdtemp(dir=work))
            self.assertTrue(esc_text.rstrip('\n').endswith(ABORT_TEXT))
            self.assertEqual(read('esc', 'console.txt').decode(), esc_text)
        finally:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    SITE, NATIVE, SAMPLES = (os.path.abspath(a) for a in sys.argv[1:4])
    unittest.main(argv=sys.argv[:1] + sys.argv[4:], verbosity=2)

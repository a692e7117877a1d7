#!/usr/bin/python3
"""The page of the browser build, driven in headless Chromium and Firefox, against the native
programs.

    page_test.py SITE_DIR NATIVE_BUILD_DIR SAMPLES_DIR

The site is served on a free port of 127.0.0.1. One set of files is chosen on the page: the
samples (split-row, palettized, 704 wide), a file cut short, one shorter than a header, one of
unknown magic, one too large for a BMP file, a 640 x 480 direct-colour picture, one with a
Japanese name, two whose names Shift_JIS lacks and two of one BMP name. What the page does is
compared with what build/dgpeek-vm, build/dgpeek and build/dg2 do with the same files:
  - at every wait the canvas, read back through the canvas, equals dgpeek-vm's snapshot of that
    wait pixel for pixel, and the console text equals dgpeek-vm's on a terminal;
  - S (button and key) downloads BMP files identical to those of dgpeek -c;
  - ESC (key and button) ends the run with the abort message;
  - each wait beeps, unless the beep box is off;
  - convert-all downloads one zip holding exactly the BMP files of dgpeek -c, or the PNG files
    of dg2 convert --format png byte for byte, with a README.txt on the files left out; each
    file's link in the file list gives the same files;
  - in Chromium the zip is made of files of the page's private storage, which go ten minutes
    later, or when a page loads after the page that made them closed, and a full storage gives
    the same zip from memory; in Firefox the zip is a Blob in memory;
  - choosing files while a run waits ends that run and starts one over the new files;
  - once loaded, the page needs no server.
A trial of bad files (text, empty, 3 bytes, a renamed PNG, 50 MB of noise, a junk header, a cut
file) checks the file list's states and libdg2's words for them, the position and the end of a
run. Files chosen on a throttled link while the program loads run once it is ready; opened from
disk, or without its wasm, the page fails with a sentence on how to serve it. The screen's scale
is checked at phone and desktop sizes, Tab during a run, the samples button, and axe-core
(DGPEEK_WEB_NODE_MODULES names the node_modules that hold it and puppeteer-core) finds no
violation before, during and after a run.
In Firefox (firefox_drive.js, through puppeteer-core from npm and the system's Firefox) the page
shows, saves, converts and ends alike.
"""
import base64
import functools
import http.server
import io
import os
import pty
import random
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
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.select import Select

SITE = NATIVE = SAMPLES = None
ABORT_TEXT = '中断します.'
TIMEOUT = 20
NOT_DG2_SHORT = 'not a DG2 file: fewer than 6 bytes'
NOT_DG2_MAGIC = 'not a DG2 file: it begins neither with "DC" nor with "PP"'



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


def read_directory(directory):
    files = {}
    for name in os.listdir(directory):
        with open(os.path.join(directory, name), 'rb') as f:
            files[name] = f.read()
    return files


def convert_native(directory, work):
    """The BMP files of dgpeek -c."""
    out = os.path.join(work, 'converted')
    os.makedirs(out)
    subprocess.run([os.path.join(NATIVE, 'dgpeek'), '-c', os.path.join(directory, '*.*'), out],
                   stdout=subprocess.DEVNULL, check=True)
    return read_directory(out)


def convert_native_png(paths, work):
    """The PNG files of dg2 convert --format png, each from the last file of its output name in
    name order (dg2 refuses the later ones, the page's zip keeps them as dgpeek -c does)."""
    out = os.path.join(work, 'converted-png')
    last = {}
    for path in sorted(paths, key=lambda p: os.path.basename(p).encode()):
        last[os.path.splitext(os.path.basename(path))[0]] = path
    subprocess.run([os.path.join(NATIVE, 'dg2'), 'convert', '--format', 'png', '-q', '-o', out] +
                   sorted(last.values()), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return read_directory(out)


def make_trial(directory):
    """The bad files of a new user's trial, with a sound one and a cut one: {name: (state after
    a run whose waits all get a key, libdg2's line)}."""
    with open(os.path.join(SAMPLES, 'bars.dg2'), 'rb') as f:
        bars = f.read()
    png = io.BytesIO()
    Image.new('RGB', (8, 8), (255, 0, 0)).save(png, 'PNG')
    noise = bytearray(random.Random(28).randbytes(50 << 20))
    noise[0:2] = b'\x00\x00'  # neither magic, whatever the seed gives
    cut = bars[:len(bars) // 3 + 1]
    files = {
        'notes.txt': (b'not a picture\n', 'not-dg2', NOT_DG2_MAGIC),
        'empty.dg2': (b'', 'empty', NOT_DG2_SHORT),
        'three.dg2': (b'DC\x00', 'not-dg2', NOT_DG2_SHORT),
        'renamed.dg2': (png.getvalue(), 'not-dg2', NOT_DG2_MAGIC),
        'picture.png': (png.getvalue(), 'not-dg2', NOT_DG2_MAGIC),
        'noise.dg2': (bytes(noise), 'not-dg2', NOT_DG2_MAGIC),
        'junk.dg2': (b'PP\x40\x00\x40\x00', 'cut', 'cut short: holds 6 of 268,435,974 bytes'),
        'huge.dg2': (b'DC\xff\xff\xff\xff' + bytes(64), 'too-big',
                     'its BMP file would pass 2 GiB (2,147,483,647 bytes)'),
        'cut.dg2': (cut, 'cut', 'lacks {:,} of {:,} bytes; they come out black'.format(
            len(bars) - len(cut), len(bars))),
        'bars.dg2': (bars, 'shown', ''),
    }
    for name, (data, _, _) in files.items():
        with open(os.path.join(directory, name), 'wb') as f:
            f.write(data)
    return {name: (state, line) for name, (_, state, line) in files.items()}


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
    options.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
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
        cls.converted_png = convert_native_png(cls.paths, cls.work)
        cls.trial = os.path.join(cls.work, 'trial')
        os.makedirs(cls.trial)
        cls.trial_expected = make_trial(cls.trial)
        cls.trial_paths = sorted(os.path.join(cls.trial, n) for n in cls.trial_expected)
        cls.server = Server(SITE)
        cls.downloads = os.path.join(cls.work, 'downloads')
        os.makedirs(cls.downloads)
        cls.driver = start_browser(cls.downloads, os.path.join(cls.work, 'profile'))
        cls.url = 'http://127.0.0.1:%d/index.html' % cls.server.port
        cls.driver.get(cls.url)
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
    def wait_for(cls, condition, what='the page', timeout=TIMEOUT):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if condition():
                return
            time.sleep(0.02)
        raise AssertionError('timed out waiting for %s (state %s, waits %s)' %
                             (what() if callable(what) else what, cls.body('state'),
                              cls.body('waits')))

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
        """A key typed on the screen, which takes the program's keys."""
        self.driver.find_element(By.ID, 'screen').send_keys(key)

    def script(self, text, *args):
        return self.driver.execute_script(text, *args)

    def file_list(self):
        """The file list's items: (name, state, line, aria-current)."""
        return [tuple(item) for item in self.script('''
            return Array.from(document.querySelectorAll('#file-list li')).map((li) => [
                li.querySelector('.name').textContent, li.dataset.state,
                li.querySelector('.line').textContent, li.getAttribute('aria-current')]);''')]

    def wait_for_looks(self, count):
        self.wait_for(lambda: self.body('looked') == str(count), 'the file list\'s lines')

    def end_run(self):
        if self.body('state') == 'waiting':
            self.click('key-esc')
        elif self.body('state') != 'done':
            self.press(Keys.ESCAPE)
        self.wait_for(lambda: self.body('state') == 'done', 'the run to end')

    def click(self, element_id):
        self.driver.find_element(By.ID, element_id).click()

    def finished_downloads(self):
        present = os.listdir(self.downloads)
        if any(n.endswith('.crdownload') or n.startswith('.org.chromium') for n in present):
            return []
        return present

    def downloaded(self, names):
        """The downloaded files once all of names are there under their final names."""
        def complete():
            return set(names) <= set(self.finished_downloads())
        self.wait_for(complete, lambda: 'the downloads %s (there: %s)' % (
            ', '.join(sorted(names)), ', '.join(sorted(os.listdir(self.downloads)))))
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
        # The saves are taken from the page's download links: Chromium's download manager
        # drops some of a quick burst of downloads (about ten in two seconds) as no person
        # makes them.
        self.script('''
            window.capturedDownloads = [];
            HTMLAnchorElement.prototype.click = function () {
              window.capturedDownloads.push({name: this.download, href: this.href});
            };''')
        number = 1
        while self.wait_for_wait(number):
            if number % 2:
                self.click('key-s')
            else:
                self.press('s')
            number += 1
        captured = self.driver.execute_async_script('''
            const done = arguments[arguments.length - 1];
            Promise.all(window.capturedDownloads.map(async (d) => {
              const bytes = new Uint8Array(await (await fetch(d.href)).arrayBuffer());
              let text = '';
              for (let i = 0; i < bytes.length; i += 0x8000) {
                text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
              }
              return [d.name, btoa(text)];
            })).then(done);''')
        console, saved = self.console(), int(self.body('saved'))
        self.driver.get(self.url)  # the page's own link clicks again
        self.wait_for(lambda: self.body('state') == 'idle')
        # Each save downloads, in run order: both twins, the later being what dgpeek -c leaves;
        # the earlier is twin.DG2's, the colour bars as in 絵.bmp.
        names = [name for name, _ in captured]
        files = {}
        for name, data in captured:
            files[name if name not in files else name + ' (later)'] = base64.b64decode(data)
        expected = dict(self.converted)
        expected['twin.bmp (later)'] = expected['twin.bmp']
        expected['twin.bmp'] = expected['絵.bmp']
        self.assertEqual(sorted(files), sorted(expected))
        for name, data in expected.items():
            self.assertEqual(files[name], data, name)
        self.assertEqual(names, sorted(names, key=lambda n: n.encode()))
        self.assertEqual(saved, len(expected))
        self.assertEqual(console, expected_text)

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

    def readme_names(self, archive):
        """The files README.txt says are not in the archive."""
        lines = archive.read('README.txt').decode().splitlines()
        return sorted(line.strip().split(': ')[0] for line in lines if line.startswith('  '))

    def test_convert_all_and_the_links_give_the_files_of_dgpeek_c_and_dg2(self):
        self.choose(self.paths)
        self.assertTrue(self.wait_for_wait(1))
        self.wait_for_looks(len(self.paths))
        left_out = ['huge.dg2', 'magic.dg2', 'tiny.dg2', 'twin.DG2']  # twin.dg2 replaces it
        with self.convert_all('bmp', 'dgpeek-bmp.zip') as archive:
            self.assertEqual(sorted(archive.namelist()), sorted(list(self.converted) +
                                                                ['README.txt']))
            for name in self.converted:
                self.assertEqual(archive.read(name), self.converted[name], name)
            self.assertEqual(self.readme_names(archive), left_out)
        self.setUp()
        with self.convert_all('png', 'dgpeek-png.zip') as archive:
            self.assertEqual(sorted(archive.namelist()),
                             sorted(list(self.converted_png) + ['README.txt']))
            for name in self.converted_png:
                self.assertEqual(archive.read(name), self.converted_png[name], name)
            with Image.open(io.BytesIO(archive.read('gradient.png'))) as png:
                self.assertEqual(png.mode, 'P')  # palettized pictures stay indexed
        # Each file's link gives the same file in the format chosen.
        for form, name in (('png', 'bars.png'), ('bmp', 'card.bmp')):
            self.setUp()
            Select(self.driver.find_element(By.ID, 'format')).select_by_value(form)
            self.script('''Array.from(document.querySelectorAll('#file-list li')).find(
                (li) => li.querySelector('.name').textContent === arguments[0])
                .querySelector('a.get').click();''', name[:-4] + '.dg2')
            expected = (self.converted_png if form == 'png' else self.converted)[name]
            self.assertEqual(self.downloaded([name])[name], expected, name)
        Select(self.driver.find_element(By.ID, 'format')).select_by_value('bmp')
        self.end_run()

    def stored_files(self):
        """The page's private storage under convert-all: {directory: {file: size}}, of the files
        that hold a zip's entries (they begin with a local header); the files opened ahead for the
        next zip hold none yet."""
        return self.driver.execute_async_script('''
            const done = arguments[arguments.length - 1];
            (async () => {
              const root = await (await navigator.storage.getDirectory())
                  .getDirectoryHandle('convert-all', {create: true});
              const tree = {};
              for await (const [name, directory] of root.entries()) {
                tree[name] = {};
                for await (const [file, handle] of directory.entries()) {
                  if (handle.kind !== 'file') continue;
                  const data = await handle.getFile();
                  const head = new Uint8Array(await data.slice(0, 4).arrayBuffer());
                  if (head.join() === '80,75,3,4') tree[name][file] = data.size;
                }
              }
              return tree;
            })().then(done, (e) => done(String(e)));''')

    def test_convert_all_keeps_its_zips_in_the_pages_storage_for_their_downloads(self):
        # Chromium holds a Blob at far more than a copy's cost, so its zips are stored files.
        self.wait_for(lambda: self.body('store') is not None, 'where zips go')
        self.assertEqual(self.body('store'), 'files')
        self.choose(self.paths)
        self.assertTrue(self.wait_for_wait(1))
        self.wait_for_looks(len(self.paths))
        before = self.stored_files()
        with self.convert_all('bmp', 'dgpeek-bmp.zip') as archive:
            for name in self.converted:
                self.assertEqual(archive.read(name), self.converted[name], name)
            readme_at = archive.getinfo('README.txt').header_offset
        after = self.stored_files()
        mine = [d for d in after if after[d] != before.get(d)]
        self.assertEqual(len(mine), 1, after)
        directory = mine[0]
        # What the zip holds before README.txt is the bytes of its stored files.
        first = {n: size for n, size in after[directory].items()
                 if before.get(directory, {}).get(n) != size}
        self.assertEqual(sum(first.values()), readme_at)

        # Ten minutes on, the next convert-all lets the first zip's files go, not its own.
        self.script('''const now = Date.now;
                       Date.now = () => now() + 11 * 60 * 1000;''')
        self.setUp()
        with self.convert_all('bmp', 'dgpeek-bmp.zip') as archive:
            self.assertEqual(archive.read('card.bmp'), self.converted['card.bmp'])
        self.wait_for(lambda: not set(first) & set(self.stored_files()[directory]),
                      lambda: 'the first zip\'s files to go (there: %s)' % self.stored_files())
        second = self.stored_files()[directory]
        self.assertEqual(sum(second.values()), readme_at)

        # A page that loads removes what closed pages left, and leaves an open page's files.
        self.driver.execute_async_script('''
            const done = arguments[arguments.length - 1];
            navigator.storage.getDirectory()
              .then((root) => root.getDirectoryHandle('convert-all'))
              .then((all) => all.getDirectoryHandle('left-by-a-closed-page', {create: true}))
              .then((left) => left.getFileHandle('1-1', {create: true})).then(() => done());''')
        self.assertIn('left-by-a-closed-page', self.stored_files())
        first_tab = self.driver.current_window_handle
        self.driver.switch_to.new_window('tab')
        try:
            self.driver.get(self.url)
            self.wait_for(lambda: self.body('store') == 'files', 'the second page\'s storage')
            there = self.stored_files()
            self.assertNotIn('left-by-a-closed-page', there)
            self.assertEqual(there[directory], second)
            self.assertEqual(len(there), 2, there)  # the two open pages' directories
        finally:
            self.driver.close()
            self.driver.switch_to.window(first_tab)

        # Storage that cannot take a zip's files gives the same zip, from memory.
        origin = {'origin': self.url.rsplit('/', 1)[0]}
        self.driver.execute_cdp_cmd('Storage.overrideQuotaForOrigin',
                                    dict(origin, quotaSize=1 << 20))
        try:
            self.setUp()
            with self.convert_all('bmp', 'dgpeek-bmp.zip') as archive:
                for name in self.converted:
                    self.assertEqual(archive.read(name), self.converted[name], name)
        finally:
            self.driver.execute_cdp_cmd('Storage.overrideQuotaForOrigin', origin)
        self.end_run()

    def test_the_file_list_says_what_became_of_every_file(self):
        """The trial's bad files: each state and line, the position and title through the run,
        the end of the run, convert-all's README.txt, and convert-all refused when nothing
        converts."""
        expected = self.trial_expected
        self.choose(self.trial_paths)
        names = sorted(expected, key=lambda n: n.encode())
        self.wait_for_looks(len(names))
        self.assertEqual([item[0] for item in self.file_list()], names)  # in run order
        shown = [n for n in names if expected[n][0] in ('shown', 'cut')]
        number = 1
        while self.wait_for_wait(number):
            items = self.file_list()
            at = [item[0] for item in items if item[3] == 'true']
            self.assertEqual(len(at), 1, items)
            self.assertIn(at[0], shown)
            position = '%d of %d: %s' % (names.index(at[0]) + 1, len(names), at[0])
            self.assertEqual(self.driver.find_element(By.ID, 'position').text, position)
            self.assertIn(at[0], self.driver.title)
            self.assertIn(at[0], self.driver.find_element(By.ID, 'screen')
                          .get_attribute('aria-label'))
            self.assertEqual(self.driver.find_element(By.ID, 'status').text, '')
            self.press('s' if at[0] == 'bars.dg2' else 'x')
            number += 1
        for name, state, line, current in self.file_list():
            want_state, want_line = expected[name]
            if name == 'bars.dg2':
                want_state = 'saved'
            self.assertEqual((name, state, line), (name, want_state, want_line))
            self.assertIsNone(current)
        self.assertTrue(self.driver.find_element(By.ID, 'position').text
                        .startswith('The run is over: 10 files'))
        self.assertTrue(self.driver.title.startswith('done'))
        with self.convert_all('bmp', 'dgpeek-bmp.zip') as archive:
            self.assertEqual(sorted(archive.namelist()), ['README.txt', 'bars.bmp', 'cut.bmp'])
            self.assertEqual(self.readme_names(archive),
                             sorted(n for n in names if n not in ('bars.dg2', 'cut.dg2')))
            readme = archive.read('README.txt').decode()
            for name in ('junk.dg2', 'noise.dg2', 'huge.dg2'):
                self.assertIn(name + ': ' + expected[name][1], readme)
        # Nothing that converts: convert-all is off and says why.
        bad = [p for p in self.trial_paths if os.path.basename(p) in
               ('notes.txt', 'empty.dg2', 'junk.dg2')]
        self.choose(bad)
        self.wait_for_looks(len(bad))
        self.assertTrue(self.driver.find_element(By.ID, 'convert-all').get_attribute('disabled'))
        self.assertIn('none of the chosen files converts',
                      self.driver.find_element(By.ID, 'convert-why').text)
        self.end_run()

    def test_files_chosen_while_the_program_loads_run_once_it_is_ready(self):
        driver = self.driver
        driver.get_log('browser')  # what earlier tests left
        driver.execute_cdp_cmd('Network.enable', {})
        driver.execute_cdp_cmd('Network.setCacheDisabled', {'cacheDisabled': True})
        driver.execute_cdp_cmd('Network.emulateNetworkConditions', {
            'offline': False, 'latency': 40, 'downloadThroughput': 1.6e6 / 8,
            'uploadThroughput': 1.6e6 / 8})
        try:
            driver.get(self.url)
            self.assertEqual(self.body('state'), 'loading')
            self.assertTrue(driver.find_element(By.ID, 'loading').is_displayed())
            driver.find_element(By.ID, 'files').send_keys('\n'.join(self.paths))
            self.assertEqual(self.body('state'), 'loading')  # chosen before the program is ready
            progress = set()
            self.wait_for(lambda: progress.add(self.script(
                'return document.getElementById("load-progress").value;')) or
                self.body('state') != 'loading', 'the program to load', timeout=60)
            self.assertTrue(any(0 < value < 1 for value in progress), progress)
            self.assertTrue(self.wait_for_wait(1))
            self.assertTrue(self.console().rstrip('\n').endswith('b00.dg2'))
            self.assertEqual(self.driver.find_element(By.ID, 'position').text,
                             '1 of %d: b00.dg2' % len(self.paths))
            self.assertFalse(driver.find_element(By.ID, 'loading').is_displayed())
            errors = [entry for entry in driver.get_log('browser') if entry['level'] == 'SEVERE']
            self.assertEqual(errors, [])
            self.end_run()
        finally:
            driver.execute_cdp_cmd('Network.emulateNetworkConditions', {
                'offline': False, 'latency': 0, 'downloadThroughput': -1,
                'uploadThroughput': -1})
            driver.execute_cdp_cmd('Network.setCacheDisabled', {'cacheDisabled': False})
            driver.get(self.url)
            self.wait_for(lambda: self.body('state') == 'idle')

    def test_a_page_that_cannot_load_its_program_says_how_to_serve_it(self):
        # Without its wasm: the site's files but dgpeek.wasm.
        partial = tempfile.mkdtemp(dir=self.work)
        for name in os.listdir(SITE):
            if name != 'dgpeek.wasm':
                os.symlink(os.path.join(SITE, name), os.path.join(partial, name))
        server = Server(partial)
        cases = (('file://' + os.path.join(SITE, 'index.html'), 'opened from a file'),
                 ('http://127.0.0.1:%d/index.html' % server.port, 'dgpeek.wasm'))
        try:
            for url, words in cases:
                self.driver.get(url)
                self.wait_for(lambda: self.body('state') == 'failed', 'the failure at ' + url)
                loading = self.driver.find_element(By.ID, 'loading')
                self.assertTrue(loading.is_displayed())
                self.assertEqual(loading.get_attribute('role'), 'alert')
                self.assertIn(words, loading.text)
                self.assertIn('over HTTP', loading.text)
                for control in ('convert-all', 'files', 'samples'):
                    self.assertTrue(self.driver.find_element(By.ID, control)
                                    .get_attribute('disabled'), control)
        finally:
            server.close()
            self.driver.get(self.url)
            self.wait_for(lambda: self.body('state') == 'idle')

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

    def test_the_screen_fits_phones_and_desktops(self):
        """The largest whole factor that leaves the console's first line and the file list's
        first item in view; across the width of a phone, pixelated."""
        self.choose(self.paths)
        self.assertTrue(self.wait_for_wait(1))
        self.wait_for_looks(len(self.paths))
        cases = (  # width, height, device pixels per pixel, scale choice, CSS width of the screen
            (1920, 1080, 1, 'fit', 640),
            (2600, 1500, 1, 'fit', 1280),
            (1366, 768, 2, 'fit', 640),
            (390, 844, 3, 'fit', 390 - 24),
            (1920, 1080, 1, '2', 1280),
            (1920, 1080, 1, '1', 640),
        )
        try:
            for width, height, ratio, choice, expected in cases:
                what = '%d x %d at %dx, %s' % (width, height, ratio, choice)
                self.driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride', {
                    'width': width, 'height': height, 'deviceScaleFactor': ratio,
                    'mobile': width < 600})
                Select(self.driver.find_element(By.ID, 'scale')).select_by_value(choice)
                self.wait_for(lambda: self.script(
                    'return document.getElementById("screen").getBoundingClientRect().width;')
                    == expected, 'the screen at ' + what)
                screen, console, item, view = self.script('''
                    const box = (e) => { const r = e.getBoundingClientRect();
                                         return [r.left, r.top, r.width, r.height]; };
                    const screen = document.getElementById('screen');
                    return [box(screen), box(document.getElementById('console')),
                            box(document.querySelector('#file-list li')),
                            [innerWidth, innerHeight, getComputedStyle(screen).imageRendering]];
                ''')
                self.assertAlmostEqual(screen[3], expected * 3 / 4, delta=0.01, msg=what)
                self.assertEqual(view[2], 'pixelated', what)
                if choice == 'fit':
                    self.assertLessEqual(screen[0] + screen[2], view[0], what)
                    self.assertLessEqual(console[1] + 24, view[1], what)  # its first line
                    self.assertLessEqual(item[1] + item[3], view[1], what)
        finally:
            self.driver.execute_cdp_cmd('Emulation.clearDeviceMetricsOverride', {})
            Select(self.driver.find_element(By.ID, 'scale')).select_by_value('fit')
        self.end_run()

    def test_tab_moves_the_focus_during_a_run_and_reaches_the_key_buttons(self):
        self.choose(self.paths)
        self.assertTrue(self.wait_for_wait(1))
        active = lambda: self.script('return document.activeElement.id;')  # noqa: E731
        self.assertEqual(active(), 'screen')  # focused when the run starts
        for button in ('key-s', 'key-next', 'key-esc'):
            self.assertFalse(self.driver.find_element(By.ID, button).get_attribute('disabled'))
        actions = ActionChains(self.driver)
        for _ in range(4):
            actions.send_keys(Keys.TAB).perform()
        time.sleep(0.3)
        self.assertNotEqual(active(), 'screen')
        self.assertEqual((self.body('state'), self.body('waits')), ('waiting', '1'))
        for _ in range(30):
            if active() == 'key-s':
                break
            ActionChains(self.driver).key_down(Keys.SHIFT).send_keys(Keys.TAB) \
                .key_up(Keys.SHIFT).perform()
        self.assertEqual(active(), 'key-s')
        ActionChains(self.driver).send_keys(Keys.ENTER).perform()
        self.assertEqual(self.downloaded(['b00.bmp'])['b00.bmp'], self.converted['b00.bmp'])
        self.assertTrue(self.wait_for_wait(2))
        self.assertEqual(active(), 'screen')  # the keyboard goes on where the button left it
        self.end_run()
        for button in ('key-s', 'key-next', 'key-esc'):
            self.assertTrue(self.driver.find_element(By.ID, button).get_attribute('disabled'))

    def test_a_tap_on_the_screen_goes_on_and_a_mouse_click_does_not(self):
        self.choose(self.paths)
        self.assertTrue(self.wait_for_wait(1))
        x, y = self.script('''const r = document.getElementById('screen').getBoundingClientRect();
                              return [r.left + r.width / 2, r.top + r.height / 2];''')
        ActionChains(self.driver).move_to_element(
            self.driver.find_element(By.ID, 'screen')).click().perform()
        time.sleep(0.3)
        self.assertEqual((self.body('state'), self.body('waits')), ('waiting', '1'))
        for kind, points in (('touchStart', [{'x': x, 'y': y}]), ('touchEnd', [])):
            self.driver.execute_cdp_cmd('Input.dispatchTouchEvent',
                                        {'type': kind, 'touchPoints': points})
        self.assertTrue(self.wait_for_wait(2))
        self.end_run()

    def test_the_samples_button_runs_the_samples(self):
        runs = int(self.body('runs'))
        self.click('samples')
        self.wait_for(lambda: int(self.body('runs')) == runs + 1, 'the samples\' run')
        self.assertTrue(self.wait_for_wait(1))
        samples = sorted(n for n in os.listdir(SAMPLES) if n.endswith('.dg2'))
        self.assertEqual([item[0] for item in self.file_list()], samples)
        self.assertTrue(self.console().rstrip('\n').endswith(samples[0]))
        self.end_run()

    def test_axe_finds_no_violation_before_during_and_after_a_run(self):
        modules = os.environ.get('DGPEEK_WEB_NODE_MODULES')
        if not modules:
            self.skipTest('no axe-core (DGPEEK_WEB_NODE_MODULES)')
        with open(os.path.join(modules, 'axe-core', 'axe.min.js')) as f:
            axe = f.read()

        def violations(when):
            self.script(axe)
            found = self.driver.execute_async_script('''
                const done = arguments[arguments.length - 1];
                axe.run().then((r) => done(r.violations.map((v) =>
                    v.impact + ' ' + v.id + ': ' + v.nodes.map((n) => n.target.join(' ')))));''')
            self.assertEqual(found, [], when)

        self.driver.get(self.url)
        self.wait_for(lambda: self.body('state') == 'idle')
        violations('on first load')
        self.choose(self.paths)
        self.assertTrue(self.wait_for_wait(1))
        self.wait_for_looks(len(self.paths))
        violations('during a run')
        self.assertIn('b00.dg2', self.driver.find_element(By.ID, 'screen')
                      .get_attribute('aria-label'))
        self.end_run()
        violations('after a run')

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

            # A Blob costs Firefox about a copy: its zips are Blobs, the other way of Chromium's.
            self.assertEqual(read('zip', 'store.txt'), b'memory')
            with zipfile.ZipFile(io.BytesIO(read('zip', 'dgpeek-bmp.zip'))) as archive:
                self.assertIsNone(archive.testzip())
                self.assertEqual(sorted(archive.namelist()),
                                 sorted(list(converted) + ['README.txt']))
                for name in converted:
                    self.assertTrue(archive.read(name) == converted[name], name)
                self.assertIn('magic.dg2: ' + NOT_DG2_MAGIC, archive.read('README.txt').decode())

            esc_text, _ = run_vm(fixtures, ['x', 'ESC'], tempfile.mkdtemp(dir=work))
            self.assertTrue(esc_text.rstrip('\n').endswith(ABORT_TEXT))
            self.assertEqual(read('esc', 'console.txt').decode(), esc_text)
        finally:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    SITE, NATIVE, SAMPLES = (os.path.abspath(a) for a in sys.argv[1:4])
    unittest.main(argv=sys.argv[:1] + sys.argv[4:], verbosity=2)

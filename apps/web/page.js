// The page around dgpeek: the chosen files go into the program's in-memory file system, its
// screen onto the canvas, its console text into #console, the keys typed on the canvas and the
// key buttons into its keyboard, and the files it saves into downloads. Beside it the file list
// says what each file is (libdg2's words, from the converters in Web Workers) and how far the
// run has gone; convert-all makes one zip in those workers. Everything stays in the page.
//
// State for scripts and tests, on <body>: data-state is loading, idle, running, waiting (the
// program waits for a key, the canvas shows its screen), done, or failed (the program cannot
// start: #loading says why); data-runs counts the runs started, data-waits the waits of the
// current run, data-beeps its beeps, data-saved the files it has handed over, data-zips the
// convert-all zips made, data-looked the chosen files whose line is known, data-convertMs the
// last convert-all's time from the click to the whole zip handed to the download, data-store
// where convert-all puts its zips (files of the page's private storage, or memory).
'use strict';

(function () {
  const body = document.body;
  const $ = (id) => document.getElementById(id);
  const canvas = $('screen');
  const context = canvas.getContext('2d');
  const consoleElement = $('console');
  const statusElement = $('status');
  const positionElement = $('position');
  const loadingElement = $('loading');
  const loadProgress = $('load-progress');
  const filesInput = $('files');
  const fileList = $('file-list');
  const convertButton = $('convert-all');
  const convertWhy = $('convert-why');
  const formatSelect = $('format');
  const scaleSelect = $('scale');
  const beepBox = $('beep');
  const keyButtons = [$('key-s'), $('key-next'), $('key-esc')];
  const pageTitle = document.title;

  const keys = [];           // keys waiting for the program
  let entries = [];          // the chosen files in run order: {file, name, li, look, state, ...}
  let queued = null;         // a choice waiting for the program, or for the current run to end
  let ready = false;         // the program has loaded
  let running = false;       // the program is inside a run
  let starting = false;      // a choice is being read in
  let current = -1;          // the entry the program opened last
  let lastKey = -1;          // the last key the program took
  let savedFrom = -1;        // the entry shown when the program took an S
  let runs = 0;
  let saved = 0;
  let zips = 0;
  let nextKey = 1;  // the chosen files' keys in the workers
  let converting = false;
  let decoder = new TextDecoder('utf-8');
  let audio = null;
  let runStart = 0;
  let scrollPending = false;

  const encoder = new TextEncoder();
  const numberFormat = new Intl.NumberFormat('en-US');

  function setStatus(text) {
    statusElement.textContent = text;
  }

  // Name order: byte-wise over UTF-8, as the program lists a directory.
  function compareNames(a, b) {
    const x = encoder.encode(a.name);
    const y = encoder.encode(b.name);
    const n = Math.min(x.length, y.length);
    for (let i = 0; i < n; ++i) {
      if (x[i] !== y[i]) return x[i] - y[i];
    }
    return x.length - y.length;
  }

  function stem(name) {
    const dot = name.lastIndexOf('.');
    return dot > 0 ? name.slice(0, dot) : name;
  }

  // ---- Failing to start: an English sentence on how to serve the page -------------------------
  const kServeHint = 'Serve the folder that holds index.html over HTTP, for instance with ' +
      '"python3 -m http.server" in it, and open http://127.0.0.1:8000/ (or "make serve-web" ' +
      'in the source tree).';

  function fail(sentence) {
    if (body.dataset.state === 'failed') return;
    body.dataset.state = 'failed';
    loadingElement.hidden = false;
    loadingElement.setAttribute('role', 'alert');
    loadingElement.textContent = sentence;
    setStatus('');
    updateControls();
  }

  // ---- Canvas: the largest whole scale that leaves the console and the file list in view ------
  // Whole factors of CSS pixels; a viewport narrower than the screen (a phone) shows it across
  // its width, nearest-neighbour (image-rendering: pixelated).
  const kListWidth = 300;  // the file list beside the screen (CSS pixels, with its gap)
  const kBelowWide = 80;   // the console's first lines under the screen
  const kBelowNarrow = 200;  // in one column: the console's and the file list's first lines
  function fitCanvas() {
    const view = document.documentElement.clientWidth;
    const room = view - 24;
    const wide = room >= 640 + kListWidth;
    body.classList.toggle('narrow', !wide);
    const top = $('monitor').getBoundingClientRect().top + window.scrollY;
    const width = wide ? room - kListWidth : room;
    const height = window.innerHeight - top - (wide ? kBelowWide : kBelowNarrow);
    const choice = scaleSelect.value;
    let css;
    if (width < 640) {
      css = width;
    } else if (choice === 'fit') {
      css = 640 * Math.max(1, Math.floor(Math.min(width / 640, height / 480)));
    } else {
      css = 640 * Number(choice);
    }
    canvas.style.width = css + 'px';
    canvas.style.height = (css * 3) / 4 + 'px';
  }
  window.addEventListener('resize', fitCanvas);
  scaleSelect.addEventListener('change', fitCanvas);
  context.fillStyle = '#000';
  context.fillRect(0, 0, 640, 480);

  // ---- Sound ---------------------------------------------------------------------------------
  function audioContext() {
    // Browsers let a page sound only once the person has used it; before that there is no beep
    // (and no warning in the browser's console for each one).
    if (navigator.userActivation && !navigator.userActivation.hasBeenActive) return null;
    if (audio === null) {
      const Context = window.AudioContext || window.webkitAudioContext;
      if (!Context) return null;
      try {
        audio = new Context();
      } catch (e) {
        return null;
      }
    }
    if (audio.state === 'suspended') audio.resume().catch(() => {});
    return audio;
  }

  // The machine's beep: a short 2 kHz tone.
  function beep() {
    body.dataset.beeps = Number(body.dataset.beeps || 0) + 1;
    const ctx = audioContext();
    if (ctx === null) return;
    const oscillator = ctx.createOscillator();
    const gain = ctx.createGain();
    oscillator.type = 'square';
    oscillator.frequency.value = 2000;
    gain.gain.value = 0.04;
    oscillator.connect(gain).connect(ctx.destination);
    oscillator.start();
    oscillator.stop(ctx.currentTime + 0.1);
  }

  // ---- Downloads -----------------------------------------------------------------------------
  function download(name, blob) {
    const url = URL.createObjectURL(blob);
    const link = document.createElement('a');
    link.href = url;
    link.download = name;
    link.style.display = 'none';
    body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  // ---- The converters: Web Workers, one per core (at most 8) -----------------------------------
  const pool = {
    workers: [],
    pending: new Map(),  // id -> {resolve, worker}
    next: 1,
    size: Math.max(1, Math.min(8, navigator.hardwareConcurrency || 2)),

    // Starts the workers, which take the converter compiled once here.
    start() {
      if (this.workers.length > 0) return true;
      const compiled = WebAssembly.compileStreaming(fetch('convert.wasm')).catch(async () => {
        const response = await fetch('convert.wasm');  // served under another MIME type
        if (!response.ok) throw new Error('HTTP ' + response.status);
        return WebAssembly.compile(await response.arrayBuffer());
      });
      compiled.then((module) => {
        for (const worker of this.workers) worker.postMessage({op: 'init', module: module});
      }, (e) => fail('The page\'s converter (convert.wasm) could not be loaded: ' + e.message +
                     '. ' + kServeHint));
      try {
        for (let i = 0; i < this.size; ++i) {
          const worker = new Worker('convert_worker.js');
          worker.load = 0;
          worker.onmessage = (event) => {
            const waiting = this.pending.get(event.data.id);
            this.pending.delete(event.data.id);
            --worker.load;
            event.data.worker = worker;
            waiting.resolve(event.data);
          };
          worker.onerror = (event) => {
            event.preventDefault();
            fail('The page\'s converter (convert_worker.js, convert.js, convert.wasm) could not ' +
                 'be loaded. ' + kServeHint);
          };
          this.workers.push(worker);
        }
      } catch (e) {
        return false;
      }
      return true;
    },

    // The answer to message (answer.worker: the worker that gave it) from the least busy
    // worker, or from the worker given.
    call(message, transfer, chosen) {
      let worker = chosen || this.workers[0];
      if (!chosen) for (const w of this.workers) if (w.load < worker.load) worker = w;
      ++worker.load;
      const id = this.next++;
      return new Promise((resolve) => {
        this.pending.set(id, {resolve: resolve});
        worker.postMessage(Object.assign({id: id}, message), transfer || []);
      });
    },
  };

  // ---- Convert-all's stored files ---------------------------------------------------------------
  // A zip is a Blob of its pieces, except in a browser that moves each Blob out of the page's
  // process as it is made (Chromium: there a Blob costs several copies of its bytes, nearly
  // twice a native conversion's whole time, and the browser's memory, which a few big zips
  // fill). There, where the browser has a private file system for the page (OPFS), the workers
  // write each zip's pieces into it as they make them, under convert-all/<this page's id>/, and
  // the zip is made of those files. An open page holds a Web Lock named after its directory; a
  // directory no open page holds was left by a page closed since, and goes when a page loads.
  // A zip's files go ten minutes after it was made, when its download has long read them.
  const kPartsLife = 10 * 60 * 1000;
  const kCostlyBlob = 2.5;  // a Blob's cost in copies of its bytes, past which files are cheaper
  const stored = {
    directory: null,  // this page's directory, once the workers write there
    made: [],         // the stored files of this page's zips: {names, time}
    ready: null,

    start() {
      this.ready = this.claim().catch(() => {
        this.directory = null;
      }).then(() => {
        body.dataset.store = this.directory === null ? 'memory' : 'files';
      });
    },

    async claim() {
      if (!navigator.storage || !navigator.storage.getDirectory || !navigator.locks ||
          !window.crypto || !crypto.randomUUID) {
        return;
      }
      if ((await pool.call({op: 'weigh'})).blobPerCopy < kCostlyBlob) return;
      const id = crypto.randomUUID();
      await new Promise((resolve, reject) => {
        navigator.locks.request(kPartsDirectory + '/' + id, () => {
          resolve();
          return new Promise(() => {});  // held while the page is open
        }).catch(reject);
      });
      const root = await (await navigator.storage.getDirectory())
          .getDirectoryHandle(kPartsDirectory, {create: true});
      const held = new Set(((await navigator.locks.query()).held || []).map((l) => l.name));
      const left = [];
      for await (const name of root.keys()) {
        if (!held.has(kPartsDirectory + '/' + name)) left.push(name);
      }
      for (const name of left) await root.removeEntry(name, {recursive: true}).catch(() => {});
      const answers = await Promise.all(pool.workers.map(
          (worker, i) => pool.call({op: 'store', dir: id, index: i + 1}, [], worker)));
      if (answers.some((answer) => answer.stored)) {
        this.directory = await root.getDirectoryHandle(id);
      }
    },

    // Notes a zip's stored files and lets go those of zips made more than kPartsLife before.
    async keep(names) {
      if (this.directory === null) return;
      const now = Date.now();
      const old = this.made.filter((zip) => now - zip.time > kPartsLife);
      this.made = this.made.filter((zip) => now - zip.time <= kPartsLife);
      if (names.length > 0) this.made.push({names, time: now});
      for (const zip of old) {
        for (const name of zip.names) {
          // Gone already (the user cleared the site's data): nothing to let go.
          await this.directory.removeEntry(name).catch(() => {});
        }
      }
    },
  };

  // ---- The file list -------------------------------------------------------------------------
  // The look's verdicts (convert.cpp): the file's state before the run reaches it.
  const kVerdictState = ['waiting', 'cut', 'cut', 'not-dg2', 'empty', 'too-big'];
  const kLayoutWords = ['', 'direct colour', 'split rows', 'palettized'];
  const kThumb = 96;
  const kBatchBytes = 32 << 20;  // the chosen files' bytes in one of convert-all's requests

  function converts(entry) {
    return entry.look !== null && entry.look.verdict <= 1;
  }

  function sizeWords(bytes) {
    return bytes === 1 ? '1 byte' : numberFormat.format(bytes) + ' bytes';
  }

  function setState(entry, state) {
    entry.state = state;
    entry.li.dataset.state = state;
    entry.badge.textContent = state.replace('-', ' ');
  }

  function makeEntry(file) {
    const li = document.createElement('li');
    const thumb = document.createElement('canvas');
    thumb.className = 'thumb';
    thumb.width = 1;
    thumb.height = 1;
    thumb.setAttribute('aria-hidden', 'true');
    const text = document.createElement('div');
    text.className = 'text';
    const name = document.createElement('span');
    name.className = 'name';
    name.textContent = file.name;
    const badge = document.createElement('span');
    badge.className = 'badge';
    const meta = document.createElement('span');
    meta.className = 'meta';
    meta.textContent = sizeWords(file.size);
    const line = document.createElement('span');
    line.className = 'line';
    const link = document.createElement('a');
    link.className = 'get';
    link.hidden = true;
    text.append(name, ' ', badge, document.createElement('br'), meta,
                document.createElement('br'), line, ' ', link);
    li.append(thumb, text);
    const entry = {file, name: file.name, li, thumb, badge, meta, line, link, look: null,
                   state: 'waiting', made: new Map(), worker: null, key: nextKey++};
    setState(entry, 'waiting');
    link.addEventListener('click', (event) => getOne(event, entry));
    return entry;
  }

  function showLook(entry, look) {
    entry.look = look;
    const parts = [];
    if (kLayoutWords[look.layout]) {
      parts.push(kLayoutWords[look.layout], look.width + ' x ' + look.height);
    }
    parts.push(sizeWords(entry.file.size));
    entry.meta.textContent = parts.join(', ');
    entry.line.textContent = look.text;
    if (entry.state === 'waiting') setState(entry, kVerdictState[look.verdict]);
    if (look.thumb) {
      entry.thumb.width = look.thumb.width;
      entry.thumb.height = look.thumb.height;
      entry.thumb.getContext('2d').putImageData(
          new ImageData(new Uint8ClampedArray(look.thumb.pixels.buffer), look.thumb.width,
                        look.thumb.height), 0, 0);
    }
    updateLink(entry);
    body.dataset.looked = entries.filter((e) => e.look !== null).length;
    updateControls();
  }

  function updateLink(entry) {
    const png = formatSelect.value === 'png';
    entry.link.hidden = !converts(entry);
    entry.link.textContent = png ? 'PNG' : 'BMP';
    entry.link.download = stem(entry.name) + (png ? '.png' : '.bmp');
    entry.link.setAttribute('aria-label', 'download ' + entry.link.download);
    const made = entry.made.get(png);
    entry.link.href = made ? made : '#';
  }

  // A file in a conversion's request, to the worker that keeps its bytes.
  function convertItem(entry) {
    return {key: entry.key, file: entry.file, name: entry.name};
  }

  // A file's link: its BMP or PNG file made on the first click, then kept for the next.
  async function getOne(event, entry) {
    const png = formatSelect.value === 'png';
    if (entry.made.has(png)) return;  // the link's href is the file
    event.preventDefault();
    const answer = await pool.call({op: 'convert', files: [convertItem(entry)], png: png}, [],
                                   entry.worker);
    const made = answer.made ? answer.made[0] : answer;
    if (made.size === undefined) {
      entry.line.textContent = made.reason;
      return;
    }
    const url = URL.createObjectURL(answer.blob);
    entry.made.set(png, url);
    updateLink(entry);
    entry.link.click();
  }

  function showList(files) {
    for (const entry of entries) for (const url of entry.made.values()) URL.revokeObjectURL(url);
    entries = files.map(makeEntry);
    fileList.replaceChildren(...entries.map((e) => e.li));
    body.dataset.looked = 0;
    current = -1;
    showPosition();
    // Each file to one worker, which keeps its bytes for its conversions: the workers' shares of
    // bytes as even as the order allows, so that convert-all ends in all of them at once.
    const bytes = new Map(pool.workers.map((w) => [w, 0]));
    for (const worker of pool.workers) pool.call({op: 'forget'}, [], worker);
    for (const entry of entries) {
      for (const [w, b] of bytes) if (entry.worker === null || b < bytes.get(entry.worker)) {
        entry.worker = w;
      }
      bytes.set(entry.worker, bytes.get(entry.worker) + entry.file.size);
      pool.call({op: 'look', file: entry.file, thumb: kThumb, key: entry.key}, [],
                entry.worker).then((look) => {
        if (entries.includes(entry) && look.reason === undefined) showLook(entry, look);
      });
    }
  }

  // "2 of 4: bars.dg2" in #position, the tab's title and the canvas's text alternative.
  function showPosition(ended) {
    entries.forEach((entry, i) => {
      if (i === current && !ended) {
        entry.li.setAttribute('aria-current', 'true');
      } else {
        entry.li.removeAttribute('aria-current');
      }
    });
    if (entries.length === 0) {
      positionElement.textContent = 'No files chosen yet.';
      document.title = pageTitle;
      canvas.setAttribute('aria-label', 'The PC-9821\'s screen: nothing shown yet');
      return;
    }
    if (ended) {
      const count = (state) => entries.filter((e) => e.state === state).length;
      const shown = entries.length - count('waiting') - count('not-dg2') - count('empty') -
          count('too-big');
      positionElement.textContent = 'The run is over: ' + entries.length +
          (entries.length === 1 ? ' file, ' : ' files, ') + shown + ' shown, ' + count('saved') +
          ' saved' + (ended === 'esc' ? ', ended by ESC.' : '.');
      document.title = 'done · ' + pageTitle;
      canvas.setAttribute('aria-label', 'The PC-9821\'s screen at the end of the run');
      return;
    }
    if (current < 0) {
      positionElement.textContent = entries.length + (entries.length === 1 ? ' file' : ' files') +
          (running ? '' : ', waiting for the program');
      return;
    }
    const name = entries[current].name;
    positionElement.textContent = (current + 1) + ' of ' + entries.length + ': ' + name;
    document.title = name + ' (' + (current + 1) + ' of ' + entries.length + ') · ' + pageTitle;
    canvas.setAttribute('aria-label', name + ' as the PC-9821 shows it, ' + (current + 1) +
                        ' of ' + entries.length);
  }

  // The controls that apply now: the key buttons during a wait, convert-all when a file converts.
  function updateControls() {
    const waiting = body.dataset.state === 'waiting';
    for (const button of keyButtons) button.disabled = !waiting;
    filesInput.disabled = body.dataset.state === 'failed';
    $('samples').disabled = body.dataset.state === 'failed';
    let why = '';
    if (body.dataset.state === 'failed') {
      why = 'the program could not start';
    } else if (entries.length === 0) {
      why = 'choose files first';
    } else if (converting) {
      why = 'converting';
    } else if (!entries.some(converts)) {
      why = entries.some((e) => e.look === null) ? 'checking the files'
                                                 : 'none of the chosen files converts: the ' +
                                                   'file list says why';
    }
    convertButton.disabled = why !== '';
    convertWhy.textContent = why === '' || why === 'converting' ? '' : '(' + why + ')';
  }

  // ---- The program's side (called from the browser host) --------------------------------------
  const page = {
    draw(pixels, width, height) {
      context.putImageData(new ImageData(new Uint8ClampedArray(pixels), width, height), 0, 0);
    },
    nextKey() {
      if (keys.length === 0) return -1;
      lastKey = keys.shift();
      if ((lastKey | 0x20) === 0x73 && current >= 0) savedFrom = current;  // S or s
      return lastKey;
    },
    console(bytes) {
      const pieces = decoder.decode(bytes, {stream: true}).replace(/\r/g, '').split('\x07');
      for (let i = 1; i < pieces.length; ++i) beep();
      const text = pieces.join('');
      if (text.length > 0) {
        consoleElement.append(text);
        if (!scrollPending) {  // once a frame: reading the layout at every write would cost more
          scrollPending = true;
          requestAnimationFrame(() => {
            scrollPending = false;
            consoleElement.scrollTop = consoleElement.scrollHeight;
          });
        }
      }
    },
    deliverSaved() {
      for (const name of FS.readdir('/out')) {
        const path = '/out/' + name;
        if (name === '.' || name === '..' || !FS.isFile(FS.stat(path).mode)) continue;
        const data = FS.readFile(path);
        FS.unlink(path);
        download(name, new Blob([data], {type: 'image/bmp'}));
        body.dataset.saved = ++saved;
        if (savedFrom >= 0) setState(entries[savedFrom], 'saved');
      }
      savedFrom = -1;
    },
    state(state) {
      if (state === 1) {
        body.dataset.state = 'running';
      } else if (state === 2) {
        const waits = Number(body.dataset.waits) + 1;
        if (waits === 1) body.dataset.firstWaitMs = (performance.now() - runStart).toFixed(2);
        body.dataset.waits = waits;
        body.dataset.state = 'waiting';
        if (current >= 0 && entries[current].state === 'waiting') {
          setState(entries[current], 'shown');
        }
        setStatus('');
      } else {
        body.dataset.state = 'done';
      }
      updateControls();
    },
  };

  // The run's position: the file in /in that the program opened last.
  function watchOpens() {
    const open = FS.open;
    FS.open = function (path, ...rest) {
      if (typeof path === 'string' && path.startsWith('/in/')) {
        const index = entries.findIndex((e) => e.name === path.slice(4));
        if (index >= 0 && index !== current) {
          current = index;
          showPosition();
        }
      }
      return open.call(this, path, ...rest);
    };
  }

  // ---- Keys: the program takes them while the canvas has focus ---------------------------------
  // The key codes a terminal gives the program: characters as themselves, Esc 27, Enter 13,
  // Backspace 8, every other key that is no modifier 0. Tab moves the focus, as everywhere.
  function keyCode(event) {
    if (event.ctrlKey || event.altKey || event.metaKey) return -1;
    switch (event.key) {
      case 'Escape': return 27;
      case 'Enter': return 13;
      case 'Backspace': return 8;
      case 'Tab': case 'Shift': case 'Control': case 'Alt': case 'Meta': case 'AltGraph':
      case 'CapsLock': case 'NumLock': case 'ScrollLock': case 'Dead': case 'Unidentified':
      case 'Process':
        return -1;
    }
    if (event.key.length === 1) {
      const code = event.key.charCodeAt(0);
      return code < 128 ? code : 0;
    }
    return 0;
  }

  function typeKey(code) {
    audioContext();
    if (running) keys.push(code);
  }

  canvas.addEventListener('keydown', (event) => {
    const code = keyCode(event);
    if (code < 0 || !running) return;
    event.preventDefault();
    typeKey(code);
  });
  // On a touch screen a tap on the screen goes on, as the next button does.
  canvas.addEventListener('pointerup', (event) => {
    if (event.pointerType !== 'mouse' && body.dataset.state === 'waiting') typeKey(0x20);
  });
  const buttonKeys = [0x53, 0x20, 27];
  keyButtons.forEach((button, i) => button.addEventListener('click', () => {
    typeKey(buttonKeys[i]);
    canvas.focus({preventScroll: true});  // the keyboard goes on where the button left it
  }));

  // ---- Runs ----------------------------------------------------------------------------------
  function emptyDirectory(path) {
    try {
      FS.mkdir(path);
    } catch (e) {
      // there already
    }
    for (const name of FS.readdir(path)) {
      if (name !== '.' && name !== '..') FS.unlink(path + '/' + name);
    }
  }

  // The files (File objects), in name order. What is no file (a dropped folder) is left out.
  function sortFiles(fileList) {
    return Array.from(fileList).filter((file) => file instanceof Blob).sort(compareNames);
  }

  // The contents of the files, or null for one that cannot be read.
  async function readFiles(files) {
    return Promise.all(files.map(async (file) => {
      try {
        return new Uint8Array(await file.arrayBuffer());
      } catch (e) {
        return null;
      }
    }));
  }

  function choose(fileList) {
    audioContext();
    const files = sortFiles(fileList);
    if (body.dataset.state === 'failed') return;
    showList(files);
    updateControls();
    queued = files;
    if (running) {
      keys.length = 0;
      keys.push(27);  // the run ends as it does on ESC; the new one starts after it
      return;
    }
    if (ready && !starting) startQueued();
  }

  async function startQueued() {
    starting = true;
    let files;
    let contents;
    do {
      files = queued;
      queued = null;
      contents = await readFiles(files);
    } while (queued !== null);
    starting = false;
    emptyDirectory('/in');
    emptyDirectory('/out');
    // The program's file system takes each file's bytes as they are (canOwn: nothing copied,
    // and nobody writes to them), for the run; the conversions use the workers' own copies.
    files.forEach((file, i) => {
      if (contents[i] === null) return;
      FS.writeFile('/in/' + file.name, contents[i], {canOwn: true});
    });
    contents = null;
    keys.length = 0;
    consoleElement.textContent = '';
    decoder = new TextDecoder('utf-8');
    body.dataset.waits = 0;
    body.dataset.beeps = 0;
    body.dataset.runs = ++runs;
    setStatus('');
    running = true;
    current = -1;
    lastKey = -1;
    savedFrom = -1;
    showPosition();
    canvas.focus({preventScroll: true});
    runStart = performance.now();
    try {
      await Module.ccall('webRun', 'number', ['number'], [beepBox.checked ? 1 : 0], {async: true});
    } catch (e) {
      if (!(e && e.name === 'ExitStatus')) {
        setStatus('the program failed: ' + e);
        body.dataset.state = 'done';
      }
    }
    running = false;
    page.console(new Uint8Array(0));
    emptyDirectory('/in');
    if (queued !== null) {
      startQueued();
    } else {
      showPosition(lastKey === 27 ? 'esc' : 'end');
      updateControls();
    }
  }

  filesInput.addEventListener('change', () => {
    if (filesInput.files.length === 0) return;
    const files = Array.from(filesInput.files);
    filesInput.value = '';  // the next choice stands alone, and may choose the same files again
    choose(files);
  });

  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    body.classList.add('dragging');
  });
  document.addEventListener('dragleave', () => body.classList.remove('dragging'));
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    body.classList.remove('dragging');
    if (event.dataTransfer.files.length > 0) choose(event.dataTransfer.files);
  });

  // The samples that come with the page (samples/list.json names them).
  $('samples').addEventListener('click', async () => {
    try {
      const names = await (await fetch('samples/list.json')).json();
      const files = await Promise.all(names.map(async (name) => {
        const response = await fetch('samples/' + encodeURIComponent(name));
        if (!response.ok) throw new Error(name + ': HTTP ' + response.status);
        return new File([await response.blob()], name);
      }));
      choose(files);
    } catch (e) {
      setStatus('the samples could not be loaded: ' + e.message);
    }
  });

  formatSelect.addEventListener('change', () => entries.forEach(updateLink));

  // ---- Convert all: one zip, made in the workers ---------------------------------------------
  // README.txt of a zip: the files that are not in it, and why.
  function readme(left, made) {
    const lines = ['dgpeek ' + $('about').dataset.version + ' made ' + made + '.', '',
                   'Not in this archive:'];
    for (const [name, why] of left) lines.push('  ' + name + ': ' + why);
    return encoder.encode(lines.join('\r\n') + '\r\n');
  }

  async function convertAll() {
    const chosen = entries;  // a choice made meanwhile waits for the next convert-all
    if (convertButton.disabled) return;
    converting = true;
    updateControls();
    const started = performance.now();
    await stored.ready;  // where the zip goes, known within a moment of the page's load
    const png = formatSelect.value === 'png';
    const extension = png ? '.png' : '.bmp';
    let done = 0;
    let shown = 0;
    let sent = 0;
    const progress = (n) => {
      done += n;
      if (performance.now() - shown > 100) {
        setStatus('converting: ' + done + ' of ' + sent);
        shown = performance.now();
      }
    };
    // Each output name from the last file of that name that converts, as in dgpeek -c's output
    // directory, where a later file replaces an earlier one; decided first, for the workers put
    // the files into the zip's pieces as they make them.
    const answers = new Array(chosen.length);
    const last = new Map();
    chosen.forEach((entry, i) => {
      if (entry.look !== null && !converts(entry)) {
        answers[i] = {reason: entry.look.text};
      } else {
        last.set(stem(entry.name) + extension, i);
      }
    });
    // Every file to the worker that keeps its bytes, in batches of up to kBatchBytes: few
    // round trips and Blobs, and progress to show in long runs. Each batch's answer is one
    // piece of the zip: its files, each after its local header.
    const stamp = zipTime();
    const batches = [];
    const open = new Map();  // worker -> its batch being filled
    chosen.forEach((entry, i) => {
      if (answers[i] !== undefined) return;
      const name = stem(entry.name) + extension;
      const winner = last.get(name);
      if (winner !== i) {
        answers[i] = {reason: 'replaced by ' + chosen[winner].name + ', of the same name'};
        return;
      }
      let batch = open.get(entry.worker);
      if (!batch) {
        batch = {worker: entry.worker, files: [], bytes: 0};
        batches.push(batch);
        open.set(entry.worker, batch);
      }
      batch.files.push({index: i, zipName: encoder.encode(name)});
      batch.bytes += entry.file.size;
      ++sent;
      if (batch.bytes >= kBatchBytes) open.delete(entry.worker);
    });
    const storedNames = [];
    const pieces = await Promise.all(batches.map((batch) => pool.call({
      op: 'convert', png: png, stamp: stamp, store: stored.directory !== null,
      files: batch.files.map((f) => Object.assign(convertItem(chosen[f.index]),
                                                  {zipName: f.zipName}))},
    [], batch.worker).then((answer) => {
      batch.files.forEach((f, n) => {
        answers[f.index] = answer.made ? answer.made[n] : answer;
      });
      progress(batch.files.length);
      if (answer.stored !== undefined) storedNames.push(answer.stored);
      return answer.blob || null;  // none when the worker failed: its files say why
    }))).then((all) => all.filter((piece) => piece !== null));
    stored.keep(storedNames);
    // The archive: the batches' pieces, README.txt, then the directory.
    const directory = [];
    let offset = 0;
    for (const batch of batches) {
      for (const {index, zipName} of batch.files) {
        const {size, crc} = answers[index];
        if (size === undefined) continue;
        directory.push({name: zipName, crc: crc, size: size, offset: offset});
        offset += localHeaderSize(zipName) + size;
      }
    }
    const count = directory.length;
    const summary = count + (png ? ' PNG' : ' BMP') + (count === 1 ? ' file' : ' files');
    const left = [];
    chosen.forEach((entry, i) => {
      if (answers[i].size === undefined) left.push([entry.name, answers[i].reason]);
    });
    const parts = pieces.slice();
    if (left.length > 0) {
      const text = readme(left, summary + ' of ' + chosen.length + ' chosen');
      const name = encoder.encode('README.txt');
      const crc = crc32(text);
      const header = localHeader(name, crc, text.length, stamp);
      parts.push(header, text);
      directory.push({name: name, crc: crc, size: text.length, offset: offset});
      offset += header.byteLength + text.length;
    }
    const tail = count > 0 ? zipDirectory(directory, offset, stamp) : null;
    // The zip's Blob made in a worker: pieces in memory may still be on their way into the
    // browser's storage, and a Blob made of them waits for that, which the page must not. Stored
    // files are there already.
    let zip = null;
    if (tail !== null && pieces.every((piece) => piece instanceof File)) {
      zip = new Blob(parts.concat(tail), {type: 'application/zip'});
    } else if (tail !== null) {
      zip = (await pool.call({op: 'join', parts: parts.concat(tail), type: 'application/zip'},
                             [], pool.workers[0])).blob;
    }
    // Only a whole zip goes to the download: a read of its last byte waits until the browser
    // holds all of it, and fails when the browser cannot (its storage for such data is full).
    let unreadable = null;
    try {
      if (zip !== null) await zip.slice(zip.size - 1).arrayBuffer();
    } catch (e) {
      unreadable = e;
    }
    converting = false;
    if (count === 0) {
      setStatus('nothing converted: ' + left.map((l) => l[0] + ': ' + l[1]).join('; '));
    } else if (tail === null) {
      setStatus('too much for one zip (less than 4 GiB and 65,535 files)');
    } else if (unreadable !== null) {
      // Seen in Chromium with a few zips of 160 MB made within seconds, while the downloads
      // of the earlier ones still held theirs.
      setStatus('the browser could not hold the zip of ' + summary + ' (' + unreadable.name +
                '): try fewer files at a time, or again once the downloads have ended');
    } else {
      const zipName = png ? 'dgpeek-png.zip' : 'dgpeek-bmp.zip';
      download(zipName, zip);
      const seconds = ((performance.now() - started) / 1000).toFixed(2);
      setStatus(summary + ' in ' + zipName + ' (' + seconds + ' s)' +
                (left.length > 0 ? '; README.txt says why ' + left.length +
                 (left.length === 1 ? ' is' : ' are') + ' not in it' : ''));
      body.dataset.zips = ++zips;
    }
    body.dataset.convertMs = (performance.now() - started).toFixed(1);
    updateControls();
  }
  convertButton.addEventListener('click', convertAll);

  // ---- Loading: the program's wasm fetched with its progress, then its script -----------------
  window.Module = {
    dgpeekPage: page,
    noInitialRun: true,
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),  // the host's notes for people (standard error)
    onAbort: (what) => fail('The program could not run in this browser (' + what + ').'),
    onRuntimeInitialized: () => {
      ready = true;
      watchOpens();
      loadingElement.hidden = true;
      body.dataset.state = 'idle';
      updateControls();
      if (queued !== null && !starting) startQueued();
    },
  };

  async function load() {
    if (location.protocol === 'file:') {
      fail('This page was opened from a file, and browsers do not let such a page load its ' +
           'program. ' + kServeHint);
      return;
    }
    if (!pool.start()) {
      fail('This browser has no Web Workers, which the page needs.');
      return;
    }
    stored.start();
    let bytes;
    try {
      const response = await fetch('dgpeek.wasm');
      if (!response.ok) throw new Error('HTTP ' + response.status);
      const total = Number(response.headers.get('Content-Length')) || 0;
      const reader = response.body.getReader();
      const pieces = [];
      let got = 0;
      for (;;) {
        const {done, value} = await reader.read();
        if (done) break;
        pieces.push(value);
        got += value.length;
        if (total > 0) loadProgress.value = got / total;
      }
      bytes = new Uint8Array(got);
      let at = 0;
      for (const piece of pieces) {
        bytes.set(piece, at);
        at += piece.length;
      }
    } catch (e) {
      fail('The program (dgpeek.wasm) could not be loaded: ' + e.message + '. ' + kServeHint);
      return;
    }
    loadProgress.value = 1;
    Module.wasmBinary = bytes;
    const script = document.createElement('script');
    script.src = 'dgpeek.js';
    script.onerror = () => fail('The program (dgpeek.js) could not be loaded. ' + kServeHint);
    document.body.appendChild(script);
  }

  fitCanvas();
  showPosition();
  updateControls();
  load();
})();

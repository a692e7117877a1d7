// The page around dgpeek: the chosen files go into the program's in-memory file system, its
// screen onto the canvas, its console text into #console, the page's keys and buttons into its
// keyboard, and the files it saves into downloads. Everything stays in the page.
//
// State for scripts and tests, on <body>: data-state is loading, idle, running, waiting (the
// program waits for a key, the canvas shows its screen) or done; data-runs counts the runs
// started, data-waits the waits of the current run, data-saved the files it has handed over,
// data-zips the convert-all zips made.
'use strict';

(function () {
  const body = document.body;
  const canvas = document.getElementById('screen');
  const context = canvas.getContext('2d');
  const consoleElement = document.getElementById('console');
  const statusElement = document.getElementById('status');
  const filesInput = document.getElementById('files');
  const convertButton = document.getElementById('convert-all');
  const beepBox = document.getElementById('beep');

  const keys = [];           // keys waiting for the program
  let chosen = [];           // {name, data} of the last choice, in name order
  let queued = null;         // a choice waiting for the current run to end
  let running = false;       // the program is inside a run
  let starting = false;      // a choice is being read in
  let runs = 0;
  let saved = 0;
  let zips = 0;
  let decoder = new TextDecoder('utf-8');
  let audio = null;
  let runStart = 0;
  let canConvert = false;  // the build has convert-all (libdg2)

  const encoder = new TextEncoder();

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

  // ---- Canvas: whole scale factors of device pixels, so that every pixel stays square --------
  function fitCanvas() {
    const ratio = window.devicePixelRatio || 1;
    const room = Math.max(320, document.documentElement.clientWidth - 32);
    const scale = Math.max(1, Math.floor((room * ratio) / 640));
    canvas.style.width = (640 * scale) / ratio + 'px';
    canvas.style.height = (480 * scale) / ratio + 'px';
  }
  window.addEventListener('resize', fitCanvas);
  fitCanvas();
  context.fillStyle = '#000';
  context.fillRect(0, 0, 640, 480);

  // ---- Sound ---------------------------------------------------------------------------------
  function audioContext() {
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
  function download(name, parts, type) {
    const url = URL.createObjectURL(new Blob(parts, {type: type}));
    const link = document.createElement('a');
    link.href = url;
    link.download = name;
    link.style.display = 'none';
    body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  // ---- The program's side (called from the browser host) --------------------------------------
  const page = {
    draw(pixels, width, height) {
      context.putImageData(new ImageData(new Uint8ClampedArray(pixels), width, height), 0, 0);
    },
    nextKey() {
      return keys.length > 0 ? keys.shift() : -1;
    },
    console(bytes) {
      let text = decoder.decode(bytes, {stream: true});
      if (text.indexOf('\x07') >= 0) {
        beep();
        text = text.replace(/\x07/g, '');
      }
      text = text.replace(/\r/g, '');
      if (text.length > 0) {
        consoleElement.append(text);
        consoleElement.scrollTop = consoleElement.scrollHeight;
      }
    },
    deliverSaved() {
      for (const name of FS.readdir('/out')) {
        const path = '/out/' + name;
        if (name === '.' || name === '..' || !FS.isFile(FS.stat(path).mode)) continue;
        const data = FS.readFile(path);
        FS.unlink(path);
        download(name, [data], 'image/bmp');
        body.dataset.saved = ++saved;
        setStatus('saved ' + name);
      }
    },
    state(state) {
      if (state === 1) {
        body.dataset.state = 'running';
      } else if (state === 2) {
        const waits = Number(body.dataset.waits) + 1;
        if (waits === 1) body.dataset.firstWaitMs = (performance.now() - runStart).toFixed(2);
        body.dataset.waits = waits;
        body.dataset.state = 'waiting';
      } else {
        body.dataset.state = 'done';
      }
    },
  };

  // ---- Keys ----------------------------------------------------------------------------------
  // The key codes a terminal gives the program: characters as themselves, Esc 27, Enter 13,
  // Backspace 8, Tab 9, every other key that is no modifier 0.
  function keyCode(event) {
    if (event.ctrlKey || event.altKey || event.metaKey) return -1;
    switch (event.key) {
      case 'Escape': return 27;
      case 'Enter': return 13;
      case 'Backspace': return 8;
      case 'Tab': return 9;
      case 'Shift': case 'Control': case 'Alt': case 'Meta': case 'AltGraph': case 'CapsLock':
      case 'NumLock': case 'ScrollLock': case 'Dead': case 'Unidentified': case 'Process':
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

  document.addEventListener('keydown', (event) => {
    if (event.target === filesInput && (event.key === 'Enter' || event.key === ' ')) return;
    const code = keyCode(event);
    if (code < 0 || !running) return;
    event.preventDefault();
    typeKey(code);
  });
  document.getElementById('key-s').addEventListener('click', () => typeKey(0x53));
  document.getElementById('key-next').addEventListener('click', () => typeKey(0x20));
  document.getElementById('key-esc').addEventListener('click', () => typeKey(27));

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

  async function readFiles(fileList) {
    const files = Array.from(fileList);
    const read = await Promise.all(files.map(async (file) => ({
      name: file.name,
      data: new Uint8Array(await file.arrayBuffer()),
    })));
    return read.sort(compareNames);
  }

  async function choose(fileList) {
    audioContext();
    queued = fileList;
    if (running) {
      keys.length = 0;
      keys.push(27);  // the run ends as it does on ESC; the new one starts after it
      return;
    }
    if (!starting) startQueued();
  }

  async function startQueued() {
    starting = true;
    let files;
    do {
      const fileList = queued;
      queued = null;
      files = await readFiles(fileList);
    } while (queued !== null);
    starting = false;
    chosen = files;
    convertButton.disabled = !canConvert || files.length === 0;
    emptyDirectory('/in');
    emptyDirectory('/out');
    for (const file of files) FS.writeFile('/in/' + file.name, file.data);
    keys.length = 0;
    consoleElement.textContent = '';
    decoder = new TextDecoder('utf-8');
    body.dataset.waits = 0;
    body.dataset.runs = ++runs;
    setStatus(files.length === 1 ? '1 file' : files.length + ' files');
    running = true;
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
    emptyDirectory('/in');  // the page keeps its own copy for convert-all
    if (queued !== null) startQueued();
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

  // ---- Convert all: one zip of the BMP files that dgpeek -c writes ----------------------------
  // The CRC-32 of data, computed in the program's memory (far faster than in JavaScript).
  function crc32(data) {
    const at = Module._malloc(Math.max(1, data.length));
    if (at === 0) throw new Error('out of memory');
    try {
      HEAPU8.set(data, at);
      return Module._webCrc32(at, data.length) >>> 0;
    } finally {
      Module._free(at);
    }
  }

  // A zip archive of stored entries (BMP files gain little from compression next to the time it
  // takes, PNG files are compressed already). Names in UTF-8 (general purpose bit 11); sizes in 32 bits, so the whole archive must
  // stay under 4 GiB and 65,535 entries.
  function makeZip(entries) {
    const now = new Date();
    const time = (now.getHours() << 11) | (now.getMinutes() << 5) | (now.getSeconds() >> 1);
    const date = ((now.getFullYear() - 1980) << 9) | ((now.getMonth() + 1) << 5) | now.getDate();
    const parts = [];
    const central = [];
    let offset = 0;
    for (const entry of entries) {
      const name = encoder.encode(entry.name);
      const crc = entry.crc;
      const local = new DataView(new ArrayBuffer(30 + name.length));
      local.setUint32(0, 0x04034B50, true);
      local.setUint16(4, 20, true);
      local.setUint16(6, 0x0800, true);
      local.setUint16(8, 0, true);
      local.setUint16(10, time, true);
      local.setUint16(12, date, true);
      local.setUint32(14, crc, true);
      local.setUint32(18, entry.data.length, true);
      local.setUint32(22, entry.data.length, true);
      local.setUint16(26, name.length, true);
      local.setUint16(28, 0, true);
      new Uint8Array(local.buffer).set(name, 30);
      const record = new DataView(new ArrayBuffer(46 + name.length));
      record.setUint32(0, 0x02014B50, true);
      record.setUint16(4, 0x031E, true);  // made on Unix, zip 3.0
      record.setUint16(6, 20, true);
      record.setUint16(8, 0x0800, true);
      record.setUint16(10, 0, true);
      record.setUint16(12, time, true);
      record.setUint16(14, date, true);
      record.setUint32(16, crc, true);
      record.setUint32(20, entry.data.length, true);
      record.setUint32(24, entry.data.length, true);
      record.setUint16(28, name.length, true);
      record.setUint32(38, 0o100644 * 65536, true);  // a regular file, rw-r--r--
      record.setUint32(42, offset, true);
      new Uint8Array(record.buffer).set(name, 46);
      parts.push(local, entry.data);
      central.push(record);
      offset += local.byteLength + entry.data.length;
    }
    let centralSize = 0;
    for (const record of central) centralSize += record.byteLength;
    if (entries.length > 0xFFFF || offset + centralSize > 0xFFFFFFFF) return null;
    const end = new DataView(new ArrayBuffer(22));
    end.setUint32(0, 0x06054B50, true);
    end.setUint16(8, entries.length, true);
    end.setUint16(10, entries.length, true);
    end.setUint32(12, centralSize, true);
    end.setUint32(16, offset, true);
    return parts.concat(central, [end]);
  }

  function isDg2Name(name) {
    const dot = name.lastIndexOf('.');
    return dot >= 0 && name.slice(dot).toLowerCase() === '.dg2';
  }

  function stem(name) {
    return name.slice(0, name.lastIndexOf('.'));
  }

  // Calls f(data, size, name) with the file and its NUL-terminated UTF-8 name in the program's
  // memory.
  function withInput(file, f) {
    const name = encoder.encode(file.name + '\0');
    const input = Module._malloc(file.data.length + name.length);
    if (input === 0) return null;
    try {
      HEAPU8.set(file.data, input);
      HEAPU8.set(name, input + file.data.length);
      return f(input, file.data.length, input + file.data.length);
    } finally {
      Module._free(input);
    }
  }

  // The BMP file that dgpeek -c writes for a file, through libdg2; null where it writes none.
  function toBmp(file) {
    if (!isDg2Name(file.name)) return null;
    return withInput(file, (data, size, name) => {
      const bmpSize = Module._webBmpSize(data, size, name);
      if (bmpSize <= 0) return null;
      const output = Module._malloc(bmpSize + 8);  // the BMP file, then its CRC aligned
      if (output === 0) return null;
      try {
        const crc = output + bmpSize + (4 - (bmpSize & 3) & 3);
        if (Module._webToBmp(data, size, name, output, bmpSize, crc) !== bmpSize) return null;
        return {name: stem(file.name) + '.bmp', data: HEAPU8.slice(output, output + bmpSize),
                crc: HEAPU32[crc >> 2] >>> 0};
      } finally {
        Module._free(output);
      }
    });
  }

  // A PNG file of libdg2's pixels, through the browser's own PNG encoder; null for a file that
  // is no picture, or one larger than a canvas can hold.
  async function toPng(file) {
    if (!isDg2Name(file.name)) return null;
    const picture = withInput(file, (data, size, name) => {
      const dimensions = Module._malloc(8);
      try {
        if (!Module._webPictureSize(data, size, name, dimensions, dimensions + 4)) return null;
        const width = HEAPU32[dimensions >> 2];
        const height = HEAPU32[(dimensions >> 2) + 1];
        if (width > 16384 || height > 16384 || width * height > 100e6) return null;
        const bytes = width * height * 4;
        const output = Module._malloc(bytes);
        if (output === 0) return null;
        try {
          if (!Module._webDecodeRgba(data, size, name, output, bytes, width)) return null;
          return {width: width, height: height,
                  pixels: new Uint8ClampedArray(HEAPU8.slice(output, output + bytes).buffer)};
        } finally {
          Module._free(output);
        }
      } finally {
        Module._free(dimensions);
      }
    });
    if (picture === null) return null;
    const surface = new OffscreenCanvas(picture.width, picture.height);
    surface.getContext('2d').putImageData(
        new ImageData(picture.pixels, picture.width, picture.height), 0, 0);
    const blob = await surface.convertToBlob({type: 'image/png'});
    const data = new Uint8Array(await blob.arrayBuffer());
    return {name: stem(file.name) + '.png', data: data, crc: crc32(data)};
  }

  async function convertAll() {
    if (chosen.length === 0) return;
    convertButton.disabled = true;
    const started = performance.now();
    let shown = started;
    const png = document.getElementById('format').value === 'png';
    const byName = new Map();  // a later file of the same output name replaces an earlier one
    let skipped = 0;
    for (let i = 0; i < chosen.length; ++i) {
      const result = png ? await toPng(chosen[i]) : toBmp(chosen[i]);
      if (result === null) {
        ++skipped;
      } else {
        byName.delete(result.name);
        byName.set(result.name, result);
      }
      if (performance.now() - shown > 100) {  // the page stays alive through long batches
        setStatus('converting ' + (i + 1) + ' of ' + chosen.length);
        await new Promise((resolve) => setTimeout(resolve, 0));
        shown = performance.now();
      }
    }
    const entries = Array.from(byName.values());
    const parts = makeZip(entries);
    const seconds = ((performance.now() - started) / 1000).toFixed(2);
    if (parts === null) {
      setStatus('too much for one zip (4 GiB or 65,535 files at most)');
    } else {
      const zipName = png ? 'dgpeek-png.zip' : 'dgpeek-bmp.zip';
      download(zipName, parts, 'application/zip');
      setStatus(entries.length + (png ? ' PNG' : ' BMP') + ' files in ' + zipName + ' (' +
                seconds + ' s)' +
                (skipped > 0 ? ', ' + skipped + ' not DG2 pictures' : ''));
      body.dataset.zips = ++zips;
    }
    body.dataset.convertMs = (performance.now() - started).toFixed(1);
    convertButton.disabled = chosen.length === 0;
  }
  convertButton.addEventListener('click', convertAll);

  window.Module = {
    dgpeekPage: page,
    noInitialRun: true,
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
    onRuntimeInitialized: () => {
      canConvert = typeof Module._webToBmp === 'function';
      if (!canConvert) convertButton.title = 'this build has no convert-all (it needs libdg2)';
      body.dataset.state = 'idle';
      if (filesInput.files.length > 0) choose(filesInput.files);
    },
  };
})();

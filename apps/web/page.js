// The page around dgpeek: the chosen files go into the program's in-memory file system, its
// screen onto the canvas, its console text into #console, the page's keys and buttons into its
// keyboard, and the files it saves into downloads. Everything stays in the page.
//
// State for scripts and tests, on <body>: data-state is loading, idle, running, waiting (the
// program waits for a key, the canvas shows its screen), done, or failed (the program could not
// start in this browser); data-runs counts the runs
// started, data-waits the waits of the current run, data-beeps its beeps, data-saved the files
// it has handed over, data-zips the convert-all zips made.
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
  let scrollPending = false;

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
    // The page's own controls keep their keys: the file chooser opens with Enter or Space, the
    // format menu and the beep box take theirs.
    const target = event.target;
    if (target instanceof HTMLSelectElement || target instanceof HTMLInputElement) return;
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

  // The files' contents, in name order. What cannot be read (a dropped folder) is left out.
  async function readFiles(fileList) {
    const files = Array.from(fileList);
    const read = await Promise.all(files.map(async (file) => {
      try {
        return {name: file.name, data: new Uint8Array(await file.arrayBuffer())};
      } catch (e) {
        return null;
      }
    }));
    return read.filter((file) => file !== null).sort(compareNames);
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
    body.dataset.beeps = 0;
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
    filesInput.blur();      // keys typed now are for the program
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

  // Zip archives of stored entries (BMP files gain little from compression next to the time it
  // takes, PNG files are compressed already). Names in UTF-8 (general purpose bit 11); sizes and
  // offsets in 32 bits, so an archive holds at most 65,535 entries and less than 4 GiB.
  const zipTime = () => {
    const now = new Date();
    return {time: (now.getHours() << 11) | (now.getMinutes() << 5) | (now.getSeconds() >> 1),
            date: ((now.getFullYear() - 1980) << 9) | ((now.getMonth() + 1) << 5) | now.getDate()};
  };

  // The local header of an entry (30 bytes and the name) at view[at].
  function writeLocalHeader(view, at, name, crc, size, stamp) {
    view.setUint32(at, 0x04034B50, true);
    view.setUint16(at + 4, 20, true);
    view.setUint16(at + 6, 0x0800, true);
    view.setUint16(at + 8, 0, true);
    view.setUint16(at + 10, stamp.time, true);
    view.setUint16(at + 12, stamp.date, true);
    view.setUint32(at + 14, crc, true);
    view.setUint32(at + 18, size, true);
    view.setUint32(at + 22, size, true);
    view.setUint16(at + 26, name.length, true);
    view.setUint16(at + 28, 0, true);
    new Uint8Array(view.buffer, view.byteOffset + at + 30, name.length).set(name);
  }

  // The central directory and its end, for entries {name (UTF-8 bytes), crc, size, offset}
  // whose data ends at dataEnd; null when the archive would pass the limits above.
  function zipDirectory(entries, dataEnd, stamp) {
    const parts = [];
    let size = 0;
    for (const entry of entries) {
      const record = new DataView(new ArrayBuffer(46 + entry.name.length));
      record.setUint32(0, 0x02014B50, true);
      record.setUint16(4, 0x031E, true);  // made on Unix, zip 3.0
      record.setUint16(6, 20, true);
      record.setUint16(8, 0x0800, true);
      record.setUint16(10, 0, true);
      record.setUint16(12, stamp.time, true);
      record.setUint16(14, stamp.date, true);
      record.setUint32(16, entry.crc, true);
      record.setUint32(20, entry.size, true);
      record.setUint32(24, entry.size, true);
      record.setUint16(28, entry.name.length, true);
      record.setUint32(38, 0o100644 * 65536, true);  // a regular file, rw-r--r--
      record.setUint32(42, entry.offset, true);
      new Uint8Array(record.buffer).set(entry.name, 46);
      parts.push(record);
      size += record.byteLength;
    }
    if (entries.length > 0xFFFF || dataEnd + size > 0xFFFFFFFF) return null;
    const end = new DataView(new ArrayBuffer(22));
    end.setUint32(0, 0x06054B50, true);
    end.setUint16(8, entries.length, true);
    end.setUint16(10, entries.length, true);
    end.setUint32(12, size, true);
    end.setUint32(16, dataEnd, true);
    parts.push(end);
    return parts;
  }

  // A zip of entries {name (a string), data, crc} held in the page.
  function makeZip(entries) {
    const stamp = zipTime();
    const parts = [];
    const directory = [];
    let offset = 0;
    for (const entry of entries) {
      const name = encoder.encode(entry.name);
      const local = new DataView(new ArrayBuffer(30 + name.length));
      writeLocalHeader(local, 0, name, entry.crc, entry.data.length, stamp);
      parts.push(local, entry.data);
      directory.push({name: name, crc: entry.crc, size: entry.data.length, offset: offset});
      offset += local.byteLength + entry.data.length;
      if (offset > 0xFFFFFFFF) return null;
    }
    const tail = zipDirectory(directory, offset, stamp);
    return tail === null ? null : parts.concat(tail);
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

  // The zip of the BMP files that dgpeek -c writes for the chosen files, through libdg2. The
  // archive is put together in the program's memory, each BMP file written by the library
  // straight into its place, and leaves it in pieces of up to kZipPiece bytes: the BMP data is
  // copied once on its way out, which is most of the cost after the conversion itself.
  // Returns {parts, count, skipped}, or null when the files pass the zip's limits.
  const kZipPiece = 64 << 20;

  async function bmpZip(progress) {
    const stamp = zipTime();
    // What dgpeek -c makes of each file, from its header and name alone: which files give a BMP
    // file and how large. A later file of the same BMP name replaces an earlier one, as it does
    // in dgpeek -c's output directory.
    const scratch = Module._malloc(8 + 4 * 1024);
    const planned = new Map();
    let skipped = 0;
    try {
      for (const file of chosen) {
        const name = encoder.encode(file.name + '\0');
        let size = 0;
        if (isDg2Name(file.name) && name.length <= 4 * 1024) {
          const head = file.data.subarray(0, 6);
          HEAPU8.set(head, scratch);
          HEAPU8.set(name, scratch + 8);
          size = Module._webBmpSize(scratch, head.length, scratch + 8);
        }
        if (size <= 0) {
          ++skipped;
          continue;
        }
        const bmpName = stem(file.name) + '.bmp';
        planned.delete(bmpName);
        planned.set(bmpName, {file: file, size: size, name: encoder.encode(bmpName)});
      }
    } finally {
      Module._free(scratch);
    }

    const parts = [];
    const directory = [];
    let offset = 0;
    let piece = 0;
    let pieceSize = 0;
    let used = 0;
    let input = 0;
    let inputSize = 0;
    const flush = () => {
      if (piece !== 0) {
        parts.push(new Blob([HEAPU8.subarray(piece, piece + used)]));
        Module._free(piece);
        piece = 0;
      }
    };
    try {
      for (const entry of planned.values()) {
        const entryBytes = 30 + entry.name.length + entry.size;
        if (offset + entryBytes > 0xFFFFFFFF) return null;
        if (piece === 0 || used + entryBytes > pieceSize) {
          flush();
          pieceSize = Math.max(kZipPiece, entryBytes);
          piece = Module._malloc(pieceSize);
          used = 0;
          if (piece === 0) throw new Error('out of memory');
        }
        const fileName = encoder.encode(entry.file.name + '\0');
        const needed = entry.file.data.length + fileName.length + 8;
        if (needed > inputSize) {
          Module._free(input);
          input = Module._malloc(needed);
          inputSize = input === 0 ? 0 : needed;
          if (input === 0) throw new Error('out of memory');
        }
        const length = entry.file.data.length;
        const crcAt = input + length + fileName.length + (4 - ((length + fileName.length) & 3) & 3);
        HEAPU8.set(entry.file.data, input);
        HEAPU8.set(fileName, input + length);
        const at = piece + used;
        const dataAt = at + 30 + entry.name.length;
        if (Module._webToBmp(input, length, input + length, dataAt, entry.size, crcAt) !==
            entry.size) {
          throw new Error('the conversion of ' + entry.file.name + ' failed');
        }
        const crc = HEAPU32[crcAt >> 2] >>> 0;
        writeLocalHeader(new DataView(HEAPU8.buffer), at, entry.name, crc, entry.size, stamp);
        directory.push({name: entry.name, crc: crc, size: entry.size, offset: offset});
        offset += entryBytes;
        used += entryBytes;
        await progress(directory.length, planned.size);
      }
      flush();
    } finally {
      Module._free(piece);  // left over only when a conversion failed
      Module._free(input);
    }
    const tail = zipDirectory(directory, offset, stamp);
    return tail === null ? null : {parts: parts.concat(tail), count: directory.length,
                                   skipped: skipped};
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

  // The PNG files of the chosen files in a zip: {parts, count, skipped}, or null past its limits.
  async function pngZip(progress) {
    const files = chosen;  // a choice made meanwhile waits for the next convert-all
    const byName = new Map();  // a later file of the same PNG name replaces an earlier one
    let skipped = 0;
    for (let i = 0; i < files.length; ++i) {
      const result = await toPng(files[i]);
      if (result === null) {
        ++skipped;
      } else {
        byName.delete(result.name);
        byName.set(result.name, result);
      }
      await progress(i + 1, files.length);
    }
    const parts = makeZip(Array.from(byName.values()));
    return parts === null ? null : {parts: parts, count: byName.size, skipped: skipped};
  }

  async function convertAll() {
    if (chosen.length === 0) return;
    convertButton.disabled = true;
    const started = performance.now();
    let shown = started;
    // The page stays alive through long batches.
    const progress = async (done, total) => {
      if (performance.now() - shown > 100) {
        setStatus('converting ' + done + ' of ' + total);
        await new Promise((resolve) => setTimeout(resolve, 0));
        shown = performance.now();
      }
    };
    const png = document.getElementById('format').value === 'png';
    try {
      const zip = png ? await pngZip(progress) : await bmpZip(progress);
      if (zip === null) {
        setStatus('too much for one zip (less than 4 GiB and 65,535 files)');
      } else {
        const zipName = png ? 'dgpeek-png.zip' : 'dgpeek-bmp.zip';
        download(zipName, zip.parts, 'application/zip');
        const seconds = ((performance.now() - started) / 1000).toFixed(2);
        setStatus(zip.count + (png ? ' PNG' : ' BMP') + ' files in ' + zipName + ' (' + seconds +
                  ' s)' + (zip.skipped > 0 ? ', ' + zip.skipped + ' not DG2 pictures' : ''));
        body.dataset.zips = ++zips;
      }
    } catch (e) {
      setStatus('convert all failed: ' + e.message);
    }
    body.dataset.convertMs = (performance.now() - started).toFixed(1);
    convertButton.disabled = chosen.length === 0;
  }
  convertButton.addEventListener('click', convertAll);

  window.Module = {
    dgpeekPage: page,
    noInitialRun: true,
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),  // the host's notes for people (standard error)
    onAbort: (what) => {
      body.dataset.state = 'failed';
      setStatus('the program could not run here: ' + what);
    },
    onRuntimeInitialized: () => {
      canConvert = typeof Module._webToBmp === 'function';
      if (!canConvert) convertButton.title = 'this build has no convert-all (it needs libdg2)';
      body.dataset.state = 'idle';
      if (filesInput.files.length > 0) choose(filesInput.files);
    },
  };
})();

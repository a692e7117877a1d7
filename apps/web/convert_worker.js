// One of the page's converters (convert.cpp in convert.js/.wasm), in a Web Worker so that the
// page stays responsive. Messages in, each answered by one message with the same id:
//   {id, op: 'look', file, thumb, key}   -> {id, verdict, layout, width, height, text, thumb}
//       what the file is (from its first bytes), and with thumb > 0 its picture shrunk into
//       thumb x thumb ({width, height, pixels: RGBA}, or null); with a key, the bytes of a file
//       that converts stay here under it, for its conversions;
//   {id, op: 'convert', files: [{key, file, name, zipName}], png, stamp, store}
//       -> {id, blob, made: [{size, crc} or {reason}, in the files' order], stored}
//       each file's BMP file (as dgpeek -c writes it) or PNG file (as dg2 convert --format png);
//       blob holds the files that converted one after another, each after its zip local header
//       (zipName: its name's UTF-8, stamp: the zip's zipTime()) when stamp is given. A Blob costs
//       the browser far more than its bytes' copy, so a whole batch of convert-all makes one;
//       without stamp, one file's blob is that file. With store (after a 'store' that said yes),
//       the files go as they are made into a file of the page's private storage, and blob is
//       that file, stored its name there; where the storage cannot take them, blob holds them
//       in memory as above (stored still names the file, to be removed);
//   {id, op: 'store', dir, index}  -> {id, stored}
//       convert-all's files from now on into the page's private storage, in its directory
//       convert-all/dir, named index-1, index-2, ...; stored says whether the storage takes them;
//   {id, op: 'join', parts, type}  -> {id, blob}
//       one Blob of parts (Blobs and bytes), for the zip;
//   {id, op: 'weigh'}  -> {id, blobPerCopy}
//       what a Blob of some megabytes costs in this browser (made and its last byte read back),
//       in copies of the same bytes in memory;
//   {id, op: 'forget'}  -> {id}
//       the kept bytes let go (a new choice of files).
// file is a File, read again only when its bytes are not kept; the name decides the split-row
// layout.
'use strict';

importScripts('convert.js', 'zip.js');

// The page compiles convert.wasm once and sends the compiled module first: {op: 'init', module}.
let gotModule;
const ready = new Promise((resolve) => {
  gotModule = resolve;
}).then((module) => createConverter({
  instantiateWasm(imports, done) {
    WebAssembly.instantiate(module, imports).then((instance) => done(instance));
    return {};
  },
}));
const encoder = new TextEncoder();
const kLookSize = 20 + 160;  // struct Look of convert.cpp
let queue = Promise.resolve();
const kept = new Map();  // key -> the bytes of a chosen file that converts

// Calls f(address, size) with bytes and, after them, name's NUL-terminated UTF-8 at address + size.
function withInput(m, bytes, name, f) {
  const text = encoder.encode(name + '\0');
  const at = m._malloc(bytes.length + text.length);
  if (at === 0) throw new Error('out of memory');
  try {
    m.HEAPU8.set(bytes, at);
    m.HEAPU8.set(text, at + bytes.length);
    return f(at, bytes.length, at + bytes.length);
  } finally {
    m._free(at);
  }
}

function failure(e) {
  return 'the conversion failed: ' + (e && e.message ? e.message : e);
}

async function look(m, file, thumb, key) {
  const head = new Uint8Array(await file.slice(0, 6).arrayBuffer());
  const answer = withInput(m, head, file.name, (data, size, name) => {
    const out = m._malloc(kLookSize);
    try {
      m._webLook(data, size, file.size, name, out);
      const words = new Int32Array(m.HEAPU8.buffer, out, 5);
      return {verdict: words[0], layout: words[1], width: words[2] >>> 0,
              height: words[3] >>> 0, bmpSize: words[4] >>> 0,
              text: m.UTF8ToString(out + 20, 160), thumb: null};
    } finally {
      m._free(out);
    }
  });
  if (thumb > 0 && answer.verdict <= 1) {
    const bytes = new Uint8Array(await file.arrayBuffer());
    if (key !== undefined) {
      kept.set(key, bytes);
      room.set(key, answer.bmpSize + kHeaderRoom);
      await makeRoom();
    }
    answer.thumb = withInput(m, bytes, file.name, (data, size, name) => {
      const out = m._malloc(thumb * thumb * 4);
      try {
        const got = m._webThumbnail(data, size, name, thumb, out) >>> 0;
        if (got === 0) return null;
        const width = got & 0xFFFF;
        const height = got >>> 16;
        return {width, height, pixels: m.HEAPU8.slice(out, out + width * height * 4)};
      } finally {
        m._free(out);
      }
    });
  }
  return answer;
}

// Convert-all's stored files: a directory of the page's private storage (its origin private file
// system, with synchronous access from workers), where each batch's files are written as they
// are made. There the bytes cost the browser about what native files cost, and no memory until
// the download reads them; a Blob of them costs Chromium nearly twice a native conversion's
// whole time, and its memory. The next file is opened ahead, for opening one takes the browser
// longer than a batch's conversion.
const store = {
  directory: null,
  prefix: '',
  count: 0,
  next: null,  // the next stored file: a promise of {name, handle, access, at, room} or null
};

// The next stored file is made as long as the kept files' BMP files and their zip headers
// (PNG files are smaller), when they are chosen, and cut to what it holds when it is done: a
// write that grows a file waits for the browser to grant the room, which on a busy machine took
// longer than writing the bytes.
const room = new Map();  // key -> the room a kept file's conversion takes in a stored file
const kHeaderRoom = 30 + 1024;  // a zip local header with a long name

async function makeRoom() {
  const sink = store.next ? await store.next : null;
  if (!sink) return;
  let want = 0;
  for (const bytes of room.values()) want += bytes;
  if (want <= sink.room) return;
  try {
    sink.access.truncate(want);
    sink.room = want;
  } catch (e) {
    // No room to be had ahead (the storage's quota): the writes ask for it.
  }
}

async function openStore(dir, index) {
  if (typeof FileSystemSyncAccessHandle === 'undefined') return false;
  try {
    let directory = await navigator.storage.getDirectory();
    for (const name of [kPartsDirectory, dir]) {
      directory = await directory.getDirectoryHandle(name, {create: true});
    }
    store.directory = directory;
    store.prefix = index + '-';
  } catch (e) {
    return false;
  }
  store.next = openPart();
  await makeRoom();
  return (await store.next) !== null;
}

async function openPart() {
  try {
    const name = store.prefix + ++store.count;
    const handle = await store.directory.getFileHandle(name, {create: true});
    const access = await handle.createSyncAccessHandle();
    return {name, handle, access, at: 0, room: 0};
  } catch (e) {
    return null;
  }
}

// Writes all of bytes at the end of the stored file, in writes of at most kWriteBytes (Chromium
// took 7 times as long for 6 MB that grew a file in writes of 2 MB or more as in writes of 1 MB);
// throws where the storage takes less (full).
const kWriteBytes = 1 << 20;
function writePart(sink, bytes) {
  for (let from = 0; from < bytes.byteLength; from += kWriteBytes) {
    const piece = bytes.subarray(from, from + kWriteBytes);
    const wrote = sink.access.write(piece, {at: sink.at});
    if (wrote !== piece.byteLength) throw new Error('the page\'s storage is full');
    sink.at += wrote;
  }
}

// The converter's batch so far into sink, and a new batch started. Called once the batch holds
// kWriteBytes, for each write costs the browser a round of its own.
function flushBatch(m, sink) {
  const at = m._webBatch();
  writePart(sink, m.HEAPU8.subarray(at, at + m._webBatchSize()));
  m._webBatchStart();
}

// The batch's files converted, each after its zip local header with stamp, into sink (a stored
// file), or into the converter's memory where sink is null. Returns made, and with no sink the
// batch's bytes (a view of the converter's memory) for a Blob.
async function convertInto(m, files, png, stamp, sink) {
  const made = [];
  const out = m._malloc(8);
  try {
    m._webBatchStart();
    for (const {key, file, name, zipName} of files) {
      let one;
      try {
        const bytes = kept.get(key) || new Uint8Array(await file.arrayBuffer());
        const room = stamp ? localHeaderSize(zipName) : 0;
        one = withInput(m, bytes, name, (data, size, name) => {
          if (m._webConvert(data, size, name, png ? 1 : 0, room, out, out + 4) === 0) {
            return {reason: m.UTF8ToString(m._webReason())};
          }
          const words = new Uint32Array(m.HEAPU8.buffer, out, 2);
          return {size: words[0], crc: words[1]};
        });
        if (one.size !== undefined && stamp) {
          const header = localHeader(zipName, one.crc, one.size, stamp);
          const at = m._webBatch() + m._webBatchSize() - one.size - room;
          m.HEAPU8.set(new Uint8Array(header.buffer), at);
        }
      } catch (e) {
        one = {reason: failure(e)};
      }
      made.push(one);
      if (sink && m._webBatchSize() >= kWriteBytes) flushBatch(m, sink);
    }
    if (sink) {
      flushBatch(m, sink);
      return {made, bytes: null};
    }
    // Copied once, into the Blob.
    const at = m._webBatch();
    return {made, bytes: m.HEAPU8.subarray(at, at + m._webBatchSize())};
  } finally {
    m._free(out);
  }
}

async function convert(m, files, png, stamp, toStore) {
  const type = stamp ? '' : png ? 'image/png' : 'image/bmp';
  let sink = null;
  if (toStore && store.next) {
    sink = await store.next;
    store.next = openPart();  // once more after a failure: the storage may have room again
    makeRoom();  // ahead, while this batch converts
  }
  if (sink) {
    let made = null;
    try {
      made = (await convertInto(m, files, png, stamp, sink)).made;
      sink.access.truncate(sink.at);
    } catch (e) {
      // The storage took less than it was given: the batch again, in memory.
    }
    // Closed before its File is taken: the File is what the file holds now. No flush: the file
    // is the zip's for this page's time only, and a flush would make each write wait for the disk.
    sink.access.close();
    if (made !== null) {
      try {
        return {blob: await sink.handle.getFile(), made, stored: sink.name};
      } catch (e) {
        // Not readable after all: in memory.
      }
    }
  }
  const {made, bytes} = await convertInto(m, files, png, stamp, null);
  return {blob: new Blob([bytes], {type}), made, stored: sink ? sink.name : undefined};
}

// A Blob that costs several copies of its bytes is one the browser moves out of the page's
// process at once (Chromium does); one that costs about a copy stays where it is made (Firefox).
// Each side is timed in blocks of four, long enough for the timers' coarse grain (1 ms in
// Firefox: a single copy of 8 MB took it 2 ms), and the faster of two blocks counts (a busy
// machine slows some).
async function weigh() {
  const bytes = new Uint8Array(8 << 20).fill(1);
  let copy = Infinity;
  let blob = Infinity;
  for (let round = 0; round < 2; ++round) {
    let start = performance.now();
    for (let i = 0; i < 4; ++i) bytes.slice();
    copy = Math.min(copy, performance.now() - start);
    start = performance.now();
    for (let i = 0; i < 4; ++i) {
      const made = new Blob([bytes]);
      await made.slice(made.size - 1).arrayBuffer();
    }
    blob = Math.min(blob, performance.now() - start);
  }
  return {blobPerCopy: blob / Math.max(copy, 1)};
}

// One message at a time: each call uses the converter's memory and its last file.
self.onmessage = (event) => {
  const request = event.data;
  if (request.op === 'init') {
    gotModule(request.module);
    return;
  }
  queue = queue.then(async () => {
    let answer;
    try {
      const m = await ready;
      if (request.op === 'look') {
        answer = await look(m, request.file, request.thumb || 0, request.key);
      } else if (request.op === 'join') {
        answer = {blob: new Blob(request.parts, {type: request.type})};
      } else if (request.op === 'store') {
        answer = {stored: await openStore(request.dir, request.index)};
      } else if (request.op === 'weigh') {
        answer = await weigh();
      } else if (request.op === 'forget') {
        kept.clear();
        room.clear();
        answer = {};
      } else {
        answer = await convert(m, request.files, request.png, request.stamp, request.store);
      }
    } catch (e) {
      answer = {reason: failure(e)};
    }
    answer.id = request.id;
    self.postMessage(answer, answer.thumb ? [answer.thumb.pixels.buffer] : []);
  });
};

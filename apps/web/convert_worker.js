// One of the page's converters (convert.cpp in convert.js/.wasm), in a Web Worker so that the
// page stays responsive. Messages in, each answered by one message with the same id:
//   {id, op: 'look', file, thumb, key}   -> {id, verdict, layout, width, height, text, thumb}
//       what the file is (from its first bytes), and with thumb > 0 its picture shrunk into
//       thumb x thumb ({width, height, pixels: RGBA}, or null); with a key, the bytes of a file
//       that converts stay here under it, for its conversions;
//   {id, op: 'convert', files: [{key, file, name, zipName}], png, stamp}
//       -> {id, blob, made: [{size, crc} or {reason}, in the files' order]}
//       each file's BMP file (as dgpeek -c writes it) or PNG file (as dg2 convert --format png);
//       blob holds the files that converted one after another, each after its zip local header
//       (zipName: its name's UTF-8, stamp: the zip's zipTime()) when stamp is given. A Blob costs
//       the browser far more than its bytes' copy, so a whole batch of convert-all makes one;
//       without stamp, one file's blob is that file.
//   {id, op: 'join', parts, type}  -> {id, blob}
//       one Blob of parts (Blobs and bytes), for the zip;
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
const kLookSize = 16 + 160;  // struct Look of convert.cpp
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
      const words = new Int32Array(m.HEAPU8.buffer, out, 4);
      return {verdict: words[0], layout: words[1], width: words[2] >>> 0,
              height: words[3] >>> 0, text: m.UTF8ToString(out + 16, 160), thumb: null};
    } finally {
      m._free(out);
    }
  });
  if (thumb > 0 && answer.verdict <= 1) {
    const bytes = new Uint8Array(await file.arrayBuffer());
    if (key !== undefined) kept.set(key, bytes);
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

async function convert(m, files, png, stamp) {
  const made = [];
  const headers = [];  // made's files' zip local headers, with stamp
  const out = m._malloc(8);
  try {
    m._webBatchStart();
    for (const {key, file, name, zipName} of files) {
      try {
        const bytes = kept.get(key) || new Uint8Array(await file.arrayBuffer());
        made.push(withInput(m, bytes, name, (data, size, name) => {
          if (m._webConvert(data, size, name, png ? 1 : 0, out, out + 4) === 0) {
            return {reason: m.UTF8ToString(m._webReason())};
          }
          const words = new Uint32Array(m.HEAPU8.buffer, out, 2);
          if (stamp) headers.push(localHeader(zipName, words[1], words[0], stamp));
          return {size: words[0], crc: words[1]};
        }));
      } catch (e) {
        made.push({reason: failure(e)});
      }
    }
  } finally {
    m._free(out);
  }
  // The batch's files as views of the converter's memory, copied once, into the Blob.
  const pieces = [];
  let at = m._webBatch();
  for (const file of made) {
    if (file.size === undefined) continue;
    if (stamp) pieces.push(headers.shift());
    pieces.push(m.HEAPU8.subarray(at, at + file.size));
    at += file.size;
  }
  return {blob: new Blob(pieces, {type: stamp ? '' : png ? 'image/png' : 'image/bmp'}),
          made: made};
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
      } else if (request.op === 'forget') {
        kept.clear();
        answer = {};
      } else {
        answer = await convert(m, request.files, request.png, request.stamp);
      }
    } catch (e) {
      answer = {reason: failure(e)};
    }
    answer.id = request.id;
    self.postMessage(answer, answer.thumb ? [answer.thumb.pixels.buffer] : []);
  });
};

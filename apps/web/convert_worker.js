// One of the page's converters (convert.cpp in convert.js/.wasm), in a Web Worker so that the
// page stays responsive. Messages in, each answered by one message with the same id:
//   {id, op: 'look', file, thumb}   -> {id, verdict, layout, width, height, text, thumb}
//       what the file is (from its first bytes), and with thumb > 0 its picture shrunk into
//       thumb x thumb ({width, height, pixels: RGBA}, or null);
//   {id, op: 'convert', file, name, png, keep}  -> {id, data, size, crc} or {id, reason}
//       its BMP file (as dgpeek -c writes it) or PNG file (as dg2 convert --format png), the
//       bytes transferred to the page, or with keep kept here under the request's id (no data);
//   {id, op: 'pack', parts}  -> {id, blob}
//       a Blob of parts (bytes, or the id of a kept file) in their order, for convert-all's zip:
//       the copy into the browser's storage runs in every worker at once, and the page's zip
//       only refers to the pieces. Every kept file is let go.
// file is a File (or for convert its bytes, with their name apart); the name decides the
// split-row layout.
'use strict';

importScripts('convert.js');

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
const kept = new Map();  // request id -> a converted file, for the next pack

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

async function look(m, file, thumb) {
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

async function convert(m, file, name, png) {
  const bytes = file instanceof Blob ? new Uint8Array(await file.arrayBuffer()) : file;
  return withInput(m, bytes, name, (data, size, name) => {
    const out = m._malloc(8);
    try {
      const at = m._webConvert(data, size, name, png ? 1 : 0, out, out + 4);
      if (at === 0) return {reason: m.UTF8ToString(m._webReason())};
      const words = new Uint32Array(m.HEAPU8.buffer, out, 2);
      const length = words[0];
      return {data: m.HEAPU8.slice(at, at + length), size: length, crc: words[1]};
    } finally {
      m._free(out);
    }
  });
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
        answer = await look(m, request.file, request.thumb || 0);
      } else if (request.op === 'pack') {
        answer = {blob: new Blob(request.parts.map((p) => typeof p === 'number' ? kept.get(p) : p))};
        kept.clear();
      } else {
        answer = await convert(m, request.file, request.name, request.png);
        if (request.keep && answer.data) {
          kept.set(request.id, answer.data);
          delete answer.data;
        }
      }
    } catch (e) {
      answer = {reason: 'the conversion failed: ' + (e && e.message ? e.message : e)};
    }
    answer.id = request.id;
    const transfer = [];
    if (answer.data) transfer.push(answer.data.buffer);
    if (answer.thumb) transfer.push(answer.thumb.pixels.buffer);
    self.postMessage(answer, transfer);
  });
};

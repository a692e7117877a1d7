// Convert-all's zip archives, for the page (page.js) and its converters (convert_worker.js), which
// put each file's local header before its bytes: zipTime, localHeaderSize, localHeader,
// zipDirectory, crc32, and kPartsDirectory.
'use strict';

// The directory of the page's private storage under which convert-all keeps its zips' pieces,
// one directory in it per open page.
const kPartsDirectory = 'convert-all';

// Zip archives of stored entries (BMP files gain little from compression next to the time it
// takes, PNG files are compressed already). Names in UTF-8 (general purpose bit 11); sizes and
// offsets in 32 bits, so an archive holds at most 65,535 entries and less than 4 GiB.
function zipTime() {
  const now = new Date();
  return {time: (now.getHours() << 11) | (now.getMinutes() << 5) | (now.getSeconds() >> 1),
          date: ((now.getFullYear() - 1980) << 9) | ((now.getMonth() + 1) << 5) | now.getDate()};
}

// The local header of an entry (name: its UTF-8): 30 bytes and the name.
function localHeaderSize(name) {
  return 30 + name.length;
}

function localHeader(name, crc, size, stamp) {
  const view = new DataView(new ArrayBuffer(localHeaderSize(name)));
  view.setUint32(0, 0x04034B50, true);
  view.setUint16(4, 20, true);
  view.setUint16(6, 0x0800, true);
  view.setUint16(8, 0, true);
  view.setUint16(10, stamp.time, true);
  view.setUint16(12, stamp.date, true);
  view.setUint32(14, crc, true);
  view.setUint32(18, size, true);
  view.setUint32(22, size, true);
  view.setUint16(26, name.length, true);
  view.setUint16(28, 0, true);
  new Uint8Array(view.buffer, 30).set(name);
  return view;
}

// The central directory and its end, in one piece (a Blob of few pieces costs the browser
// less), for entries {name (UTF-8 bytes), crc, size, offset} whose data ends at dataEnd; null when
// the archive would pass the limits above.
function zipDirectory(entries, dataEnd, stamp) {
  let size = 0;
  for (const entry of entries) size += 46 + entry.name.length;
  if (entries.length > 0xFFFF || dataEnd + size > 0xFFFFFFFF) return null;
  const bytes = new Uint8Array(size + 22);
  const view = new DataView(bytes.buffer);
  let at = 0;
  for (const entry of entries) {
    view.setUint32(at, 0x02014B50, true);
    view.setUint16(at + 4, 0x031E, true);  // made on Unix, zip 3.0
    view.setUint16(at + 6, 20, true);
    view.setUint16(at + 8, 0x0800, true);
    view.setUint16(at + 10, 0, true);
    view.setUint16(at + 12, stamp.time, true);
    view.setUint16(at + 14, stamp.date, true);
    view.setUint32(at + 16, entry.crc, true);
    view.setUint32(at + 20, entry.size, true);
    view.setUint32(at + 24, entry.size, true);
    view.setUint16(at + 28, entry.name.length, true);
    view.setUint32(at + 38, 0o100644 * 65536, true);  // a regular file, rw-r--r--
    view.setUint32(at + 42, entry.offset, true);
    bytes.set(entry.name, at + 46);
    at += 46 + entry.name.length;
  }
  view.setUint32(at, 0x06054B50, true);
  view.setUint16(at + 8, entries.length, true);
  view.setUint16(at + 10, entries.length, true);
  view.setUint32(at + 12, size, true);
  view.setUint32(at + 16, dataEnd, true);
  return bytes;
}

// The CRC-32 of a zip entry, for the few bytes of README.txt (the converters give the others').
function crc32(bytes) {
  let c = 0xFFFFFFFF;
  for (const byte of bytes) {
    c ^= byte;
    for (let k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
  }
  return (c ^ 0xFFFFFFFF) >>> 0;
}

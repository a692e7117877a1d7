// The name rule between host names and program text (escape.h).
#include "platform/names/escape.h"

#include "platform/sjis.h"

namespace {

// Ten lead bytes with 187 second bytes each give the 1,870 slots of kEscapeSlots; the range and
// that constant have to change together.
constexpr uint8_t kEscapeLeadFirst = 0xF0;
constexpr uint8_t kEscapeLeadLast = 0xF9;
constexpr uint32_t kByteSlots = 256;
constexpr uint32_t kSmallFirst = 0x80;  // code points of one slot: U+0080 to U+03FF
constexpr uint32_t kSmallLast = 0x3FF;
constexpr uint32_t kSmallSlot = kByteSlots;
constexpr uint32_t kPairSlot = kSmallSlot + (kSmallLast - kSmallFirst + 1);  // 1,152
// 10FFFFh / 1,870 is 595, so the first slot of a pair runs from 1,152 to 1,152 + 595 = 1,747 and
// this end is exclusive.
constexpr uint32_t kPairSlotEnd = kPairSlot + 0x10FFFF / kEscapeSlots + 1;   // 1,748
constexpr uint32_t kCodePointMax = 0x10FFFF;

bool isEscapeLead(uint8_t b) {
    return b >= kEscapeLeadFirst && b <= kEscapeLeadLast;
}

// ASCII characters that a found name must not hand over as themselves.
bool escapedInFoundName(uint32_t codePoint) {
    return codePoint == '\\' || codePoint == '/' || codePoint == ':' || codePoint == '*' ||
           codePoint == '?';
}

// Whether the code page's form of codePoint may stand for it in program text.
bool acceptableForm(const Cp932Converter& cp932, uint32_t codePoint, const uint8_t* form,
                    uint32_t length) {
    // A one-byte form counts only as half-width katakana. If the converter answered 5Ch for
    // U+00A5, the program would read a backslash.
    if (length == 1) {
        if (form[0] < 0xA1 || form[0] > 0xDF) {
            return false;
        }
    } else if (length == 2) {
        // Double-byte forms with lead F0h-F9h are refused even when they convert back, since
        // readProgramChar takes those leads for escapes.
        if (!sjisIsLead(form[0]) || isEscapeLead(form[0]) || !sjisIsTrail(form[1])) {
            return false;
        }
    } else {
        return false;
    }
    // The round trip is what makes names lossless: two code points sharing one form cannot both
    // pass, so the one that does not come back gets escaped.
    return cp932.toUnicode(cp932.context, form, length) == static_cast<int32_t>(codePoint);
}

}  // namespace

// Splits the slot into a lead (quotient by 187) and a position in the three runs of second bytes.
// Slot 300 gives lead F1h and index 113, which is 51 into the third run: F1h B3h. The slot must be
// below kEscapeSlots, or the lead leaves F0h-F9h.
void escapeSlotBytes(uint32_t slot, uint8_t* out) {
    uint32_t index = slot % kEscapeTrails;
    out[0] = static_cast<uint8_t>(kEscapeLeadFirst + slot / kEscapeTrails);
    // 40h-5Bh (28 bytes), 5Dh-7Eh (34), 80h-FCh (125).
    if (index < 28) {
        out[1] = static_cast<uint8_t>(0x40 + index);
    } else if (index < 62) {
        out[1] = static_cast<uint8_t>(0x5D + (index - 28));
    } else {
        out[1] = static_cast<uint8_t>(0x80 + (index - 62));
    }
}

// Inverse of escapeSlotBytes: F1h B3h gives 1 x 187 + 62 + 51 = 300. Second bytes outside the
// three runs, such as 5Ch and 7Fh, give -1.
int32_t escapeSlotOf(uint8_t lead, uint8_t trail) {
    if (!isEscapeLead(lead)) {
        return -1;
    }
    int32_t index;
    if (trail >= 0x40 && trail <= 0x5B) {
        index = trail - 0x40;
    } else if (trail >= 0x5D && trail <= 0x7E) {
        index = 28 + (trail - 0x5D);
    } else if (trail >= 0x80 && trail <= 0xFC) {
        index = 62 + (trail - 0x80);
    } else {
        return -1;
    }
    return static_cast<int32_t>((lead - kEscapeLeadFirst) * kEscapeTrails) + index;
}

uint32_t escapeByte(uint8_t byte, uint8_t* out) {
    // The byte is its own slot number, so "?" (3Fh, slot 63) becomes F0h 81h.
    escapeSlotBytes(byte, out);
    return 2;
}

uint32_t escapeCodePoint(const Cp932Converter& cp932, uint32_t codePoint, NameKind kind,
                         uint8_t* out) {
    if (codePoint < 0x80) {
        if (kind == NameKind::Found && escapedInFoundName(codePoint)) {
            return escapeByte(static_cast<uint8_t>(codePoint), out);
        }
        out[0] = static_cast<uint8_t>(codePoint);
        return 1;
    }
    uint8_t form[2];
    // A value above U+10FFFF never reaches the converter; length 0 makes acceptableForm refuse it
    // without looking at form, which is then uninitialised.
    uint32_t formLength =
        codePoint <= kCodePointMax ? cp932.fromUnicode(cp932.context, codePoint, form) : 0;
    if (acceptableForm(cp932, codePoint, form, formLength)) {
        for (uint32_t i = 0; i < formLength; ++i) {
            out[i] = form[i];
        }
        return formLength;
    }
    // Tested after the code page form, so a character in this range that has an acceptable form
    // keeps it. Otherwise é (U+00E9) takes slot 256 + 69h = 361, the bytes F1h F0h.
    if (codePoint <= kSmallLast) {
        escapeSlotBytes(kSmallSlot + (codePoint - kSmallFirst), out);
        return 2;
    }
    if (codePoint > kCodePointMax) {
        codePoint = 0xFFFD;  // no host has such names; kept out of the reserved slots
    }
    // The quotient selects the first slot and the remainder is the second. U+D55C (54,620) is 29 x
    // 1,870 + 390, so slots 1,181 and 390 give F6h 7Ch F2h 50h.
    escapeSlotBytes(kPairSlot + codePoint / kEscapeSlots, out);
    escapeSlotBytes(codePoint % kEscapeSlots, out + 2);
    return 4;
}

// Classifies by first byte, from ASCII through katakana to double-byte characters, and sends only
// non-escape characters to the converter. Incomplete is returned only where further bytes could
// still finish the character; otherwise a broken one is Invalid at once.
ProgramChar readProgramChar(const Cp932Converter& cp932, const uint8_t* text, uint32_t length) {
    if (length == 0) {
        return {ProgramChar::Incomplete, 0, 0};
    }
    uint8_t first = text[0];
    if (first < 0x80) {
        return {ProgramChar::CodePoint, first, 1};
    }
    if (first >= 0xA1 && first <= 0xDF) {
        int32_t codePoint = cp932.toUnicode(cp932.context, text, 1);
        if (codePoint < 0) {
            return {ProgramChar::Invalid, 0, 1};
        }
        return {ProgramChar::CodePoint, static_cast<uint32_t>(codePoint), 1};
    }
    if (!sjisIsLead(first)) {
        return {ProgramChar::Invalid, 0, 1};
    }
    if (length < 2) {
        return {ProgramChar::Incomplete, 0, 1};
    }
    // Only the lead is consumed, so the byte after it can still be read as a character of its own.
    if (!sjisIsTrail(text[1])) {
        return {ProgramChar::Invalid, 0, 1};
    }
    if (!isEscapeLead(first)) {
        int32_t codePoint = cp932.toUnicode(cp932.context, text, 2);
        if (codePoint < 0) {
            return {ProgramChar::Invalid, 0, 2};
        }
        return {ProgramChar::CodePoint, static_cast<uint32_t>(codePoint), 2};
    }
    int32_t slot = escapeSlotOf(first, text[1]);
    if (slot < 0) {
        return {ProgramChar::Invalid, 0, 2};  // a second byte of 5Ch: no escape
    }
    uint32_t s = static_cast<uint32_t>(slot);
    if (s < kByteSlots) {
        return {ProgramChar::HostByte, s, 2};
    }
    if (s < kPairSlot) {
        return {ProgramChar::CodePoint, kSmallFirst + (s - kSmallSlot), 2};
    }
    if (s >= kPairSlotEnd) {
        return {ProgramChar::Invalid, 0, 2};
    }
    // With three bytes present, the pair can be finished only if the third is an escape lead. Any
    // other third byte falls through to Invalid, because no fourth byte could help.
    if (length < 3 || (length < 4 && isEscapeLead(text[2]))) {
        return {ProgramChar::Incomplete, 0, 2};
    }
    int32_t low = length >= 4 ? escapeSlotOf(text[2], text[3]) : -1;
    // When low is -1 the unsigned sum is meaningless, but the next test discards it. The range
    // test matters for first slot 1,747 alone, where a second slot above 1,461 would pass
    // U+10FFFF.
    uint32_t codePoint = (s - kPairSlot) * kEscapeSlots + static_cast<uint32_t>(low);
    if (low < 0 || codePoint > kCodePointMax) {
        return {ProgramChar::Invalid, 0, 2};
    }
    return {ProgramChar::CodePoint, codePoint, 4};
}

// Needs no converter, so it judges by byte shape alone. A first slot of a pair without a valid
// second slot counts as 2 bytes. Empty text also gives 1, so a loop stepping by the result must
// test the length itself.
uint32_t programCharBytes(const uint8_t* text, uint32_t length) {
    if (length < 2 || !sjisIsLead(text[0]) || !sjisIsTrail(text[1])) {
        return 1;
    }
    int32_t slot = escapeSlotOf(text[0], text[1]);
    if (slot >= static_cast<int32_t>(kPairSlot) && slot < static_cast<int32_t>(kPairSlotEnd) &&
        length >= 4 && escapeSlotOf(text[2], text[3]) >= 0) {
        return 4;
    }
    return 2;
}

uint32_t utf8Encode(uint32_t codePoint, uint8_t* out) {
    if (codePoint < 0x80) {
        out[0] = static_cast<uint8_t>(codePoint);
        return 1;
    }
    if (codePoint < 0x800) {
        out[0] = static_cast<uint8_t>(0xC0 | codePoint >> 6);
        out[1] = static_cast<uint8_t>(0x80 | (codePoint & 0x3F));
        return 2;
    }
    // A pair escape can carry a surrogate and readProgramChar returns it as a code point, but it
    // has no UTF-8 form; the 0 here makes programToUtf8 fail.
    if ((codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > kCodePointMax) {
        return 0;
    }
    // For example U+3042 splits into 3h, 01h and 02h, giving E3h 81h 82h.
    if (codePoint < 0x10000) {
        out[0] = static_cast<uint8_t>(0xE0 | codePoint >> 12);
        out[1] = static_cast<uint8_t>(0x80 | (codePoint >> 6 & 0x3F));
        out[2] = static_cast<uint8_t>(0x80 | (codePoint & 0x3F));
        return 3;
    }
    out[0] = static_cast<uint8_t>(0xF0 | codePoint >> 18);
    out[1] = static_cast<uint8_t>(0x80 | (codePoint >> 12 & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | (codePoint >> 6 & 0x3F));
    out[3] = static_cast<uint8_t>(0x80 | (codePoint & 0x3F));
    return 4;
}

// The first byte fixes the length, its payload bits and the least code point that needs that
// length. *taken is written only on success, so callers must not rely on it after -1.
int32_t utf8Decode(const uint8_t* text, uint32_t length, uint32_t* taken) {
    if (length == 0) {
        return -1;
    }
    uint8_t first = text[0];
    uint32_t need;
    uint32_t codePoint;
    uint32_t least;
    if (first < 0x80) {
        *taken = 1;
        return first;
    } else if (first >= 0xC2 && first <= 0xDF) {
        need = 2;
        codePoint = first & 0x1F;
        least = 0x80;
    } else if (first >= 0xE0 && first <= 0xEF) {
        need = 3;
        codePoint = first & 0x0F;
        least = 0x800;
    } else if (first >= 0xF0 && first <= 0xF4) {
        need = 4;
        codePoint = first & 0x07;
        least = 0x10000;
    } else {
        return -1;
    }
    if (length < need) {
        return -1;
    }
    for (uint32_t i = 1; i < need; ++i) {
        if ((text[i] & 0xC0) != 0x80) {
            return -1;
        }
        codePoint = codePoint << 6 | (text[i] & 0x3F);
    }
    // The least value rejects overlong forms that the first byte lets through: E0h 80h 80h decodes
    // to 0, below 800h. C0h and C1h were already refused above.
    if (codePoint < least || codePoint > kCodePointMax ||
        (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
        return -1;
    }
    *taken = need;
    return static_cast<int32_t>(codePoint);
}

bool utf8Valid(const uint8_t* text, uint32_t length) {
    for (uint32_t i = 0; i < length;) {
        uint32_t taken = 1;
        if (utf8Decode(text + i, length - i, &taken) < 0) {
            return false;
        }
        i += taken;
    }
    return true;
}

namespace {

// The host byte of a one-slot byte escape at text[0..length), or -1.
int32_t escapedByteAt(const uint8_t* text, uint32_t length) {
    if (length < 2) {
        return -1;
    }
    int32_t slot = escapeSlotOf(text[0], text[1]);
    return slot >= 0 && slot < static_cast<int32_t>(kByteSlots) ? slot : -1;
}

}  // namespace

uint32_t programFromUtf8(const Cp932Converter& cp932, const char* host, uint32_t length,
                         NameKind kind, char* out, uint32_t outSize) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(host);
    // Decided once for the whole name: a single invalid byte makes every non-ASCII byte be read as
    // Shift_JIS, even where parts would decode as UTF-8.
    bool rawShiftJis = !utf8Valid(bytes, length);
    uint32_t used = 0;
    for (uint32_t i = 0; i < length;) {
        uint8_t piece[kProgramCharMax];
        uint32_t pieceLength;
        uint32_t taken = 1;
        if (rawShiftJis) {
            if (i + 1 < length && sjisIsLead(bytes[i]) && sjisIsTrail(bytes[i + 1])) {
                // One Shift_JIS character: both bytes escaped, so that a second byte that reads
                // as ASCII ("\", a letter) stays part of it and comes back unchanged.
                escapeByte(bytes[i], piece);
                escapeByte(bytes[i + 1], piece + 2);
                pieceLength = 4;
                taken = 2;
            } else if (bytes[i] < 0x80) {
                pieceLength = escapeCodePoint(cp932, bytes[i], kind, piece);
            } else {
                pieceLength = escapeByte(bytes[i], piece);
            }
        } else {
            // Cannot return -1 here, because utf8Valid has already walked the same bytes with the
            // same steps.
            int32_t codePoint = utf8Decode(bytes + i, length - i, &taken);
            pieceLength = escapeCodePoint(cp932, static_cast<uint32_t>(codePoint), kind, piece);
        }
        for (uint32_t k = 0; k < pieceLength; ++k) {
            // Bytes that do not fit are dropped but still counted, so the result is the full
            // length needed. With outSize 0 nothing is written and the call just measures.
            if (used + k < outSize) {
                out[used + k] = static_cast<char>(piece[k]);
            }
        }
        used += pieceLength;
        i += taken;
    }
    if (used < outSize) {
        out[used] = '\0';
    }
    return used;
}

int32_t programToUtf8(const Cp932Converter& cp932, const char* text, uint32_t length,
                      bool slashSeparators, char* out, uint32_t outSize) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
    uint32_t used = 0;
    for (uint32_t i = 0; i < length;) {
        ProgramChar c = readProgramChar(cp932, bytes + i, length - i);
        uint8_t piece[4];
        uint32_t pieceLength;
        if (c.kind == ProgramChar::HostByte) {
            if (c.value == '/' || c.value == 0) {
                return -1;  // would change what the path names
            }
            piece[0] = static_cast<uint8_t>(c.value);
            pieceLength = 1;
        } else if (c.kind == ProgramChar::CodePoint) {
            // Only a backslash read as a code point is a separator. One escaped from a found name
            // (F0h 9Eh) arrives as a HostByte and stays a backslash.
            if (c.value == '\\' && slashSeparators) {
                c.value = '/';
            }
            pieceLength = utf8Encode(c.value, piece);
            if (pieceLength == 0) {
                return -1;
            }
        } else {
            return -1;
        }
        // The comparison with >= keeps one byte free for the NUL. On failure, out may hold a
        // partial result without a terminator.
        if (used + pieceLength >= outSize) {
            return -1;
        }
        for (uint32_t k = 0; k < pieceLength; ++k) {
            out[used++] = static_cast<char>(piece[k]);
        }
        i += c.length;
    }
    // Reached with used equal to outSize only when the text is empty and outSize is 0.
    if (used >= outSize) {
        return -1;
    }
    out[used] = '\0';
    return static_cast<int32_t>(used);
}

// Works on byte shapes without a converter. Each path either takes at least one byte of non-empty
// text or reports incomplete, which happens only while last is false.
ShiftJisPiece shiftJisFromProgram(const uint8_t* text, uint32_t length, bool last) {
    ShiftJisPiece piece;
    auto through = [&](uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            piece.bytes[i] = text[i];
        }
        piece.taken = piece.length = count;
        return piece;
    };
    // More bytes may change the answer: wait for them, or at the text's end take count as it is.
    auto wait = [&](uint32_t count) {
        if (last) {
            return through(count);
        }
        piece.incomplete = true;
        return piece;
    };
    if (length == 0) {
        return wait(0);
    }
    uint8_t first = text[0];
    if (!sjisIsLead(first)) {
        return through(1);
    }
    if (length < 2) {
        return wait(1);
    }
    if (!sjisIsTrail(text[1])) {
        return through(1);
    }
    int32_t slot = escapeSlotOf(first, text[1]);
    if (slot < 0) {
        return through(2);  // a Shift_JIS character, or a lead byte F0h-F9h with 5Ch
    }
    if (slot >= static_cast<int32_t>(kPairSlot) && slot < static_cast<int32_t>(kPairSlotEnd)) {
        // The same early decision as in readProgramChar: a third byte that is no escape lead
        // settles the matter without waiting for a fourth.
        if (length < 4 && (length < 3 || isEscapeLead(text[2]))) {
            return wait(2);
        }
        // The escape is passed on unchanged, as 4 bytes if its second slot is valid, else as 2,
        // leaving what follows for the next call.
        return through(programCharBytes(text, length));
    }
    if (slot >= static_cast<int32_t>(kByteSlots)) {
        return through(2);  // a code point that Shift_JIS lacks
    }
    uint8_t byte = static_cast<uint8_t>(slot);
    // Here the escape is undone: F0h 81h, a found name's "?", comes out as the single byte 3Fh.
    if (byte < 0x80 || (byte >= 0xA1 && byte <= 0xDF)) {
        piece.bytes[0] = byte;  // an ASCII character of a name, or a half-width katakana byte
        piece.taken = 2;
        piece.length = 1;
        return piece;
    }
    // Rejoins the two byte escapes that programFromUtf8 writes for a raw Shift_JIS character: F0h
    // C4h F0h E2h yields 82h A0h. If no escaped trail byte follows, the lead keeps its own escape.
    if (sjisIsLead(byte)) {
        if (length < 4 && (length < 3 || isEscapeLead(text[2]))) {
            return wait(2);
        }
        int32_t second = escapedByteAt(text + 2, length - 2);
        if (second >= 0 && sjisIsTrail(static_cast<uint8_t>(second))) {
            piece.bytes[0] = byte;
            piece.bytes[1] = static_cast<uint8_t>(second);
            piece.taken = 4;
            piece.length = 2;
            return piece;
        }
    }
    return through(2);  // a host byte that is no Shift_JIS character
}

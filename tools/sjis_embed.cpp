// Build tool: turns a table of UTF-8 texts into a C++ header of Shift_JIS (code page 932) string
// constants, so that the program's console texts can be kept readable in the source tree while the
// program itself only ever holds the Shift_JIS bytes.
//
// Input lines: NAME <tab> TEXT, where TEXT may use the escapes \n \t \a \\ and \".
// Blank lines and lines starting with '#' are skipped.
#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

namespace {

std::string unescape(const std::string& text, bool& ok) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size()) {
            ok = false;
            return out;
        }
        switch (text[i]) {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'a':
                out += '\a';
                break;
            case '\\':
                out += '\\';
                break;
            case '"':
                out += '"';
                break;
            default:
                ok = false;
                return out;
        }
    }
    return out;
}

bool toShiftJis(const std::string& utf8, std::string& sjis) {
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return false;
    }
    std::string in = utf8;
    sjis.assign(in.size() * 2 + 4, '\0');
    char* src = in.data();
    size_t srcLeft = in.size();
    char* dst = sjis.data();
    size_t dstLeft = sjis.size();
    size_t result = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    if (result == static_cast<size_t>(-1)) {
        return false;
    }
    sjis.resize(sjis.size() - dstLeft);
    return true;
}

std::string cLiteral(const std::string& bytes) {
    std::string out = "\"";
    char buf[8];
    for (unsigned char c : bytes) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F && c != '?') {
            out += static_cast<char>(c);
        } else {
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        }
    }
    return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: sjis_embed TABLE.txt OUTPUT.h\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "sjis_embed: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::string header =
        "// Generated from " + std::string(argv[1]) + " by sjis_embed. Do not edit.\n";
    header += "#pragma once\n\n";
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        if (line.empty() || line[0] == '#') {
            continue;
        }
        size_t tab = line.find('\t');
        bool ok = tab != std::string::npos && tab > 0;
        std::string text = ok ? unescape(line.substr(tab + 1), ok) : std::string();
        std::string sjis;
        if (!ok || !toShiftJis(text, sjis)) {
            std::cerr << argv[1] << ":" << lineNo << ": bad entry\n";
            return 1;
        }
        header += "// " + line.substr(tab + 1) + "\n";
        header +=
            "inline constexpr char " + line.substr(0, tab) + "[] = " + cLiteral(sjis) + ";\n\n";
    }
    std::ofstream out(argv[2], std::ios::binary);
    out << header;
    return out ? 0 : 1;
}

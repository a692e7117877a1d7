// The Windows host layer in-process, under wine: the DOS calls over real Windows directories,
// files and standard handles.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/host/host.h"

namespace {

// The tests run the DOS calls on real files and check them against the wide Win32 calls, which see
// the names as Windows stores them. The WindowsHost fixture gives each test its own current
// directory, resets the host layer before and after it, and deletes the tree at the end. Its
// write, read and find helpers go through the DOS calls themselves, so they exercise the host
// layer as well as prepare the tests. The console tests swap the process's standard handles before
// the host uses them and put them back afterwards. Program-side names are spelled as Shift_JIS
// byte escapes, whatever the encoding of the source.
const std::string kHyou = "\x95\x5c";                     // 表, second byte 5Ch
const std::string kNihongo = "\x93\xfa\x96\x7b\x8c\xea";  // 日本語
// ① ⅰ ﾃ: NEC and IBM extensions and a half-width katakana.
const std::string kExtensions = "\x87\x40\xfa\x40\xc3";

// A fresh directory under the temporary directory, as the current directory, with paths built
// as the program names them (Shift_JIS, "\" separators).
class WindowsHost : public ::testing::Test {
  protected:
    void SetUp() override {
        hostReset();
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        // GetTempPathW ends its result with a backslash, so none is added. The process id and tick
        // count keep runs from meeting in one directory.
        dir = std::wstring(temp) + L"dgpeek-host-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
              std::to_wstring(GetTickCount64());
        ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr));
        // Taken before the change of directory, since TearDown returns to it.
        GetCurrentDirectoryW(MAX_PATH, saved);
        SetCurrentDirectoryW(dir.c_str());
    }
    void TearDown() override {
        hostReset();
        // Windows does not remove a directory that is a process's current one, so the test steps
        // out of it first.
        SetCurrentDirectoryW(saved);
        // The prefix lifts the MAX_PATH limit, which the tree of the long-path test exceeds. It
        // needs an absolute path with backslashes, as dir is.
        remove(L"\\\\?\\" + dir);
    }
    // Deletes depth first, because RemoveDirectoryW takes only an empty directory. Results are not
    // checked: a leftover does not fail a test.
    static void remove(const std::wstring& path) {
        WIN32_FIND_DATAW data;
        HANDLE found = FindFirstFileW((path + L"\\*").c_str(), &data);
        if (found != INVALID_HANDLE_VALUE) {
            do {
                std::wstring name = data.cFileName;
                // These entries stand for the directory itself and its parent, not for children to
                // delete.
                if (name == L"." || name == L"..") {
                    continue;
                }
                std::wstring child = path + L"\\" + name;
                // DeleteFileW refuses a read-only file, and the search test leaves one behind.
                SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                    remove(child);
                } else {
                    DeleteFileW(child.c_str());
                }
            } while (FindNextFileW(found, &data));
            // An open search handle can keep the directory from being removed, so it is closed
            // first.
            FindClose(found);
        }
        RemoveDirectoryW(path.c_str());
    }
    // A failed ASSERT_NE leaves only this helper; the calling test goes on. With an item size of
    // 1, the count dosWrite returns is in bytes.
    static void write(const char* path, const std::string& content) {
        DosStream* s = dosOpen(path, "wb");
        ASSERT_NE(s, nullptr) << path;
        EXPECT_EQ(dosWrite(content.data(), 1, static_cast<uint32_t>(content.size()), s),
                  content.size());
        EXPECT_EQ(dosClose(s), 0);
    }
    static std::string read(const char* path) {
        DosStream* s = dosOpen(path, "rb");
        if (s == nullptr) {
            // A marker instead of an empty string, so that a file that did not open is not taken
            // for an empty one.
            return "<missing>";
        }
        // Holds at most 65536 bytes; anything longer would come back cut off.
        std::string content(1 << 16, '\0');
        content.resize(dosRead(content.data(), 1, static_cast<uint32_t>(content.size()), s));
        dosClose(s);
        return content;
    }
    // Every name a search finds, in order.
    static std::vector<std::string> find(const std::string& pattern, uint8_t mask) {
        std::vector<std::string> names;
        DosFindRecord record = {};
        // The same record is handed to each dosFindNext, which carries on the search from it. The
        // first non-zero result ends the loop, so a pattern without a match gives an empty list.
        for (int16_t r = dosFindFirst(pattern.c_str(), mask, &record); r == 0;
             r = dosFindNext(&record)) {
            names.push_back(record.name);
        }
        return names;
    }

    std::wstring dir;
    wchar_t saved[MAX_PATH];
};

// The second byte of 表 is 5Ch, the backslash: splitting a path byte by byte would cut the name in
// two. Each file holds its own name, so a mix-up between files would show when they are read back.
TEST_F(WindowsHost, NamesRoundTripAsTheirUtf16Names) {
    const std::string names[] = {kHyou + ".dg2", kNihongo + ".dg2", kExtensions + ".dg2"};
    const wchar_t* wide[] = {L"\u8868.dg2", L"\u65e5\u672c\u8a9e.dg2", L"\u2460\u2170\uff83.dg2"};
    for (int i = 0; i < 3; ++i) {
        write(names[i].c_str(), names[i]);
        // Looks the file up by its UTF-16 name, so a name stored under the wrong characters fails
        // even if the DOS calls agree among themselves.
        EXPECT_NE(GetFileAttributesW(wide[i]), INVALID_FILE_ATTRIBUTES) << names[i];
        EXPECT_EQ(read(names[i].c_str()), names[i]);
    }
    // A name the host holds in Unicode comes back in the program's form.
    HANDLE made = CreateFileW(L"\u8868\u30bd.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(made, INVALID_HANDLE_VALUE);
    CloseHandle(made);
    // ソ is 83h 5Ch, so both characters of this name end in the backslash's byte.
    EXPECT_EQ(find("*.txt", 0), std::vector<std::string>{kHyou + "\x83\x5c.txt"});
    // Ordered by the first byte: 87h, 93h, 95h.
    EXPECT_EQ(find("*.dg2", 0),
              (std::vector<std::string>{kExtensions + ".dg2", kNihongo + ".dg2", kHyou + ".dg2"}));
}

TEST_F(WindowsHost, SearchKeepsTheDosRules) {
    for (const char* name : {"b.dg2", "A.dg2", "a2.DG2", "c.txt", "hid.dg2", "sys.dg2"}) {
        write(name, name);
    }
    SetFileAttributesW(L"hid.dg2", FILE_ATTRIBUTE_HIDDEN);
    SetFileAttributesW(L"sys.dg2", FILE_ATTRIBUTE_SYSTEM);
    // Read-only needs no mask bit: b.dg2 is found with mask 0, where the hidden and system files
    // are not.
    SetFileAttributesW(L"b.dg2", FILE_ATTRIBUTE_READONLY);
    CreateDirectoryW(L"sub.dg2", nullptr);
    // Sorted byte-wise by name; the match ignores case; the mask admits the selective kinds.
    EXPECT_EQ(find("*.dg2", 0), (std::vector<std::string>{"A.dg2", "a2.DG2", "b.dg2"}));
    // The name a2 is one character too long for the single "?".
    EXPECT_EQ(find("?.DG2", 0), (std::vector<std::string>{"A.dg2", "b.dg2"}));
    EXPECT_EQ(
        find("*.dg2", kDosAttrHidden | kDosAttrSystem | kDosAttrDirectory),
        (std::vector<std::string>{"A.dg2", "a2.DG2", "b.dg2", "hid.dg2", "sub.dg2", "sys.dg2"}));
    // Five are the files A.dg2, a2.DG2, b.dg2 and c.txt and the directory sub.dg2; the hidden and
    // system files stay out without their bits.
    EXPECT_EQ(find("*.*", kDosAttrDirectory).size(), 5u);  // never "." or ".."
    DosFindRecord record = {};
    ASSERT_EQ(dosFindFirst("b.dg2", 0, &record), 0);
    // The archive bit is expected although SetFileAttributesW above replaced the attributes with
    // read-only alone.
    EXPECT_EQ(record.attribute, kDosAttrArchive | kDosAttrReadOnly);
    // The content is the name itself, "b.dg2", five bytes.
    EXPECT_EQ(record.size, 5);
    EXPECT_EQ(dosFindFirst("sub.dg2", 0, &record), -1);
    // A trailing backslash still finds the directory itself, not its contents.
    ASSERT_EQ(dosFindFirst("sub.dg2\\", kDosAttrDirectory, &record), 0);
    EXPECT_EQ(record.attribute, kDosAttrDirectory);
}

TEST_F(WindowsHost, LookupsIgnoreLetterCaseAndReportTheNameOnDisk) {
    CreateDirectoryW(L"Pics", nullptr);
    write("Pics\\Bars.dg2", "x");
    DosFindRecord record = {};
    // The forward slash serves as a separator too, and the record gets the last component alone,
    // without its directory.
    ASSERT_EQ(dosFindFirst("pics/BARS.DG2", 0, &record), 0);
    EXPECT_STREQ(record.name, "Bars.dg2");
    EXPECT_EQ(find("PICS\\*.dg2", 0), std::vector<std::string>{"Bars.dg2"});
    EXPECT_EQ(read("PICS\\bars.DG2"), "x");
}

TEST_F(WindowsHost, PathsLongerThanMaxPathAndAbsoluteDrivePaths) {
    std::string path;
    std::wstring wide = L"\\\\?\\" + dir;
    // Four levels of 100 letters and a backslash make 404 characters, past MAX_PATH (260). Both
    // spellings grow together, since CreateDirectoryW makes only the last component and needs the
    // prefixed form at this length.
    for (int i = 0; i < 4; ++i) {
        path += std::string(100, static_cast<char>('a' + i)) + "\\";
        wide += L"\\" + std::wstring(100, static_cast<wchar_t>(L'a' + i));
        ASSERT_TRUE(CreateDirectoryW(wide.c_str(), nullptr));
    }
    write((path + "p.bmp").c_str(), "long");
    EXPECT_EQ(read((path + "p.bmp").c_str()), "long");
    EXPECT_EQ(find(path + "*.bmp", 0), std::vector<std::string>{"p.bmp"});
    // The same file by its absolute path with the drive.
    char absolute[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, absolute);
    EXPECT_EQ(read((std::string(absolute) + "\\" + path + "p.bmp").c_str()), "long");
    std::string drive = std::string(absolute, 2);
    // No backslash follows the drive's colon, so the path counts from the current directory on
    // that drive, not from its root.
    EXPECT_EQ(find(drive + path + "*.bmp", 0), std::vector<std::string>{"p.bmp"});
}

TEST_F(WindowsHost, StreamsOnWindowsFiles) {
    write("s.bin", "0123456789");
    DosStream* s = dosOpen("s.bin", "r+b");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(dosSeek(s, 4, 0), 0);
    // Overwrites "45" in place: "r+b" neither truncates nor inserts, so the end is still at 10
    // below.
    EXPECT_EQ(dosWrite("xy", 1, 2, s), 2u);
    EXPECT_EQ(dosSeek(s, 0, 2), 0);
    EXPECT_EQ(dosTell(s), 10);
    EXPECT_EQ(dosClose(s), 0);
    // Append mode writes at the end without a seek, which gives "0123xy6789!".
    s = dosOpen("s.bin", "ab");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(dosWrite("!", 1, 1, s), 1u);
    EXPECT_EQ(dosClose(s), 0);
    EXPECT_EQ(read("s.bin"), "0123xy6789!");
    CreateDirectoryW(L"d", nullptr);
    EXPECT_EQ(dosOpen("d", "rb"), nullptr);
    EXPECT_EQ(dosOpen("d", "wb"), nullptr);
    EXPECT_EQ(dosOpen("missing", "rb"), nullptr);
    // Mode "wb" creates a file, but not the directory it would go in.
    EXPECT_EQ(dosOpen("missing\\p.bmp", "wb"), nullptr);
}

// Standard output and input replaced by files for the test's time.
class StandardHandle {
  public:
    StandardHandle(DWORD which, const wchar_t* path, DWORD access, DWORD disposition)
        : which_(which), saved_(GetStdHandle(which)) {
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
        file_ = CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
        SetStdHandle(which, file_);
    }
    ~StandardHandle() {
        // The old handle goes back before the file is closed, so the standard handle does not name
        // a closed one.
        SetStdHandle(which_, saved_);
        CloseHandle(file_);
    }

  private:
    DWORD which_;
    HANDLE saved_;
    HANDLE file_;
};

TEST_F(WindowsHost, RedirectedConsoleTakesTheExactBytesWithCrLf) {
    {
        StandardHandle out(STD_OUTPUT_HANDLE, L"out.txt", GENERIC_WRITE, CREATE_ALWAYS);
        // Contains 5Ch and B1h as parts of characters; these bytes must pass unchanged, and only
        // each line feed grows into CR LF.
        std::string text = kHyou + "\n" + kNihongo + "\xb1\n";
        dosConsoleWrite(text.data(), static_cast<uint32_t>(text.size()));
        // Runs while out.txt is still standard output; the end of the block then closes the file
        // before it is read back.
        hostShutdown();
    }
    EXPECT_EQ(read("out.txt"), kHyou + "\r\n" + kNihongo + "\xb1\r\n");
}

TEST_F(WindowsHost, KeysFromRedirectedInput) {
    {
        DosStream* s = dosOpen("keys.txt", "wb");
        ASSERT_NE(s, nullptr);
        // The length is given as 3 because the last byte is itself a zero, which a string length
        // would miss.
        dosWrite("\x1bS\x00", 1, 3, s);
        dosClose(s);
    }
    StandardHandle in(STD_INPUT_HANDLE, L"keys.txt", GENERIC_READ, OPEN_EXISTING);
    // Comes after the handle is replaced, so that the host starts with the file as its input.
    hostStart();
    EXPECT_EQ(dosDirectConsoleInput(), 27);
    EXPECT_EQ(dosDirectConsoleInput(), 'S');
    // The zero byte in the file is a key like the others; the end of input is -1, and stays -1 on
    // further calls.
    EXPECT_EQ(dosDirectConsoleInput(), 0);
    EXPECT_EQ(dosDirectConsoleInput(), -1);
    EXPECT_EQ(dosDirectConsoleInput(), -1);
    hostShutdown();
}

// Fields not set here stay zero, so no Ctrl, Alt or Shift state is reported. A key of 0 with a
// character stands for text that comes from no single key.
INPUT_RECORD keyPress(WORD key, wchar_t c, BOOL down = TRUE) {
    INPUT_RECORD record = {};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = down;
    record.Event.KeyEvent.wRepeatCount = 1;
    record.Event.KeyEvent.wVirtualKeyCode = key;
    record.Event.KeyEvent.uChar.UnicodeChar = c;
    return record;
}

TEST_F(WindowsHost, KeysFromAConsoleWindowAndItsStatePutBack) {
    // wine's console window needs the display (CMakeLists.txt passes the test display on).
    FreeConsole();
    // A process can have only one console, so AllocConsole succeeds only after the old one is let
    // go.
    ASSERT_TRUE(AllocConsole());
    HANDLE console =
        CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(console, INVALID_HANDLE_VALUE);
    HANDLE saved = GetStdHandle(STD_INPUT_HANDLE);
    SetStdHandle(STD_INPUT_HANDLE, console);
    DWORD before = 0;
    ASSERT_TRUE(GetConsoleMode(console, &before));
    HANDLE screen =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    HANDLE savedError = GetStdHandle(STD_ERROR_HANDLE);
    SetStdHandle(STD_ERROR_HANDLE, screen);
    // Differs from UTF-8, so that both the switch by hostStart and the return by hostShutdown can
    // be seen.
    ASSERT_TRUE(SetConsoleOutputCP(437));
    hostStart();
    EXPECT_EQ(GetConsoleOutputCP(), static_cast<UINT>(CP_UTF8));  // for the notes' UTF-8
    DWORD during = 0;
    GetConsoleMode(console, &during);
    // Without line input a key arrives at once instead of after Enter; without echo it is not
    // printed.
    EXPECT_EQ(during & (ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT), 0u);
    EXPECT_NE(during & ENABLE_PROCESSED_INPUT, 0u);  // Ctrl+C still reaches the handler
    INPUT_RECORD keys[] = {
        keyPress(VK_ESCAPE, 27), keyPress('S', L's'),    keyPress('S', L's', FALSE),
        keyPress(VK_UP, 0),      keyPress(VK_SHIFT, 0),  keyPress(VK_F1, 0),
        keyPress(VK_RETURN, 13), keyPress(0, L'\u65e5'),  // 日 typed through an input method
    };
    DWORD written = 0;
    ASSERT_TRUE(WriteConsoleInputW(console, keys, sizeof keys / sizeof keys[0], &written));
    std::vector<int16_t> got;
    // Tests for >= 0 because 0 is a delivered key; -1 ends the loop once the queue is empty.
    for (int16_t key = dosDirectConsoleInput(); key >= 0; key = dosDirectConsoleInput()) {
        got.push_back(key);
    }
    // Eight records give seven codes: the release of S and Shift alone give none, cursor up and F1
    // give 0 each, and 日 gives its two Shift_JIS bytes. Those come as positive values, so a high
    // byte is not taken for the -1 of no key.
    EXPECT_EQ(got, (std::vector<int16_t>{27, 's', 0, 0, 13, 0x93, 0xFA}));
    // Shut down while both console handles are still open and in place, so that its mode and code
    // page can be put back and compared.
    hostShutdown();
    DWORD after = 0;
    GetConsoleMode(console, &after);
    EXPECT_EQ(after, before);
    EXPECT_EQ(GetConsoleOutputCP(), 437u);
    SetStdHandle(STD_ERROR_HANDLE, savedError);
    CloseHandle(screen);
    SetStdHandle(STD_INPUT_HANDLE, saved);
    CloseHandle(console);
    FreeConsole();
}

}  // namespace

// Program paths to the Windows host's UTF-8 (UTF-16 at the API, wide.h), by the name rule of
// platform/names/escape.h over Windows' code page 932, as on every host (names and arguments are
// cp932.cpp's). A name that is no valid UTF-16 (a lone surrogate) reaches the rule as WTF-8 bytes
// and travels as byte escapes. A path may begin with a drive ("C:") or be a UNC path
// ("\\server\share"): both name files on Windows; "\" and "/" both separate. Letter case needs
// no lookup: the file system ignores it itself.
#include "platform/host/names.h"

#include <cstring>

#include "platform/host/internal.h"

bool hostPathFromProgram(const char* path, char* out, uint32_t outSize) {
    uint32_t length = static_cast<uint32_t>(std::strlen(path));
    if (length == 0 || outSize == 0) {
        return false;
    }
    uint32_t room = outSize < kHostPathSize ? outSize : kHostPathSize;
    return programToUtf8(hostCp932(), path, length, false, out, room) >= 0;
}

// The writes of whole files and of files made in pieces, for every system, on OutputFile.
#include "files.h"

namespace dg2app {

bool writeFileAtomic(const std::string& path, const uint8_t* bytes, size_t size, unsigned slot,
                     std::string& reason, const FileId* source) {
    OutputFile file;
    return file.open(path, slot, reason, source) && file.write(bytes, size, reason) &&
           file.commit(reason);
}

bool writeFileAtomic(const std::string& path, const Producer& produce, unsigned slot,
                     std::string& reason, const FileId* source) {
    OutputFile file;
    if (!file.open(path, slot, reason, source)) {
        return false;
    }
    ByteSink put = [&](const uint8_t* bytes, size_t size) {
        return file.write(bytes, size, reason);
    };
    // A file not committed is dropped, unnamed, when file goes.
    return produce(put, reason) && file.commit(reason);
}

}  // namespace dg2app

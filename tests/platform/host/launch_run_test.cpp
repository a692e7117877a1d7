// The host launcher as users meet it: dgpeek-vm's key script, and the notes for people.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "process_run.h"

namespace {

// A direct-colour picture of 1 x 1 pixels.
const std::string kTiny("DC\x00\x01\x00\x01\x7f\xff", 8);

// Each viewed picture takes one scripted key, and ESC comes once they run out: 1,500 keys
// show 1,501 pictures, and the ESC at the last ends the run.
TEST(VmRun, KeyScriptHasNoLimit) {
    TempDir dir;
    const int keys = 1500;
    for (int i = 0; i <= keys; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "p%04d.dg2", i);
        putFile(dir / name, kTiny);
    }
    std::string script = "x";
    for (int i = 1; i < keys; ++i) {
        script += ",x";
    }
    ProcessSpec spec;
    spec.argv = {DGPEEK_VM_BINARY, "--keys", script, "--", "-b", "*.dg2"};
    spec.dir = dir.path();
    ProcessResult r = runProcess(spec);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The last picture's line, then the abort message below it.
    EXPECT_NE(r.out.find("\r\np1500.dg2\r\n\x92\x86\x92\x66\x82\xb5\x82\xdc\x82\xb7."),
              std::string::npos)
        << r.out.substr(r.out.size() > 200 ? r.out.size() - 200 : 0);
}

}  // namespace

// The calls into the page's script. Each only forwards: the page (web/page.js) does the work.
#include "platform/web/page.h"

#include <emscripten.h>

// clang-format off
EM_JS(void, jsPageDraw, (const uint8_t* rgba, int width, int height), {
    Module.dgpeekPage.draw(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height);
});
EM_JS(int, jsPageNextKey, (), {
    return Module.dgpeekPage.nextKey();
});
// The view covers exactly length bytes of the program's own memory and copies nothing, so text
// needs no terminating NUL and the bytes count only as they stand during the call.
EM_JS(void, jsPageConsole, (const char* text, size_t length), {
    Module.dgpeekPage.console(HEAPU8.subarray(text, text + length));
});
EM_JS(void, jsPageDeliverSaved, (), {
    Module.dgpeekPage.deliverSaved();
});
EM_JS(void, jsPageState, (int state), {
    Module.dgpeekPage.state(state);
});
// clang-format on

void pageDraw(const uint8_t* rgba, int width, int height) {
    jsPageDraw(rgba, width, height);
}

int pageNextKey() {
    return jsPageNextKey();
}

void pageConsole(const char* text, size_t length) {
    jsPageConsole(text, length);
}

void pageDeliverSaved() {
    jsPageDeliverSaved();
}

// The state crosses into the script as a plain number (1 running, 2 waiting, 3 done), so
// renumbering PageState changes what the script receives.
void pageState(PageState state) {
    jsPageState(state);
}

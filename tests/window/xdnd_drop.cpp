// xdnd_drop WINDOW PATH: drops the file PATH on the X window WINDOW (a decimal id, as xdotool
// gives it) the way a file manager does, by the XDND protocol: enter with text/uri-list, a
// position in the window's middle, the drop, the file's URI handed over through the XdndSelection
// selection, and the target's finish awaited. The display is DISPLAY's. Exit status 0 when the
// target took the drop, 1 when it refused it or did not answer within ten seconds, 2 for usage.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Atom numbers are given out by the X server at run time, so main looks them up once the display
// is open.
struct Atoms {
    Atom aware, enter, position, status, drop, finished, selection, actionCopy, uriList;
};

// Sends one XDND step as a ClientMessage of five 32-bit items. In each message main sends, l0 is
// the source window, which tells the target where to send its answers.
void sendMessage(Display* display, Window target, Atom type, long l0, long l1, long l2, long l3,
                 long l4) {
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.display = display;
    event.xclient.window = target;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    long data[5] = {l0, l1, l2, l3, l4};
    for (int i = 0; i < 5; ++i) {
        event.xclient.data.l[i] = data[i];
    }
    // With an empty event mask the server delivers the event to the client that created the target
    // window, whatever events that client has selected.
    XSendEvent(display, target, False, NoEventMask, &event);
    XFlush(display);
}

// The window that takes part in XDND for target: target itself or a parent that is XDND aware
// (toolkits put the property on their top-level windows).
Window awareWindow(Display* display, Window target, Atom aware) {
    for (Window w = target; w != 0;) {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        // Only the presence of the property counts: one unit is requested, of any type, and the
        // version in it is not read. Data stays null when the window lacks the property.
        if (XGetWindowProperty(display, w, aware, 0, 1, False, AnyPropertyType, &type, &format,
                               &count, &after, &data) == Success &&
            data != nullptr) {
            XFree(data);
            return w;
        }
        Window root, parent;
        Window* children = nullptr;
        unsigned int n;
        if (!XQueryTree(display, w, &root, &parent, &children, &n)) {
            break;
        }
        // Xlib allocates the child list even though only the parent is wanted here, so it has to
        // be freed at every level.
        if (children != nullptr) {
            XFree(children);
        }
        // The climb ends below the root window. If no window on the way up has the property, the
        // caller gets its original target back.
        w = parent == root ? 0 : parent;
    }
    return target;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: xdnd_drop WINDOW PATH\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "xdnd_drop: cannot open the display\n");
        return 2;
    }
    Atoms a;
    a.aware = XInternAtom(display, "XdndAware", False);
    a.enter = XInternAtom(display, "XdndEnter", False);
    a.position = XInternAtom(display, "XdndPosition", False);
    a.status = XInternAtom(display, "XdndStatus", False);
    a.drop = XInternAtom(display, "XdndDrop", False);
    a.finished = XInternAtom(display, "XdndFinished", False);
    a.selection = XInternAtom(display, "XdndSelection", False);
    a.actionCopy = XInternAtom(display, "XdndActionCopy", False);
    a.uriList = XInternAtom(display, "text/uri-list", False);

    Window target = awareWindow(display, std::strtoul(argv[1], nullptr, 10), a.aware);
    Window root = DefaultRootWindow(display);
    // This window is never mapped. It exists to own the selection and to be the address for the
    // target's replies.
    Window source = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
    // Ownership must be in place before the drop is sent, because the target answers a drop by
    // asking the selection's owner for the data.
    XSetSelectionOwner(display, a.selection, source, CurrentTime);
    std::string uri = std::string("file://") + argv[2] + "\r\n";

    XWindowAttributes attributes;
    XGetWindowAttributes(display, target, &attributes);
    int x = 0, y = 0;
    Window child;
    // XDND positions are in root window coordinates. For an 800 x 600 target whose corner is at
    // (100, 50), the middle (400, 300) becomes (500, 350).
    XTranslateCoordinates(display, target, root, attributes.width / 2, attributes.height / 2, &x,
                          &y, &child);

    // The top byte of the second item is the protocol version, 5. Its lowest bit is clear, which
    // says that the offered types all fit in the three items that follow, here text/uri-list
    // alone.
    sendMessage(display, target, a.enter, static_cast<long>(source), 5L << 24,
                static_cast<long>(a.uriList), 0, 0);
    // The root position is packed with x in the upper 16 bits and y in the lower: (500, 350) gives
    // 500 * 65536 + 350 = 32768350.
    sendMessage(display, target, a.position, static_cast<long>(source), 0,
                static_cast<long>(x) << 16 | y, CurrentTime, static_cast<long>(a.actionCopy));

    bool dropped = false;
    bool accepted = false;
    int status = 1;
    // One deadline covers the whole exchange, from the first status to the finish.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        // Events may already sit in Xlib's queue with nothing left to read on the socket, so the
        // queue is checked before polling. The 50 ms limit lets the loop look at the deadline
        // again while the target is silent.
        if (XPending(display) == 0) {
            struct pollfd p = {ConnectionNumber(display), POLLIN, 0};
            poll(&p, 1, 50);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        // A target may send more than one status; once the drop is out, later ones are ignored so
        // that it is not sent twice.
        if (event.type == ClientMessage && event.xclient.message_type == a.status && !dropped) {
            // Bit 0 of the second item is the target's consent to a drop at the given position.
            accepted = (event.xclient.data.l[1] & 1) != 0;
            if (!accepted) {
                std::fprintf(stderr, "xdnd_drop: the window refuses the drop\n");
                break;
            }
            sendMessage(display, target, a.drop, static_cast<long>(source), 0, CurrentTime, 0, 0);
            dropped = true;
        } else if (event.type == SelectionRequest) {
            XSelectionRequestEvent& request = event.xselectionrequest;
            XEvent reply = {};
            reply.xselection.type = SelectionNotify;
            reply.xselection.display = display;
            reply.xselection.requestor = request.requestor;
            reply.xselection.selection = request.selection;
            reply.xselection.target = request.target;
            reply.xselection.time = request.time;
            // A property of None tells the requestor that the conversion failed. It stands for
            // every target type but text/uri-list, so such requests still get an answer.
            reply.xselection.property = None;
            if (request.target == a.uriList) {
                // Older clients may leave the property as None; by convention the target atom then
                // names the property to write.
                Atom property = request.property != None ? request.property : request.target;
                // The data has to be stored before the notify event is sent, since the requestor
                // reads the property on receiving it.
                XChangeProperty(display, request.requestor, property, a.uriList, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(uri.data()),
                                static_cast<int>(uri.size()));
                reply.xselection.property = property;
            }
            XSendEvent(display, request.requestor, False, NoEventMask, &reply);
            XFlush(display);
        } else if (event.type == ClientMessage && event.xclient.message_type == a.finished) {
            status = 0;
            break;
        }
    }
    // Here the drop was sent but no finish arrived before the deadline.
    if (status != 0 && accepted) {
        std::fprintf(stderr, "xdnd_drop: the window did not finish the drop\n");
    } else if (status != 0 && !dropped) {
        std::fprintf(stderr, "xdnd_drop: no answer from the window\n");
    }
    XDestroyWindow(display, source);
    XCloseDisplay(display);
    return status;
}

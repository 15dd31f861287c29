/*
 * Prepares a folder for the piece, starts it there as a child process and acts on its window from
 * outside. Sizes and drops use an X connection opened for the call; finding the window, its
 * full-screen state, screenshots and keys go through command-line tools whose output is read back.
 * The window id from waitForWindow ties these together: the free functions take it and keep no
 * state between calls. A drop is a conversation, in which DragSource sends messages and answers
 * requests until the target replies or time runs out.
 */
#include "pieceProcess.h"

#include <X11/Xlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

// The member initialisers have made the folder and its path before this body runs. copy_file
// throws on failure and carries the permissions over, so the copy can be executed.
TestPieceFolder::TestPieceFolder(const std::map<std::string, std::string>& dataFiles) {
    fs::copy_file(PIECE_BINARY, dir + "/piece");
    fs::create_directory(dir + "/data");
    // Each stream is a temporary, closed at the end of its statement, so the files are complete
    // before a process starts here.
    for (const auto& [name, bytes] : dataFiles) std::ofstream(dir + "/data/" + name, std::ios::binary) << bytes;
}

namespace {
ChildOptions inFolder(const std::string& folder, const std::vector<std::string>& env) {
    ChildOptions options;
    options.folder = folder;
    options.env = env;
    return options;
}
} // namespace

PieceProcess::PieceProcess(const std::string& folder, const std::vector<std::string>& env,
                           const std::vector<std::string>& command)
    : child(command, inFolder(folder, env)) {}

unsigned long PieceProcess::waitForWindow(double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // A child that has ended can show no window, so the wait then stops early with 0.
    while (std::chrono::steady_clock::now() < deadline && running()) {
        const std::string ids =
            commandOutput({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(child.pid())});
        // xdotool prints one id per line; with several visible windows the first is taken.
        if (!ids.empty()) return std::stoul(ids.substr(0, ids.find('\n')));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 0;
}

namespace {
struct Display_ {
    Display* d = XOpenDisplay(nullptr);
    ~Display_() {
        if (d) XCloseDisplay(d);
    }
};
} // namespace

WindowGeometry windowGeometry(unsigned long window) {
    Display_ display;
    XWindowAttributes attributes{};
    if (!display.d || !XGetWindowAttributes(display.d, window, &attributes)) return {};
    return {attributes.width, attributes.height};
}

bool windowIsFullscreen(unsigned long window) {
    return commandOutput({"xprop", "-id", std::to_string(window), "_NET_WM_STATE"}).find("FULLSCREEN") !=
           std::string::npos;
}

std::vector<unsigned char> windowPixels(unsigned long window, int& width, int& height) {
    const WindowGeometry g = windowGeometry(window);
    width = g.width;
    height = g.height;
    TemporaryFolder folder("piece-shot");
    const std::string path = folder / "shot.rgb";
    commandOutput({"import", "-window", std::to_string(window), "-depth", "8", "rgb:" + path});
    const std::string bytes = readFile(path);
    // Raw RGB has three bytes per pixel and no header, so 1280 x 720 must give 2764800 bytes.
    // Another length counts as no picture.
    if (bytes.size() != size_t(width) * size_t(height) * 3) return {};
    return {bytes.begin(), bytes.end()};
}

// The drag source's side of the drag-and-drop protocol (version 5): enter,
// position, drop, then hand over the file list when the target asks for it
// and wait for its "finished".
namespace {
struct DragSource {
    Display* d;
    Window self;
    Window target;
    Atom atom(const char* name) const { return XInternAtom(d, name, False); }

    void send(const char* message, long l1, long l2, long l3, long l4) const {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = target;
        event.xclient.message_type = atom(message);
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(self);
        event.xclient.data.l[1] = l1;
        event.xclient.data.l[2] = l2;
        event.xclient.data.l[3] = l3;
        event.xclient.data.l[4] = l4;
        // With an empty event mask X delivers to the client that created the target window,
        // whatever events it selected.
        XSendEvent(d, target, False, NoEventMask, &event);
        XFlush(d);
    }

    // The next client message of that type, answering selection requests
    // with uris on the way; false when none comes in time.
    bool await(const char* message, const std::string& uris, XClientMessageEvent* got = nullptr) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            // XNextEvent blocks on an empty queue, which could hold the loop past its deadline, so
            // it is called only when something is pending.
            if (!XPending(d)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            XEvent event{};
            XNextEvent(d, &event);
            // The target may ask for the list while its reply is awaited; left unanswered, it
            // could wait for the data and not send that reply.
            if (event.type == SelectionRequest) answer(event.xselectionrequest, uris);
            if (event.type == ClientMessage && event.xclient.message_type == atom(message)) {
                if (got) *got = event.xclient;
                return true;
            }
        }
        return false;
    }

    void answer(const XSelectionRequestEvent& request, const std::string& uris) const {
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.time = request.time;
        // None tells the requestor that the conversion is refused, and stays for a target other
        // than text/uri-list.
        reply.xselection.property = None;
        if (request.target == atom("text/uri-list")) {
            // The data must be in the property before the notify goes out, as the requestor reads
            // it on that event.
            XChangeProperty(d, request.requestor, request.property, request.target, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(uris.data()), int(uris.size()));
            reply.xselection.property = request.property;
        }
        XSendEvent(d, request.requestor, False, NoEventMask, &reply);
        XFlush(d);
    }
};
} // namespace

bool dropFiles(unsigned long window, const std::vector<std::string>& paths) {
    Display_ display;
    if (!display.d) return false;
    std::string uris;
    for (const std::string& path : paths) uris += "file://" + path + "\r\n";
    const Window self = XCreateSimpleWindow(display.d, DefaultRootWindow(display.d), 0, 0, 1, 1, 0, 0, 0);
    DragSource source{display.d, self, Window(window)};
    // Owned before the first message, so that a request for the list finds its owner as soon as
    // the target knows of the drag.
    XSetSelectionOwner(display.d, source.atom("XdndSelection"), self, CurrentTime);

    // The middle of the window, in root coordinates.
    Window child = 0;
    int x = 0, y = 0;
    const WindowGeometry g = windowGeometry(window);
    XTranslateCoordinates(display.d, window, DefaultRootWindow(display.d), g.width / 2, g.height / 2, &x, &y, &child);

    // The protocol version sits in the top byte; bit 0 left clear says that no more than three
    // types are offered, here one.
    source.send("XdndEnter", 5L << 24, long(source.atom("text/uri-list")), 0, 0);
    // x goes in the upper 16 bits and y in the lower: the point (100, 50) becomes 6553650.
    source.send("XdndPosition", 0, (long(x) << 16) | long(y), CurrentTime, long(source.atom("XdndActionCopy")));
    XClientMessageEvent status{};
    bool finished = false;
    // Bit 0 of the status says the target would accept a drop at this point; without it no drop is
    // sent and the result is false.
    if (source.await("XdndStatus", uris, &status) && (status.data.l[1] & 1)) {
        source.send("XdndDrop", 0, CurrentTime, 0, 0);
        XClientMessageEvent done{};
        // Bit 0 says the drop was taken; some targets put a byte count there
        // instead, so any value but 0 counts.
        finished = source.await("XdndFinished", uris, &done) && done.data.l[1] != 0;
    }
    XDestroyWindow(display.d, self);
    return finished;
}

void pressEscape(unsigned long window) {
    // --sync waits until the window is active, so that the key goes to it and not to the window
    // focused before.
    commandOutput({"xdotool", "windowactivate", "--sync", std::to_string(window), "key", "--clearmodifiers", "Escape"});
    commandOutput({"xdotool", "keyup", "Escape"});
}

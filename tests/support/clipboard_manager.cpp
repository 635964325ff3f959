// A clipboard manager for the real-window tests, doing the two things that keep a copied text alive after the
// program that copied it has gone:
// - it reads every text put on the clipboard as it arrives and, when its owner goes away (the owner's window
//   destroyed, its X connection closed), takes the clipboard over with that text, as parcellite, clipit and
//   other managers do; a clipboard its owner empties on purpose stays empty;
// - it owns CLIPBOARD_MANAGER and answers SAVE_TARGETS, the request a Qt or GTK program makes as it exits while
//   it still owns the clipboard, taking the text over before the program goes.
// It prints one line for each thing it does ("ready WINDOW", "saved TEXT", "emptied", "took over TEXT", "handed
// TEXT"), so a test can tell what it holds; it runs until it is killed. A test that names its window (WM_NAME,
// xdotool set_window --name) gets "synced NAME" once everything the X server told it before has been done.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <cstdio>
#include <optional>
#include <string>

namespace {

struct Atoms
{
    Atom clipboard;
    Atom manager;
    Atom save_targets;
    Atom targets;
    Atom utf8;
    Atom text;
    Atom incoming; // the property on our window the owner's answer arrives in
};

// A SAVE_TARGETS request waiting for the text it makes us fetch; requestor None while there is none.
struct SaveRequest
{
    Window requestor = None;
    Atom property = None;
    Time time = CurrentTime;
};

void say(const char *what, const std::optional<std::string> &text = std::nullopt)
{
    std::printf("%s%s%s\n", what, text ? " " : "", text ? text->c_str() : "");
    std::fflush(stdout);
}

void answer(Display *display, const XSelectionRequestEvent &request, Atom property)
{
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.property = property;
    reply.xselection.time = request.time;
    XSendEvent(display, request.requestor, False, NoEventMask, &reply);
}

// Serves the text we hold to another program asking for the clipboard.
void serve(Display *display, const Atoms &atoms, const XSelectionRequestEvent &request, const std::string &text)
{
    const Atom property = request.property != None ? request.property : request.target;
    if (request.target == atoms.targets) {
        const Atom offered[] = {atoms.targets, atoms.utf8, XA_STRING, atoms.text};
        XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(offered), 4);
    } else if (request.target == atoms.utf8 || request.target == XA_STRING || request.target == atoms.text) {
        XChangeProperty(display, request.requestor, property, request.target == XA_STRING ? XA_STRING : atoms.utf8, 8,
                        PropModeReplace, reinterpret_cast<const unsigned char *>(text.data()), int(text.size()));
    } else {
        answer(display, request, None);
        return;
    }
    answer(display, request, property);
}

std::optional<std::string> take_incoming(Display *display, Window window, const Atoms &atoms)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(display, window, atoms.incoming, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count,
                           &remaining, &data) != Success ||
        !data || format != 8) {
        if (data) {
            XFree(data);
        }
        return std::nullopt;
    }
    std::string text(reinterpret_cast<const char *>(data), count);
    XFree(data);
    return text;
}

} // namespace

int main()
{
    Display *display = XOpenDisplay(nullptr);
    int fixes_event = 0;
    int fixes_error = 0;
    if (!display || !XFixesQueryExtension(display, &fixes_event, &fixes_error)) {
        std::fputs("clipboard_manager: no X display with XFIXES\n", stderr);
        return 1;
    }
    const Atoms atoms{XInternAtom(display, "CLIPBOARD", False),
                      XInternAtom(display, "CLIPBOARD_MANAGER", False),
                      XInternAtom(display, "SAVE_TARGETS", False),
                      XInternAtom(display, "TARGETS", False),
                      XInternAtom(display, "UTF8_STRING", False),
                      XInternAtom(display, "TEXT", False),
                      XInternAtom(display, "_TEST_MANAGER_INCOMING", False)};
    const Window root = DefaultRootWindow(display);
    const Window window = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display, atoms.manager, window, CurrentTime);
    if (XGetSelectionOwner(display, atoms.manager) != window) {
        std::fputs("clipboard_manager: another clipboard manager runs\n", stderr);
        return 1;
    }
    XFixesSelectSelectionInput(display, root, atoms.clipboard,
                               XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
    XSelectInput(display, window, PropertyChangeMask);
    XSync(display, False);
    say("ready", std::to_string(window));

    std::optional<std::string> held;
    SaveRequest saving;
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == fixes_event + XFixesSelectionNotify) {
            const auto &notice = reinterpret_cast<const XFixesSelectionNotifyEvent &>(event);
            if (notice.subtype == XFixesSetSelectionOwnerNotify) {
                if (notice.owner == None) {
                    held.reset(); // emptied on purpose: nothing to keep
                    say("emptied");
                } else if (notice.owner != window) {
                    XConvertSelection(display, atoms.clipboard, atoms.utf8, atoms.incoming, window,
                                      notice.selection_timestamp);
                }
            } else if (held) {
                // The owner went without emptying the clipboard: its last text stays.
                XSetSelectionOwner(display, atoms.clipboard, window, CurrentTime);
                say("took over", held);
            }
        } else if (event.type == SelectionNotify && event.xselection.requestor == window) {
            if (event.xselection.property != None) {
                if (std::optional<std::string> text = take_incoming(display, window, atoms)) {
                    held = std::move(text);
                    say("saved", held);
                }
            }
            if (saving.requestor != None) {
                // The exiting owner waits for this answer before it goes.
                if (held) {
                    XSetSelectionOwner(display, atoms.clipboard, window, CurrentTime);
                    say("handed", held);
                }
                XChangeProperty(display, saving.requestor, saving.property, atoms.save_targets, 32, PropModeReplace,
                                nullptr, 0);
                XSelectionRequestEvent request{};
                request.requestor = saving.requestor;
                request.selection = atoms.manager;
                request.target = atoms.save_targets;
                request.time = saving.time;
                answer(display, request, saving.property);
                saving = {};
            }
        } else if (event.type == SelectionRequest) {
            const XSelectionRequestEvent &request = event.xselectionrequest;
            if (request.selection == atoms.manager && request.target == atoms.save_targets) {
                saving = {request.requestor, request.property, request.time};
                XConvertSelection(display, atoms.clipboard, atoms.utf8, atoms.incoming, window, CurrentTime);
            } else if (request.selection == atoms.clipboard && held) {
                serve(display, atoms, request, *held);
            } else {
                answer(display, request, None);
            }
        } else if (event.type == PropertyNotify && event.xproperty.atom == XA_WM_NAME) {
            char *name = nullptr;
            if (XFetchName(display, window, &name) && name) {
                say("synced", std::string(name));
                XFree(name);
            }
        }
        XFlush(display);
    }
}

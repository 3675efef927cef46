#include "frontends/window/x_errors.h"

#include <unistd.h>

#include "platform/sound.h"

// The X headers last: their macros would rename things in the headers above.
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xlibint.h>  // the connection's resource-id range

namespace window {
namespace {

// Either way of losing the window is like a closed terminal; Xlib's own handlers would
// print a message and exit with status 1.
int g_status = 1;
XErrorHandler g_previous_x_error = nullptr;

[[noreturn]] void WindowLost() {
  sound::Stop();
  _exit(g_status);
}

int OnXIoError(Display*) { WindowLost(); }

// A window or drawable this connection made is gone: destroyed by someone else, since
// the program destroys its own only at the end.
int OnXError(Display* display, XErrorEvent* e) {
  const bool ours = (e->resourceid & ~display->resource_mask) == display->resource_base;
  if ((e->error_code == BadWindow || e->error_code == BadDrawable) && ours) WindowLost();
  return g_previous_x_error ? g_previous_x_error(display, e) : 0;
}

}  // namespace

void CatchXErrors(SDL_Window* window, int status) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  g_status = status;
  XSetIOErrorHandler(OnXIoError);
  XErrorHandler previous = XSetErrorHandler(OnXError);
  if (previous != OnXError) g_previous_x_error = previous;
}

}  // namespace window

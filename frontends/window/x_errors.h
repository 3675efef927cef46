#pragma once
// The window's X connection, watched for another program taking the window away.
#include <SDL.h>

namespace window {

// From now on, a killed X connection or the window destroyed by another program stops
// the music and ends the process with 'status', without Xlib's message. Only on X11.
void CatchXErrors(SDL_Window* window, int status);

}  // namespace window

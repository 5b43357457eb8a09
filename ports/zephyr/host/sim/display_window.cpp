// The --display-window thread: an SDL window drawn from the panel's picture.
#include "display_window.h"

#include <SDL.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include <host/display_panels.h>
#include "ports/zephyr/host/kernel_internal.h"

namespace {

// How long the window thread sleeps between looks at its events when no
// refresh wakes it; also bounds how late a close request is seen.
constexpr int EVENT_POLL_MS = 20;
constexpr auto CLOSE_WAIT = std::chrono::seconds(2);

// Never destroyed: the thread may still run while the process exits.
struct window_state_t {
    std::mutex lock;
    std::condition_variable changed;
    bool started = false;  // the thread has tried to open the window
    bool open = false;
    bool closed = false;  // the thread has let go of SDL
    std::atomic<bool> dirty{true};
    std::atomic<bool> quit{false};
    zhost::DisplayPanelDevice *panel = nullptr;
    int zoom = DISPLAY_WINDOW_DEFAULT_ZOOM;
    Uint32 redraw_event = 0;
};
window_state_t *state = nullptr;

void on_transfer(zhost::DisplayPanelDevice *panel) {
    if (panel != state->panel || state->dirty.exchange(true)) {
        return;
    }
    // SDL_PushEvent is safe from any thread once SDL is up; before that the
    // first draw picks the change up anyway.
    SDL_Event event{};
    event.type = state->redraw_event;
    SDL_PushEvent(&event);
}

// Each panel pixel becomes a zoom x zoom square of the window.
void draw(SDL_Window *window) {
    SDL_Surface *surface = SDL_GetWindowSurface(window);
    if (surface == nullptr) {
        return;
    }
    const std::vector<uint32_t> rgb = state->panel->picture();
    const int w = state->panel->width(), h = state->panel->height(), zoom = state->zoom;
    SDL_LockSurface(surface);
    for (int y = 0; y < h && (y + 1) * zoom <= surface->h; ++y) {
        for (int x = 0; x < w && (x + 1) * zoom <= surface->w; ++x) {
            const uint32_t c = rgb[size_t(y) * w + x];
            const Uint32 pixel = SDL_MapRGB(surface->format, Uint8(c >> 16), Uint8(c >> 8), Uint8(c));
            for (int dy = 0; dy < zoom; ++dy) {
                uint8_t *row = static_cast<uint8_t *>(surface->pixels) + size_t(y * zoom + dy) * surface->pitch;
                for (int dx = 0; dx < zoom; ++dx) {
                    uint8_t *at = row + size_t(x * zoom + dx) * surface->format->BytesPerPixel;
                    memcpy(at, &pixel, surface->format->BytesPerPixel);
                }
            }
        }
    }
    SDL_UnlockSurface(surface);
    SDL_UpdateWindowSurface(window);
}

SDL_Window *open_window() {
    // Only a display server counts: SDL's other drivers (the console's
    // framebuffer, off-screen) would draw where nobody looks, or take the
    // console over. SDL_VIDEODRIVER in the environment still wins.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "tavrix-sim: --display-window: no window (%s); going on without one\n", SDL_GetError());
        return nullptr;
    }
    state->redraw_event = SDL_RegisterEvents(1);
    const std::string title = "tavrix-sim " + state->panel->name();
    SDL_Window *window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                          state->panel->width() * state->zoom, state->panel->height() * state->zoom,
                                          0);
    if (window == nullptr) {
        fprintf(stderr, "tavrix-sim: --display-window: no window (%s); going on without one\n", SDL_GetError());
        SDL_Quit();
    }
    return window;
}

// Closing the window only ends the view; the simulator goes on.
void run_window(SDL_Window *window) {
    while (!state->quit.load()) {
        if (state->dirty.exchange(false)) {
            draw(window);
        }
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, EVENT_POLL_MS)) {
            if (event.type == SDL_QUIT) {
                return;
            }
            if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_EXPOSED) {
                state->dirty.store(true);
            }
        }
    }
}

void *window_thread(void *) {
    SDL_Window *window = open_window();
    {
        std::lock_guard<std::mutex> guard(state->lock);
        state->started = true;
        state->open = window != nullptr;
        state->changed.notify_all();
    }
    if (window != nullptr) {
        run_window(window);
        SDL_DestroyWindow(window);
        SDL_Quit();
    }
    std::lock_guard<std::mutex> guard(state->lock);
    state->open = false;
    state->closed = true;
    state->changed.notify_all();
    return nullptr;
}

// The window goes away before the process does, so the display server sees
// a clean close rather than a dropped connection.
void close_at_exit() {
    state->quit.store(true);
    std::unique_lock<std::mutex> guard(state->lock);
    state->changed.wait_for(guard, CLOSE_WAIT, [] { return state->closed; });
}

}  // namespace

void display_window_start(int zoom) {
    std::vector<zhost::DisplayPanelDevice *> panels = zhost::display_panels();
    if (panels.empty()) {
        fprintf(stderr, "tavrix-sim: --display-window needs a panel in the board wiring file (--board)\n");
        exit(2);
    }
    state = new window_state_t;
    state->panel = panels.front();
    state->zoom = zoom;
    zhost::start_host_thread(window_thread, nullptr);
    std::unique_lock<std::mutex> guard(state->lock);
    state->changed.wait(guard, [] { return state->started; });
    if (state->open) {
        zhost::display_panels_add_listener(on_transfer);
        atexit(close_at_exit);
    }
}

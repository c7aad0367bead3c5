/* Starts a program and watches, from outside it, for its window's first
 * frame on the X server: the first drawing into a top-level window of the
 * program's size once that window is mapped, as the X Damage extension
 * reports it. Every program bench/run compares is observed this way, so the
 * figure holds whatever the program does inside (a callback that a program
 * runs when GTK has painted does not say when the frame reached the screen).
 *
 *   first_frame [--exit] -- PROGRAM [ARGS...]
 *
 * Prints one line, "first-frame CREATED MAPPED DRAWN START" (milliseconds
 * from just before the exec to the window's creation, its mapping and its
 * first frame; then that start on the monotonic clock, in milliseconds, to
 * set the program's own records beside), then goes on watching nothing until the program ends (or, with
 * --exit, ends the program at once). Exits with the
 * program's status, or 3 when the program ended without a frame. */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

/* Smaller windows are not the program's main window: GTK's client leader
 * (1 x 1, never mapped), tooltips, drag icons. */
enum { kMinimumSide = 100, kMaxWindows = 64 };

struct Watched {
  Window window;
  Damage damage;
  double created, mapped;
};

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static int ignore_errors(Display *display, XErrorEvent *event) {
  /* A window may be gone before its damage object is made. */
  (void)display;
  (void)event;
  return 0;
}

/* Mapping a window whose visual has alpha (GTK's default on X11) makes the
 * X server fill it with its background, black, before the program has
 * drawn anything: a damage, but not a frame. A frame of these programs is
 * never black at all of these points. */
static int server_fill(Display *display, Window window, int width, int height) {
  const int points[5][2] = {{width / 2, height / 2}, {width / 4, height / 4}, {3 * width / 4, height / 4},
                            {width / 4, 3 * height / 4}, {3 * width / 4, 3 * height / 4}};
  for (int i = 0; i < 5; ++i) {
    XImage *image = XGetImage(display, window, points[i][0], points[i][1], 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0;
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xffffff;
    XDestroyImage(image);
    if (pixel != 0) return 0;
  }
  return 1;
}

int main(int argc, char **argv) {
  int first = 1, exit_at_frame = 0;
  if (first < argc && strcmp(argv[first], "--exit") == 0) exit_at_frame = 1, ++first;
  if (first < argc && strcmp(argv[first], "--") == 0) ++first;
  if (first >= argc) {
    fprintf(stderr, "usage: first_frame [--exit] -- PROGRAM [ARGS...]\n");
    return 2;
  }
  Display *display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "first_frame: cannot open the display\n");
    return 2;
  }
  int damage_event, damage_error;
  if (!XDamageQueryExtension(display, &damage_event, &damage_error)) {
    fprintf(stderr, "first_frame: the X server has no Damage extension\n");
    return 2;
  }
  XSetErrorHandler(ignore_errors);
  Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);
  /* The watcher must not be the one that lags when the machine is busy: it
   * only waits, and each program is watched at the same priority. */
  setpriority(PRIO_PROCESS, 0, -5);

  /* The program stays in the watcher's process group: whoever ends the
   * watcher's group ends the program with it. */
  const double start = now_ms();
  const pid_t child = fork();
  if (child < 0) return 2;
  if (child == 0) {
    setpriority(PRIO_PROCESS, 0, 0);
    close(ConnectionNumber(display));
    execvp(argv[first], argv + first);
    _exit(127);
  }

  struct Watched watched[kMaxWindows];
  int count = 0, status = 0;
  for (;;) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      const double at = now_ms();
      if (event.type == CreateNotify && event.xcreatewindow.parent == root &&
          !event.xcreatewindow.override_redirect && count < kMaxWindows) {
        struct Watched *w = &watched[count++];
        w->window = event.xcreatewindow.window;
        w->damage = XDamageCreate(display, w->window, XDamageReportRawRectangles);
        w->created = at;
        w->mapped = -1;
      } else if (event.type == MapNotify) {
        for (int i = 0; i < count; ++i) {
          if (watched[i].window == event.xmap.window) watched[i].mapped = at;
        }
      } else if (event.type == damage_event + XDamageNotify) {
        const XDamageNotifyEvent *damage = (const XDamageNotifyEvent *)&event;
        for (int i = 0; i < count; ++i) {
          struct Watched *w = &watched[i];
          if (w->damage != damage->damage || w->mapped < 0) continue;
          if (damage->geometry.width < kMinimumSide || damage->geometry.height < kMinimumSide) continue;
          if (server_fill(display, w->window, damage->geometry.width, damage->geometry.height)) continue;
          printf("first-frame %.2f %.2f %.2f %.3f\n", w->created - start, w->mapped - start, at - start, start);
          fflush(stdout);
          if (exit_at_frame) {
            kill(child, SIGTERM);
            waitpid(child, &status, 0);
            return 0;
          }
          for (int j = 0; j < count; ++j) XDamageDestroy(display, watched[j].damage);
          XCloseDisplay(display);
          while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
          }
          return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
      }
    }
    struct pollfd fd = {ConnectionNumber(display), POLLIN, 0};
    poll(&fd, 1, 50);
    if (waitpid(child, &status, WNOHANG) == child) {
      fprintf(stderr, "first_frame: %s ended without a frame\n", argv[first]);
      return 3;
    }
  }
}

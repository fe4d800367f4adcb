// Watches the real pixels of a top-level X window for the start-up benchmark. Usage:
//   window_probe TITLE TIMEOUT_MS
// Prints "content MS" when the window first shows a painted page (mostly the page background
// #0a1424, with some light text on it) and "screen MS" when it also shows a primary button (the
// accent gradient over an area larger than the logo), then exits; MS is CLOCK_MONOTONIC in ms.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec * 1e3 + (double)ts.tv_nsec / 1e6;
}

static int ignore_errors(Display* d, XErrorEvent* e) {
  (void)d;
  (void)e;
  return 0;
}

static Window find_window(Display* d, const char* title) {
  Window root_ret, parent, *kids = NULL, found = 0;
  unsigned int n = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root_ret, &parent, &kids, &n)) return 0;
  for (unsigned int i = 0; i < n && !found; i++) {
    char* name = NULL;
    XWindowAttributes a;
    if (XFetchName(d, kids[i], &name) && name && strcmp(name, title) == 0 &&
        XGetWindowAttributes(d, kids[i], &a) && a.map_state == IsViewable) {
      found = kids[i];
    }
    if (name) XFree(name);
  }
  if (kids) XFree(kids);
  return found;
}

static int near(int v, int lo, int hi) { return v >= lo - 10 && v <= hi + 10; }

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const double end = now_ms() + atof(argv[2]);
  Display* d = NULL;
  while (!(d = XOpenDisplay(NULL))) {
    if (now_ms() > end) return 1;
    struct timespec nap = {0, 5000000};
    nanosleep(&nap, NULL);
  }
  XSetErrorHandler(ignore_errors);
  int content = 0;
  const int verbose = getenv("DVRL_PROBE_VERBOSE") != NULL;
  while (now_ms() < end) {
    Window w = find_window(d, argv[1]);
    XWindowAttributes a;
    XImage* img = NULL;
    if (w && XGetWindowAttributes(d, w, &a)) {
      img = XGetImage(d, w, 0, 0, (unsigned)a.width, (unsigned)a.height, AllPlanes, ZPixmap);
    }
    const double t = now_ms();
    if (img) {
      long bg = 0, ink = 0, accent = 0;
      for (int y = 0; y < img->height; y++) {
        for (int x = 0; x < img->width; x++) {
          const unsigned long p = XGetPixel(img, x, y);
          const int r = (int)((p >> 16) & 0xff), g = (int)((p >> 8) & 0xff), b = (int)(p & 0xff);
          if (r == 0x0a && g == 0x14 && b == 0x24) bg++;
          if (r + g + b > 450) ink++;
          if (near(r, 0x2b, 0x6f) && near(g, 0xb8, 0xf5) && near(b, 0xc9, 0xe1)) accent++;
        }
      }
      const long area = (long)img->width * img->height;
      XDestroyImage(img);
      if (verbose)
        fprintf(stderr, "%.0f bg %ld ink %ld accent %ld of %ld\n", t, bg, ink, accent, area);
      if (!content && bg * 4 >= area && ink >= 100) {
        content = 1;
        printf("content %.3f\n", t);
        fflush(stdout);
      }
      if (content && accent >= 5000) {
        printf("screen %.3f\n", t);
        return 0;
      }
    }
    struct timespec nap = {0, 5000000};
    nanosleep(&nap, NULL);
  }
  return content ? 0 : 1;
}

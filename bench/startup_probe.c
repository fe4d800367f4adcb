// Preloaded into a program by the start-up benchmark (LD_PRELOAD, never shipped): writes to the
// file named by DVRL_PROBE_OUT when main is entered, and, once the view's first page has
// loaded, the page's own clock for its load event and its ready time (the wallet's core ready
// event, or the reference page's script), then the page's navigation and paint times and
// when the program called load_uri. All times are CLOCK_MONOTONIC in ms. The glib and WebKit
// calls resolve against the program's own libraries; children never inherit the probe. With
// DVRL_PROBE_EXIT_AT_MAIN set the program ends as soon as main is reached.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

static char out_path[4096];
static int exit_at_main;
static int (*real_main)(int, char**, char**);
static gboolean page_done;
static gboolean in_flight;
static double asked_at;
static double detail_asked_at;

static double now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec * 1e3 + (double)ts.tv_nsec / 1e6;
}

static void emit(const char* key, const char* value) {
  if (!out_path[0]) return;
  FILE* f = fopen(out_path, "a");
  if (!f) return;
  fprintf(f, "%s %s\n", key, value);
  fclose(f);
}

__attribute__((constructor)) static void probe_init(void) {
  const char* p = getenv("DVRL_PROBE_OUT");
  if (p) snprintf(out_path, sizeof out_path, "%s", p);
  exit_at_main = getenv("DVRL_PROBE_EXIT_AT_MAIN") != NULL;
  unsetenv("DVRL_PROBE_EXIT_AT_MAIN");
  unsetenv("LD_PRELOAD");
  unsetenv("DVRL_PROBE_OUT");
}

static int probe_main(int argc, char** argv, char** envp) {
  char t[64];
  snprintf(t, sizeof t, "%.3f", now_ms());
  emit("main", t);
  if (exit_at_main) _exit(0);  // only the way to main is measured
  return real_main(argc, argv, envp);
}

int __libc_start_main(int (*main)(int, char**, char**), int argc, char** argv, void (*init)(void),
                      void (*fini)(void), void (*rtld_fini)(void), void* stack_end) {
  typedef int (*start_fn)(int (*)(int, char**, char**), int, char**, void (*)(void), void (*)(void),
                          void (*)(void), void*);
  start_fn real;
  void* sym = dlsym(RTLD_NEXT, "__libc_start_main");
  memcpy(&real, &sym, sizeof real);  // POSIX: a symbol's address converts to its function type
  real_main = main;
  return real(probe_main, argc, argv, init, fini, rtld_fini, stack_end);
}

// Empty until the load event has passed and the page is ready. The page's times are on its own
// monotonic clock (performance.now); with its present time they map onto ours, whatever the
// wall clock does meanwhile.
static const char kQuery[] =
    "(() => { const n = performance.getEntriesByType('navigation')[0];"
    " if (!n || !n.loadEventEnd) return '';"
    " let r = typeof window.__readyAt === 'number' ? window.__readyAt : null;"
    " try { if (r === null && state.coreReadyAt) r = state.coreReadyAt; } catch (e) {}"
    " if (r === null) return document.documentElement.dataset.core === 'failed' ? 'failed' : '';"
    " return [n.loadEventEnd, r, performance.now()].join(' '); })()";

// Asked once the page line is out: the page's navigation and paint times, for the steps on the
// way to ready.
static const char kDetailQuery[] =
    "(() => { const n = performance.getEntriesByType('navigation')[0] || {};"
    " const pick = (e, ks) => Object.fromEntries(ks.map((k) => [k, e[k]]));"
    " return JSON.stringify({ now: performance.now(),"
    " nav: pick(n, ['domInteractive', 'domContentLoadedEventStart']),"
    " paint: performance.getEntriesByType('paint').map((e) => [e.name, e.startTime]) }); })()";

static void on_detail(GObject* source, GAsyncResult* result, gpointer data) {
  (void)data;
  const double page_now_at = (detail_asked_at + now_ms()) / 2;
  JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, NULL);
  if (!v) return;
  char* text = jsc_value_to_string(v);
  // Our time when the page read its "now" (in the JSON): every page time maps onto ours from it.
  if (text) {
    char* line = g_strdup_printf("%.3f %s", page_now_at, text);
    emit("detail", line);
    g_free(line);
  }
  g_free(text);
  g_object_unref(v);
}

static void on_answer(GObject* source, GAsyncResult* result, gpointer data) {
  (void)data;
  in_flight = FALSE;
  // The page read its clock between the question and the answer.
  const double page_now_at = (asked_at + now_ms()) / 2;
  JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, NULL);
  if (!v) return;
  char* text = jsc_value_to_string(v);
  double load, ready, page_now;
  if (text && strcmp(text, "failed") == 0) {
    page_done = TRUE;
    emit("page", "failed");
  } else if (text && sscanf(text, "%lf %lf %lf", &load, &ready, &page_now) == 3) {
    char line[128];
    snprintf(line, sizeof line, "%.3f %.3f", page_now_at - (page_now - load),
             page_now_at - (page_now - ready));
    page_done = TRUE;
    emit("page", line);
    detail_asked_at = now_ms();
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(source), kDetailQuery, -1, NULL, NULL,
                                        NULL, on_detail, NULL);
  }
  g_free(text);
  g_object_unref(v);
}

static gboolean poll_page(gpointer view) {
  if (page_done) return G_SOURCE_REMOVE;
  if (!in_flight) {
    in_flight = TRUE;
    asked_at = now_ms();
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), kQuery, -1, NULL, NULL, NULL,
                                        on_answer, NULL);
  }
  return G_SOURCE_CONTINUE;
}

static void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  (void)data;
  // The page keeps its own times, so asking late costs no precision and keeps the probe's
  // scripts out of the measured start.
  if (event == WEBKIT_LOAD_FINISHED && !page_done) g_timeout_add(500, poll_page, view);
}

void webkit_web_view_load_uri(WebKitWebView* view, const gchar* uri) {
  typedef void (*load_fn)(WebKitWebView*, const gchar*);
  static load_fn real;
  if (!real) {
    void* sym = dlsym(RTLD_NEXT, "webkit_web_view_load_uri");
    memcpy(&real, &sym, sizeof real);
  }
  static gboolean watched;
  if (!watched) {
    watched = TRUE;
    char t[64];
    snprintf(t, sizeof t, "%.3f", now_ms());
    emit("uri", t);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load), NULL);
  }
  real(view, uri);
}

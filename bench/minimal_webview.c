// The platform's floor for the start-up benchmark: one GTK 3 window with one WebKitGTK 4.1 view
// on one page from a custom scheme, in the wallet's colours and size. The page's script posts a
// message; the program prints its arrival time (CLOCK_MONOTONIC, ms) and stays open.
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <webkit2/webkit2.h>

// startup_probe.c reads window.__readyAt by this name, and window_probe.c counts pixels of exactly
// this body background, so both must change together with the page.
static const char kPage[] =
    "<!doctype html><html><head><meta charset=utf-8><title>reference</title><style>"
    "body{margin:0;background:#0a1424;color:#e6edf3;font:17px/1.5 sans-serif}"
    "main{max-width:720px;margin:0 auto;padding:16px}"
    ".card{background:#101e33;border:1px solid #1e3350;border-radius:14px;padding:20px}"
    "</style></head><body><main><h1>Reference page</h1><div class=card>"
    "<p>One window, one view, one page from a custom scheme.</p></div></main><script>"
    "window.__readyAt = performance.now();"
    "webkit.messageHandlers.ready.postMessage(window.__readyAt);"
    "</script></body></html>";

static double now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec * 1e3 + (double)ts.tv_nsec / 1e6;
}

// Any path under the scheme gets the same page. The stream reads kPage in place, without a free
// function, which works because the array is static and outlives it. The request holds its own
// reference to the stream, so ours is dropped here.
static void on_request(WebKitURISchemeRequest* request, gpointer data) {
  (void)data;
  GInputStream* body = g_memory_input_stream_new_from_data(kPage, (gssize)strlen(kPage), NULL);
  webkit_uri_scheme_request_finish(request, body, (gint64)strlen(kPage), "text/html");
  g_object_unref(body);
}

static void on_ready(WebKitUserContentManager* manager, WebKitJavascriptResult* result,
                     gpointer data) {
  (void)manager;
  (void)result;
  (void)data;
  printf("script message %.3f\n", now_ms());
  // The program keeps running, so without the flush a line written to a pipe would sit in the
  // buffer.
  fflush(stdout);
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "bench", on_request, NULL, NULL);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The detail "ready" must match the name registered below and the one the page's script posts
  // to. Connecting first means no message can arrive without a listener.
  g_signal_connect(content, "script-message-received::ready", G_CALLBACK(on_ready), NULL);
  webkit_user_content_manager_register_script_message_handler(content, "ready");
  // Both properties can be set only at construction, hence g_object_new with the context that
  // knows the scheme and the manager that has the handler.
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, NULL));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Startup reference");
  gtk_window_set_default_size(GTK_WINDOW(window), 560, 900);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  // This only starts the load; the scheme request and the script message are handled once gtk_main
  // runs the loop.
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}

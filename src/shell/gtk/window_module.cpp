// The desktop window: one GTK window holding the web view of the front end. Built as the window
// module the program loads when it opens a window (shell/window_module.h).
#include "shell/window_module.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include "shell/gtk/app_web_view.h"
#include "shell/gtk/file_drop.h"
#include "shell/gtk/gtk_native_shell.h"

namespace brevault {
namespace {

// #06070F, shown before the page paints and behind transparent parts of it.
constexpr GdkRGBA kBackground = {6 / 255.0, 7 / 255.0, 15 / 255.0, 1.0};
constexpr char kBackgroundCss[] = "window { background-color: #06070F; }";

// Everything the window's signal handlers need, alive while the event loop runs.
struct OpenWindow {
  OpenWindow(GtkWindow* window, const WindowCallbacks& callbacks)
      : callbacks(callbacks), shell(SharedShell(window)), loop(g_main_loop_new(nullptr, FALSE)) {}
  ~OpenWindow() { g_main_loop_unref(loop); }

  // Never freed: a server thread may still hold the pointer it was given after the window has
  // closed, and a call then simply returns nothing.
  static gtk::GtkNativeShell& SharedShell(GtkWindow* window) {
    static gtk::GtkNativeShell* shell = nullptr;
    shell = new gtk::GtkNativeShell(window);
    return *shell;
  }

  const WindowCallbacks& callbacks;
  gtk::GtkNativeShell& shell;
  GMainLoop* loop;
};

void PaintBackground(GtkWidget* window) {
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, kBackgroundCss, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

GtkWidget* NewMainWindow(const WindowOptions& options) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), options.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), options.width, options.height);
  PaintBackground(window);
  gtk_window_maximize(GTK_WINDOW(window));
  return window;
}

gboolean OnDeleteEvent(GtkWidget*, GdkEvent*, gpointer data) {
  auto* open = static_cast<OpenWindow*>(data);
  if (!open->callbacks.allowClose) return FALSE;
  // TRUE keeps the window open.
  return open->callbacks.allowClose(open->shell) ? FALSE : TRUE;
}

void OnDestroy(GtkWidget*, gpointer data) {
  auto* open = static_cast<OpenWindow*>(data);
  // Nothing may use the window from here on.
  open->shell.Close();
  g_main_loop_quit(open->loop);
}

// SIGINT and SIGTERM end the loop as a closed window does, so the program shuts down cleanly,
// unless the guard keeps a running operation alive.
gboolean OnTerminationSignal(gpointer data) {
  auto* open = static_cast<OpenWindow*>(data);
  if (open->callbacks.allowTermination && !open->callbacks.allowTermination()) {
    return G_SOURCE_CONTINUE;
  }
  g_main_loop_quit(open->loop);
  return G_SOURCE_CONTINUE;  // removed once the loop has ended, with the other signal's source
}

// GTK binds itself to the thread that initialises it: the thread that will run the window.
bool InitialiseToolkit() {
  static const bool available = gtk_init_check(nullptr, nullptr) != FALSE;
  return available;
}

void RunWindowLoop(const WindowOptions& options, const WindowCallbacks& callbacks) {
  GtkWidget* window = NewMainWindow(options);
  OpenWindow open(GTK_WINDOW(window), callbacks);
  WebKitWebView* view = gtk::NewAppWebView(options.url, kBackground);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk::RouteFileDrops(
      view, [&callbacks](const std::vector<std::string>& paths, const std::string& targetId) {
        if (callbacks.filesDropped) callbacks.filesDropped(paths, targetId);
      });
  g_signal_connect(window, "delete-event", G_CALLBACK(OnDeleteEvent), &open);
  g_signal_connect(window, "destroy", G_CALLBACK(OnDestroy), &open);

  webkit_web_view_load_uri(view, options.url.c_str());
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(GTK_WIDGET(view));
  if (callbacks.ready) callbacks.ready(&open.shell);

  guint sigint = g_unix_signal_add(SIGINT, OnTerminationSignal, &open);
  guint sigterm = g_unix_signal_add(SIGTERM, OnTerminationSignal, &open);
  g_main_loop_run(open.loop);
  g_source_remove(sigint);
  g_source_remove(sigterm);
  open.shell.Close();

  if (callbacks.ready) callbacks.ready(nullptr);
}

}  // namespace
}  // namespace brevault

extern "C" __attribute__((visibility("default"))) const brevault::WindowModule*
BrevaultWindowModule() {
  static const brevault::WindowModule module{brevault::InitialiseToolkit, brevault::RunWindowLoop};
  return &module;
}

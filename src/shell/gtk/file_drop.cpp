#include "shell/gtk/file_drop.h"

#include <fmt/format.h>

#include <memory>

namespace brevault::gtk {
namespace {

// What one view remembers of the drop it took over.
struct DropState {
  explicit DropState(FileDropHandler dropHandler)
      : handler(std::move(dropHandler)), cancellable(g_cancellable_new()) {}
  ~DropState() {
    Forget();
    g_object_unref(cancellable);
  }
  void Track(GdkDragContext* context, double dropX, double dropY) {
    Forget();
    dropped = context;
    g_object_add_weak_pointer(G_OBJECT(context), reinterpret_cast<gpointer*>(&dropped));
    delivered = false;
    x = dropX;
    y = dropY;
  }
  void Forget() {
    if (dropped != nullptr) {
      g_object_remove_weak_pointer(G_OBJECT(dropped), reinterpret_cast<gpointer*>(&dropped));
    }
    dropped = nullptr;
  }

  FileDropHandler handler;
  GCancellable* cancellable;          // cancelled when the view goes, so late answers are dropped
  GdkDragContext* dropped = nullptr;  // weak
  bool delivered = false;
  double x = 0;
  double y = 0;
};

// One drop waiting for the page to name the drop zone.
struct ZoneQuery {
  FileDropHandler handler;
  std::vector<std::string> paths;
  GCancellable* cancellable;
};

GdkAtom UriListAtom() { return gdk_atom_intern_static_string("text/uri-list"); }

bool OffersUriList(GdkDragContext* context) {
  for (GList* target = gdk_drag_context_list_targets(context); target; target = target->next) {
    if (GDK_POINTER_TO_ATOM(target->data) == UriListAtom()) return true;
  }
  return false;
}

// A file: URI names a local file only without a host or with this machine's own name.
bool IsThisHost(const char* host) {
  return host == nullptr || host[0] == '\0' || g_ascii_strcasecmp(host, "localhost") == 0 ||
         g_ascii_strcasecmp(host, g_get_host_name()) == 0;
}

// The local paths among the URIs of a "text/uri-list"; other URIs are left out.
std::vector<std::string> LocalPathsOf(const char* const* uris) {
  std::vector<std::string> paths;
  for (const char* const* uri = uris; uri != nullptr && *uri != nullptr; ++uri) {
    gchar* host = nullptr;
    gchar* path = g_filename_from_uri(*uri, &host, nullptr);
    if (path != nullptr && path[0] != '\0' && IsThisHost(host)) paths.emplace_back(path);
    g_free(path);
    g_free(host);
  }
  return paths;
}

std::string StringOf(JSCValue* value) {
  if (value == nullptr || !jsc_value_is_string(value)) return {};
  char* text = jsc_value_to_string(value);
  std::string result(text);
  g_free(text);
  return result;
}

void OnZoneAnswer(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ZoneQuery> query(static_cast<ZoneQuery*>(data));
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  const bool gone = g_cancellable_is_cancelled(query->cancellable);
  // A page that cannot answer has no drop zone under the pointer.
  std::string targetId = error == nullptr ? StringOf(value) : std::string();
  g_clear_error(&error);
  g_clear_object(&value);
  g_object_unref(query->cancellable);
  if (!gone) query->handler(query->paths, targetId);
}

void AskDropZone(WebKitWebView* view, DropState& state, std::vector<std::string> paths) {
  // Drop coordinates are in widget pixels; the page measures in CSS pixels of the zoomed page.
  const double zoom = webkit_web_view_get_zoom_level(view);
  const double scale = zoom > 0 ? zoom : 1.0;
  const std::string script = fmt::format(
      "(() => {{ const hit = document.elementFromPoint({}, {}); "
      "const zone = hit && hit.closest('{}'); return zone ? zone.id : ''; }})()",
      state.x / scale, state.y / scale, kDropZoneSelector);
  auto* query = new ZoneQuery{state.handler, std::move(paths),
                              G_CANCELLABLE(g_object_ref(state.cancellable))};
  webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, state.cancellable,
                                      OnZoneAnswer, query);
}

gboolean OnDragDrop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                    gpointer data) {
  if (gtk_drag_get_source_widget(context) == widget || !OffersUriList(context)) return FALSE;
  auto* state = static_cast<DropState*>(data);
  state->Track(context, x, y);
  // Handled here, so WebKit never drops (and never opens the dropped file); the page has had
  // its drag-over and gets its drag-leave.
  gtk_drag_get_data(widget, context, UriListAtom(), time);
  return TRUE;
}

void OnDragDataReceived(GtkWidget* widget, GdkDragContext* context, gint, gint,
                        GtkSelectionData* selection, guint, guint time, gpointer data) {
  auto* state = static_cast<DropState*>(data);
  if (context == nullptr || context != state->dropped) return;
  // Every answer for a taken-over drop is ours, including late ones WebKit asked for while the
  // pointer moved: it has no drop left to give them to.
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  if (state->delivered || gtk_selection_data_get_target(selection) != UriListAtom()) return;
  state->delivered = true;

  gchar** uris = gtk_selection_data_get_uris(selection);
  std::vector<std::string> paths = LocalPathsOf(uris);
  g_strfreev(uris);
  gtk_drag_finish(context, !paths.empty(), FALSE, time);
  if (!paths.empty()) AskDropZone(WEBKIT_WEB_VIEW(widget), *state, std::move(paths));
}

void OnViewDestroy(GtkWidget*, gpointer data) {
  g_cancellable_cancel(static_cast<DropState*>(data)->cancellable);
}

void DeleteState(gpointer data) { delete static_cast<DropState*>(data); }

}  // namespace

void RouteFileDrops(WebKitWebView* view, FileDropHandler handler) {
  auto* state = new DropState(std::move(handler));
  g_object_set_data_full(G_OBJECT(view), "brevault-file-drop", state, DeleteState);
  // Connected before WebKit's own class handlers, which only run when these let them.
  g_signal_connect(view, "drag-drop", G_CALLBACK(OnDragDrop), state);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(OnDragDataReceived), state);
  g_signal_connect(view, "destroy", G_CALLBACK(OnViewDestroy), state);
}

}  // namespace brevault::gtk

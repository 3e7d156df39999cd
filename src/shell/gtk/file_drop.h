// Files dropped on the web view from other programs. The page would only see file names, so such
// drops are taken over here: the paths come from the drag data, and the page is asked which drop
// zone lies under the pointer. Drags that start inside the page stay the page's own.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <vector>

namespace brevault::gtk {

// The dropped local paths and the id of the drop zone under the pointer (empty when none).
using FileDropHandler =
    std::function<void(const std::vector<std::string>& paths, const std::string& targetId)>;

// The element ids the page marks as drop zones; the innermost one around the drop point counts.
inline constexpr char kDropZoneSelector[] = "#script-assets-drop-zone, #winpe-drivers-drop-zone";

// Calls `handler` on the UI thread for every drop of local files on `view`, for as long as the
// view exists.
void RouteFileDrops(WebKitWebView* view, FileDropHandler handler);

}  // namespace brevault::gtk

// The modal "question" message with its single "OK" button. UI thread only.
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace brevault::gtk {

// Shows the message over `parent` (may be null) and returns when it is dismissed.
void RunQuestionDialog(GtkWindow* parent, const std::string& title, const std::string& message);

}  // namespace brevault::gtk

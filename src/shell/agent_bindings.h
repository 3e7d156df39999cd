// The assistant's methods: chats, runs, approvals and the Markdown export.
#pragma once

#include "shell/method_registry.h"
#include "shell/native_shell.h"

namespace brevault {

struct App;

void RegisterAgentMethods(MethodRegistry& registry);

// Lets the export use the window's save dialog; null takes it away.
void ConnectAgentSaveDialog(App& app, NativeShell* native);

}  // namespace brevault

// How the facility's notifications change the update status, and the status as the front end
// reads it.
#pragma once

#include "common/json.h"
#include "update/update_state.h"
#include "update/updater.h"

namespace brevault {

// Applies one notification; a notification without the payload its change needs is ignored.
void ApplyUpdateNotification(UpdateStatus& status, const UpdateNotification& notification);

// "publishedAt" of the status: RFC 3339 with whole seconds and the release's own zone.
std::string FormatPublishedAt(const std::optional<Rfc3339Time>& time);

// Keys in the system's order; the optional texts are left out when empty.
void to_json(Json& json, const UpdateStatus& status);

// The payload of the front-end event of a notification: its release, progress or failure record.
Json UpdateNotificationPayload(const UpdateNotification& notification);

}  // namespace brevault

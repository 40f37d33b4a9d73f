// At the start of either program (the dialog, and each knupdate command that updates or shows
// records): the updates that earlier runs left begun are delivered to the history and the
// outbox, but only while no update is under way on the workstation: one begun there may be
// running still.
#pragma once

#include "records/BegunUpdates.h"

// Nothing recorded (and nothing found unreadable) while another program updates.
UpdatesLeftBehind RecordUpdatesLeftBehind();

// Trusted clock: whole seconds that server-facing rules use (trusted_time, in engine/app.h).
#pragma once

// The worker's body: settles the offset (to 0, so the trusted clock follows the local clock)
// unless the offset was dropped again while it ran.
void clock_settle_offset();

// Trusted clock: whole seconds that server-facing rules use (trusted_time, in engine/app.h).
#pragma once

// Settles the offset (seconds from app_clock() to the trusted time) unless it was dropped again
// while it was fetched. With a cloud store the offset comes from the store's clock; only a game
// with no cloud at all follows its local clock (offset 0).
void clock_settle_offset(int offset = 0);
// A trusted time never earlier than one given before (since clock_init); -1 stays -1.
int clock_never_back(int t);

// Leaderboards (stand-in).
#pragma once

void leaderboard_init();

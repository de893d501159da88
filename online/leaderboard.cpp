#include "online/leaderboard.h"

#include "engine/standin.h"

void leaderboard_init() {
    standin_called("leaderboard_init");
}

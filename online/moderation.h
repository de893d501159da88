// Moderation (stand-in).
#pragma once

void moderation_init();

// Moderation (stand-in).
#pragma once

void moderation_init();
void moderation_publish();

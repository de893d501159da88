// Name filter (stand-in).
#pragma once

void namefilter_reset();

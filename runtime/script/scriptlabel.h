// Script labels (stand-in).
#pragma once

void scriptlabel_draw();

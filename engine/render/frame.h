// Frame render passes (stand-in until the scene module lands).
#pragma once

void render_frame();

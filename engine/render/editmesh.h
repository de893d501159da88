// Editor meshes (stand-in until the scene module lands).
#pragma once

void editmesh_init();
void editmesh_free();

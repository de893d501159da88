#include "engine/render/camera.h"

#include "engine/standin.h"

Camera camera;

void camera_init() {
    standin_called("camera_init");
}
void camera_tick() {
    standin_called("camera_tick");
}
void camera_update_vectors() {
    standin_called("camera_update_vectors");
}
void camera_update_fov() {
    standin_called("camera_update_fov");
}

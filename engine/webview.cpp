#include "engine/webview.h"

int webview_result = -1;

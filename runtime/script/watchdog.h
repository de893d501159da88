// The script watchdog thread (declared with the rest of the script runtime).
#pragma once
#include "runtime/script/script.h"

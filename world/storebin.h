// Legacy settings import (stand-in until the storage module lands).
#pragma once

void storebin_import();

// Script interpreter (stand-in until the script module lands).
#pragma once

void script_run(int pass);

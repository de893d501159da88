// Between the shell's own files.
#pragma once

void shell_share_poll();  // reports a share sheet closed on the frame after it was opened

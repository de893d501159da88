// Audio session operations (stand-in until the shell's audio output lands).
#include "engine/shell/ios.h"
#include "engine/standin.h"

void ios_audio_set_category(int exclusive) { standin_called_args("ios_audio_set_category", exclusive); }
void ios_audio_suspend() { standin_called("ios_audio_suspend"); }
void ios_audio_resume_later() { standin_called("ios_audio_resume_later"); }

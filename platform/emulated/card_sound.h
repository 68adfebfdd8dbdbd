// The emulated card's sound on the host. A renderer follows the card file: now and then it
// takes the card's lock just long enough to copy the voices and the card's clock, renders the
// card's output from its copy, and sends it to the sound device or into a WAV file. It runs while
// any voice sounds, also after the program run that started the voice has ended, and stops by
// itself when the card falls silent.
//
// ULTRASOUND_AUDIO chooses where a program run's sound goes: "device" (the default: the desktop's
// sound server, when there is one), "off", or the name of a file ending in ".wav".
#pragma once

// One header for each concern, all three here for the code that uses the card's sound whole.
#include "audio_output.h"    // ULTRASOUND_AUDIO and the sinks
#include "card_follow.h"     // following the card and rendering it into a sink
#include "renderer_start.h"  // starting the background renderer, its lock and its notes

// Audio devices: SDL audio at 44.1 kHz 16-bit stereo, and a silent device that
// opens, never asks for samples, and needs no sound hardware.
#include <SDL2/SDL.h>

#include <cstdio>

#include "platform/backend.h"

namespace {

// What SDL hands its callback back as userdata: the caller's callback and pointer.
struct StreamTarget {
  AudioStreamCallback stream = nullptr;
  void* user = nullptr;
};
// The open device, 0 when none, and the target its thread calls.
struct SdlAudio {
  SDL_AudioDeviceID device = 0;
  StreamTarget target;
};
SdlAudio gAudio;

void sdlAudioCallback(void* userdata, Uint8* stream, int len) {
  const StreamTarget* target = static_cast<const StreamTarget*>(userdata);
  target->stream(reinterpret_cast<int16_t*>(stream), len / 4, target->user);
}

bool sdlAudioOpen(AudioStreamCallback stream, void* user) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    std::fprintf(stderr, "orvelle: %s\n", SDL_GetError());
    return false;
  }
  // Set before the device opens and stays until it is closed: the device's
  // thread reads it.
  gAudio.target = {stream, user};
  SDL_AudioSpec want = {};
  SDL_AudioSpec have = {};
  want.freq = 44100;
  want.format = AUDIO_S16LSB;
  want.channels = 2;
  want.samples = 1024;
  want.callback = sdlAudioCallback;
  want.userdata = &gAudio.target;
  gAudio.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (gAudio.device == 0) {
    std::fprintf(stderr, "orvelle: %s\n", SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  return true;
}

void sdlAudioPause(bool paused) {
  if (gAudio.device) SDL_PauseAudioDevice(gAudio.device, paused ? 1 : 0);
}

void sdlAudioClose() {
  if (gAudio.device) {
    SDL_CloseAudioDevice(gAudio.device);
    gAudio.device = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
}

bool silentOpen(AudioStreamCallback, void*) { return true; }
void silentPause(bool) {}
void silentClose() {}

}  // namespace

const AudioBackend kSdlAudio = {sdlAudioOpen, sdlAudioPause, sdlAudioClose};
const AudioBackend kSilentAudio = {silentOpen, silentPause, silentClose};

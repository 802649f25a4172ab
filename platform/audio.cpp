// Audio devices: SDL audio at 44.1 kHz 16-bit stereo, and a silent device that
// opens, never asks for samples, and needs no sound hardware.
#include <SDL2/SDL.h>

#include <cstdio>

#include "platform/backend.h"

namespace {

SDL_AudioDeviceID gDevice = 0;
AudioStreamCallback gStream = nullptr;

void sdlAudioCallback(void*, Uint8* stream, int len) {
  gStream(reinterpret_cast<int16_t*>(stream), len / 4);
}

bool sdlAudioOpen(AudioStreamCallback stream) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    std::fprintf(stderr, "orvelle: %s\n", SDL_GetError());
    return false;
  }
  gStream = stream;
  SDL_AudioSpec want = {};
  SDL_AudioSpec have = {};
  want.freq = 44100;
  want.format = AUDIO_S16LSB;
  want.channels = 2;
  want.samples = 1024;
  want.callback = sdlAudioCallback;
  gDevice = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (gDevice == 0) {
    std::fprintf(stderr, "orvelle: %s\n", SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  return true;
}

void sdlAudioPause(bool paused) {
  if (gDevice) SDL_PauseAudioDevice(gDevice, paused ? 1 : 0);
}

void sdlAudioClose() {
  if (gDevice) {
    SDL_CloseAudioDevice(gDevice);
    gDevice = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
}

bool silentOpen(AudioStreamCallback) { return true; }
void silentPause(bool) {}
void silentClose() {}

}  // namespace

const AudioBackend kSdlAudio = {sdlAudioOpen, sdlAudioPause, sdlAudioClose};
const AudioBackend kSilentAudio = {silentOpen, silentPause, silentClose};

// Music and clock: the MP3 member decoded with libmpg123 and played through SDL
// audio; the music position is the only clock of the show.
#pragma once
#include <cstdint>
#include <vector>

// Milliseconds of music for a position in bytes of 16-bit stereo at 44.1 kHz.
uint32_t bytesToMs(uint32_t bytes);
// Decodes an MP3 image in memory to 44.1 kHz 16-bit stereo PCM. False on failure.
bool decodeMp3(const uint8_t* data, uint32_t size, std::vector<int16_t>* pcm);

// The audible position in bytes: everything handed to the device except what
// it still holds of the newest buffer (`chunk` bytes handed over `elapsed`
// seconds ago, played at 176400 bytes a second).
uint64_t audibleBytes(uint64_t handed, uint64_t chunk, double elapsed);

uint32_t musicTimeMs();
// Starts the music, runs the timeline, returns the final music position in ms.
uint32_t playDemo();

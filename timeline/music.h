// Music: the MP3 member decoded once to 44.1 kHz 16-bit stereo PCM, handed to
// the platform's audio device, and its audible position, the show's clock.
// Floor 3 (timeline): may use platform (the audio device runs the callback).
#pragma once
#include <cstdint>
#include <vector>

#include "timeline/tempo.h"

// Milliseconds of music for a position in bytes of 16-bit stereo at 44.1 kHz.
uint32_t bytesToMs(uint32_t bytes);
// Decodes an MP3 image in memory to 44.1 kHz 16-bit stereo PCM. False on failure.
bool decodeMp3(const uint8_t* data, uint32_t size, std::vector<int16_t>* pcm);

// The audible position in bytes: everything handed to the device except what
// it still holds of the newest buffer (`chunk` bytes handed over `elapsed`
// seconds ago, played at 176400 bytes a second).
uint64_t audibleBytes(uint64_t handed, uint64_t chunk, double elapsed);

// The track the device plays; silence once it has run out or when empty.
extern std::vector<int16_t> gMusicPcm;
// Fills a device buffer from the track and notes when, for the position.
void musicStream(int16_t* samples, int frames);
// Starts counting from the beginning of the track.
void musicRewind();
// Moves the playing position to `ms` of music; the next buffer the device asks
// for starts there and the delay estimate starts afresh. Call it with the
// device paused.
void musicSeek(uint32_t ms);
// The audible position of the track in ms: never runs backwards between
// seeks, and stops growing where the track ends.
uint32_t musicTimeMs();
// Where the track ends, in ms of music.
uint32_t musicLengthMs();
// Moves the playing position to a sample of the track, for jumps onto the
// beat grid, whose beats fall between milliseconds. Device paused, as musicSeek.
void musicSeekSample(uint64_t sample);

// The metronome: a short click on every beat of the grid, a higher one on the
// first beat of each bar, mixed into what the device plays (never into the
// track itself, so a video never has it).
void musicSetClickGrid(const TempoGrid& grid);
void musicSetClicks(bool on);
bool musicClicks();

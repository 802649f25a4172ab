// Music: the MP3 member decoded once to 44.1 kHz 16-bit stereo PCM, handed to
// the platform's audio device, and its audible position, the show's clock;
// muted, the position runs on a steady clock and stands at the track's end
// just the same. The track's tempo, looked for on a thread of its own.
// In the browser build the page decodes the track and plays it.
// Floor 3 (timeline): may use archive and platform (the audio device runs the callback).
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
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

// A track and how far the device has got in it. The device's thread fills
// its buffers from it while the frame loop reads the position.
struct MusicState {
  std::vector<int16_t> pcm;  // silence once it has run out or when empty
  std::atomic<uint64_t> handedBytes{0};     // everything given to the device so far
  std::atomic<uint64_t> lastChunkBytes{0};  // size of the newest buffer, still held
  std::atomic<int64_t> chunkTicks{0};       // when that buffer was handed over (ns)
  uint64_t lastReported = 0;                // the position never runs backwards
  TempoGrid clickGrid;
  std::mutex clickGridLock;  // the device's thread reads the grid while it plays
  std::atomic<bool> clicksOn{false};
  uint64_t trackHash = 0;     // of the MP3 bytes `pcm` was decoded from
  uint64_t badTrackHash = 0;  // of the last that did not decode, not tried again
  // Muted no device plays: the position is handedBytes plus the time since
  // mutedSince (steady ns; 0 while paused).
  bool muted = false;
  int64_t mutedSince = 0;
};
// The show's track, the one the calls below act on.
extern MusicState gMusic;
// The device's callback: fills a buffer from the MusicState `music` points
// at and notes when, for the position.
void musicStream(int16_t* samples, int frames, void* music);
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

// Pauses or resumes the device, or the muted clock.
void musicPause(bool paused);
// Muted: no device plays, the clock runs on its own from the next resume.
void musicSetMuted(bool muted);

// The archive's quorrin.mp3 as the show's track. Loaded: it replaced the
// track held (the device paused), and the tempo found in the old one is
// forgotten. Unchanged: the same bytes as the track held. Missing or
// Undecodable (bytes that failed once are not decoded again): the track
// held stays.
enum class TrackLoad { Loaded, Unchanged, Missing, Undecodable };
TrackLoad musicLoadTrack();

// The tempo of the track held, for a script without a tempo line.
enum class TempoSearch { NotAsked, Searching, Found, NotFound };
// Starts looking on a thread of its own, unless it is looking or has looked.
void musicFindTempo();
// How far the search has come: the grid once Found, why not once NotFound.
TempoSearch musicTempo(TempoGrid* grid = nullptr, std::string* error = nullptr);
// Looks and waits for the answer: true with the grid when one was found.
bool musicTempoNow(TempoGrid* grid, std::string* error);
// Ends a search under way at once (the show ends, the track changes); the
// next musicFindTempo looks again.
void musicStopTempoSearch();

// `orvelle beats [--pak FILE|DIR] [--json]`: the tempo of the show's track,
// its beats and its first beat, as the script says (its tempo line) and as
// found in the music, so a demo maker can set or check the tempo line.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "commands/commands.h"
#include "archive/archive.h"
#include "platform/printable.h"
#include "timeline/music.h"
#include "timeline/script.h"
#include "timeline/tempo.h"

namespace {

constexpr const char* kBeatsUsage =
    "usage: orvelle beats [--pak FILE|DIR] [--json]\n"
    "  the track's tempo, beats and first beat: as the script's \"// tempo\" line says\n"
    "  and as found in the music\n"
    "  --pak FILE|DIR  the archive or show folder to read; default as when playing\n"
    "  --json          print one JSON object, with every beat's time, instead of text\n";

std::string number(double v, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

// The fields of one reading in JSON, without the braces.
std::string jsonFields(const TempoGrid& grid, double confidence, const std::vector<double>& beatsMs,
                       const char* source) {
  std::string out = "\"bpm\": " + number(grid.bpm, 3) +
                    ", \"beats_per_bar\": " + std::to_string(grid.beatsPerBar) +
                    ", \"beat_unit\": " + std::to_string(grid.beatUnit) +
                    ", \"first_beat_ms\": " + number(grid.firstSample * 1000.0 / kGridRate, 3) +
                    ", \"first_beat_sample\": " + number(std::round(grid.firstSample), 0) +
                    ", \"source\": \"" + source + "\", \"confidence\": " + number(confidence, 3) +
                    ", \"beats_ms\": [";
  for (size_t i = 0; i < beatsMs.size(); ++i) out += (i ? ", " : "") + number(beatsMs[i], 3);
  return out + "]";
}

void printReading(const char* title, const TempoGrid& grid, double confidence, size_t beats) {
  std::printf("%s: %s BPM, %d/%d, first beat at %s ms (sample %.0f), %zu beats, confidence %.2f\n",
              title, number(grid.bpm, 3).c_str(), grid.beatsPerBar, grid.beatUnit,
              number(grid.firstSample * 1000.0 / kGridRate, 1).c_str(), std::round(grid.firstSample),
              beats, confidence);
}

// How far a round tempo's grid may stray from the exact one over the track.
constexpr double kRoundDriftMs = 5;
// A first beat this close to the track's is on it.
constexpr double kFirstBeatSlackMs = 10;

// 137, or 92.5: as a person writes a tempo.
std::string bpmText(double bpm) {
  return std::fabs(bpm - std::round(bpm)) < 1e-9 ? number(bpm, 0) : number(bpm, 1);
}

// Where the script's first beat lies from the track's, in samples (late
// when positive), on the script's tempo.
double firstBeatOffset(const TempoGrid& script, const TempoGrid& track) {
  return script.firstSample - track.firstSample;
}

// The script's tempo line against the track: its tempo (does its grid stay
// on the track's over the whole track?) and its first beat, said plainly.
std::vector<std::string> scriptCheck(const TempoGrid& script, const TempoGrid& track, size_t frames) {
  std::vector<std::string> lines;
  // The script's grid laid on the track's in the middle of the track, as a
  // round tempo is: how far it strays by either end.
  const double beats = std::max(0.0, (double(frames) - track.firstSample) / beatLength(track));
  const double drift = std::fabs(beats / 2 * (beatLength(script) - beatLength(track))) * 1000 / kGridRate;
  if (drift <= kRoundDriftMs)
    lines.push_back("the tempo, " + bpmText(script.bpm) + " BPM, fits the track (within " + number(drift, 1) +
                    " ms over it)");
  else
    lines.push_back("the tempo, " + bpmText(script.bpm) + " BPM, drifts " + number(drift, 0) +
                    " ms off the track over it: the track plays at " + number(track.bpm, 3) + " BPM");
  const double offset = firstBeatOffset(script, track);
  const double beat = beatLength(script);
  double rest = std::fabs(offset);
  int64_t whole = int64_t(std::floor(rest / beat));
  rest -= double(whole) * beat;
  double restMs = rest * 1000 / kGridRate;
  if (beat * 1000 / kGridRate - restMs < kFirstBeatSlackMs) {
    ++whole;
    restMs = 0;
  }
  if (whole == 0 && restMs < kFirstBeatSlackMs) {
    lines.push_back("the first beat is on the track's (" + number(offset * 1000 / kGridRate, 1) + " ms)");
    return lines;
  }
  std::string how;
  if (whole > 0) how = std::to_string(whole) + (whole == 1 ? " beat" : " beats");
  if (restMs >= kFirstBeatSlackMs) how += (how.empty() ? "" : " and ") + number(restMs, 0) + " ms";
  char sample[32];
  std::snprintf(sample, sizeof sample, "%.0f", std::round(track.firstSample));
  lines.push_back("the first beat looks " + how + (offset > 0 ? " late" : " early") +
                  ": bar 1 should start at sample " + sample);
  return lines;
}

// The same check for --json.
std::string scriptCheckJson(const TempoGrid& script, const TempoGrid& track) {
  return "\"first_beat_offset_ms\": " + number(firstBeatOffset(script, track) * 1000 / kGridRate, 1) +
         ", \"first_beat_should_be_sample\": " + number(std::round(track.firstSample), 0);
}

// The script's tempo line, when the archive has a script with one. False
// after reporting a tempo line that does not parse.
bool scriptTempo(TempoGrid* grid, bool* found) {
  *found = false;
  uint32_t size = 0;
  const uint8_t* text = gArchive.loadMember("veskar.demo", &size);
  if (!text) return true;
  int line = 0;
  std::string error;
  *found = readScriptTempo(reinterpret_cast<const char*>(text), size, grid, &line, &error);
  gArchive.releaseMember(text);
  if (!error.empty()) {
    std::fprintf(stderr, "veskar.demo:%d: %s\n", line, error.c_str());
    return false;
  }
  return true;
}

}  // namespace

int runBeatsCommand(int argc, char** argv) {
  std::string pakPath = gPakPath;
  bool json = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--pak") && i + 1 < argc) {
      pakPath = argv[++i];
    } else if (!std::strcmp(argv[i], "--json")) {
      json = true;
    } else if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      std::fputs(kBeatsUsage, stdout);
      return 0;
    } else {
      return usageError("orvelle beats", "unknown option \"" + printable(argv[i]) + "\"");
    }
  }
  if (!gArchive.open(pakPath.c_str())) {
    int error = errno;
    std::string missing = missingPakText(pakPath);
    if (!missing.empty())
      std::fprintf(stderr, "orvelle beats: %s\n", missing.c_str());
    else
      std::fprintf(stderr, "orvelle beats: cannot open %s: %s\n", pakPath.c_str(), std::strerror(error));
    return 1;
  }
  TrackLoad load = musicLoadTrack();
  if (load == TrackLoad::Missing) {
    std::fprintf(stderr, "orvelle beats: quorrin.mp3 is not in %s\n", pakPath.c_str());
    return 1;
  }
  if (load == TrackLoad::Undecodable) {
    std::fprintf(stderr, "orvelle beats: quorrin.mp3 does not decode (no MP3 audio in it)\n");
    return 1;
  }
  const std::vector<int16_t>& pcm = gMusic.pcm;
  TempoGrid script;
  bool hasScriptTempo = false;
  if (!scriptTempo(&script, &hasScriptTempo)) return 1;

  const size_t frames = pcm.size() / 2;
  // A long track takes a few seconds: one updating line on a terminal, else
  // a line at every quarter.
  const bool showProgress = frames > size_t(kGridRate) * 30;
  const bool terminal = isatty(STDERR_FILENO);
  int shown = -1;
  TempoReading detected;
  std::string error;
  bool ok = detectTempo(pcm.data(), frames, &detected, &error, [&](double share) {
    int percent = int(share * 100);
    if (!showProgress || percent == shown || (!terminal && percent % 25 != 0)) return;
    shown = percent;
    std::fprintf(stderr, terminal ? "\rlistening to quorrin.mp3: %d %%%s" : "listening to quorrin.mp3: %d %%%s",
                 percent, percent >= 100 || !terminal ? "\n" : "");
  });
  if (!ok) {
    std::fprintf(stderr, "orvelle beats: quorrin.mp3: %s\n", error.c_str());
    if (!hasScriptTempo) return 1;
  }

  TempoGrid round;
  double driftMs = 0;
  const bool hasRound = ok && roundTempo(detected, frames, kRoundDriftMs, &round, &driftMs);
  if (json) {
    std::string out = "{";
    if (hasScriptTempo) {
      out += jsonFields(script, gridConfidence(script, detected, frames), gridBeatsMs(script, frames),
                        "script");
      if (ok)
        out += ", \"detected\": {" +
               jsonFields(detected.grid, detected.confidence, detected.beatsMs, "detected") + "}";
      if (ok) out += ", " + scriptCheckJson(script, detected.grid);
    } else {
      out += jsonFields(detected.grid, detected.confidence, detected.beatsMs, "detected");
    }
    if (hasRound)
      out += ", \"round\": {\"bpm\": " + bpmText(round.bpm) + ", \"first_beat_sample\": " +
             number(std::round(round.firstSample), 0) + ", \"drift_ms\": " + number(driftMs, 1) + "}";
    std::printf("%s}\n", out.c_str());
    return 0;
  }
  if (hasScriptTempo)
    printReading("script", script, gridConfidence(script, detected, frames),
                 gridBeatsMs(script, frames).size());
  if (ok) printReading("detected", detected.grid, detected.confidence, detected.beatsMs.size());
  if (hasRound)
    std::printf("round: %s BPM stays within %.1f ms of it over the track (exact %s BPM)\n",
                bpmText(round.bpm).c_str(), driftMs, number(detected.grid.bpm, 3).c_str());
  if (hasScriptTempo && ok) {
    // The phase difference taken to the nearest beat of the script's grid.
    double beat = beatLength(script);
    double offset = std::remainder(detected.grid.firstSample - script.firstSample, beat);
    // Rounded first, so a difference too small to print shows as +0.
    double bpm = std::round((detected.grid.bpm - script.bpm) * 1000) / 1000 + 0.0;
    double ms = std::round(offset * 10000.0 / kGridRate) / 10 + 0.0;
    std::printf("difference: %+.3f BPM, first beat %+.1f ms\n", bpm, ms);
    for (const std::string& line : scriptCheck(script, detected.grid, frames)) std::printf("%s\n", line.c_str());
  } else if (!hasScriptTempo) {
    const TempoGrid& proposed = hasRound ? round : detected.grid;
    std::printf("the script has no tempo line; to use this grid add:\n// tempo %s %d/%d %.0f\n",
                hasRound ? bpmText(round.bpm).c_str() : number(detected.grid.bpm, 3).c_str(),
                proposed.beatsPerBar, proposed.beatUnit, std::round(proposed.firstSample));
  }
  return 0;
}

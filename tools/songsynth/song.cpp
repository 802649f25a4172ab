// Song text parser: tempo, instruments, patterns and the arrangement. Every
// error names the file, the line and the offending token.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tools/songsynth/synth.h"

namespace songsynth {
namespace {

// Reads the song text line by line into a Song and turns its arrangement into timed notes. One
// block is open at a time, and its lines go to the parser for that kind of block. Names are looked
// up among what has been read so far, so tempo comes before instruments and patterns, and those
// come before the arrangement that uses them. An error is thrown from any depth and caught in one
// place, which leaves the caller's song untouched. Limits are checked during parsing, before the
// work they guard against is done.
struct ParseError {
  std::string message;
};

// parseLines advances the line number, and fail reads it, so messages point at the line being
// parsed.
struct Ctx {
  std::string file;
  int line = 0;
};

// Does not return, so the code after a failed check can rely on the condition it tested.
[[noreturn]] void fail(const Ctx& c, const std::string& what, const std::string& token) {
  throw ParseError{c.file + ":" + std::to_string(c.line) + ": " + what + " '" + token + "'"};
}

// A decimal number or a fraction such as "3/16".
float number(const Ctx& c, const std::string& tok, float lo, float hi) {
  char* end = nullptr;
  double v = std::strtod(tok.c_str(), &end);
  // strtod stops at the slash, and the rest is read as the denominator: "3/16" gives 0.1875. A
  // missing or zero denominator is refused before the division.
  if (*end == '/' && end != tok.c_str()) {
    char* denEnd = nullptr;
    double den = std::strtod(end + 1, &denEnd);
    if (denEnd == end + 1 || den == 0) fail(c, "not a number", tok);
    v /= den;
    end = denEnd;
  }
  // Leftover text such as "12x" is refused, and so are infinities and NaN, which strtod accepts. A
  // NaN would also slip through the range test below.
  if (tok.empty() || *end != '\0' || !std::isfinite(v)) fail(c, "not a number", tok);
  if (v < lo || v > hi) {
    std::ostringstream range;
    range << "value out of range " << lo << ".." << hi;
    fail(c, range.str(), tok);
  }
  return static_cast<float>(v);
}

// Goes through number, so a fraction with a whole result passes: "6/2" is 3. The float in between
// holds whole numbers exactly up to 16777216, far above the limits used here.
int integer(const Ctx& c, const std::string& tok, int lo, int hi) {
  float v = number(c, tok, static_cast<float>(lo), static_cast<float>(hi));
  if (v != std::floor(v)) fail(c, "not a whole number", tok);
  return static_cast<int>(v);
}

// Ties a keyword to the variable it sets and its allowed range. The pointer has to stay valid
// until readFields returns.
struct Field {
  const char* key;
  float* value;
  float lo, hi;
};

// "key value key value ..." from token `first` on.
void readFields(const Ctx& c, const std::vector<std::string>& t, size_t first,
                const std::vector<Field>& fields) {
  // Settings come in any order, and those left out keep their values. When a key is repeated, the
  // last value wins.
  for (size_t i = first; i < t.size(); i += 2) {
    const Field* match = nullptr;
    for (const Field& f : fields)
      if (t[i] == f.key) match = &f;
    if (!match) fail(c, "unknown setting", t[i]);
    if (i + 1 >= t.size()) fail(c, "missing value after", t[i]);
    *match->value = number(c, t[i + 1], match->lo, match->hi);
  }
}

void readAdsr(const Ctx& c, const std::vector<std::string>& t, size_t first, Adsr* a,
              std::vector<Field> extra = {}) {
  // The caller's own settings and the four envelope settings form one list, so they can be mixed
  // freely on a line.
  extra.insert(extra.end(), {{"attack", &a->attack, 0, 10},
                             {"decay", &a->decay, 0, 20},
                             {"sustain", &a->sustain, 0, 1},
                             {"release", &a->release, 0, 20}});
  readFields(c, t, first, extra);
}

std::vector<std::string> splitWords(const std::string& line) {
  std::string text = line.substr(0, line.find('#'));
  std::istringstream in(text);
  std::vector<std::string> out;
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

// "C4" = 60, "F#2", "Bb3"; -1 when the text is no note name.
int noteNumber(const std::string& s) {
  static const int kPitch[7] = {9, 11, 0, 2, 4, 5, 7};  // A..G
  if (s.size() < 2 || s[0] < 'A' || s[0] > 'G') return -1;
  int pc = kPitch[s[0] - 'A'];
  size_t i = 1;
  if (s[i] == '#') pc++, i++;
  else if (s[i] == 'b') pc--, i++;
  // One octave digit has to end the name. The length test comes first, so "Bb" is refused without
  // reading past its end.
  if (i + 1 != s.size() || s[i] < '0' || s[i] > '8') return -1;
  // Octave 4 starts at 60. For "Bb3" the pitch is 11 - 1 = 10 and the note 12 * 4 + 10 = 58. "Cb4"
  // becomes 59, as the pitch may go to -1.
  int n = 12 * (s[i] - '0' + 1) + pc;
  return (n >= 12 && n <= 120) ? n : -1;
}

void parseOsc(const Ctx& c, const std::vector<std::string>& t, Instrument* ins) {
  if (t.size() < 2) fail(c, "missing waveform after", t[0]);
  if (ins->oscs.size() >= kMaxOscillators)
    fail(c, "more than " + std::to_string(kMaxOscillators) + " oscillators in one instrument", t[0]);
  Osc o;
  if (t[1] == "saw") o.wave = Wave::Saw;
  else if (t[1] == "square") o.wave = Wave::Square;
  else if (t[1] == "sine") o.wave = Wave::Sine;
  else if (t[1] == "triangle") o.wave = Wave::Triangle;
  else if (t[1] == "noise") o.wave = Wave::Noise;
  else fail(c, "unknown waveform", t[1]);
  // Field writes floats, so the whole-number settings are read into a local, checked and then
  // converted.
  float unison = 1;
  readFields(c, t, 2,
             {{"level", &o.level, 0, 4},
              {"semi", &o.semi, -48, 48},
              {"detune", &o.detune, -100, 100},
              {"pw", &o.pw, 0.05f, 0.95f},
              {"unison", &unison, 1, 9},
              {"spread", &o.spread, 0, 100},
              {"width", &o.width, 0, 1}});
  if (unison != std::floor(unison)) fail(c, "unison is not a whole number", std::to_string(unison));
  o.unison = static_cast<int>(unison);
  ins->oscs.push_back(o);
}

void parseFilter(const Ctx& c, const std::vector<std::string>& t, Filter* f) {
  if (t.size() < 2) fail(c, "missing filter type after", t[0]);
  if (t[1] == "low") f->type = FilterType::Low;
  else if (t[1] == "high") f->type = FilterType::High;
  else if (t[1] == "band") f->type = FilterType::Band;
  else fail(c, "unknown filter type", t[1]);
  float poles = 2;
  readAdsr(c, t, 2, &f->adsr,
           {{"cutoff", &f->cutoff, 20, 20000},
            {"res", &f->res, 0, 0.95f},
            {"env", &f->env, -20000, 20000},
            {"keytrack", &f->keytrack, 0, 1},
            {"poles", &poles, 2, 4}});
  // The range check alone would let 3 or 2.5 through.
  if (poles != 2 && poles != 4) fail(c, "poles must be 2 or 4", t.back());
  f->poles = static_cast<int>(poles);
}

void parseDrum(const Ctx& c, const std::vector<std::string>& t, Drum* d) {
  if (t.size() < 2) fail(c, "missing drum kind after", t[0]);
  if (t[1] == "kick") d->kind = DrumKind::Kick;
  else if (t[1] == "snare") d->kind = DrumKind::Snare;
  else if (t[1] == "clap") d->kind = DrumKind::Clap;
  else if (t[1] == "hat") d->kind = DrumKind::Hat;
  else fail(c, "unknown drum kind", t[1]);
  readFields(c, t, 2,
             {{"start", &d->start, 20, 2000},
              {"end", &d->end, 20, 2000},
              {"sweep", &d->sweep, 0.001f, 1},
              {"decay", &d->decay, 0.005f, 5},
              {"tone", &d->tone, 20, 5000},
              {"body", &d->body, 0, 4},
              {"noise", &d->noise, 0, 4},
              {"click", &d->click, 0, 4},
              {"drive", &d->drive, 1, 10}});
}

void instrumentLine(const Ctx& c, const std::vector<std::string>& t, Instrument* ins) {
  const std::string& k = t[0];
  if (k == "osc") {
    parseOsc(c, t, ins);
  } else if (k == "drum") {
    parseDrum(c, t, &ins->drum);
  } else if (k == "amp") {
    readAdsr(c, t, 1, &ins->amp);
  } else if (k == "filter") {
    parseFilter(c, t, &ins->filter);
  } else if (k == "gate") {
    if (t.size() != 2) fail(c, "gate takes one value", k);
    ins->gate = number(c, t[1], 0.01f, 16);
  } else if (k == "vibrato") {
    readFields(c, t, 1,
               {{"rate", &ins->vibRate, 0, 20},
                {"depth", &ins->vibDepth, 0, 2},
                {"delay", &ins->vibDelay, 0, 10}});
  } else if (k == "mix") {
    float sidechain = 0;
    readFields(c, t, 1,
               {{"volume", &ins->volume, 0, 4},
                {"pan", &ins->pan, -1, 1},
                {"delay", &ins->delaySend, 0, 2},
                {"reverb", &ins->reverbSend, 0, 2},
                {"duck", &ins->duck, 0, 1},
                {"sidechain", &sidechain, 0, 1}});
    // Any value above 0 switches it on, so 0.5 means the same as 1.
    ins->sidechain = sidechain != 0;
  } else {
    fail(c, "unknown instrument setting", k);
  }
}

// Cuts a trailing "*N" off `tok` and returns N, or 1 when there is none.
int repeatCount(const Ctx& c, const std::string& raw, std::string* tok) {
  size_t star = tok->find('*');
  if (star == std::string::npos) return 1;
  std::string count = tok->substr(star + 1);
  // The length and digit tests come before stoi, which throws on text without digits or on a
  // number too large for an int. That exception would not be caught as a ParseError.
  if (count.empty() || count.size() > 4 || count.find_first_not_of("0123456789") != std::string::npos ||
      std::stoi(count) < 1)
    fail(c, "bad repeat count", raw);
  int repeat = std::stoi(count);
  if (repeat > kMaxRepeat) fail(c, "repeat count above " + std::to_string(kMaxRepeat), raw);
  *tok = tok->substr(0, star);
  return repeat;
}

// Refuses a token whose repeats would make the pattern too long or too full.
void checkPatternRoom(const Ctx& c, const std::string& raw, const std::string& tok, int repeat,
                      const Pattern& p) {
  // Checked before any step is added, so a large repeat count cannot grow the pattern first and
  // fail later.
  if (p.steps + repeat > kMaxPatternSteps)
    fail(c, "pattern longer than " + std::to_string(kMaxPatternSteps / kStepsPerBar) + " bars", raw);
  // Events each step adds: one per hit letter or chord note.
  size_t adds = tok == "." || tok == "-" ? 0
                : tok.find_first_not_of("xXo") == std::string::npos
                    ? tok.size()
                    : static_cast<size_t>(std::count(tok.begin(), tok.end(), ',')) + 1;
  // For "C4,E4,G4*4" two commas mean three notes a step, so the token adds 12 events.
  if (p.events.size() + adds * repeat > kMaxPatternEvents)
    fail(c, "pattern holds more than " + std::to_string(kMaxPatternEvents) + " notes and hits", raw);
}

void addHits(const Ctx& c, const std::string& raw, const std::string& tok, int step, Pattern* p) {
  if (tok.size() > 8) fail(c, "too many hits in one step", raw);
  for (size_t h = 0; h < tok.size(); h++) {
    // Each letter takes an equal slice of the step: "xxxx" gives four events with hits = 4 and sub
    // = 0 to 3. The note -1 marks a hit for the arrangement check and for scheduleNotes.
    PatternEvent e;
    e.step = step;
    e.hits = static_cast<int>(tok.size());
    e.sub = static_cast<int>(h);
    e.note = -1;
    e.velocity = tok[h] == 'X' ? 1.0f : tok[h] == 'x' ? 0.7f : 0.4f;
    p->events.push_back(e);
  }
}

// Adds the notes of a note or chord token; returns the index of its first event.
int addNotes(const Ctx& c, const std::string& raw, const std::string& tok, int step, Pattern* p) {
  float vel = 0.8f;
  std::string body = tok;
  // The mark applies to the whole chord: "C4,E4!" plays both notes at 1.0. Without a mark the
  // velocity is 0.8.
  if (!body.empty() && (body.back() == '!' || body.back() == '?')) {
    vel = body.back() == '!' ? 1.0f : 0.5f;
    body.pop_back();
  }
  size_t from = 0;
  int first = static_cast<int>(p->events.size());
  while (true) {
    size_t comma = body.find(',', from);
    // Without a further comma this takes the rest of the text. A trailing comma leaves an empty
    // name, which noteNumber refuses.
    std::string name = body.substr(from, comma - from);
    int n = noteNumber(name);
    if (n < 0) fail(c, "not a note, rest, hold or hit", raw);
    PatternEvent e;
    e.step = step;
    e.note = n;
    e.velocity = vel;
    p->events.push_back(e);
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return first;
}

// One step of a token; `open` is the first event a hold extends, -1 for none.
void patternStep(const Ctx& c, const std::string& raw, const std::string& tok, Pattern* p, int* open) {
  // The step is counted for rests and holds too, so the position in the grid stays right.
  int step = p->steps++;
  if (tok == ".") {
    *open = -1;
  } else if (tok == "-") {
    // A rest or a hit closes the hold, so a "-" after either is an error. The open index lives in
    // parseLines, which lets a hold run on over a bar line or into the next line of the pattern.
    if (*open < 0) fail(c, "hold with no note before it", raw);
    // The held notes (one, or a whole chord) are the newest events.
    for (size_t i = *open; i < p->events.size(); i++) p->events[i].length++;
  } else if (tok.find_first_not_of("xXo") == std::string::npos && !tok.empty()) {
    addHits(c, raw, tok, step, p);
    *open = -1;
  } else {
    *open = addNotes(c, raw, tok, step, p);
  }
}

// Grid tokens: "." rest, "-" hold, "|" bar line, "x"/"X"/"o" hits (several
// letters split the step), note names joined by "," with an optional "!"
// (accent) or "?" (soft); any token may end in "*N" to repeat it N times.
void patternLine(const Ctx& c, const std::vector<std::string>& t, Pattern* p, int* open) {
  for (const std::string& raw : t) {
    std::string tok = raw;
    int repeat = repeatCount(c, raw, &tok);
    // Bar lines are for the reader: they are skipped, and nothing checks where they fall.
    if (tok == "|") continue;
    checkPatternRoom(c, raw, tok, repeat, *p);
    // Repeating starts afresh each time: "C4*4" is four separate notes, while "C4 -*3" is one note
    // four steps long.
    for (int r = 0; r < repeat; r++) patternStep(c, raw, tok, p, open);
  }
}

// Splits "name:pattern+3" into its parts.
void placementToken(const Ctx& c, const std::string& tok, const Song& s, Placement* pl) {
  size_t colon = tok.find(':');
  if (colon == std::string::npos) fail(c, "expected instrument:pattern", tok);
  std::string insName = tok.substr(0, colon);
  std::string rest = tok.substr(colon + 1);
  // openBlock keeps ':', '+' and '-' out of names, so the first sign after the colon starts the
  // transposition: "lead:riff-12" is pattern riff, 12 semitones down.
  size_t sign = rest.find_first_of("+-");
  std::string patName = rest.substr(0, sign);
  if (sign != std::string::npos) pl->transpose = integer(c, rest.substr(sign), -48, 48);
  pl->instrument = -1;
  for (size_t i = 0; i < s.instruments.size(); i++)
    if (s.instruments[i].name == insName) pl->instrument = static_cast<int>(i);
  if (pl->instrument < 0) fail(c, "unknown instrument", insName);
  pl->pattern = -1;
  for (size_t i = 0; i < s.patterns.size(); i++)
    if (s.patterns[i].name == patName) pl->pattern = static_cast<int>(i);
  if (pl->pattern < 0) fail(c, "unknown pattern", patName);
  // Pitched instruments have no way to play note -1. The other way round is allowed: a drum may be
  // given notes.
  if (s.instruments[pl->instrument].drum.kind == DrumKind::None)
    for (const PatternEvent& e : s.patterns[pl->pattern].events)
      if (e.note < 0) fail(c, "drum hits on a pitched instrument", tok);
}

// "A-B" or "A", 1-based bars in the file, 0-based in memory.
void barRange(const Ctx& c, const std::string& tok, const Song& s, int* first, int* last) {
  if (s.bars <= 0) fail(c, "song length must come before the arrangement", tok);
  auto bar = [&](const std::string& part) {
    // At most six digits reach stoi, so it cannot overflow.
    if (part.empty() || part.size() > 6 || part.find_first_not_of("0123456789") != std::string::npos)
      fail(c, "not a bar or bar range", tok);
    int b = std::stoi(part);
    if (b < 1 || b > s.bars) fail(c, "bar outside the song's 1.." + std::to_string(s.bars), tok);
    return b - 1;
  };
  // Both ends are inclusive: "5-8" becomes 4 to 7, and "3" becomes 2 to 2.
  size_t dash = tok.find('-');
  *first = bar(tok.substr(0, dash));
  *last = dash == std::string::npos ? *first : bar(tok.substr(dash + 1));
  if (*last < *first) fail(c, "bar range runs backwards", tok);
}

// What the arrangement has asked of the synthesizer so far.
struct Budget {
  // One budget runs through the whole file, so splitting an arrangement over several lines or
  // blocks does not get it more room.
  int64_t notes = 0;
  double voiceSeconds = 0.0;
};

// Adds a placement's notes and voice time, as renderVoice will sound them, and
// refuses the placement that goes over the limits.
void chargePlacement(const Ctx& c, const std::string& tok, const Song& s, const Placement& pl,
                     Budget* budget) {
  const Pattern& p = s.patterns[pl.pattern];
  const Instrument& ins = s.instruments[pl.instrument];
  const int64_t rangeSteps = int64_t{pl.last - pl.first + 1} * kStepsPerBar;
  // Rounds up, because a last partial loop is still started: a two-bar pattern over three bars
  // counts as 2 loops. The divisor is not zero, since a pattern has to pass finishPattern before
  // it can be placed.
  const int64_t loops = (rangeSteps + p.steps - 1) / p.steps;
  // An empty loop still costs the scheduler a turn.
  budget->notes += loops * std::max<int64_t>(1, static_cast<int64_t>(p.events.size()));
  if (budget->notes > kMaxSongNotes)
    fail(c, "arrangement plays more than " + std::to_string(kMaxSongNotes) + " notes and hits", tok);
  const bool drum = ins.drum.kind != DrumKind::None;
  int partials = 0;
  // Each unison copy of an oscillator is charged as a voice of its own.
  for (const Osc& o : ins.oscs) partials += o.unison;
  const double songSeconds = static_cast<double>(s.lengthSamples()) / kSampleRate;
  const double stepSeconds = static_cast<double>(s.stepSamples) / kSampleRate;
  double seconds = 0.0;
  for (const PatternEvent& e : p.events) {
    // A drum with decay 0.2 is charged 1.43 seconds. A pitched note is charged its gated length
    // plus 2.5 times its release.
    double sounding = drum ? ins.drum.decay * 7.0 + 0.03
                           : e.length * stepSeconds * ins.gate + ins.amp.release * 2.5;
    // The cap stops a long release from being charged beyond the song's own length.
    seconds += std::min(sounding, songSeconds) * std::max(1, drum ? 1 : partials);
  }
  budget->voiceSeconds += static_cast<double>(loops) * seconds;
  if (budget->voiceSeconds > kMaxVoiceSeconds) {
    std::ostringstream limit;
    limit << "arrangement needs more than " << kMaxVoiceSeconds << " voice-seconds to render";
    fail(c, limit.str(), tok);
  }
}

void arrangeLine(const Ctx& c, const std::vector<std::string>& t, Song* s, Budget* budget) {
  if (t[0] == "ramp") {
    // ramp BARS TARGET volume|cutoff FROM TO
    if (t.size() != 6) fail(c, "ramp needs bars, target, parameter, from and to", t[0]);
    Ramp r;
    barRange(c, t[1], *s, &r.first, &r.last);
    // For "master" the instrument index stays negative, which is also why the cutoff parameter is
    // refused for it below.
    if (t[2] != "master") {
      for (size_t i = 0; i < s->instruments.size(); i++)
        if (s->instruments[i].name == t[2]) r.instrument = static_cast<int>(i);
      if (r.instrument < 0) fail(c, "unknown instrument", t[2]);
    }
    if (t[3] == "volume") r.param = RampParam::Volume;
    else if (t[3] == "cutoff" && r.instrument >= 0) r.param = RampParam::Cutoff;
    else fail(c, "unknown ramp parameter", t[3]);
    // Volume may ramp to 0, but a cutoff ramp has to stay above it.
    float lo = r.param == RampParam::Cutoff ? 0.001f : 0.0f;
    r.from = number(c, t[4], lo, 16);
    r.to = number(c, t[5], lo, 16);
    s->ramps.push_back(r);
    return;
  }
  int first = 0, last = 0;
  barRange(c, t[0], *s, &first, &last);
  if (t.size() < 2) fail(c, "bar range plays nothing", t[0]);
  for (size_t i = 1; i < t.size(); i++) {
    Placement pl;
    pl.first = first;
    pl.last = last;
    // The order matters: the indices found here are what chargePlacement uses, and a placement is
    // stored only after it fits the budget.
    placementToken(c, t[i], *s, &pl);
    chargePlacement(c, t[i], *s, pl, budget);
    s->placements.push_back(pl);
  }
}

// Refusing empty patterns also protects later code: chargePlacement divides by the step count, and
// the loop in scheduleNotes advances by it.
void finishPattern(const Ctx& c, const Pattern& p) {
  if (p.steps == 0 || p.steps % kStepsPerBar != 0)
    fail(c, "pattern is not a whole number of bars, steps", std::to_string(p.steps));
}

// Once both tempo and bars are known.
void checkLength(const Ctx& c, const Song& s, const std::string& tok) {
  // Called after tempo and after bars, because the two may come in either order.
  if (s.lengthSamples() > kMaxSongSamples)
    fail(c, "song longer than " + std::to_string(kMaxSongSamples / kSampleRate / 60) + " minutes", tok);
}

enum class Block { None, Instrument, Pattern, Arrange };

// "end" closes the block, which must then be complete.
void endBlock(const Ctx& c, const std::vector<std::string>& t, const Song& s, Block block) {
  if (t.size() != 1) fail(c, "unexpected text after end", t[1]);
  if (block == Block::Instrument) {
    // The open block is the newest entry, as blocks cannot nest.
    const Instrument& ins = s.instruments.back();
    if (ins.oscs.empty() && ins.drum.kind == DrumKind::None)
      fail(c, "instrument has neither osc nor drum", ins.name);
  } else if (block == Block::Pattern) {
    finishPattern(c, s.patterns.back());
  }
}

void tempoLine(const Ctx& c, const std::vector<std::string>& t, Song* s) {
  if (t.size() != 2) fail(c, "tempo takes one value", t[0]);
  s->tempo = integer(c, t[1], 40, 300);
  // 16th steps must be whole samples so bars and beats are too.
  if ((kSampleRate * 60) % (s->tempo * 4) != 0)
    fail(c, "tempo does not give whole-sample steps", t[1]);
  // At 44100 Hz, tempo 125 gives 2646000 / 500 = 5292 samples a step. Tempo 120 would give 5512.5
  // and is refused above.
  s->stepSamples = kSampleRate * 60 / (s->tempo * 4);
  s->beatSamples = s->stepSamples * 4;
  s->barSamples = s->beatSamples * kBeatsPerBar;
  checkLength(c, *s, t[1]);
}

// "instrument NAME" or "pattern NAME"; returns the block it opens.
Block openBlock(const Ctx& c, const std::vector<std::string>& t, Song* s, int* open) {
  const std::string& k = t[0];
  if (t.size() != 2) fail(c, "expected one name after", k);
  if (s->tempo <= 0 || s->stepSamples == 0) fail(c, "tempo must come first", k);
  bool isIns = k == "instrument";
  // Names are unique within their kind, so an instrument and a pattern may share one.
  for (const Instrument& i : s->instruments)
    if (isIns && i.name == t[1]) fail(c, "instrument defined twice", t[1]);
  for (const Pattern& p : s->patterns)
    if (!isIns && p.name == t[1]) fail(c, "pattern defined twice", t[1]);
  if (t[1].find_first_of(":+-") != std::string::npos) fail(c, "name may not hold ':', '+' or '-'", t[1]);
  if (isIns) {
    s->instruments.push_back(Instrument{});
    s->instruments.back().name = t[1];
    s->instruments.back().line = c.line;
    return Block::Instrument;
  }
  s->patterns.push_back(Pattern{});
  s->patterns.back().name = t[1];
  s->patterns.back().line = c.line;
  *open = -1;
  return Block::Pattern;
}

// A line outside every block; returns the block it opens, if any.
Block songLine(const Ctx& c, const std::vector<std::string>& t, Song* s, int* open) {
  const std::string& k = t[0];
  if (k == "tempo") {
    tempoLine(c, t, s);
  } else if (k == "bars") {
    if (t.size() != 2) fail(c, "bars takes one value", k);
    s->bars = integer(c, t[1], 1, 1000);
    checkLength(c, *s, t[1]);
  } else if (k == "delay") {
    readFields(c, t, 1,
               {{"time", &s->delayTime, 1.0f / 64, 2},
                {"feedback", &s->delayFeedback, 0, 0.95f},
                {"tone", &s->delayTone, 200, 20000}});
  } else if (k == "reverb") {
    readFields(c, t, 1,
               {{"size", &s->reverbSize, 0, 1},
                {"damp", &s->reverbDamp, 0, 1},
                {"width", &s->reverbWidth, 0, 1}});
  } else if (k == "master") {
    readFields(c, t, 1, {{"drive", &s->drive, 1, 10}, {"ducktime", &s->duckTime, 0.02f, 2}});
  } else if (k == "instrument" || k == "pattern") {
    return openBlock(c, t, s, open);
  } else if (k == "arrange") {
    if (t.size() != 1) fail(c, "unexpected text after arrange", t[1]);
    return Block::Arrange;
  } else {
    fail(c, "unknown keyword", k);
  }
  return Block::None;
}

void parseLines(const std::string& text, Song* s, Ctx& c) {
  Block block = Block::None;
  // These two outlive a single line: a hold may refer to a note on an earlier line, and the budget
  // adds up over the arrangement.
  int open = -1;
  Budget budget;
  std::istringstream in(text);
  std::string line;
  c.line = 0;
  while (std::getline(in, line)) {
    c.line++;
    std::vector<std::string> t = splitWords(line);
    // Blank lines are skipped after counting, so reported line numbers match the file.
    if (t.empty()) continue;
    // Outside a block "end" has no meaning and falls through to songLine, which reports it as
    // unknown.
    if (block != Block::None && t[0] == "end") {
      endBlock(c, t, *s, block);
      block = Block::None;
      continue;
    }
    switch (block) {
      // Inside the switch, continue moves on to the next line of the file. Only lines outside a
      // block reach songLine.
      case Block::Instrument: instrumentLine(c, t, &s->instruments.back()); continue;
      case Block::Pattern: patternLine(c, t, &s->patterns.back(), &open); continue;
      case Block::Arrange: arrangeLine(c, t, s, &budget); continue;
      case Block::None: break;
    }
    block = songLine(c, t, s, &open);
  }
  if (block != Block::None) fail(c, "missing end of block at end of file", "end");
  if (s->stepSamples == 0) fail(c, "no tempo given", "tempo");
  if (s->bars == 0) fail(c, "no song length given", "bars");
}

}  // namespace

bool parseSong(const std::string& text, const std::string& fileName, Song* song, std::string* error) {
  // Parsed into a local and moved out at the end, so on failure the caller's song keeps its old
  // content.
  Song s;
  s.fileName = fileName;
  Ctx c{fileName, 0};
  try {
    parseLines(text, &s, c);
  } catch (const ParseError& e) {
    *error = e.message;
    return false;
  }
  *song = std::move(s);
  return true;
}

bool loadSong(const std::string& path, Song* song, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = path + ": cannot open";
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return parseSong(text.str(), path, song, error);
}

// Expands one instrument's placements into notes with absolute sample times, sorted by start.
std::vector<NoteEvent> scheduleNotes(const Song& song, int instrument) {
  std::vector<NoteEvent> out;
  for (const Placement& pl : song.placements) {
    if (pl.instrument != instrument) continue;
    const Pattern& p = song.patterns[pl.pattern];
    int64_t rangeStart = pl.first * song.barSamples;
    int64_t rangeEnd = (pl.last + 1) * song.barSamples;
    int64_t patSamples = p.steps * song.stepSamples;
    // The pattern restarts from its first step at the start of the range and repeats until the
    // range is full, so the last pass may be partial.
    for (int64_t loop = rangeStart; loop < rangeEnd; loop += patSamples) {
      for (const PatternEvent& e : p.events) {
        NoteEvent n;
        n.velocity = e.velocity;
        if (e.note < 0) {
          // Whole-sample division: a step of 5292 samples holds four hits of 1323. With 8 hits
          // each gets 661, and the few samples left over fall at the end of the step.
          int64_t sub = song.stepSamples / e.hits;
          n.start = loop + e.step * song.stepSamples + e.sub * sub;
          n.length = sub;
        } else {
          n.start = loop + e.step * song.stepSamples;
          n.length = e.length * song.stepSamples;
          // The clamp keeps transposed notes within 0 to 127. Hits take the other branch and
          // ignore the transposition.
          n.note = std::clamp(e.note + pl.transpose, 0, 127);
        }
        // Notes past the end of the range are dropped, and one that starts inside it is shortened
        // to end with it.
        if (n.start >= rangeEnd) continue;
        n.length = std::min(n.length, rangeEnd - n.start);
        out.push_back(n);
      }
    }
  }
  // A stable sort keeps notes with equal starts in arrangement order, so the same song gives the
  // same sequence.
  std::stable_sort(out.begin(), out.end(), [](const NoteEvent& a, const NoteEvent& b) { return a.start < b.start; });
  return out;
}

}  // namespace songsynth

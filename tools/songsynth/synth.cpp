// Voice rendering and the mix: band-limited oscillators, ADSR envelopes, a
// state-variable filter, drum voices, sidechain pump, ping-pong delay and reverb.
#include <algorithm>
#include <cmath>
#include <thread>

#include "tools/songsynth/synth.h"

namespace songsynth {
namespace {

// Renders a range of a song's samples into a stereo mix. renderSong first has prepareTracks turn
// volume ramps, cutoff ramps and sidechain pump into one value per 32-sample block and schedule
// the notes. Two threads then run renderVoice on their share of the notes, adding into private
// buses that sumBuses merges. Delay and reverb read the merged sends and add to the mix, and
// masterFade finishes it in place. The stages must run in that order, since each reads what the
// one before left behind.
constexpr double kPi = 3.14159265358979323846;
constexpr int kControl = 32;  // samples per control-rate block

// xorshift32: fixed seeds keep every render identical.
struct Rng {
  // Must not be zero: xorshift maps zero to itself, so next() would return -1 forever.
  uint32_t s;
  float next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    // The top 24 bits fit a float exactly, so the result lies in [-1, 1): 0 gives -1 and 16777215
    // gives just under 1.
    return static_cast<float>(s >> 8) * (2.0f / 16777216.0f) - 1.0f;
  }
};

// Smooths the step of a saw or square edge over one sample to cut aliasing.
inline double polyBlep(double t, double dt) {
  // t is the phase in [0, 1) and dt the phase step per sample. The correction runs from 0 up to 1
  // just before the wrap and from -1 back to 0 just after it. At phase 0 a plain saw is -1, and
  // subtracting -1 gives 0, the middle of the jump.
  if (t < dt) {
    t /= dt;
    return t + t - t * t - 1.0;
  }
  if (t > 1.0 - dt) {
    t = (t - 1.0) / dt;
    return t * t + t + t + 1.0;
  }
  return 0.0;
}

// Linear attack to 1, exponential decay towards sustain, then exponential release. The envelope
// doesn't know the note length: renderVoice sets released when the gate closes.
struct Envelope {
  float level = 0.0f;
  bool attacking = true, released = false;
  float attackStep = 1.0f, decayCoef = 0.0f, releaseCoef = 0.0f, sustain = 1.0f;

  explicit Envelope(const Adsr& a) {
    // With no attack time the step is 1, so the first call to next() already returns full level.
    attackStep = a.attack > 0 ? 1.0f / (a.attack * kSampleRate) : 1.0f;
    // decay and release reach about 2% of the way left after their time
    decayCoef = a.decay > 0 ? std::exp(-4.0f / (a.decay * kSampleRate)) : 0.0f;
    releaseCoef = a.release > 0 ? std::exp(-4.0f / (a.release * kSampleRate)) : 0.0f;
    sustain = a.sustain;
  }
  float next() {
    // Tested before attacking, so a note let go during its attack falls from the level it has
    // reached instead of climbing on to 1.
    if (released) {
      level *= releaseCoef;
    } else if (attacking) {
      level += attackStep;
      if (level >= 1.0f) level = 1.0f, attacking = false;
    } else {
      level = sustain + (level - sustain) * decayCoef;
    }
    return level;
  }
};

// Topology-preserving state-variable filter.
struct Svf {
  // The two integrator states. They carry over between samples, so each channel and each filter
  // stage needs its own Svf.
  float ic1 = 0.0f, ic2 = 0.0f;
  float run(float v0, float a1, float a2, float a3, float k, FilterType type) {
    float v3 = v0 - ic2;
    float v1 = a1 * ic1 + a2 * v3;
    float v2 = ic2 + a2 * ic1 + a3 * v3;
    ic1 = 2.0f * v1 - ic1;
    ic2 = 2.0f * v2 - ic2;
    if (type == FilterType::Low) return v2;
    if (type == FilterType::Band) return v1;
    return v0 - k * v1 - v2;
  }
};

struct SvfCoef {
  float a1 = 0, a2 = 0, a3 = 0, k = 2;
};

SvfCoef svfCoef(float cutoff, float res) {
  // tan() grows without bound as the cutoff nears half the sample rate, so the top is held at 0.45
  // of the rate. The floor also catches a cutoff that a negative envelope amount has pushed below
  // zero.
  cutoff = std::clamp(cutoff, 20.0f, 0.45f * kSampleRate);
  float g = static_cast<float>(std::tan(kPi * cutoff / kSampleRate));
  SvfCoef c;
  // k is the damping: res 0 gives 2, res 0.5 gives 1, and res 1 gives 0, where nothing damps the
  // resonance.
  c.k = 2.0f - 2.0f * res;
  c.a1 = 1.0f / (1.0f + g * (g + c.k));
  c.a2 = g * c.a1;
  c.a3 = g * c.a2;
  return c;
}

// Control-rate curves of one track over the render range.
struct TrackCurves {
  std::vector<float> gain;    // volume x ramps x pump
  std::vector<float> cutoff;  // cutoff multiplier
};

// Multiplies together the ramps that cover sample s; with none the value is 1. A ramp has no
// effect outside its bars, so a fade to 0 over bars 4 to 7 is back at 1 when bar 8 starts.
// Instrument -1 selects the master ramps, as masterFade does.
float rampValue(const Song& song, int instrument, RampParam param, int64_t s) {
  float v = 1.0f;
  for (const Ramp& r : song.ramps) {
    if (r.instrument != instrument || r.param != param) continue;
    int64_t a = r.first * song.barSamples, b = (r.last + 1) * song.barSamples;
    if (s < a || s >= b) continue;
    float x = static_cast<float>(s - a) / static_cast<float>(b - a);
    // Cutoff moves by equal ratios: from 1 to 4 the halfway value is 2, not 2.5. This divides by
    // from, so a cutoff ramp can't start at zero.
    if (param == RampParam::Cutoff)
      v *= r.from * std::pow(r.to / r.from, x);  // even in pitch
    else
      v *= r.from + (r.to - r.from) * x;
  }
  return v;
}

// Pump depth 0..1 at each control block: a quick dip at every sidechain hit
// that recovers over duckTime.
std::vector<float> pumpCurve(const Song& song, int64_t from, size_t blocks) {
  std::vector<int64_t> hits;
  for (size_t i = 0; i < song.instruments.size(); i++) {
    if (!song.instruments[i].sidechain) continue;
    for (const NoteEvent& n : scheduleNotes(song, static_cast<int>(i))) hits.push_back(n.start);
  }
  // Hits from several sidechain instruments arrive one track after another. The forward-only index
  // h below needs them in time order.
  std::sort(hits.begin(), hits.end());
  std::vector<float> pump(blocks, 0.0f);
  const float attack = 0.004f * kSampleRate, total = song.duckTime * kSampleRate;
  size_t h = 0;
  for (size_t b = 0; b < blocks; b++) {
    int64_t s = from + static_cast<int64_t>(b) * kControl;
    while (h + 1 < hits.size() && hits[h + 1] <= s) h++;
    // Before the first hit there is nothing to duck for, so the depth stays 0.
    if (hits.empty() || hits[h] > s) continue;
    float t = static_cast<float>(s - hits[h]);
    // Depth rises to 1 in 4 ms, then falls as a square: halfway through the recovery it is 0.25.
    // If duckTime is 4 ms or less the second branch is never reached, so its division can't meet
    // zero.
    if (t < attack) pump[b] = t / attack;
    else if (t < total) pump[b] = (1.0f - (t - attack) / (total - attack)) * (1.0f - (t - attack) / (total - attack));
  }
  return pump;
}

// Non-owning view of one worker's buffers, each holding count samples, with index 0 at song sample
// from. Voices add to the buffers, so they must be zeroed first.
struct Bus {
  int64_t from = 0, count = 0;
  float* left;
  float* right;
  float* delay;
  float* reverb;
};

// One oscillator copy of a voice. phase stays in [0, 1) and dt is refreshed once per control
// block; the rest is fixed when the note starts.
struct Partial {
  Wave wave;
  double ratio;  // frequency relative to the note
  double phase, dt;
  float level, pw, gl, gr;
};

// tanh-shaped saturation (Pade approximant), flat at +-1 beyond +-3.
inline float softClip(float x) {
  // The curve meets the flat parts without a step: at x = 3 it gives 3 * 36 / 108 = 1.
  if (x <= -3.0f) return -1.0f;
  if (x >= 3.0f) return 1.0f;
  float x2 = x * x;
  return x * (27.0f + x2) / (27.0f + 9.0f * x2);
}

// A drum hit: decays kept as per-sample multipliers to spare exp() calls.
struct DrumVoice {
  // Held by reference, so the Drum must outlive the voice.
  const Drum& d;
  double phase = 0.0;
  float amp = 1.0f, ampCoef, sweep = 1.0f, sweepCoef, click = 1.0f, clickCoef, body = 1.0f, bodyCoef;
  float burst[3] = {0, 0, 0}, tail = 0.0f, burstCoef;

  float driveNorm;

  explicit DrumVoice(const Drum& drum) : d(drum) {
    // Scales the driven kick so that an input of 1 still comes out as 1, whatever the drive.
    driveNorm = 1.0f / softClip(d.drive);
    // These times are how long a value takes to fall to 1/e, about 37%, unlike the Adsr times,
    // which use e^-4.
    ampCoef = std::exp(-1.0f / (d.decay * kSampleRate));
    sweepCoef = std::exp(-1.0f / (d.sweep * kSampleRate));
    clickCoef = std::exp(-1.0f / (0.0015f * kSampleRate));
    bodyCoef = std::exp(-1.0f / (0.4f * d.decay * kSampleRate));
    burstCoef = std::exp(-1.0f / (0.0035f * kSampleRate));
  }

  float next(int64_t i, Rng* rng) {
    float x = 0.0f;
    switch (d.kind) {
      case DrumKind::Kick: {
        float f = d.end + (d.start - d.end) * sweep;
        // The pitch changes while the kick sounds, so phase is summed step by step. Computing it
        // from i, as the snare does with its fixed tone, would make it jump.
        phase += f / kSampleRate;
        if (phase >= 1.0) phase -= 1.0;
        x = static_cast<float>(std::sin(2.0 * kPi * phase)) * amp + d.click * rng->next() * click;
        if (d.drive > 1.0f) x = softClip(d.drive * x) * driveNorm;
        sweep *= sweepCoef;
        click *= clickCoef;
        break;
      }
      case DrumKind::Snare:
        x = d.body * static_cast<float>(std::sin(2.0 * kPi * d.tone * i / kSampleRate)) * body +
            d.noise * rng->next() * amp;
        // The tone dies 2.5 times as fast as the noise, which follows amp.
        body *= bodyCoef;
        break;
      case DrumKind::Clap: {
        // three quick bursts 11 ms apart, then the tail
        for (int k = 0; k < 3; k++) {
          // Each burst is set off by an exact match on i, so next() must be called for every
          // sample from 0 with none skipped.
          if (i == k * kSampleRate * 11 / 1000) burst[k] = 1.0f;
          burst[k] *= burstCoef;
        }
        if (i == kSampleRate * 22 / 1000) tail = 0.7f;
        x = d.noise * rng->next() * (burst[0] + burst[1] + burst[2] + tail);
        tail *= ampCoef;
        // Returns before the shared amp update, since the clap's decay lives in burst and tail.
        return x;
      }
      case DrumKind::Hat: x = d.noise * rng->next() * amp; break;
      case DrumKind::None: break;
    }
    amp *= ampCoef;
    return x;
  }
};

// Adds one note to the bus. It touches nothing shared except that bus, and its random numbers come
// only from seed, so the outcome doesn't depend on which thread runs it.
void renderVoice(const Instrument& ins, const NoteEvent& n, uint32_t seed,
                 const TrackCurves& curves, const Bus& bus) {
  Rng rng{seed * 2654435761u + 12345u};
  const bool drum = ins.drum.kind != DrumKind::None;
  // At least one sample long, so even a tiny gate opens before the release starts.
  const int64_t gateEnd = n.start + std::max<int64_t>(1, static_cast<int64_t>(n.length * ins.gate));
  int64_t end;
  if (drum) {
    // Drums ignore the gate. After seven decay times the level is about e^-7, or 0.1%, and the
    // extra 30 ms leaves room for the clap's late start.
    end = n.start + static_cast<int64_t>((ins.drum.decay * 7.0f + 0.03f) * kSampleRate);
  } else {
    // the release falls by e^-10 in 2.5 times its length
    end = gateEnd + static_cast<int64_t>(ins.amp.release * 2.5f * kSampleRate) + 1;
  }
  end = std::min(end, bus.from + bus.count);
  if (end <= bus.from) return;

  // Note 69 is 440 Hz and 81 is 880 Hz. A negative note has no pitch: 0 Hz keeps the phases still,
  // while a Noise oscillator still sounds.
  const double noteHz = n.note >= 0 ? 440.0 * std::pow(2.0, (n.note - 69) / 12.0) : 0.0;
  std::vector<Partial> parts;
  for (const Osc& o : ins.oscs) {
    for (int u = 0; u < o.unison; u++) {
      // Spreads the copies evenly over -1..1: three copies get -1, 0 and 1, so a spread of 20
      // detunes them by -10, 0 and 10 cents.
      float x = o.unison > 1 ? static_cast<float>(u) / (o.unison - 1) * 2.0f - 1.0f : 0.0f;
      float cents = o.semi * 100.0f + o.detune + x * o.spread * 0.5f;
      float pan = x * o.width;
      Partial p;
      p.wave = o.wave;
      p.ratio = std::pow(2.0, cents / 1200.0);
      // Random start phases keep unison copies from starting in step and adding up to one loud
      // peak; a lone oscillator starts at 0.
      p.phase = o.unison > 1 ? (rng.next() + 1.0f) * 0.5f : 0.0;
      // Detuned copies add in power rather than amplitude, so four copies each play at half level.
      p.level = o.level / std::sqrt(static_cast<float>(o.unison));
      p.pw = o.pw;
      // Equal-power panning, scaled so that a centred copy gets a gain of 1 on both sides. The
      // instrument pan further down lacks that scaling and gives about 0.707 each at the centre.
      p.gl = static_cast<float>(std::cos((pan + 1.0) * kPi / 4.0)) * 1.41421356f;
      p.gr = static_cast<float>(std::sin((pan + 1.0) * kPi / 4.0)) * 1.41421356f;
      parts.push_back(p);
    }
  }
  // Without a unison spread both sides carry the same signal, so one filter chain can serve for
  // both.
  bool stereo = false;
  for (const Osc& o : ins.oscs) stereo = stereo || (o.width > 0 && o.unison > 1);

  Envelope amp(ins.amp), fenv(ins.filter.adsr);
  Svf fl[2], fr[2];
  SvfCoef coef;
  DrumVoice drumVoice(ins.drum);
  const float panL = static_cast<float>(std::cos((ins.pan + 1.0) * kPi / 4.0));
  const float panR = static_cast<float>(std::sin((ins.pan + 1.0) * kPi / 4.0));
  // Keytracking pivots on middle C. With keytrack 1 the cutoff doubles per octave, with 0 it
  // ignores the note, and with 0.5 note 72 raises it by about 1.41.
  const float keyMul = n.note >= 0 ? std::pow(static_cast<float>(noteHz) / 261.63f, ins.filter.keytrack) : 1.0f;
  const int64_t blockBase = bus.from / kControl;
  double vib = 1.0;
  float gain = 0.0f;

  // Starts at the note even when that lies before the range, so that envelopes, phases, filters
  // and drum triggers have the right state once the range begins.
  for (int64_t s = n.start; s < end; s++) {
    const float t = static_cast<float>(s - n.start) / kSampleRate;
    if (s == gateEnd) amp.released = fenv.released = true;
    // Stepped for every sample to keep its timing, though its value is only used once per control
    // block.
    float f = fenv.next();
    if ((s - n.start) % kControl == 0 || s == n.start) {
      // Samples before the range would give a negative index, so they use the first block's
      // values. Blocks here count from the note's start, so a new curve value can arrive up to 31
      // samples late.
      int64_t b = std::clamp<int64_t>(s / kControl - blockBase, 0, static_cast<int64_t>(curves.gain.size()) - 1);
      gain = curves.gain[b];
      if (ins.filter.type != FilterType::None) {
        float cutoff = (ins.filter.cutoff + ins.filter.env * f * n.velocity) * keyMul * curves.cutoff[b];
        coef = svfCoef(cutoff, ins.filter.res);
      }
      if (ins.vibDepth > 0 && t > ins.vibDelay) {
        // Vibrato fades in over the half second after vibDelay. Depth is in semitones, so a depth
        // of 1 swings the pitch by about 6%.
        float depth = ins.vibDepth * std::min(1.0f, (t - ins.vibDelay) * 2.0f);
        vib = std::pow(2.0, depth * std::sin(2.0 * kPi * ins.vibRate * t) / 12.0);
      }
      for (Partial& p : parts) p.dt = noteHz * p.ratio * vib / kSampleRate;
    }
    float l = 0.0f, r = 0.0f;
    if (drum) {
      l = r = drumVoice.next(s - n.start, &rng);
    } else {
      for (Partial& p : parts) {
        const double dt = p.dt;
        // The limit also keeps ph + dt below 1.5, so a single subtraction is enough to wrap the
        // phase.
        if (dt >= 0.5) continue;  // above Nyquist: it could only alias
        double ph = p.phase;
        double v;
        switch (p.wave) {
          case Wave::Saw: v = 2.0 * ph - 1.0 - polyBlep(ph, dt); break;
          case Wave::Square: {
            // The square rises at phase 0 and falls at pw. ph2 is the phase measured from the
            // falling edge, so the same correction can smooth both edges, with opposite signs.
            double ph2 = ph + 1.0 - p.pw;
            if (ph2 >= 1.0) ph2 -= 1.0;
            v = (ph < p.pw ? 1.0 : -1.0) + polyBlep(ph, dt) - polyBlep(ph2, dt);
            break;
          }
          case Wave::Sine: v = std::sin(2.0 * kPi * ph); break;
          case Wave::Triangle: v = 4.0 * std::fabs(ph - 0.5) - 1.0; break;
          case Wave::Noise: v = rng.next(); break;
          default: v = 0.0;
        }
        ph += dt;
        if (ph >= 1.0) ph -= 1.0;
        p.phase = ph;
        l += static_cast<float>(v) * p.level * p.gl;
        r += static_cast<float>(v) * p.level * p.gr;
      }
      if (!stereo) l = r = 0.5f * (l + r);
    }
    if (ins.filter.type != FilterType::None) {
      l = fl[0].run(l, coef.a1, coef.a2, coef.a3, coef.k, ins.filter.type);
      if (ins.filter.poles == 4) l = fl[1].run(l, coef.a1, coef.a2, coef.a3, coef.k, ins.filter.type);
      if (stereo) {
        r = fr[0].run(r, coef.a1, coef.a2, coef.a3, coef.k, ins.filter.type);
        if (ins.filter.poles == 4) r = fr[1].run(r, coef.a1, coef.a2, coef.a3, coef.k, ins.filter.type);
      } else {
        r = l;
      }
    }
    // Drum voices carry their own decay, so the amp envelope isn't applied to them.
    float a = drum ? 1.0f : amp.next();
    // Skips only the output. It must stay below the oscillator, filter and envelope steps, or a
    // note already sounding at the range start would enter in the wrong state.
    if (s < bus.from) continue;
    float g = a * n.velocity * gain;
    l *= g;
    r *= g;
    int64_t i = s - bus.from;
    bus.left[i] += l * panL;
    bus.right[i] += r * panR;
    // The sends are taken after volume, pump and velocity but before the instrument's pan, so
    // panning a track doesn't alter its echo or reverb level.
    float mono = 0.5f * (l + r);
    bus.delay[i] += mono * ins.delaySend;
    bus.reverb[i] += mono * ins.reverbSend;
  }
}

// Ping-pong delay: the echo alternates between the sides, darkened each round.
void applyDelay(const Song& song, const std::vector<float>& send, Mix* mix) {
  // delayTime is in bars: 0.25 gives a quarter of a bar. The result must be at least one sample,
  // because the loop reads index 0 straight away.
  size_t len = static_cast<size_t>(song.delayTime * song.barSamples);
  std::vector<float> bl(len, 0.0f), br(len, 0.0f);
  float lpL = 0.0f, lpR = 0.0f;
  float k = 1.0f - std::exp(-2.0f * static_cast<float>(kPi) * song.delayTone / kSampleRate);
  size_t pos = 0;
  for (size_t i = 0; i < send.size(); i++) {
    float outL = bl[pos], outR = br[pos];
    lpL += k * (outL - lpL);
    lpR += k * (outR - lpR);
    // Only the left line takes the input, and each line feeds the other. A click comes back on the
    // left after len samples, on the right after 2 * len at feedback strength, and on the left
    // after 3 * len at feedback squared.
    bl[pos] = send[i] + song.delayFeedback * lpR;
    br[pos] = song.delayFeedback * lpL;
    mix->left[i] += outL;
    mix->right[i] += outR;
    if (++pos == len) pos = 0;
  }
}

// Small reverb: eight damped combs and four allpasses per side.
void applyReverb(const Song& song, const std::vector<float>& send, Mix* mix) {
  static const int kComb[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
  static const int kAll[4] = {556, 441, 341, 225};
  const int spread = 23;
  // Circular buffer used by combs and allpasses alike; store, the damping filter's memory, matters
  // only to the combs.
  struct Line {
    std::vector<float> buf;
    size_t pos = 0;
    float store = 0.0f;
  };
  Line comb[2][8], all[2][4];
  for (int ch = 0; ch < 2; ch++) {
    // The right side's lines are 23 samples longer, so the two tails differ and a mono send comes
    // out wide.
    for (int j = 0; j < 8; j++) comb[ch][j].buf.assign(kComb[j] + ch * spread, 0.0f);
    for (int j = 0; j < 4; j++) all[ch][j].buf.assign(kAll[j] + ch * spread, 0.0f);
  }
  // A reverbSize of 0 to 1 maps to 0.7 to 0.98. It has to stay below 1 or the tail would never die
  // away.
  const float feedback = 0.7f + 0.28f * song.reverbSize;
  const float damp = song.reverbDamp * 0.4f;
  // Width 1 keeps the sides apart (1 and 0); width 0 gives both the same equal blend (0.5 and
  // 0.5).
  const float wet1 = 0.5f + 0.5f * song.reverbWidth, wet2 = 0.5f - 0.5f * song.reverbWidth;
  for (size_t i = 0; i < send.size(); i++) {
    float in = send[i] * 0.015f;
    float out[2];
    for (int ch = 0; ch < 2; ch++) {
      float acc = 0.0f;
      for (Line& c : comb[ch]) {
        float y = c.buf[c.pos];
        // The low-pass sits inside the feedback loop, so high frequencies lose more on each pass
        // and fade first.
        c.store = y * (1.0f - damp) + c.store * damp;
        c.buf[c.pos] = in + c.store * feedback;
        if (++c.pos == c.buf.size()) c.pos = 0;
        acc += y;
      }
      for (Line& a : all[ch]) {
        float y = a.buf[a.pos];
        a.buf[a.pos] = acc + y * 0.5f;
        acc = y - acc;
        if (++a.pos == a.buf.size()) a.pos = 0;
      }
      out[ch] = acc;
    }
    mix->left[i] += out[0] * wet1 + out[1] * wet2;
    mix->right[i] += out[1] * wet1 + out[0] * wet2;
  }
}

// Each instrument's control curves and notes over the rendered range.
struct Tracks {
  std::vector<TrackCurves> curves;
  std::vector<std::vector<NoteEvent>> notes;
};

Tracks prepareTracks(const Song& song, int64_t from, size_t blocks) {
  // The start is rounded down to the block grid: from = 100 begins at 96. The curves below and
  // blockBase in renderVoice use the same grid, and all three must agree.
  std::vector<float> pump = pumpCurve(song, from / kControl * kControl, blocks);
  Tracks tracks;
  tracks.curves.resize(song.instruments.size());
  tracks.notes.resize(song.instruments.size());
  for (size_t i = 0; i < song.instruments.size(); i++) {
    const Instrument& ins = song.instruments[i];
    TrackCurves& curves = tracks.curves[i];
    curves.gain.resize(blocks);
    curves.cutoff.resize(blocks);
    for (size_t b = 0; b < blocks; b++) {
      int64_t s = (from / kControl + static_cast<int64_t>(b)) * kControl;
      // duck sets how much of the pump a track follows: 0 ignores it, 1 goes silent at full depth.
      curves.gain[b] = ins.volume * rampValue(song, static_cast<int>(i), RampParam::Volume, s) *
                       (1.0f - ins.duck * pump[b]);
      curves.cutoff[b] = rampValue(song, static_cast<int>(i), RampParam::Cutoff, s);
    }
    tracks.notes[i] = scheduleNotes(song, static_cast<int>(i));
  }
  return tracks;
}

// Two workers take alternate notes of every track into buses of their own;
// the buses are summed in a fixed order, so the result never depends on timing.
constexpr int kWorkers = 2;

struct WorkerBuses {
  std::vector<float> buf[kWorkers][4];  // left, right, delay send, reverb send
};

void renderVoices(const Song& song, int64_t from, int64_t count, const Tracks& tracks, WorkerBuses* buses) {
  const size_t n = static_cast<size_t>(count);
  auto work = [&](int w) {
    // Sized before the raw pointers are taken; resizing these vectors while voices render would
    // leave the Bus pointing at freed memory.
    for (auto& b : buses->buf[w]) b.assign(n, 0.0f);
    std::vector<float>* buf = buses->buf[w];
    Bus bus{from, count, buf[0].data(), buf[1].data(), buf[2].data(), buf[3].data()};
    for (size_t i = 0; i < song.instruments.size(); i++)
      for (size_t k = w; k < tracks.notes[i].size(); k += kWorkers)
        renderVoice(song.instruments[i], tracks.notes[i][k], static_cast<uint32_t>(i * 100003 + k),
                    tracks.curves[i], bus);
  };
  // The calling thread acts as worker 0. The lambda holds references to this call's arguments and
  // locals, so the helper must be joined before returning.
  std::thread helper(work, 1);
  work(0);
  helper.join();
}

// Sums the workers' buses into the mix and the effect sends, freeing them.
void sumBuses(WorkerBuses* buses, size_t n, Mix* mix, std::vector<float>* delaySend,
              std::vector<float>* reverbSend) {
  auto& buf = buses->buf;
  mix->left.resize(n);
  mix->right.resize(n);
  delaySend->resize(n);
  reverbSend->resize(n);
  for (size_t i = 0; i < n; i++) {
    mix->left[i] = buf[0][0][i] + buf[1][0][i];
    mix->right[i] = buf[0][1][i] + buf[1][1][i];
    (*delaySend)[i] = buf[0][2][i] + buf[1][2][i];
    (*reverbSend)[i] = buf[0][3][i] + buf[1][3][i];
  }
  for (int w = 0; w < kWorkers; w++)
    for (auto& b : buf[w]) b = {};
}

// Master fade, then a 10 Hz DC blocker (the kick's first half-wave is lopsided).
void masterFade(const Song& song, int64_t from, size_t n, Mix* mix) {
  const float dcCoef = std::exp(-2.0f * static_cast<float>(kPi) * 10.0f / kSampleRate);
  float xl = 0, yl = 0, xr = 0, yr = 0;
  for (size_t i = 0; i < n; i++) {
    int64_t s = from + static_cast<int64_t>(i);
    // Worked out per sample rather than per block, and after the effects, so echoes and reverb
    // tails fade with the rest.
    float g = rampValue(song, -1, RampParam::Volume, s);
    float l = mix->left[i] * g, r = mix->right[i] * g;
    // Passes changes and lets a constant offset leak away: with steady input l - xl is 0 and the
    // output shrinks by dcCoef each sample.
    yl = l - xl + dcCoef * yl;
    xl = l;
    yr = r - xr + dcCoef * yr;
    xr = r;
    mix->left[i] = yl;
    mix->right[i] = yr;
  }
}

}  // namespace

void renderSong(const Song& song, int64_t from, int64_t count, Mix* mix) {
  const size_t n = static_cast<size_t>(count);
  // Counts the blocks the range touches, including partial ones: from 100 with count 64 gives 5 -
  // 3 + 1 = 3, starting at 96, 128 and 160.
  size_t blocks = static_cast<size_t>((from + count) / kControl - from / kControl + 1);
  Tracks tracks = prepareTracks(song, from, blocks);
  WorkerBuses buses;
  renderVoices(song, from, count, tracks, &buses);
  std::vector<float> delaySend, reverbSend;
  sumBuses(&buses, n, mix, &delaySend, &reverbSend);
  // Both effects start from empty buffers at from, so a render that begins mid-song has no echoes
  // or reverb from earlier sound.
  applyDelay(song, delaySend, mix);
  applyReverb(song, reverbSend, mix);
  masterFade(song, from, n, mix);
}

}  // namespace songsynth

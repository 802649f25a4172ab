// `orvelle new DIR [--music FILE] [--title TEXT]`: a show folder that plays at
// once. The track becomes quorrin.mp3 (an MP3 copied as it is; WAV, FLAC, Ogg
// Vorbis, Opus and the rest decoded with FFmpeg and encoded with LAME; without
// --music a short song from the synthesizer), its tempo is found in what the
// player will decode, and a starter script lays a title card, a picture, a
// turning cube, an effect and a fade to black on its bars, with pictures from
// the content tools' generators.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include "commands/commands.h"
#include "platform/printable.h"
#include "timeline/music.h"
#include "timeline/tempo.h"
#include "tools/media/mp3_write.h"
#include "tools/picturegen/picturegen.h"
#include "tools/songsynth/synth.h"

namespace fs = std::filesystem;

namespace {

// Turns the arguments into one MP3 in memory, whichever way the track came, then measures that MP3
// and lays a script out from the measurements. Control runs top to bottom in runNewCommand: it
// settles the arguments and the folder, fills the MP3 buffer by copying, encoding or synthesizing,
// decodes that buffer again, and condenses the result into a Layout. starterScript turns the
// Layout into text without touching the disk, and the writing comes last. Helpers that fill an
// error string print nothing themselves; runNewCommand prints it and returns 1.
const char kNewUsage[] =
    "usage: orvelle new DIR [--music FILE] [--title TEXT]\n"
    "  makes a show folder that plays at once: the music as quorrin.mp3 (WAV, FLAC,\n"
    "  Ogg Vorbis, Opus or MP3; without --music a short synthesized track), its tempo,\n"
    "  a loading picture with the title and a starter script on the bars\n"
    "  --music FILE    the track\n"
    "  --title TEXT    the show's title (default: the folder's name)\n";

// Below this share of beats with a sound on them the tempo is not trusted.
constexpr double kTrustedConfidence = 0.5;
// A track must give the show some time to play.
constexpr size_t kShortestTrack = 44100 * 4;

// A short song for a show without a track of its own: 16 bars at 125 BPM.
const char kStarterSong[] = R"(# orvelle new: the starter track, A minor, 125 BPM, 16 bars.
tempo 125
bars 16
delay time 3/16 feedback 0.3 tone 3000
reverb size 0.6 damp 0.5 width 1
master drive 1.4 ducktime 0.25

instrument kick
  drum kick start 160 end 48 sweep 0.03 decay 0.25 click 0.2 drive 1.6
  mix volume 0.9 sidechain 1
end

instrument hat
  drum hat decay 0.03 noise 1
  filter high cutoff 7800 res 0.2
  mix volume 0.7 pan 0.2
end

instrument bass
  osc saw level 0.7
  amp attack 0.002 decay 0.2 sustain 0.8 release 0.04
  filter low cutoff 200 res 0.3 env 1200 keytrack 0.5 attack 0.001 decay 0.15 sustain 0.1 release 0.05
  gate 0.8
  mix volume 0.7 duck 0.7
end

instrument pad
  osc saw level 0.5 unison 3 spread 20 width 0.8
  amp attack 0.4 decay 1 sustain 0.9 release 1
  filter low cutoff 1200 res 0.1
  mix volume 0.25 reverb 0.4 duck 0.5
end

pattern four
  X .*3 X .*3 X .*3 X .*3
end

pattern offbeats
  .*2 x .*3 x .*3 x .*3 x .
end

pattern bassline
  .*2 A1 . .*2 A1 . .*2 A1 . .*2 A1 .
  .*2 F1 . .*2 F1 . .*2 G1 . .*2 G1 .
end

pattern chords
  A2,C3,E3 -*15 | F2,A2,C3 -*7 G2,B2,D3 -*7
end

arrange
  1-16 pad:chords
  1-16 kick:four
  5-16 hat:offbeats bass:bassline
  ramp 15-16 master volume 1 0
end
)";

// Sets *bytes only on success. The test is on the input stream, which fails when the file cannot
// be opened. An empty file sets the fail bit of the string stream instead, so it counts as read
// and gives an empty string.
bool readBytes(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  if (!in) return false;
  *bytes = all.str();
  return true;
}

// Replaces any file at path. The stream is closed before it is tested because buffered bytes may
// only reach the disk at the close; testing earlier would miss a write that fails there, as on a
// full disk.
bool writeBytes(const std::string& path, const void* data, size_t size, std::string* error) {
  std::ofstream out(path, std::ios::binary);
  out.write(static_cast<const char*>(data), std::streamsize(size));
  out.close();
  if (!out) *error = "cannot write " + path + ": " + std::strerror(errno);
  return bool(out);
}

// Goes through a local buffer because FFmpeg's av_err2str macro relies on a C compound literal
// that C++ does not take.
std::string avText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// Any audio FFmpeg reads, as 16-bit stereo at 44.1 kHz.
bool decodeAudioFile(const std::string& path, std::vector<int16_t>* pcm, std::string* error) {
  // The libraries' own remarks on a track that decodes are no user's business.
  av_log_set_level(AV_LOG_ERROR);
  AVFormatContext* format = nullptr;
  int ret = avformat_open_input(&format, path.c_str(), nullptr, nullptr);
  if (ret < 0) {
    *error = "cannot read " + path + ": " + avText(ret);
    // A failed open has already freed the context and left the pointer null, so this early return
    // has nothing to release.
    return false;
  }
  // The pointers start null because the cleanup at the end runs whichever step failed, and
  // FFmpeg's free functions accept a null pointer there.
  AVCodecContext* codec = nullptr;
  SwrContext* swr = nullptr;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  bool ok = false;
  const AVCodec* decoder = nullptr;
  int stream = -1;
  AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  // Frames out of the resampler into the PCM; `in` null drains it.
  auto convert = [&](const AVFrame* in) {
    // An upper bound in frames, counting what the resampler still holds, so the output of one call
    // always fits. A 1024-frame block at 48 kHz comes to about 941 frames at 44.1 kHz.
    int room = swr_get_out_samples(swr, in ? in->nb_samples : 0);
    // Zero means there is nothing to fetch, which is normal when draining; a negative value is an
    // error.
    if (room <= 0) return room == 0;
    size_t at = pcm->size();
    // Grown to the bound first and cut to the real count after the conversion. Each frame takes
    // two values, left and right.
    pcm->resize(at + size_t(room) * 2);
    // Taken after the resize, which may move the vector's storage; a pointer from before it could
    // dangle.
    uint8_t* out = reinterpret_cast<uint8_t*>(pcm->data() + at);
    int got = swr_convert(swr, &out, room, in ? const_cast<const uint8_t**>(in->extended_data) : nullptr,
                          in ? in->nb_samples : 0);
    if (got < 0) {
      pcm->resize(at);
      *error = path + ": cannot convert the audio: " + avText(got);
      return false;
    }
    pcm->resize(at + size_t(got) * 2);
    return true;
  };
  // Empties the decoder after each packet, since one packet may give several frames or none.
  // EAGAIN (it wants more input) and EOF (it is fully drained) are the normal ways out; any other
  // code is a failure. It shares ret and frame with the code around it.
  auto receive = [&]() {
    while ((ret = avcodec_receive_frame(codec, frame)) >= 0) {
      bool converted = convert(frame);
      av_frame_unref(frame);
      if (!converted) return false;
    }
    return ret == AVERROR(EAGAIN) || ret == AVERROR_EOF;
  };
  // Runs once; the loop is there so that a break from any step lands on the shared cleanup with ok
  // still false.
  do {
    if ((ret = avformat_find_stream_info(format, nullptr)) < 0) {
      *error = path + ": " + avText(ret);
      break;
    }
    stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (stream < 0 || !decoder) {
      *error = path + " holds no audio this build can decode";
      break;
    }
    codec = avcodec_alloc_context3(decoder);
    if (!codec || avcodec_parameters_to_context(codec, format->streams[stream]->codecpar) < 0 ||
        (ret = avcodec_open2(codec, decoder, nullptr)) < 0) {
      *error = path + ": cannot open its " + decoder->name + " decoder";
      break;
    }
    // Some files give only a channel count. The default layout for that count, stereo for two,
    // tells the resampler which channel is which when it mixes to stereo.
    if (codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
      av_channel_layout_default(&codec->ch_layout, codec->ch_layout.nb_channels);
    // AV_SAMPLE_FMT_S16 is the interleaved format, so convert can pass a single output pointer;
    // the planar variant would need one for each channel.
    if (swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, 44100, &codec->ch_layout, codec->sample_fmt,
                            codec->sample_rate, 0, nullptr) < 0 ||
        swr_init(swr) < 0) {
      *error = path + ": cannot convert its audio to 44.1 kHz stereo";
      break;
    }
    bool failed = false;
    while (!failed && (ret = av_read_frame(format, packet)) >= 0) {
      if (packet->stream_index == stream) {
        // A damaged packet is skipped, as players do.
        if (avcodec_send_packet(codec, packet) >= 0 && !receive()) failed = true;
      }
      // Every packet read holds a reference, also those of other streams such as cover art, so
      // this stands outside the stream test.
      av_packet_unref(packet);
    }
    if (failed) break;
    // A null packet tells the decoder that the input has ended, so it gives up the frames it held
    // back. Only then is the resampler drained, because those last frames still pass through it;
    // the other order would lose the tail of the track.
    avcodec_send_packet(codec, nullptr);
    if (!receive() || !convert(nullptr)) break;
    // Reached when the file opened properly but no packet gave any sound.
    if (pcm->empty()) {
      *error = path + ": no audio decodes";
      break;
    }
    ok = true;
  } while (false);
  av_frame_free(&frame);
  av_packet_free(&packet);
  swr_free(&swr);
  avcodec_free_context(&codec);
  avformat_close_input(&format);
  return ok;
}

// The extension decides first, in either case, whatever the content; the later decode in
// runNewCommand turns away a file that only has the name. Otherwise an ID3 tag at the start is
// enough. An MP3 with neither is not recognized here and takes the decode and encode path.
bool isMp3(const std::string& path, const std::string& bytes) {
  std::string ext = fs::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (ext == ".mp3") return true;
  return bytes.size() >= 3 && bytes.compare(0, 3, "ID3") == 0;
}

// The synthesizer's short song, mastered and encoded as its tool does.
bool synthesizeTrack(std::vector<uint8_t>* mp3, std::string* error) {
  songsynth::Song song;
  if (!songsynth::parseSong(kStarterSong, "starter.song", &song, error)) return false;
  songsynth::Mix mix;
  // The range from 0 to lengthSamples covers the whole song, and masterMix then turns the mix into
  // the 16-bit samples that the encoder takes.
  songsynth::renderSong(song, 0, song.lengthSamples(), &mix);
  std::vector<int16_t> pcm;
  songsynth::masterMix(song, &mix, -3.0f, &pcm);
  return songsynth::encodeMp3(pcm, mp3, error);
}

// The title in the letters the pictures' font has.
std::string fontText(const std::string& title) {
  // Works byte by byte, so each byte of a UTF-8 letter outside ASCII becomes a space: "Café" gives
  // "CAF" once the ends are trimmed, and "a/b" gives "A B". The result holds no "*" or "/", so it
  // cannot end the block comment that starterScript puts it in. A title with nothing left gets a
  // stock name, so the cards are never blank.
  std::string out;
  for (unsigned char c : title) {
    char upper = char(std::toupper(c));
    bool known = (upper >= 'A' && upper <= 'Z') || (upper >= '0' && upper <= '9') || std::strchr(" .-!:", upper);
    out += known && c < 0x80 ? upper : ' ';
  }
  size_t first = out.find_first_not_of(' ');
  if (first == std::string::npos) return "MY SHOW";
  return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

// A cube of six quads with their own texture coordinates and normals.
const char kCubeObj[] =
    "# A cube: replace it with any mesh your modeller exports as OBJ.\n"
    "o cube\n"
    "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n"
    "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
    "vn 0 0 1\nvn 0 0 -1\nvn 1 0 0\nvn -1 0 0\nvn 0 1 0\nvn 0 -1 0\n"
    "f 5/1/1 6/2/1 7/3/1 8/4/1\n"
    "f 2/1/2 1/2/2 4/3/2 3/4/2\n"
    "f 6/1/3 2/2/3 3/3/3 7/4/3\n"
    "f 1/1/4 5/2/4 8/3/4 4/4/4\n"
    "f 8/1/5 7/2/5 3/3/5 4/4/5\n"
    "f 1/1/6 2/2/6 6/3/6 5/4/6\n";

// What starterScript needs to know about the track. The defaults describe a track without a usable
// tempo, and they stay in place when detectTempo fails. The grid is used only when trusted is set,
// while confidence is reported either way. Positions count stereo frames at 44.1 kHz, not single
// values.
struct Layout {
  bool trusted = false;
  TempoGrid grid;
  double confidence = 0;
  uint32_t endSample = 0;
};

std::string starterScript(const Layout& at, const std::string& title) {
  // Without a trusted tempo a "bar" is 88200 samples (2 seconds) and a "beat" a quarter of that,
  // so the rest of the function needs no second layout.
  const double bar = at.trusted ? beatLength(at.grid) * at.grid.beatsPerBar : 88200.0;
  const double beat = at.trusted ? beatLength(at.grid) : 22050.0;
  const double first = at.trusted ? std::round(at.grid.firstSample) : 0.0;
  const double end = at.endSample;
  // Four sections of whole bars (a quarter of the track when it has fewer than four).
  const double bars = std::floor((end - first) / bar);
  // The last section takes what the rounding leaves. With bar 84672, first 0 and end 1354311 there
  // are 15 whole bars, so a section is 3 bars or 254016 samples: the parts start at bars 1, 4, 7
  // and 10, and the last runs on to the end. A 4-second track in 2-second steps has one whole bar,
  // so its 175959 samples are split into quarters of about 43990.
  const double section = bars >= 4 ? std::floor(bars / 4) * bar : (end - first) / 4;
  // Clamping before the conversion keeps each time within the track and keeps a negative value
  // from reaching the unsigned type.
  auto sample = [&](double s) { return uint32_t(std::llround(std::clamp(s, 0.0, end))); };
  const uint32_t s0 = sample(first), s1 = sample(first + section), s2 = sample(first + 2 * section),
                 s3 = sample(first + 3 * section), e = sample(end);
  // The fade takes the last two bars but never starts before the last section. In the example
  // above that is 1354311 - 169344 = 1184967; on a very short track it is the start of the last
  // section.
  const uint32_t fadeFrom = sample(std::max(first + 3 * section, end - 2 * bar));
  auto in = [&](uint32_t s, double by) { return sample(s + by); };
  // Bars count from 1: a section at sample 762048 with bar 84672 gives 9 + 1, so " (bar 10)".
  // Without a trusted tempo the text is empty, as the steps are not the music's bars.
  auto bar1 = [&](uint32_t s) {
    if (!at.trusted) return std::string();
    return " (bar " + std::to_string(int64_t(std::llround((s - first) / bar)) + 1) + ")";
  };
  char line[512];
  std::string out;
  // The values go straight to snprintf, so strings must be passed as c_str(). A piece longer than
  // 511 characters is cut, which is why the long fixed blocks are appended to out directly.
  auto add = [&](const char* format, auto... values) {
    std::snprintf(line, sizeof line, format, values...);
    out += line;
  };
  add("/* %s: a show made by orvelle new.\n\n", title.c_str());
  out +=
      "   Times are samples at 44.1 kHz (44100 = one second). A scene line is\n"
      "   NAME start end fadeInEnd fadeOutStart param count textures...\n"
      "   Play it: orvelle --pak . --window; check it: orvelle check --pak .\n"
      "   The README lists every scene (Making a show).\n";
  if (at.trusted) {
    add("   One beat is %.1f samples, one bar %.1f; bar 1 starts at sample %u. */\n", beat, bar, s0);
    add("// the track's own tempo, found with confidence %.2f (the share of beats with a sound on them)\n",
        at.confidence);
    add("// tempo %.3f %d/%d %u\n", at.grid.bpm, at.grid.beatsPerBar, at.grid.beatUnit, s0);
  } else {
    add("   No steady tempo was found in the track (confidence %.2f), so the lines\n"
        "   below are in steps of 2 seconds; add a \"// tempo BPM\" line when you know it. */\n",
        at.confidence);
  }
  add("// end %u  the track's end: the show stops here\n\n", e);
  // The file names here must match those runNewCommand writes, and the last word of each line is
  // the alias that the scene lines below use.
  out +=
      "texture title.jpg title        // the title card: any JPEG, bright on black (it is added)\n"
      "texture picture.jpg picture    // a full-view picture: put your own JPEG in picture.jpg\n"
      "texture chrome.jpg chrome      // a sphere map: what the cube reflects\n"
      "texture metal.jpg metal        // a tile: the cube's own surface\n"
      "loadobj cube.obj cube          // a mesh: export any OBJ from your modeller\n\n";
  add("// the title%s\n", bar1(s0).c_str());
  // The fades take the first and last quarter: for a section from 0 to 254016 the picture is fully
  // in at 63504 and starts to go at 190512.
  add("PICTZOOMFADE %u %u %u %u 1 1 title   // fades in and out: change the four times to move it\n", s0, s1,
      in(s0, (s1 - s0) / 4.0), in(s0, (s1 - s0) * 3 / 4.0));
  // Both fade times equal the start, so there is no fade in and the flash dies away over its whole
  // beat.
  add("FLASH %u %u %u %u 256 0   // a flash on the first beat: 256 is full, lower is softer\n", s0,
      in(s0, beat), s0, s0);
  add("\n// a picture%s\n", bar1(s1).c_str());
  add("PICTURE %u %u %u %u 0 1 picture   // param 0 blends it in, 1 adds it\n", s1, s2, in(s1, beat),
      sample(s2 - beat));
  add("\n// a 3D scene: the camera, then the cube%s\n", bar1(s2).c_str());
  // These lines share the span from s2 to s3, so the camera, the turning and the cube begin and
  // end together. Only the cube itself fades, over one beat at each end.
  add("CLEARDEPTH %u %u 0 0 0 0   // clear depth before 3D that follows a picture\n", s2, s3);
  add("LOADIDENTITY %u %u 0 0 0 0\n", s2, s3);
  add("TRANSLATEZ %u %u 0 0 -320 0   // the camera's distance in 1/100 units\n", s2, s3);
  add("ROTATEY %u %u 441 0 60 0   // turns 60 degrees a second (fadeInEnd 0 holds a fixed angle)\n", s2, s3);
  add("ROTATEX %u %u 441 0 25 0\n", s2, s3);
  add("DEPTHMODE %u %u 0 0 0 0\n", s2, s3);
  add("SHOWOBJ %u %u %u %u cube 2 chrome metal   // the last alias is its surface, the first its reflection\n", s2,
      s3, in(s2, beat), sample(s3 - beat));
  add("FLASH %u %u %u %u 200 0\n", s2, in(s2, beat), s2, s2);
  add("\n// an effect: the picture through moving ripples%s\n", bar1(s3).c_str());
  // fadeOutStart is the end itself, so the effect does not fade out on its own; the BLACK line at
  // the end darkens it.
  add("LIQUIFY01 %u %u %u %u 0 1 picture   // LIQUIFY02 to 04 ripple other ways\n", s3, e, in(s3, bar), e);
  add("FLASH %u %u %u %u 200 0\n", s3, in(s3, beat), s3, s3);
  out += "\n// the fade to black at the end\n";
  // With fadeInEnd and fadeOutStart both at the end, the darkening is spread over the whole span
  // and full black comes just as the show stops.
  add("BLACK %u %u %u %u 256 0   // darkens up to its fadeInEnd: move the start for a longer fade\n", fadeFrom, e, e, e);
  return out;
}

}  // namespace

int runNewCommand(int argc, char** argv) {
  std::string dir, music, title;
  // An option without its value falls through to the last branch and is a usage error, as is a
  // second folder. An empty --music is refused too, while an empty --title is accepted and means
  // the same as leaving it out.
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kNewUsage, stdout);
      return 0;
    } else if (arg == "--music" && i + 1 < argc && argv[i + 1][0]) {
      music = argv[++i];
    } else if (arg == "--title" && i + 1 < argc) {
      title = argv[++i];
    } else if (!arg.empty() && arg[0] != '-' && dir.empty()) {
      dir = arg;
    } else {
      return usageError("orvelle new", "unknown option or missing value: \"" + printable(arg) + "\"");
    }
  }
  if (dir.empty()) return usageError("orvelle new", "needs the folder to make");
  std::error_code ec;
  // An existing empty folder is accepted. If the path cannot be examined, exists gives false and
  // create_directories reports the problem later.
  if (fs::exists(dir, ec) && (!fs::is_directory(dir, ec) || !fs::is_empty(dir, ec))) {
    std::fprintf(stderr, "orvelle new: %s is there and not an empty folder; give a new one\n",
                 printable(dir).c_str());
    return 1;
  }
  if (title.empty()) title = fs::path(dir).lexically_normal().filename().string();
  if (title.empty() || title == ".") title = fs::absolute(dir, ec).lexically_normal().filename().string();
  const std::string lettering = fontText(title);

  // The track, before anything is written: a track that cannot be read
  // leaves no half-made folder behind.
  std::vector<uint8_t> mp3;
  std::string error;
  std::string source;
  if (music.empty()) {
    source = "a synthesized 16-bar track";
    if (!synthesizeTrack(&mp3, &error)) {
      std::fprintf(stderr, "orvelle new: %s\n", error.c_str());
      return 1;
    }
  } else {
    std::string bytes;
    if (!readBytes(music, &bytes)) {
      std::fprintf(stderr, "orvelle new: cannot read %s: %s\n", printable(music).c_str(), std::strerror(errno));
      return 1;
    }
    if (isMp3(music, bytes)) {
      source = music + ", copied";
      mp3.assign(bytes.begin(), bytes.end());
    } else {
      std::vector<int16_t> pcm;
      if (!decodeAudioFile(music, &pcm, &error)) {
        std::fprintf(stderr, "orvelle new: %s\n", printable(error).c_str());
        return 1;
      }
      source = music + ", encoded as MP3";
      media::Mp3Settings settings;
      settings.kbps = 192;
      settings.infoFrame = media::Mp3InfoFrame::filled;  // the encoder's delay is trimmed on decoding
      if (!media::encodeMp3(pcm, settings, &mp3, &error)) {
        std::fprintf(stderr, "orvelle new: %s\n", error.c_str());
        return 1;
      }
    }
  }
  // The tempo and the end are the player's: found in what it decodes.
  std::vector<int16_t> played;
  // The size test comes first because decodeMp3 takes a 32-bit length; a larger size would wrap in
  // the cast. This decode also covers a copied file that has the name of an MP3 but no audio.
  if (mp3.size() > 0xffffffffu || !decodeMp3(mp3.data(), uint32_t(mp3.size()), &played)) {
    std::fprintf(stderr, "orvelle new: %s: no MP3 audio decodes\n", printable(music).c_str());
    return 1;
  }
  // The samples are interleaved stereo, so two values make one frame.
  const size_t frames = played.size() / 2;
  // Besides giving the show time, this minimum of 176400 frames keeps the subtraction of 441 below
  // from wrapping under zero.
  if (frames < kShortestTrack) {
    std::fprintf(stderr, "orvelle new: %s: the track lasts %.1f s; a show needs at least 4 s\n",
                 printable(music).c_str(), double(frames) / 44100);
    return 1;
  }
  Layout layout;
  // 10 ms before the track's end, so the clock passes the show's end.
  layout.endSample = uint32_t(std::min<size_t>(frames - 441, 0xffffffffu));
  TempoReading reading;
  std::string tempoError;
  // A failed detection is no error: the layout keeps its defaults and the script falls back to
  // 2-second steps.
  if (detectTempo(played.data(), frames, &reading, &tempoError)) {
    // Kept even when it is too low to trust, since the script and the closing message both print
    // it.
    layout.confidence = reading.confidence;
    layout.grid = reading.grid;
    // The first bar must also lie before the end, or the script would have no room for its
    // sections.
    layout.trusted = reading.confidence >= kTrustedConfidence && reading.grid.firstSample < layout.endSample;
  }

  // Makes missing parents too. The error code is tested and not the return value, which is false
  // when the folder was already there.
  fs::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "orvelle new: cannot make %s: %s\n", printable(dir).c_str(), ec.message().c_str());
    return 1;
  }
  const std::string at = dir + "/";
  struct Picture {
    const char* name;
    pg::Image image;
  };
  const Picture pictures[] = {{"loading.jpg", pg::makeLoadingCard(lettering)},
                              {"title.jpg", pg::makeTitleCard(lettering, "A SHOW BY YOU")},
                              {"picture.jpg", pg::makePicNebula()},
                              {"chrome.jpg", pg::makeEnvChrome()},
                              {"metal.jpg", pg::makeTileMetal()}};
  // Each write runs only if the one before it succeeded, so error describes the first failure. The
  // size of the cube text is less one to leave out its terminating zero.
  bool ok = writeBytes(at + "quorrin.mp3", mp3.data(), mp3.size(), &error) &&
            writeBytes(at + "cube.obj", kCubeObj, sizeof kCubeObj - 1, &error);
  for (const Picture& p : pictures) {
    if (!ok) break;
    ok = pg::writeJpeg(at + p.name, p.image, 90);
    // writeJpeg returns only success or failure, so the message is made here.
    if (!ok) error = "cannot write " + at + p.name;
  }
  const std::string script = starterScript(layout, lettering);
  // The script goes last, so it appears only once the music, mesh and pictures have been written.
  if (ok) ok = writeBytes(at + "veskar.demo", script.data(), script.size(), &error);
  if (!ok) {
    std::fprintf(stderr, "orvelle new: %s\n", error.c_str());
    return 1;
  }

  // Minutes and seconds are whole: 5512500 frames are 125 seconds and print as 2:05. The loading
  // picture is named apart, so the 4 counts the ones the script loads.
  std::printf("made %s: quorrin.mp3 (%s, %u:%02u), veskar.demo, loading.jpg, 4 pictures, cube.obj\n",
              dir.c_str(), source.c_str(), unsigned(frames / 44100 / 60), unsigned(frames / 44100 % 60));
  if (layout.trusted) {
    std::printf("tempo %.3f BPM, %d/%d, bar 1 at sample %.0f (confidence %.2f)\n", layout.grid.bpm,
                layout.grid.beatsPerBar, layout.grid.beatUnit, std::round(layout.grid.firstSample),
                layout.confidence);
  } else {
    std::printf("no steady tempo found (confidence %.2f): the script is laid out in 2-second steps\n",
                layout.confidence);
  }
  std::printf(
      "next:\n"
      "  orvelle --pak %s --window             play it\n"
      "  orvelle --pak %s --edit               edit it: the show reloads whenever you save\n"
      "                                        %sveskar.demo in your editor\n"
      "  orvelle check --pak %s                check it\n"
      "  orvelle pak create show.pak %s        pack it to share\n"
      "  orvelle publish %s --zip show.zip     publish it as a web page\n",
      dir.c_str(), dir.c_str(), at.c_str(), dir.c_str(), dir.c_str(), dir.c_str());
  return 0;
}

// `orvelle join OUT PART...`: the segments of a render made on many machines
// (`render --video PART --segment I/COUNT`) into one video. The parts are
// checked to fit together (one range, one set of settings, no gap, no
// overlap, none cut short), their pictures copied without re-encoding, and
// the show's sound encoded once for the whole range, as a one-piece render
// encodes it, with the show's markers as chapters.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "archive/archive.h"
#include "platform/printable.h"

namespace {

// Turns a set of rendered segments into one video, refusing at the first thing that does not fit.
// Each part is read into a Part from its own metadata and compared with the first one named; the
// parts are then sorted by frame, which coverage relies on to find gaps and overlaps. Only then is
// the archive opened, its identity matched to the parts, and the sound and chapters worked out for
// the whole range. joinVideoParts comes last, so a rejected set never reaches it. Track positions
// count samples per channel at this rate.
constexpr uint64_t kTrackRate = 44100;

const char kJoinUsage[] =
    "usage: orvelle join OUT PART... [--pak FILE]\n"
    "  joins the segments of `orvelle render --video PART --segment I/COUNT` into one\n"
    "  video OUT of the same kind (.mp4, .mkv or .webm): the pictures are copied as\n"
    "  they are, the show's sound is encoded once for the whole range, the show's\n"
    "  markers become chapters. The parts may come in any order; a missing, cut,\n"
    "  overlapping or unlike part is named and nothing is written.\n"
    "  --pak FILE      the archive (or show folder) the parts were drawn from; default\n"
    "                  as when playing\n";

// What one segment says of itself. Frame spans include both ends, and index runs from 1 to count.
// Once readPart has succeeded, first to last lies inside rangeFirst to rangeLast, which the later
// subtractions depend on.
struct Part {
  std::string path;
  VideoPartInfo info;
  int index = 0, count = 0;
  uint64_t first = 0, last = 0;            // its grid frames
  uint64_t rangeFirst = 0, rangeLast = 0;  // the whole render's
  uint32_t endMs = 0;
  std::string fps, size, encoding, show, markers;
};

// Returns the exit code, so a caller can report and leave in one statement.
int failure(const std::string& what) {
  std::fprintf(stderr, "orvelle join: %s\n", what.c_str());
  return 1;
}

// Accepts exactly "A-B" with A no greater than B, and leaves the outputs alone otherwise. The %n
// stores how many characters were read without adding to sscanf's result, so "0-99" gives 2 with
// used at 4, where the string ends, while "0-99x" is refused for the character left over.
bool parseRange(const std::string& text, uint64_t* a, uint64_t* b) {
  unsigned long long x = 0, y = 0;
  int used = 0;
  if (std::sscanf(text.c_str(), "%llu-%llu%n", &x, &y, &used) != 2 || text[size_t(used)] || x > y) return false;
  *a = x;
  *b = y;
  return true;
}

// Reads a part and what it says of itself; "" or the reason it is no part.
std::string readPart(const std::string& path, Part* part) {
  part->path = path;
  std::string error;
  if (!readVideoPart(path, &part->info, &error)) return error;
  const VideoPartInfo& info = part->info;
  std::string place = videoPartTag(info, kSegmentTags.part);
  unsigned i = 0, n = 0;
  int used = 0;
  // Segments carry pictures only, so a file with sound is turned away even if it has the tag.
  if (place.empty() || info.hasAudio)
    return path + ": not a segment of `orvelle render --segment` (no " + kSegmentTags.part + " in its metadata)";
  // The bounds on i matter beyond the message: missingSegments uses the number as an index into a
  // list of count + 1 entries.
  if (std::sscanf(place.c_str(), "%u/%u%n", &i, &n, &used) != 2 || place[size_t(used)] || i < 1 || i > n)
    return path + ": its segment number \"" + place + "\" does not read as I/COUNT";
  part->index = int(i);
  part->count = int(n);
  unsigned long long end = 0;
  // The end time is read into a wider type and checked against UINT32_MAX first, so the narrowing
  // to endMs below loses nothing.
  if (!parseRange(videoPartTag(info, kSegmentTags.frames), &part->first, &part->last) ||
      !parseRange(videoPartTag(info, kSegmentTags.range), &part->rangeFirst, &part->rangeLast) ||
      std::sscanf(videoPartTag(info, kSegmentTags.end).c_str(), "%llu", &end) != 1 || end > UINT32_MAX)
    return path + ": its frame numbers do not read";
  if (part->first < part->rangeFirst || part->last > part->rangeLast) return path + ": its frames lie outside its range";
  part->endMs = uint32_t(end);
  part->fps = videoPartTag(info, kSegmentTags.fps);
  part->size = videoPartTag(info, kSegmentTags.size);
  part->encoding = videoPartTag(info, kSegmentTags.encoding);
  part->show = videoPartTag(info, kSegmentTags.show);
  part->markers = videoPartTag(info, kSegmentTags.markers);
  // Both ends count, so frames 100-199 must come with 100 packets. Any other number, or a file
  // marked as cut, rejects the part.
  const uint64_t frames = part->last - part->first + 1;
  if (info.cut || uint64_t(info.packets) != frames)
    return path + ": cut short: it holds " + std::to_string(info.packets) + " whole frames of its " +
           std::to_string(frames) + " (" + std::to_string(part->first) + "-" + std::to_string(part->last) + ")";
  return "";
}

// "" when `part` was made with the same settings as `model`, else why not.
std::string unlike(const Part& part, const Part& model) {
  // Builds the message with this part's value first and the model's second.
  auto differs = [&](const char* what, const std::string& mine, const std::string& theirs) {
    return part.path + ": " + what + " (" + mine + ", not " + theirs + " as " + model.path + ")";
  };
  if (part.fps != model.fps) return differs("another frame rate", part.fps, model.fps);
  if (part.size != model.size) return differs("another size", part.size, model.size);
  if (part.encoding != model.encoding) return differs("other encoder settings", part.encoding, model.encoding);
  if (part.count != model.count)
    return differs("cut into another number of segments", std::to_string(part.count), std::to_string(model.count));
  if (part.rangeFirst != model.rangeFirst || part.rangeLast != model.rangeLast || part.endMs != model.endMs)
    return differs("a segment of another range",
                   std::to_string(part.rangeFirst) + "-" + std::to_string(part.rangeLast),
                   std::to_string(model.rangeFirst) + "-" + std::to_string(model.rangeLast));
  if (part.show != model.show) return differs("drawn from another show", part.show, model.show);
  // The pictures are copied, not encoded again, so packets from all parts must decode with the
  // same codec parameters; matching settings alone do not prove that.
  if (part.info.codec != model.info.codec || part.info.extradata != model.info.extradata)
    return part.path + ": other codec parameters than " + model.path;
  return "";
}

std::string frameSpan(uint64_t a, uint64_t b) {
  return a == b ? "frame " + std::to_string(a) : "frames " + std::to_string(a) + "-" + std::to_string(b);
}

// The segment numbers none of the parts carries, as " (segment 2/4 is missing)".
std::string missingSegments(const std::vector<Part>& parts) {
  // Indexed by segment number, with entry 0 unused. This needs every part to have the same count,
  // which unlike has already enforced. With segments 1/4 and 3/4 present, the result is "
  // (segments 2/4, 4/4 are missing)".
  std::vector<bool> seen(size_t(parts[0].count) + 1, false);
  for (const Part& p : parts) seen[size_t(p.index)] = true;
  std::string list;
  int missing = 0;
  for (int i = 1; i <= parts[0].count; ++i)
    if (!seen[size_t(i)]) {
      list += (list.empty() ? "" : ", ") + std::to_string(i) + "/" + std::to_string(parts[0].count);
      ++missing;
    }
  if (!missing) return "";
  return std::string(" (segment") + (missing > 1 ? "s " : " ") + list + (missing > 1 ? " are" : " is") + " missing)";
}

// "" when the parts, in frame order, cover the range once; else the first
// gap or overlap, naming the parts on either side.
std::string coverage(const std::vector<Part>& parts) {
  // The first frame not yet covered. For a range of 0-199 with parts 0-99 and 150-199, it is 100
  // when the second part is reached, so frames 100-149 are reported as a gap.
  uint64_t next = parts[0].rangeFirst;
  const Part* before = nullptr;
  for (const Part& p : parts) {
    if (p.first > next)
      return "gap: " + frameSpan(next, p.first - 1) + " are in no part, " +
             (before ? "between " + before->path + " and " + p.path : "before " + p.path) + missingSegments(parts);
    // This cannot hold for the first part, because readPart refused frames before the range, so
    // before is set here. With 0-99 followed by 90-120, the shared span is 90-99; the same segment
    // given twice also ends up here.
    if (p.first < next)
      return "overlap: " + p.path + " and " + before->path + " both hold " +
             frameSpan(p.first, std::min(p.last, next - 1));
    next = p.last + 1;
    before = &p;
  }
  // Catches a missing tail, which the loop cannot see because no later part follows it.
  if (next <= parts[0].rangeLast)
    return "gap: " + frameSpan(next, parts[0].rangeLast) + " are in no part, after " + before->path +
           missingSegments(parts);
  return "";
}

// Reads one marker a line, as milliseconds, a space and the name. The name is all that follows the
// first space, so "1500 Second verse" keeps both words. Lines without a space or a leading number
// are skipped, and the last line needs no newline.
std::vector<SinkSettings::Marker> readMarkers(const std::string& text) {
  std::vector<SinkSettings::Marker> markers;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    std::string line = text.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos);
    pos = eol == std::string::npos ? text.size() : eol + 1;
    size_t space = line.find(' ');
    unsigned long ms = 0;
    if (space == std::string::npos || std::sscanf(line.c_str(), "%lu", &ms) != 1) continue;
    markers.push_back({line.substr(space + 1), uint32_t(ms)});
  }
  return markers;
}

}  // namespace

int runJoinCommand(int argc, char** argv) {
  std::string pakPath = gPakPath;
  std::vector<std::string> names;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kJoinUsage, stdout);
      return 0;
    }
    if (arg == "--pak") {
      if (i + 1 >= argc || !*argv[i + 1]) return usageError("orvelle join", "--pak needs a file");
      // A lone "-" is too short for this test and counts as a file name.
      pakPath = argv[++i];
    } else if (arg.size() > 1 && arg[0] == '-') {
      return usageError("orvelle join", "unknown option \"" + printable(arg) + "\"");
    } else {
      names.push_back(arg);
    }
  }
  if (names.size() < 2) return usageError("orvelle join", "give the joined file and at least one part");
  const std::string out = names[0];

  std::vector<Part> parts(names.size() - 1);
  for (size_t i = 0; i < parts.size(); ++i) {
    if (names[i + 1] == out) return failure(out + " is both the joined file and a part");
    std::string why = readPart(names[i + 1], &parts[i]);
    if (!why.empty()) return failure(why);
    // Compared in the order given on the command line, so the first part named is the model in
    // these messages; it passes against itself.
    why = unlike(parts[i], parts[0]);
    if (!why.empty()) return failure(why);
  }
  // Parts may be named in any order, but coverage and the start frames below need them by first
  // frame.
  std::stable_sort(parts.begin(), parts.end(), [](const Part& a, const Part& b) { return a.first < b.first; });
  std::string why = coverage(parts);
  if (!why.empty()) return failure(why + "; nothing written");

  const Part& model = parts[0];
  // Searching for a slash as well keeps a dot in a folder name from passing as an extension:
  // "a.b/film" stops at the slash and gives an empty kind.
  size_t dot = out.find_last_of("./");
  std::string kind = dot == std::string::npos || out[dot] != '.' ? "" : out.substr(dot);
  for (char& c : kind) c = char(std::tolower((unsigned char)c));
  // The first word of the encoding tag is the parts' file kind and must equal the extension in
  // full; "film.MP4" matches a tag starting with ".mp4 ".
  if (model.encoding.compare(0, model.encoding.find(' '), kind) != 0)
    return failure(out + ": the parts are " + model.encoding.substr(0, model.encoding.find(' ')) +
                   " files; the joined file must be one too");
  VideoSettings settings;
  settings.path = out;
  unsigned num = 0, den = 0;
  // Zero is refused because num is a divisor in the sums below.
  if (std::sscanf(model.fps.c_str(), "%u/%u", &num, &den) != 2 || !num || !den ||
      std::sscanf(model.size.c_str(), "%dx%d", &settings.width, &settings.height) != 2)
    return failure(model.path + ": its frame rate or size does not read");
  settings.fpsNum = int(num);
  settings.fpsDen = int(den);
  std::string error;
  if (!checkVideoSettings(settings, &error)) return failure(error);
  if (!outputFileWritable("orvelle join", out)) return 1;

  if (!gArchive.open(pakPath.c_str())) {
    int code = errno;
    std::string missing = missingPakText(pakPath);
    return failure(missing.empty() ? "cannot open " + pakPath + ": " + std::strerror(code) : missing);
  }
  // Needs the archive open, since it identifies the loaded show. It keeps the sound of one show
  // from being laid under the pictures of another.
  if (showIdentity() != model.show)
    return failure(model.path + " was drawn from another show than " + pakPath + "; give its archive with --pak");
  std::vector<int16_t> track = loadVideoTrack();

  // The sound a one-piece render of the range writes: from its first frame's
  // time to the end of the last frame's display time (at most a second past
  // the range's end).
  const uint32_t from = gridFrameTime(model.rangeFirst, num, den);
  const uint64_t frames = model.rangeLast - model.rangeFirst + 1;
  // Worked in 64 bits, as the product passes 32 bits after about 97 seconds. A start of 10000 ms
  // gives sample 441000.
  const uint64_t firstSample = uint64_t(from) * kTrackRate / 1000;
  // Samples in one frame, rounded up: 735 at 60/1, and 1472 at 30000/1001.
  const uint64_t frameSamples = (kTrackRate * den + num - 1) / num;
  const uint64_t lastSample =
      uint64_t(model.endMs - from) * kTrackRate / 1000 + std::min<uint64_t>(frameSamples, kTrackRate);
  // The shorter length wins. At 60/1, 600 frames from 0 to 10000 ms give 441000 against 441735, so
  // the frames decide. At 1/5, three frames give 661500 against 485100, where the one-second cap
  // on the last frame decides.
  const uint64_t samples = std::min(frames * kTrackRate * den / num, lastSample);
  // Two interleaved channels, zeroed first, so whatever the track does not reach stays silent,
  // including all of it when no track was loaded.
  std::vector<int16_t> music(size_t(samples) * 2, 0);
  const uint64_t available = track.size() / 2;
  // Without this test the unsigned subtraction below would wrap for a range that starts after the
  // track ends.
  if (firstSample < available)
    std::copy_n(track.data() + firstSample * 2, size_t(std::min(samples, available - firstSample)) * 2, music.data());

  // One frame's display time in milliseconds, rounded up and capped at a second: 17 at 60/1. It
  // extends the chapters' span past the range's end, as the sound is extended above.
  const uint64_t frameMs = std::min<uint64_t>((1000ull * den + num - 1) / num, 1000);
  settings.chapters = videoChapters(readMarkers(model.markers), from, uint32_t(model.endMs - from + frameMs));
  std::vector<std::string> paths;
  std::vector<int64_t> starts;
  for (const Part& p : parts) {
    paths.push_back(p.path);
    // Counted in frames from the start of the joined video, not of the show: in a range of
    // 100-399, the part holding 150-299 starts at 50. Paths and starts must stay in step, one
    // entry each per part.
    starts.push_back(int64_t(p.first - model.rangeFirst));
  }
  if (!joinVideoParts(settings, paths, starts, music.data(), size_t(samples), &error)) return failure(error);
  std::printf("%s: %llu frames from %zu parts, %.3f s of sound encoded once\n", out.c_str(),
              static_cast<unsigned long long>(frames), parts.size(), double(samples) / kTrackRate);
  return 0;
}

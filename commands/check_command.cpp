// `orvelle check [--pak FILE]`: runs the start-up (script, assets,
// precalculation) headless with the parser in check mode, so every problem of
// the script is listed, checks that the music decodes and that the archive
// was whole, then exits 1 if there was any error (128 + the signal when
// SIGINT or SIGTERM stopped it). `--format gcc|json` gives the problems on
// standard output in the forms editors read.
#include <sys/stat.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "commands/commands.h"
#include "archive/archive.h"
#include "platform/platform.h"
#include "platform/printable.h"
#include "timeline/music.h"
#include "timeline/script.h"
#include "timeline/tempo.h"
#include "timeline/timeline.h"

namespace {

void printCheckUsage(FILE* out) {
  std::fprintf(out,
               "usage: orvelle check [--pak FILE] [--grid] [--format text|gcc|json]\n"
               "  reads the show as the player would and lists every problem of its script and\n"
               "  data; exit 1 on errors\n"
               "  --pak FILE      the archive (or show folder) to check; default as when playing\n"
               "  --grid          also list the line times that lie near a beat but not on it\n"
               "  --format FORM   text (default, on standard error), gcc (FILE:LINE:COL:\n"
               "                  SEVERITY: message) or json (an array of {file, line, column,\n"
               "                  severity, message}), both on standard output\n");
}

// --format: every line the check writes on standard error is caught as it
// is written (a fatal error ends the process from deep inside the start-up,
// and what was caught must still come out) and printed again as a problem.
enum class CheckFormat { Text, Gcc, Json };

struct Diagnostic {
  std::string file;
  int line = 1, column = 1;
  std::string severity;  // error, warning, note
  std::string message;
};

struct FormatCapture {
  CheckFormat format = CheckFormat::Text;
  std::string pakPath;
  bool folder = false;  // members are files an editor can open
  FILE* realStderr = nullptr;
  std::string partial;  // a line not yet ended
  std::vector<Diagnostic> diagnostics;
  std::map<std::string, std::vector<std::string>> memberLines;
  bool printed = false;
};
FormatCapture gCapture;

bool isDigitChar(char c) { return c >= '0' && c <= '9'; }

// "NAME:LINE: [warning: |note: ]message" or "NAME: [...]message", where NAME
// looks like a file (it has a dot or a slash); anything else is an error of
// the show as a whole.
Diagnostic parseDiagnostic(std::string_view text) {
  Diagnostic d;
  d.severity = "error";
  size_t colon = text.find(':');
  std::string_view name = colon == std::string_view::npos ? std::string_view() : text.substr(0, colon);
  bool fileLike = !name.empty() && name.find(' ') == std::string_view::npos &&
                  name.find_first_of("./") != std::string_view::npos;
  if (!fileLike) {
    d.file = gCapture.pakPath;
    d.message = std::string(text);
    return d;
  }
  d.file = std::string(name);
  std::string_view rest = text.substr(colon + 1);
  size_t digits = 0;
  while (digits < rest.size() && isDigitChar(rest[digits])) ++digits;
  if (digits > 0 && digits < 10 && digits < rest.size() && rest[digits] == ':') {
    d.line = std::atoi(std::string(rest.substr(0, digits)).c_str());
    if (d.line < 1) d.line = 1;
    rest = rest.substr(digits + 1);
  }
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  for (const char* severity : {"error", "warning", "note"}) {
    std::string prefix = std::string(severity) + ": ";
    if (rest.substr(0, prefix.size()) == prefix) {
      d.severity = severity;
      rest.remove_prefix(prefix.size());
      break;
    }
  }
  d.message = std::string(rest);
  return d;
}

// The member's lines, read once from the show being checked.
const std::vector<std::string>& memberLines(const std::string& member) {
  auto found = gCapture.memberLines.find(member);
  if (found != gCapture.memberLines.end()) return found->second;
  std::vector<std::string>& lines = gCapture.memberLines[member];
  uint32_t size = 0;
  const uint8_t* data = gArchive.damaged() ? nullptr : gArchive.loadMember(member.c_str(), &size);
  if (data) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    size_t begin = 0;
    while (begin <= text.size()) {
      size_t end = text.find('\n', begin);
      if (end == std::string_view::npos) end = text.size();
      lines.emplace_back(text.substr(begin, end - begin));
      begin = end + 1;
    }
  }
  gArchive.releaseMember(data);
  return lines;
}

// The column of the token the message is about: its first quoted one, or
// the one after " : " ("Missing Texture File : x.jpg"); 1 when the line does
// not hold it.
int tokenColumn(const Diagnostic& d) {
  std::string token;
  size_t open = d.message.find('"');
  size_t close = open == std::string::npos ? open : d.message.find('"', open + 1);
  size_t named = d.message.find(" : ");
  if (close != std::string::npos && close > open + 1) {
    token = d.message.substr(open + 1, close - open - 1);
  } else if (named != std::string::npos) {
    token = d.message.substr(named + 3);
    token = token.substr(0, token.find(' '));
  }
  if (token.empty()) return 1;
  const std::vector<std::string>& lines = memberLines(d.file);
  if (d.line < 1 || size_t(d.line) > lines.size()) return 1;
  size_t at = lines[size_t(d.line) - 1].find(token);
  return at == std::string::npos ? 1 : int(at) + 1;
}

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

void catchLine(std::string_view text) {
  if (text.empty()) return;
  Diagnostic d = parseDiagnostic(text);
  if (d.file != gCapture.pakPath) d.column = tokenColumn(d);
  // Members of a show folder are files beside each other.
  if (gCapture.folder && d.file != gCapture.pakPath) d.file = gCapture.pakPath + "/" + d.file;
  gCapture.diagnostics.push_back(std::move(d));
}

ssize_t captureWrite(void*, const char* data, size_t size) {
  gCapture.partial.append(data, size);
  size_t newline;
  while ((newline = gCapture.partial.find('\n')) != std::string::npos) {
    catchLine(std::string_view(gCapture.partial).substr(0, newline));
    gCapture.partial.erase(0, newline + 1);
  }
  return ssize_t(size);
}

void printDiagnostics() {
  if (gCapture.printed) return;
  gCapture.printed = true;
  std::fflush(stderr);
  if (!gCapture.partial.empty()) catchLine(gCapture.partial);
  gCapture.partial.clear();
  if (gCapture.format == CheckFormat::Gcc) {
    for (const Diagnostic& d : gCapture.diagnostics)
      std::printf("%s:%d:%d: %s: %s\n", d.file.c_str(), d.line, d.column, d.severity.c_str(), d.message.c_str());
  } else {
    std::printf("[");
    for (size_t i = 0; i < gCapture.diagnostics.size(); ++i) {
      const Diagnostic& d = gCapture.diagnostics[i];
      std::printf("%s\n  {\"file\": %s, \"line\": %d, \"column\": %d, \"severity\": %s, \"message\": %s}",
                  i ? "," : "", jsonString(d.file).c_str(), d.line, d.column, jsonString(d.severity).c_str(),
                  jsonString(d.message).c_str());
    }
    std::printf("%s]\n", gCapture.diagnostics.empty() ? "" : "\n");
  }
  std::fflush(stdout);
}

void startCapture(CheckFormat format, const std::string& pakPath) {
  gCapture.format = format;
  gCapture.pakPath = pakPath;
  struct stat info;
  gCapture.folder = ::stat(pakPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  while (gCapture.folder && gCapture.pakPath.size() > 1 && gCapture.pakPath.back() == '/')
    gCapture.pakPath.pop_back();
  cookie_io_functions_t io = {nullptr, captureWrite, nullptr, nullptr};
  FILE* catcher = fopencookie(nullptr, "w", io);
  if (!catcher) return;
  std::setvbuf(catcher, nullptr, _IOLBF, 0);
  gCapture.realStderr = stderr;
  stderr = catcher;
  // A fatal error exits from inside the start-up: print what was caught.
  std::atexit(printDiagnostics);
}

// Ends the capture: prints the problems, gives standard error back.
void endCapture() {
  if (!gCapture.realStderr) return;
  printDiagnostics();
  FILE* catcher = stderr;
  stderr = gCapture.realStderr;
  gCapture.realStderr = nullptr;
  std::fclose(catcher);
}

// The music is the show's only clock: without a track that decodes the
// player runs on no music at all, and a short one stops the clock early.
void checkMusic() {
  uint32_t size = 0;
  const uint8_t* data = gArchive.loadMember("quorrin.mp3", &size);
  if (!data && gArchive.damaged()) return;  // the damage is the error
  std::vector<int16_t> pcm;
  bool decoded = data && decodeMp3(data, size, &pcm);
  gArchive.releaseMember(data);
  if (!decoded) {
    std::fprintf(stderr, "quorrin.mp3: %s; the show has no clock\n",
                 data ? "Bad Music File (no MP3 audio decodes)" : "Missing Music File");
    ++gPlaying.show.errors;
    return;
  }
  uint64_t bytes = uint64_t(pcm.size()) * sizeof(int16_t);
  uint32_t trackMs = bytesToMs(bytes > 0xffffffffu ? 0xffffffffu : uint32_t(bytes));
  // The show ends once the clock passes its end; a track no longer than
  // that never lets it.
  const uint32_t endMs = showEndMs();
  if (trackMs <= endMs) {
    std::fprintf(stderr,
                 "quorrin.mp3: warning: the track ends at %u:%02u, before the show ends at "
                 "%u:%02u; the picture holds at its end until Esc\n",
                 trackMs / 60000, trackMs / 1000 % 60, endMs / 60000, endMs / 1000 % 60);
    ++gPlaying.show.warnings;
  }
}

// --grid: the lines that start or end near a beat (within an eighth of one)
// but play at another millisecond than the beat, most likely a beat meant and
// a number mistyped. Returns how many were listed.
// `asNotes`: said as notes, for editors.
int listOffGrid(bool asNotes) {
  TempoGrid found;
  if (!showGrid("orvelle check", &found)) return 0;
  const TempoGrid* grid = &found;
  const double beat = beatLength(*grid);
  int listed = 0;
  for (const ShowLine& line : gPlaying.show.lines) {
    const struct {
      const char* what;
      uint32_t at;
    } times[] = {{"start", line.samples[0]}, {"end", line.samples[1]}};
    for (const auto& t : times) {
      // A bar time off the beat (b17.3+60) is off it on purpose.
      const ScriptSpan span = line.times[&t == times ? 0 : 1];
      if (gPlaying.show.document && spanText(*gPlaying.show.document, span).substr(0, 1) == "b") continue;
      int64_t index = std::llround((double(t.at) - grid->firstSample) / beat);
      if (index < 0) continue;
      double beatAt = beatSample(*grid, index);
      double off = double(t.at) - beatAt;
      // On the beat is what plays on the beat's own millisecond.
      bool sameMs = samplesToMs(t.at) == samplesToMs(uint32_t(std::llround(std::max(0.0, beatAt))));
      if (std::fabs(off) > beat / 8 || sameMs) continue;
      std::fprintf(stderr, "veskar.demo:%d: %s%s is %.0f samples %s bar %lld beat %lld\n", line.line,
                   asNotes ? "note: " : "", t.what,
                   std::fabs(off), off > 0 ? "after" : "before",
                   static_cast<long long>(index / grid->beatsPerBar + 1),
                   static_cast<long long>(index % grid->beatsPerBar + 1));
      ++listed;
    }
  }
  return listed;
}

}  // namespace

int runCheckCommand(int argc, char** argv) {
  std::string pakPath = gPakPath;
  bool grid = false;
  CheckFormat format = CheckFormat::Text;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      printCheckUsage(stdout);
      return 0;
    }
    if (!std::strcmp(argv[i], "--grid"))
      grid = true;
    else if (!std::strcmp(argv[i], "--pak") && i + 1 < argc && argv[i + 1][0])
      pakPath = argv[++i];
    else if (!std::strcmp(argv[i], "--pak"))
      return usageError("orvelle check", "--pak needs a file");
    else if (!std::strcmp(argv[i], "--format") && i + 1 < argc) {
      std::string_view form = argv[++i];
      if (form == "text") format = CheckFormat::Text;
      else if (form == "gcc") format = CheckFormat::Gcc;
      else if (form == "json") format = CheckFormat::Json;
      else return usageError("orvelle check", "--format takes text, gcc or json, not \"" + printable(form) + "\"");
    } else if (!std::strcmp(argv[i], "--format"))
      return usageError("orvelle check", "--format needs text, gcc or json");
    else
      return usageError("orvelle check", "unknown option \"" + printable(argv[i]) + "\"");
  }
  gPlatformOptions.backend = BackendKind::Headless;
  gPakPath = pakPath;
  if (format != CheckFormat::Text) startCapture(format, pakPath);
  // A missing archive or loading picture is still fatal here: both come
  // before the script.
  startShow({.check = true});
  platformClose();
  // A signal is seen once the start-up is through; what was checked so far
  // is printed, but the run proves nothing.
  if (int sig = platformSignal()) {
    std::fprintf(stderr, "orvelle check: stopped by %s; the check is incomplete\n",
                 sig == SIGINT ? "SIGINT" : "SIGTERM");
    return 128 + sig;
  }
  if (!gArchive.damaged()) checkMusic();
  if (gArchive.damaged()) {
    // The load that found the damage has printed it.
    std::fprintf(stderr, "%s: the archive is damaged, so the show cannot be checked whole\n",
                 pakPath.c_str());
    ++gPlaying.show.errors;
  }
  if (grid && !gArchive.damaged()) {
    int off = listOffGrid(format != CheckFormat::Text);
    if (format == CheckFormat::Text)
      std::fprintf(stderr, "veskar.demo: %d line time(s) near a beat but not on it\n", off);
  }
  endCapture();
  std::fprintf(stderr, "veskar.demo: %d error(s), %d warning(s), %zu entries\n",
               gPlaying.show.errors, gPlaying.show.warnings, gPlaying.show.entries.size());
  return gPlaying.show.errors > 0 ? 1 : 0;
}

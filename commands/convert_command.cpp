// `orvelle convert --samples [--pak FILE|DIR]`: the show's script on standard
// output with every time written in samples, for a reader that knows no
// m:ss.mmm or bar times; every other byte stays as it was.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "archive/archive.h"
#include "platform/printable.h"
#include "scenes/scenes.h"
#include "timeline/document.h"
#include "timeline/script.h"
#include "timeline/tempo.h"

namespace {

// Loads veskar.demo from the archive, parses it, and goes on only if every problem found is a
// warning. timeFields then picks the fields of a statement that may hold a time, and
// scriptInSamples copies the text around them and puts sample counts in their place. The result is
// built whole in memory before it is written, so a script with errors leaves standard output
// empty.
constexpr const char* kConvertUsage =
    "usage: orvelle convert --samples [--pak FILE|DIR]\n"
    "  print the show's script with every time in samples (m:ss.mmm and bBAR.BEAT[+TICKS]\n"
    "  times rewritten, every other byte as it was), for readers that know samples only\n"
    "  --samples       write times as samples (the one conversion there is)\n"
    "  --pak FILE|DIR  the archive or show folder to read; default as when playing\n";

// The time fields of a statement that read well.
std::vector<ScriptSpan> timeFields(const ScriptStatement& st) {
  // Order matters here: scriptInSamples pairs entry i with samples[i] for a scene, so fields 1 to
  // 4 are pushed without skipping one. An end or marker statement gives field 2 alone, which pairs
  // with samples[0], and nothing when it is incomplete or short.
  std::vector<ScriptSpan> out;
  if (st.kind == StatementKind::Scene)
    for (size_t i = 1; i <= 4 && i < st.fields.size(); ++i) out.push_back(st.fields[i]);
  else if ((st.kind == StatementKind::End || st.kind == StatementKind::Marker) && st.complete && st.fields.size() >= 3)
    out.push_back(st.fields[2]);
  return out;
}

}  // namespace

std::string scriptInSamples(const ScriptDocument& document) {
  std::string out;
  // Offset of the first source byte not yet in the output, so replaced fields must come in
  // ascending order. A field at offset 10 with length 8 appends bytes 0 to 9, then the number, and
  // leaves 18 here.
  size_t copied = 0;
  for (const ScriptStatement& st : document.statements) {
    const std::vector<ScriptSpan> fields = timeFields(st);
    for (size_t i = 0; i < fields.size(); ++i) {
      const std::string_view written = spanText(document, fields[i]);
      // A field with neither a leading b nor a colon is not rewritten; it goes out unchanged with
      // the next stretch copied.
      if (written.empty() || (written[0] != 'b' && written.find(':') == std::string_view::npos)) continue;
      const uint32_t sample = st.kind == StatementKind::Scene ? st.samples[i] : st.samples[0];
      out.append(document.text, copied, fields[i].offset - copied);
      out += std::to_string(sample);
      copied = size_t(fields[i].offset) + fields[i].length;
    }
  }
  // Takes the tail after the last replaced time, which is the whole text when nothing was
  // replaced.
  out.append(document.text, copied, std::string::npos);
  return out;
}

int runConvertCommand(int argc, char** argv) {
  std::string pakPath = gPakPath;
  bool samples = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--pak") && i + 1 < argc) {
      pakPath = argv[++i];
    } else if (!std::strcmp(argv[i], "--samples")) {
      samples = true;
    } else if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      std::fputs(kConvertUsage, stdout);
      return 0;
    } else {
      return usageError("orvelle convert", "unknown option \"" + printable(argv[i]) + "\"");
    }
  }
  if (!samples) return usageError("orvelle convert", "say what to convert to: --samples");
  if (!gArchive.open(pakPath.c_str())) {
    // Saved at once, since the calls before strerror may change errno.
    int error = errno;
    std::string missing = missingPakText(pakPath);
    if (!missing.empty())
      std::fprintf(stderr, "orvelle convert: %s\n", missing.c_str());
    else
      std::fprintf(stderr, "orvelle convert: cannot open %s: %s\n", pakPath.c_str(), std::strerror(error));
    return 1;
  }
  uint32_t size = 0;
  const uint8_t* bytes = gArchive.loadMember("veskar.demo", &size);
  if (!bytes) {
    std::fprintf(stderr, "orvelle convert: veskar.demo is not in %s\n", pakPath.c_str());
    return 1;
  }
  const ScriptDocument document =
      parseDocument(std::string(reinterpret_cast<const char*>(bytes), size), kSceneTable, kSceneCount);
  // The parser was given a string copied from these bytes, so they can be released before the
  // conversion.
  gArchive.releaseMember(bytes);
  // A time that does not read cannot be written in samples: nothing is
  // printed rather than a script that says something else.
  bool bad = false;
  for (const ScriptProblem& problem : documentProblems(document))
    if (!problem.warning) {
      std::fprintf(stderr, "%s\n", scriptMessage(problem).c_str());
      bad = true;
    }
  if (bad) {
    std::fprintf(stderr, "orvelle convert: the script has errors; nothing written\n");
    return 1;
  }
  const std::string out = scriptInSamples(document);
  // Output is buffered, so a full disk or closed pipe may show only at the flush; both results
  // decide the exit code.
  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "orvelle convert: cannot write the script: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}

// `orvelle publish SHOW --out DIR | --zip FILE | --single-file FILE.html`:
// the show as a web page that plays in any browser. A folder is packed first
// and the archive checked as `check` does; a poster frame is drawn as
// `render --at` draws it; the page, its engine (built for the browser and
// installed with the program, so no compiler is needed here), the archive and
// the poster then go to a folder, a zip (index.html at its root, as game
// sites take it) or one HTML file holding everything, which plays from a
// file:// address too. The steps that are whole commands already run as
// this program's own child processes.
#include <fcntl.h>
#include <libdeflate.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "archive/archive.h"
#include "commands/commands.h"
#include "platform/printable.h"
#include "scenes/scenes.h"
#include "timeline/script.h"

// Turns the command line into a web page by gathering all the pieces in memory first and writing
// them last. The options and the engine's folder are settled, then child runs of this program
// pack, check and draw into a temporary folder that is removed on return. The archive, poster and
// engine files are read into strings, and the page template is filled from the title and address.
// One list of names and borrowed strings feeds both the folder and the zip, while the single file
// is built from the same strings by inlining. The steps depend on their order: the poster's
// default moment is read from the packed archive after it has passed the check.
extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr char kWho[] = "orvelle publish";
// The page's own files, as scripts/build-web.sh writes them.
const char* const kEngineFiles[] = {"index.html", "orvelle.js", "orvelle.wasm"};
// What the page fetches when no ?pak= names another.
constexpr char kSitePak[] = "orla.pak";
// Used as the file's name in the folder and the zip and as the last part of the preview picture's
// address, so the three agree.
constexpr char kPoster[] = "poster.png";
// Game sites refuse larger files (and more than a thousand of them).
constexpr uintmax_t kSiteFileLimit = 200u * 1000 * 1000;

// The three destinations are independent: an empty one was not asked for, and several may be given
// in one run. The title stays empty after parsing unless given, and is filled from the show's name
// before a page is made.
struct PublishOptions {
  std::string show;
  std::string outDir, zipPath, singlePath;
  std::string title;
  std::string posterAt;  // a time as the command line reads it; "" picks one
  std::string url;       // where the site will be, for the preview card's picture
};

void printPublishUsage(FILE* out) {
  std::fprintf(out,
               "usage: orvelle publish SHOW (--out DIR | --zip FILE | --single-file FILE.html)...\n"
               "                       [--title TEXT] [--poster TIME] [--url ADDRESS]\n"
               "  makes the show a web page that plays in a browser (click to start; every\n"
               "  player key; links to a moment as PAGE#t=1:23.500 or #t=b17.3&loop=b17-b25)\n"
               "  SHOW               an archive, or a show folder (packed on the way)\n"
               "  --out DIR          a static site: index.html, the engine, %s, %s\n"
               "  --zip FILE         the same site as one zip, index.html at its root\n"
               "  --single-file FILE one HTML page holding everything; plays from file:// too\n"
               "  --title TEXT       the page's title (default: the show's file or folder name)\n"
               "  --poster TIME      the moment of the preview picture (default: a third of the\n"
               "                     show); TIME: ms, m:ss.mmm or bBAR[.BEAT]\n"
               "  --url ADDRESS      where the site will be served from, so the preview card's\n"
               "                     picture has a full address (sites that show link previews\n"
               "                     need one)\n"
               "  the engine's files come from $ORVELLE_WEB_DIR if set, else web/ beside the\n"
               "  program (a build folder), else the installed PREFIX/share/orvelle/web\n",
               kSitePak, kPoster);
}

// Hides the shared function of the same name inside this namespace, so callers need not repeat the
// command's name; the leading :: reaches the shared one.
int usageError(const std::string& what) { return ::usageError(kWho, what); }

// For what goes wrong after the command line was understood; returns the exit code, so a caller
// can report and leave in one statement.
int failure(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", kWho, what.c_str());
  return 1;
}

// Returns 0 when the options are complete, -1 after --help, else the exit code of the usage error.
// The caller turns -1 into a successful exit.
int parseOptions(int argc, char** argv, PublishOptions* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An empty string does not count as a value, so --title "" is refused like a missing one.
    const bool hasValue = i + 1 < argc && argv[i + 1][0];
    if (arg == "--help" || arg == "-h") {
      printPublishUsage(stdout);
      return -1;
    }
    // Picks the field the option fills; null means the word is not an option that takes a value,
    // and may then be the show's name.
    std::string* value = arg == "--out"           ? &o->outDir
                         : arg == "--zip"         ? &o->zipPath
                         : arg == "--single-file" ? &o->singlePath
                         : arg == "--title"       ? &o->title
                         : arg == "--poster"      ? &o->posterAt
                         : arg == "--url"         ? &o->url
                                                  : nullptr;
    // A value may itself begin with a dash, because the next word is taken unread. An option given
    // twice keeps its last value.
    if (value && hasValue) {
      *value = argv[++i];
    } else if (!value && !arg.starts_with("-") && o->show.empty() && !arg.empty()) {
      // Reached only while no show is named, so a second bare word falls through to the error
      // below.
      o->show = arg;
    } else {
      return usageError("unknown option or missing value: \"" + printable(arg) + "\"");
    }
  }
  if (o->show.empty()) return usageError("which show? name an archive or a show folder");
  if (o->outDir.empty() && o->zipPath.empty() && o->singlePath.empty())
    return usageError("nothing to write: give --out DIR, --zip FILE or --single-file FILE.html");
  // Checked here so that a mistyped time stops the command before anything is packed. The parsed
  // result is dropped: the text goes on to the render child, which resolves bars against the
  // show's tempo.
  if (!o->posterAt.empty()) {
    uint32_t ms = 0;
    GridTime grid;
    if (!parseTime(o->posterAt.c_str(), &ms, &grid))
      return usageError("--poster needs a time (MS, M:SS.mmm or bBAR.BEAT): \"" + printable(o->posterAt) + "\"");
  }
  return 0;
}

// Runs this program with `args`; its standard output is dropped and its
// errors are kept in `errors`, said only when it fails. The exit code, or -1
// when it could not run.
int runSelf(const std::vector<std::string>& args, const std::string& errors) {
  // The pointers borrow the strings of args and self, which stay alive and unchanged through the
  // spawn. The list must end with a null pointer.
  std::vector<char*> argv;
  std::string self = "/proc/self/exe";
  argv.push_back(self.data());
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // Truncating lets the steps share one file: each run starts it afresh, so a failure shows that
  // step's messages alone.
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  // posix_spawn returns the error number itself instead of setting errno, so the result is tested
  // directly.
  int error = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error) return -1;
  int status = 0;
  // A signal handled by this process can interrupt the wait; the loop then waits again, so the
  // child is still reaped.
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  // A child ended by a signal is reported as a shell would: signal 9 gives 128 + 9 = 137, which no
  // caller can mistake for success.
  const int code = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (code != 0) {
    std::ifstream said(errors);
    std::fputs(std::string(std::istreambuf_iterator<char>(said), {}).c_str(), stderr);
  }
  return code;
}

// Reads in binary so that the bytes arrive unchanged. An empty file succeeds with an empty string;
// one that cannot be opened returns false and leaves bytes untouched.
bool readWhole(const fs::path& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  *bytes = all.str();
  return !in.bad();
}

// Written under a temporary name beside `path` and renamed, so a failure
// leaves no half file in its place.
bool writeWhole(const fs::path& path, const std::string& bytes, std::string* error) {
  // The suffix keeps the temporary file in the target's own folder, because a rename cannot cross
  // from one file system to another.
  const fs::path temporary = path.string() + ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    // Closed before the test because buffered bytes may reach the disk only now; a full disk can
    // show up here and not at the write.
    out.close();
    if (!out) {
      *error = "cannot write " + printable(path.string()) + ": " + std::strerror(errno);
      // The removal comes after the message is built, since it may change errno. Its own result is
      // ignored so that the first error is the one reported.
      std::error_code ignored;
      fs::remove(temporary, ignored);
      return false;
    }
  }
  std::error_code ec;
  fs::rename(temporary, path, ec);
  if (ec) {
    *error = "cannot write " + printable(path.string()) + ": " + ec.message();
    // Reusing ec is fine here because its message has already been copied into error.
    fs::remove(temporary, ec);
    return false;
  }
  return true;
}

// The folder holding the page's engine: $ORVELLE_WEB_DIR, web/ beside the
// program (a build folder), or PREFIX/share/orvelle/web.
std::string engineFolder(std::string* looked) {
  // Tried in this order, the first complete folder winning. A folder named by the variable but
  // lacking a file is passed over, and the search goes on.
  std::vector<fs::path> places;
  if (const char* given = std::getenv("ORVELLE_WEB_DIR"); given && *given) places.push_back(given);
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && !exe.empty()) {
    places.push_back(exe.parent_path() / "web");
    // Two levels up from the program and then down: /usr/bin/orvelle gives /usr/share/orvelle/web.
    places.push_back((exe.parent_path().parent_path() / "share" / "orvelle" / "web").lexically_normal());
  }
  for (const fs::path& place : places) {
    // A folder counts only if it holds all the engine's files, so a half-filled one is not mixed
    // with another.
    bool whole = true;
    for (const char* name : kEngineFiles) whole = whole && fs::is_regular_file(place / name, ec);
    if (whole) return place.string();
    *looked += (looked->empty() ? "" : ", ") + place.string();
  }
  return "";
}

// Works in one pass, so the ampersands it writes are not escaped again. Both quote marks are
// covered because the result goes into quoted attributes as well as the title element.
std::string htmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// Three bytes become four digits of six bits each, the last group padded with = to full length.
// One byte 0x4D gives v = 0x4D0000, digits 19 and 16, hence "TQ==".
std::string base64(const std::string& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // Each char goes through uint8_t first; where char is signed, a byte of 0x80 or more would
    // otherwise spread ones over the higher bits.
    uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += kDigits[(v >> s) & 63];
  }
  // One or two bytes remain. The missing ones count as zero bits, and the third digit is written
  // only when there is a second byte.
  if (i < bytes.size()) {
    uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | (i + 1 < bytes.size() ? uint32_t(uint8_t(bytes[i + 1])) << 8 : 0);
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Replaces the first occurrence alone. False means the text was not found and is unchanged, which
// callers take as a sign that the page is not the expected template.
bool replaceOnce(std::string* text, const std::string& what, const std::string& with) {
  size_t at = text->find(what);
  if (at == std::string::npos) return false;
  text->replace(at, what.size(), with);
  return true;
}

// The page with the show's title and preview card; `embedded` the script
// (the archive, the engine and the poster inline) that makes it one file.
bool makePage(std::string page, const PublishOptions& o, const std::string& embedded, std::string* out) {
  const std::string title = htmlEscape(o.title);
  std::string posterAddress = kPoster;
  // The slash is added only if the address lacks one, so both spellings of a folder give the same
  // picture address.
  if (!o.url.empty()) posterAddress = o.url + (o.url.ends_with("/") ? "" : "/") + kPoster;
  std::string head = "<meta property=\"og:title\" content=\"" + title + "\">\n" +
                     "<meta property=\"og:type\" content=\"website\">\n" +
                     "<meta name=\"twitter:card\" content=\"summary_large_image\">\n";
  // One file has no picture beside it to point to unless the address is given.
  if (embedded.empty() || !o.url.empty())
    head += "<meta property=\"og:image\" content=\"" + htmlEscape(posterAddress) + "\">\n";
  if (!o.url.empty()) head += "<meta property=\"og:url\" content=\"" + htmlEscape(o.url) + "\">\n";
  size_t open = page.find("<title>"), close = page.find("</title>");
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  // The closing tag is 8 characters long, so close + 8 - open covers the element from its first
  // character to its last.
  page.replace(open, close + 8 - open, "<title>" + title + "</title>");
  if (!replaceOnce(&page, "<!--orvelle:head-->", head)) return false;
  // With nothing to embed the placeholder stays in the page, where it is an HTML comment and does
  // not show.
  if (!embedded.empty() && !replaceOnce(&page, "<!--orvelle:embed-->", embedded)) return false;
  *out = page;
  return true;
}

// ---- The zip: each file deflated when that makes it smaller, else stored.
void put16(std::string* out, uint32_t v) {
  out->push_back(char(v & 0xFF));
  out->push_back(char((v >> 8) & 0xFF));
}
// Low half first, making the number little-endian as the zip format wants: 0x04034b50 comes out as
// the bytes 50 4B 03 04.
void put32(std::string* out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// The bytes are borrowed: the string behind the pointer must outlive the list and stay where it
// is.
struct ZipEntry {
  std::string name;
  const std::string* bytes;
};

// Builds the whole zip in memory and hands it to writeWhole. Two strings grow side by side: local
// headers with their data, and the central directory, which is appended after the last entry.
bool writeZip(const fs::path& path, const std::vector<ZipEntry>& entries, std::string* error) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // Seconds are stored halved to fit five bits: 13:45:31 packs as 13, 45 and 15, so an odd second
  // is lost.
  const uint32_t dosTime = uint32_t(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
  // The format counts years from 1980 and tm_year from 1900: 2024 is 124 there and 44 here.
  // Earlier years are held at 0, as a negative one would spill over the other bits.
  const uint32_t dosDate = uint32_t(std::max(local.tm_year - 80, 0) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(9);
  if (!compressor) {
    *error = "no memory for the zip's compressor";
    return false;
  }
  std::string zip, directory;
  for (const ZipEntry& e : entries) {
    const std::string& data = *e.bytes;
    // The bound is the most the compressor can need for this size, so the packed form fits.
    std::string packed(libdeflate_deflate_compress_bound(compressor, data.size()), '\0');
    size_t packedSize = libdeflate_deflate_compress(compressor, data.data(), data.size(), packed.data(), packed.size());
    // An empty file is stored, since no packed size is below 0; so is data that deflating does not
    // shrink.
    const bool deflated = packedSize > 0 && packedSize < data.size();
    // Either branch yields a temporary string, and binding it to a const reference keeps it alive
    // to the end of this pass.
    const std::string& stored = deflated ? packed.substr(0, packedSize) : data;
    // Taken over the original bytes, not the packed ones, because a reader checks it after
    // unpacking.
    const uint32_t crc = libdeflate_crc32(0, data.data(), data.size());
    // Must be read before the local header is added: the directory points to where that header
    // begins.
    const uint32_t offset = uint32_t(zip.size());
    // Writes the fields common to the two headers once, so they cannot disagree. The central form
    // adds the maker in front and, after the lengths, the attributes and offset; the order of the
    // puts is the file layout.
    auto header = [&](std::string* out, bool central) {
      put32(out, central ? 0x02014b50 : 0x04034b50);
      if (central) put16(out, 0x0314);  // made by: Unix, 2.0
      put16(out, deflated ? 20 : 10);   // version needed
      put16(out, 0x0800);               // names in UTF-8
      put16(out, deflated ? 8 : 0);
      put16(out, dosTime);
      put16(out, dosDate);
      put32(out, crc);
      put32(out, uint32_t(stored.size()));
      put32(out, uint32_t(data.size()));
      put16(out, uint32_t(e.name.size()));
      put16(out, 0);  // extra
      if (central) {
        put16(out, 0);                    // comment
        put16(out, 0);                    // disk
        put16(out, 0);                    // internal attributes
        // The Unix mode sits in the upper 16 bits, to be read that way because the maker field
        // says Unix.
        put32(out, uint32_t(0100644) << 16);  // -rw-r--r--
        put32(out, offset);
      }
      *out += e.name;
    };
    header(&zip, false);
    zip += stored;
    header(&directory, true);
  }
  libdeflate_free_compressor(compressor);
  // Noted before the directory is appended, as the closing record must give its start.
  const uint32_t directoryAt = uint32_t(zip.size());
  zip += directory;
  put32(&zip, 0x06054b50);
  put16(&zip, 0);
  put16(&zip, 0);
  // The count appears twice: entries on this disk and entries in all, equal because the zip is one
  // piece.
  put16(&zip, uint32_t(entries.size()));
  put16(&zip, uint32_t(entries.size()));
  put32(&zip, uint32_t(directory.size()));
  put32(&zip, directoryAt);
  put16(&zip, 0);
  return writeWhole(path, zip, error);
}

// The show's end as its script says, for the poster's default moment.
uint32_t scriptEndMs(const std::string& pak) {
  // An archive that does not open here, or has no script, falls back to the built-in length; the
  // result only chooses a picture, so it is no error.
  if (!gArchive.open(pak.c_str())) return kShowEndMs;
  uint32_t size = 0;
  const uint8_t* text = gArchive.loadMember("veskar.demo", &size);
  uint32_t end = kShowEndMs;
  if (text) {
    ParseOptions options;
    options.dryRun = true;
    end = parseScriptText(reinterpret_cast<const char*>(text), size, kSceneTable, kSceneCount, options).endMs;
  }
  gArchive.releaseMember(text);
  return end;
}

// Deletes the working folder with all it holds on whichever return ends the command. The path is
// empty until the folder exists, so a failed creation removes nothing.
struct TempFolder {
  std::string path;
  ~TempFolder() {
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
  }
};

}  // namespace

int runPublishCommand(int argc, char** argv) {
  PublishOptions o;
  if (int code = parseOptions(argc, argv, &o)) return code < 0 ? 0 : code;
  std::error_code ec;
  if (!fs::exists(o.show, ec))
    return failure("no show at " + printable(o.show) + " (name an archive or a show folder)");
  std::string looked;
  const std::string engine = engineFolder(&looked);
  if (engine.empty())
    return failure("the page's engine is not installed (looked in " + printable(looked) +
                   "); build it with scripts/build-web.sh DIR and set ORVELLE_WEB_DIR=DIR");

  // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the X's.
  char pattern[] = "/tmp/orvelle-publish-XXXXXX";
  TempFolder work;
  if (!mkdtemp(pattern)) return failure(std::string("cannot make a working folder: ") + std::strerror(errno));
  work.path = pattern;

  const bool folder = fs::is_directory(o.show, ec);
  std::string pak = o.show;
  if (folder) {
    pak = work.path + "/" + kSitePak;
    if (runSelf({"pak", "create", pak, o.show}, work.path + "/said") != 0) return failure("the show folder could not be packed");
  }
  if (o.title.empty()) {
    // A trailing slash leaves an empty last part, so the parent is taken: "shows/tour/" gives
    // "tour".
    fs::path named = fs::path(o.show).lexically_normal();
    if (named.filename().empty()) named = named.parent_path();
    // Only an archive loses its ending; a folder called "tour.2" keeps its full name.
    o.title = folder ? named.filename().string() : named.stem().string();
    if (o.title.empty() || o.title == ".") o.title = fs::absolute(o.show, ec).lexically_normal().filename().string();
  }
  // A show that does not start on the desktop would not start on the page.
  if (runSelf({"check", "--pak", pak}, work.path + "/said") != 0)
    return failure("the show has errors (listed above); nothing was published");

  // Plain milliseconds as text, the same form a user may type: an end at 180000 gives "60000".
  if (o.posterAt.empty()) o.posterAt = std::to_string(scriptEndMs(pak) / 3);
  const std::string posterDir = work.path + "/poster";
  if (runSelf({"render", "--pak", pak, "--out", posterDir, "--at", o.posterAt}, work.path + "/said") != 0)
    return failure("the poster frame at " + printable(o.posterAt) + " could not be drawn");
  // The drawn file is named by its time in ms, which for a bar such as b17.3 is known only to the
  // child. So the folder is searched, one time having been asked for.
  fs::path posterFile;
  for (const auto& entry : fs::directory_iterator(posterDir, ec))
    if (entry.path().extension() == ".png") posterFile = entry.path();

  // All inputs are read before the first output is written, so an unreadable one leaves the
  // destinations untouched.
  std::string pakBytes, poster, js, wasm, templ;
  if (!readWhole(pak, &pakBytes)) return failure("cannot read " + printable(pak));
  if (posterFile.empty() || !readWhole(posterFile, &poster)) return failure("the poster frame was not written");
  if (!readWhole(fs::path(engine) / "orvelle.js", &js) || !readWhole(fs::path(engine) / "orvelle.wasm", &wasm) ||
      !readWhole(fs::path(engine) / "index.html", &templ))
    return failure("cannot read the page's engine in " + printable(engine));
  // A warning only: the limit belongs to some hosts, and the page may be served elsewhere.
  if (pakBytes.size() > kSiteFileLimit)
    std::fprintf(stderr, "%s: warning: the archive is %ju bytes; sites such as itch.io take files up to %ju\n", kWho,
                 uintmax_t(pakBytes.size()), kSiteFileLimit);

  std::string error;
  std::string sitePage;
  if (!makePage(templ, o, "", &sitePage))
    return failure("the page in " + printable(engine) + " is not one this program made");
  // Points at the local strings above, which must not change while the list is in use.
  const std::vector<ZipEntry> site = {
      {"index.html", &sitePage}, {"orvelle.js", &js}, {"orvelle.wasm", &wasm}, {kSitePak, &pakBytes}, {kPoster, &poster}};

  if (!o.outDir.empty()) {
    fs::create_directories(o.outDir, ec);
    // The folder's existence decides, not the result of making it, so one that was already there
    // is accepted.
    if (!fs::is_directory(o.outDir, ec)) return failure("cannot make the folder " + printable(o.outDir));
    // Files of the same names are replaced one by one. A failure part way leaves those already
    // written, and outputs finished earlier stay too.
    for (const ZipEntry& e : site)
      if (!writeWhole(fs::path(o.outDir) / e.name, *e.bytes, &error)) return failure(error);
    std::printf("wrote the site to %s/ (open index.html through a web server)\n", printable(o.outDir).c_str());
  }
  if (!o.zipPath.empty()) {
    if (!writeZip(o.zipPath, site, &error)) return failure(error);
    std::printf("wrote %s (%ju bytes, index.html at its root)\n", printable(o.zipPath).c_str(),
                uintmax_t(fs::file_size(o.zipPath, ec)));
  }
  if (!o.singlePath.empty()) {
    // Inside a script element the text must not end it: "</script" in a
    // string of the code is written "<\/script", the same string.
    std::string inlineJs = js;
    // The 8 is the length of the text sought, and adding it to the index avoids the wrap of size()
    // - 8 on a short script. Case is ignored because HTML ends the element with either.
    for (size_t at = 0; at + 8 <= inlineJs.size(); ++at)
      if (inlineJs[at] == '<' && inlineJs[at + 1] == '/' && strncasecmp(&inlineJs[at + 2], "script", 6) == 0)
        inlineJs.insert(at + 1, "\\");
    // Base64 digits include no quote, backslash or angle bracket, so they can stand in a quoted
    // string inside a script element as they are.
    const std::string embedded = "<script>\nvar orvelleEmbedded = {pak: '" + base64(pakBytes) + "',\n  wasm: '" +
                                 base64(wasm) + "'};\n</script>\n";
    std::string single;
    // The engine's code goes in last, so the searches for the title and placeholders run over the
    // template without meeting look-alikes in that code.
    if (!makePage(templ, o, embedded, &single) ||
        !replaceOnce(&single, "<script src=\"orvelle.js\"></script>", "<script>\n" + inlineJs + "\n</script>"))
      return failure("the page in " + printable(engine) + " is not one this program made");
    if (!writeWhole(o.singlePath, single, &error)) return failure(error);
    std::printf("wrote %s (%ju bytes, plays from file:// too)\n", printable(o.singlePath).c_str(),
                uintmax_t(single.size()));
  }
  return 0;
}

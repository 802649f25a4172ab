// Rendering on many machines, run on this one: the GNU parallel and Slurm
// runners in scripts/farm/ each render four segments of a short range and
// join them; the joined video is checked against its parts (pictures copied
// as they are) and against a one-piece render (frames, times, sound). Then
// join's refusals, and a segment stopped by a signal.
#include <gtest/gtest.h>

#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/process_support.h"
#include "tests/support/test_support.h"
#include "tests/support/video_support.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A range off the grid's origin, cut at key frames of 15 (half a second at
// 30 fps): 2.0 s to 4.5 s is frames 60 to 135, six groups.
const std::vector<std::string> kRange = {"--fps", "30", "--from", "2000", "--to", "4500", "--size", "160x80"};
// The end frame counts too: 2000 ms is frame 60 and 4500 ms is frame 135 at 30 fps, so 135 - 60 +
// 1 = 76. The sixth key frame group therefore holds frame 135 alone. A change to kRange must
// change this number with it.
constexpr size_t kRangeFrames = 76;

// A picture turning with the music time, so every frame shows its own time,
// and a click track: the joins would show as moved or doubled clicks.
std::string writeShow(const std::string& dir) {
  // The four quadrants get four different colours, for example (230, 200, 220) at top left and
  // (20, 40, 220) at bottom right, so no quarter or half turn of the picture looks like another.
  std::vector<uint8_t> px(64 * 64 * 3);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      uint8_t* p = &px[(size_t(y) * 64 + x) * 3];
      p[0] = x < 32 ? 230 : 20;
      p[1] = y < 32 ? 200 : 40;
      p[2] = (x < 32) == (y < 32) ? 220 : 30;
    }
  std::string pak = dir + "/show.pak";
  // Marker positions count samples at 44100 Hz: 44100 is 1 s and 132300 is 3 s. With a render that
  // starts at 2 s, the first chapter is already running at time 0 and the second starts at 1000
  // ms, which is what expectLosslessJoin looks for.
  writeTestPak(pak, {{"loading.jpg", solidJpeg(64, 32, 0, 0, 0)},
                     {"pic.jpg", encodeJpeg(px.data(), 64, 64, 3)},
                     {"veskar.demo",
                      "texture pic.jpg pic\n"
                      "// marker 44100 intro\n"
                      "// marker 132300 drop\n"
                      "ROTATEZ 0 441000 44100 0 100 0\n"
                      "PICTURE 0 441000 0 441000 0 1 pic\n"},
                     {"quorrin.mp3", encodeMp3(clickTrack(6.0), 44100, 2)}});
  return pak;
}

// Takes a by value, so a shared list such as kRange stays as it was; b's arguments follow a's in
// order.
std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Runs a command line (no shell) with its output in dir; the exit code.
int run(const std::vector<std::string>& args, const std::string& dir, std::string* err = nullptr,
        std::chrono::milliseconds limit = 300s) {
  pid_t pid = spawnProcess(args, {}, dir + "/run.out", dir + "/run.err");
  // A process that did not start gives -1, which no caller can take for the 0 of a good run.
  int code = pid > 0 ? waitExit(pid, limit) : -1;
  // Standard output comes first, then standard error, so a test can search for a message without
  // knowing which stream carried it.
  if (err) *err = readFile(dir + "/run.out") + readFile(dir + "/run.err");
  return code;
}

// A segment's pictures (it has no sound, which decodeFile wants), RGB in
// decoding order of presentation; *audio tells whether it has a sound stream.
std::vector<std::vector<uint8_t>> decodePictures(const std::string& path, bool* audio) {
  std::vector<std::vector<uint8_t>> frames;
  AVFormatContext* f = nullptr;
  // On this early return *audio is left untouched. Callers preset it to the value their check
  // rejects, so an unreadable file cannot pass by accident.
  if (avformat_open_input(&f, path.c_str(), nullptr, nullptr) < 0) return frames;
  avformat_find_stream_info(f, nullptr);
  *audio = av_find_best_stream(f, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) >= 0;
  int vi = av_find_best_stream(f, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  // A missing video stream or decoder becomes a null codec and then a null context, so the single
  // check below covers every one of these cases before the stream index is used.
  const AVCodec* codec = vi >= 0 ? avcodec_find_decoder(f->streams[vi]->codecpar->codec_id) : nullptr;
  AVCodecContext* c = codec ? avcodec_alloc_context3(codec) : nullptr;
  if (!c || avcodec_parameters_to_context(c, f->streams[vi]->codecpar) < 0 || avcodec_open2(c, codec, nullptr) < 0) {
    avcodec_free_context(&c);
    avformat_close_input(&f);
    return frames;
  }
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  // Takes out every picture the decoder has ready. One packet may give none or several, so the
  // loop ends when the decoder asks for more input or reports its end.
  auto drain = [&] {
    while (avcodec_receive_frame(c, frame) >= 0) {
      std::vector<uint8_t> rgb(size_t(frame->width) * frame->height * 3);
      // Source and target sizes are equal, so only the pixel format changes. The target stride is
      // exactly width * 3 with no padding (480 bytes for a 160 pixel row), which lets two pictures
      // be compared as plain vectors.
      SwsContext* sws = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                       frame->height, AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr);
      uint8_t* out[1] = {rgb.data()};
      int stride[1] = {frame->width * 3};
      sws_scale(sws, frame->data, frame->linesize, 0, frame->height, out, stride);
      sws_freeContext(sws);
      frames.push_back(std::move(rgb));
    }
  };
  while (av_read_frame(f, packet) >= 0) {
    if (packet->stream_index == vi && avcodec_send_packet(c, packet) >= 0) drain();
    // Packets of other streams are released here as well; av_read_frame hands over a new reference
    // each time.
    av_packet_unref(packet);
  }
  // A null packet puts the decoder into draining mode. Pictures it held back for reordering come
  // out in the drain that follows; without this step the last frames would be missing from the
  // count.
  avcodec_send_packet(c, nullptr);
  drain();
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&c);
  avformat_close_input(&f);
  return frames;
}

// The file's chapters as "start-end title" in ms.
std::vector<std::string> chaptersOf(const std::string& path) {
  std::vector<std::string> list;
  AVFormatContext* f = nullptr;
  // Two unreadable files would give equal lists, so comparing two files is not enough alone;
  // expectLosslessJoin also compares with a literal list.
  if (avformat_open_input(&f, path.c_str(), nullptr, nullptr) < 0) return {"unreadable"};
  for (unsigned i = 0; i < f->nb_chapters; ++i) {
    const AVChapter* c = f->chapters[i];
    const AVDictionaryEntry* title = av_dict_get(c->metadata, "title", nullptr, 0);
    // Each chapter has its own time base, so both ends are rescaled to milliseconds before lists
    // from different files can be compared.
    list.push_back(std::to_string(av_rescale_q(c->start, c->time_base, AVRational{1, 1000})) + "-" +
                   std::to_string(av_rescale_q(c->end, c->time_base, AVRational{1, 1000})) + " " +
                   (title ? title->value : ""));
  }
  avformat_close_input(&f);
  return list;
}

// A one-node Slurm of its own: munged, slurmctld and slurmd started in a
// folder with their own key, configuration and ports, no systemd; stopped
// again by stop().
struct LocalSlurm {
  std::string dir, conf;
  // -1 stands for not started. start() can return halfway, and the test then still calls stop(),
  // with some of these at -1.
  pid_t munged = -1, controller = -1, node = -1;

  // "" once the node takes jobs, else why not.
  std::string start(const std::string& folder) {
    dir = folder;
    // Daemons often live in /usr/sbin, which an ordinary user's PATH may lack, so both places are
    // looked at before a tool counts as missing.
    for (const char* tool : {"munged", "slurmctld", "slurmd", "sbatch", "sinfo"})
      if (!haveTool(tool) && !fs::exists(std::string("/usr/sbin/") + tool))
        return std::string(tool) + " is missing: scripts/install-deps.sh installs slurm-wlm and munge";
    fs::create_directories(dir + "/state");
    fs::create_directories(dir + "/spool");
    // Mode 0755: other users may enter the folder, where munged puts its socket, but only the
    // owner may write to it.
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    // The key is 1024 random bytes, made anew for this cluster, and readable by its owner alone
    // because munge objects to a key that others can read.
    shell("head -c 1024 /dev/urandom > '" + dir + "/munge.key' && chmod 400 '" + dir + "/munge.key'");
    // -F keeps munged in the foreground, so the pid kept here is the daemon itself and stop() can
    // signal it. The -D of the two Slurm daemons below does the same.
    munged = spawnProcess({"/usr/sbin/munged", "-F", "--force", "--socket=" + dir + "/munge.sock",
                           "--key-file=" + dir + "/munge.key", "--pid-file=" + dir + "/munged.pid",
                           "--seed-file=" + dir + "/munge.seed"},
                          {}, dir + "/munged.out", dir + "/munged.err");
    // The Slurm daemons authenticate through this socket, so they are started only once it exists.
    if (!pollUntil(20s, [&] { return fs::exists(dir + "/munge.sock"); }))
      return "munged did not start: " + readFile(dir + "/munged.err");
    std::string host = shell("hostname -s");
    while (!host.empty() && host.back() == '\n') host.pop_back();
    // slurmd -C prints the machine's hardware as a configuration line starting with NodeName=, and
    // further lines that do not belong there; the first one goes into slurm.conf as it is.
    std::string nodeLine = shell("/usr/sbin/slurmd -C | head -n 1");
    while (!nodeLine.empty() && nodeLine.back() == '\n') nodeLine.pop_back();
    if (nodeLine.rfind("NodeName=", 0) != 0) return "slurmd -C does not describe this machine: " + nodeLine;
    // Ports of this run's own, so a second run or a real Slurm is no clash.
    int port = 20000 + int(getpid() % 20000) * 2;
    conf = dir + "/slurm.conf";
    // The daemons run as whoever runs the test, and the jobs as that user too.
    const passwd* account = getpwuid(getuid());
    std::string user = account ? account->pw_name : "root";
    // The controller gets port and the node port + 1. Process id 12345 gives 20000 + 12345 * 2 =
    // 44690 and 44691; the step of two keeps neighbouring ids from sharing a port, and the highest
    // possible is 59999. The chosen plugins need no cgroups and no accounting database, so an
    // ordinary user can run the cluster. The stream is a temporary, closed at the end of this
    // statement, so the file is complete before a daemon reads it.
    std::ofstream(conf) << "ClusterName=orvelletest\nSlurmctldHost=" << host << "\nSlurmctldPort=" << port
                        << "\nSlurmdPort=" << port + 1
                        << "\nSlurmUser=" << user << "\nSlurmdUser=" << user
                        << "\nAuthType=auth/munge\nCredType=cred/munge\n"
                        << "AuthInfo=socket=" << dir << "/munge.sock\nStateSaveLocation=" << dir
                        << "/state\nSlurmdSpoolDir=" << dir << "/spool\nSlurmctldPidFile=" << dir
                        << "/slurmctld.pid\nSlurmdPidFile=" << dir << "/slurmd.pid\nSlurmctldLogFile=" << dir
                        << "/slurmctld.log\nSlurmdLogFile=" << dir << "/slurmd.log\n"
                        << "ProctrackType=proctrack/linuxproc\nTaskPlugin=task/none\nSchedulerType=sched/builtin\n"
                        << "SelectType=select/cons_tres\nSelectTypeParameters=CR_CPU\nReturnToService=2\n"
                        << "MpiDefault=none\nJobAcctGatherType=jobacct_gather/none\n"
                        << "AccountingStorageType=accounting_storage/none\nJobCompType=jobcomp/none\n"
                        << nodeLine << " State=UNKNOWN\nPartitionName=farm Nodes=" << host
                        << " Default=YES MaxTime=INFINITE State=UP\n";
    controller = spawnProcess({"/usr/sbin/slurmctld", "-D", "-i", "-f", conf}, {"SLURM_CONF=" + conf},
                              dir + "/slurmctld.out", dir + "/slurmctld.err");
    node = spawnProcess({"/usr/sbin/slurmd", "-D", "-f", conf}, {"SLURM_CONF=" + conf}, dir + "/slurmd.out",
                        dir + "/slurmd.err");
    // Until the controller answers, sinfo fails and prints nothing useful, so its errors are
    // dropped and the poll goes on until the node is reported idle, which means it can take a job.
    if (!pollUntil(60s, [&] {
          return shell("SLURM_CONF='" + conf + "' sinfo -h -o %t 2>/dev/null").find("idle") != std::string::npos;
        }))
      return "the node did not come up: " + readFile(dir + "/slurmctld.log") + readFile(dir + "/slurmd.log") +
             readFile(dir + "/slurmctld.err") + readFile(dir + "/slurmd.err");
    return "";
  }

  void stop() {
    // The node goes first and munged last, since both Slurm daemons use munged to authenticate
    // their messages.
    endProcess(&node, SIGTERM);
    endProcess(&controller, SIGTERM);
    endProcess(&munged, SIGTERM);
  }
};

std::string script(const char* name) { return std::string(ORVELLE_SOURCE_DIR) + "/scripts/farm/" + name; }

// The pak and the one-piece render are costly, so they are made once for the suite and shared.
// Tests only read them and write in subfolders of their own, which keeps them independent of their
// order.
class Farm : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new std::string(makeTempDir());
    pak = new std::string(writeShow(*dir));
    RunResult r = runOrvelle(with({"render", "--pak", *pak, "--video", *dir + "/one.mp4"}, kRange));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    one = new Decoded(decodeFile(*dir + "/one.mp4"));
    ASSERT_EQ(one->error, "");
    // expectLosslessJoin indexes this render's frames up to kRangeFrames, so the count is settled
    // here.
    ASSERT_EQ(one->frames.size(), kRangeFrames);
  }
  static void TearDownTestSuite() {
    // Removes every test's work folder too, since they all lie below this one; the path string
    // must outlive the call.
    fs::remove_all(*dir);
    delete dir;
    delete pak;
    delete one;
  }

  // The joined video holds its parts' pictures, byte for byte once decoded,
  // and a one-piece render's frame times, sound and chapters.
  static void expectLosslessJoin(const std::string& joined, const std::vector<std::string>& parts) {
    // The MP4 tests compare with the suite's render; the Matroska test passes a reference of its
    // own to the overload below.
    expectLosslessJoin(joined, parts, *one, *dir + "/one.mp4");
  }
  static void expectLosslessJoin(const std::string& joined, const std::vector<std::string>& parts,
                                 const Decoded& onePiece, const std::string& onePath) {
    // This local hides the fixture's static member of the same name, so the whole body compares
    // with the render that was passed in.
    const Decoded* one = &onePiece;
    Decoded d = decodeFile(joined);
    ASSERT_EQ(d.error, "");
    std::vector<std::vector<uint8_t>> pictures;
    // Parts must be listed in time order, whatever order the join was given, because their
    // pictures are strung together and compared by index.
    for (const std::string& part : parts) {
      // Starts as true so that a part that cannot be opened fails the check for no sound.
      bool audio = true;
      std::vector<std::vector<uint8_t>> p = decodePictures(part, &audio);
      EXPECT_FALSE(p.empty()) << part;
      EXPECT_FALSE(audio) << part << " carries sound";
      pictures.insert(pictures.end(), p.begin(), p.end());
    }
    // These asserts, with the one on copied below, guard the indexing in the loop.
    ASSERT_EQ(d.frames.size(), kRangeFrames);
    ASSERT_EQ(pictures.size(), kRangeFrames);
    bool audio = false;
    std::vector<std::vector<uint8_t>> copied = decodePictures(joined, &audio);
    EXPECT_TRUE(audio);
    ASSERT_EQ(copied.size(), kRangeFrames);
    for (size_t k = 0; k < kRangeFrames; ++k) {
      // Both sides went through decodePictures, so decoding and conversion are the same and exact
      // equality shows that the join did not encode again. The one-piece render was encoded
      // separately, hence only a PSNR limit for it.
      EXPECT_TRUE(copied[k] == pictures[k]) << "frame " << k << " differs from its part's";
      EXPECT_NEAR(d.frameTimes[k], one->frameTimes[k], 1e-6) << "frame " << k;
      // Separately encoded, the pictures are still those of the same times.
      EXPECT_GT(psnr(d.frames[k], one->frames[k]), 35.0) << "frame " << k;
    }
    EXPECT_NEAR(d.frameRate, one->frameRate, 1e-9);
    EXPECT_EQ(chaptersOf(joined), chaptersOf(onePath));
    // The range starts at 2 s, so the marker at 3 s becomes 1000 ms. The last chapter ends with
    // the video: 76 frames at 30 fps last about 2533.3 ms.
    EXPECT_EQ(chaptersOf(joined), (std::vector<std::string>{"0-1000 intro", "1000-2534 drop"}));
    EXPECT_NEAR(d.duration, one->duration, 1e-6);
    EXPECT_EQ(d.audioRate, one->audioRate);
    EXPECT_NEAR(d.audioStart, one->audioStart, 1e-9);
    EXPECT_LT(d.audioGap, 1e-6);
    ASSERT_EQ(d.left.size(), one->left.size());
    size_t differ = 0;
    // Samples are compared exactly, without a tolerance: a join moved by even one sample would
    // show here. The lengths were asserted equal first, so the index fits both.
    for (size_t i = 0; i < d.left.size(); ++i) differ += d.left[i] != one->left[i];
    EXPECT_EQ(differ, 0u) << "samples unlike the one-piece render's";
    // The clicks are there: equal sound is not two silences.
    float loudest = 0;
    for (float v : d.left) loudest = std::max(loudest, std::fabs(v));
    EXPECT_GT(loudest, 0.1f);
  }

  // Numbering starts at 1, as in the segment places 1/4 to 4/4, and the list is in time order as
  // expectLosslessJoin needs.
  static std::vector<std::string> partNames(const std::string& folder) {
    std::vector<std::string> parts;
    for (int i = 1; i <= 4; ++i) parts.push_back(folder + "/part-" + std::to_string(i) + ".mp4");
    return parts;
  }

  // Pointers, so that nothing is built before main or destroyed after it; SetUpTestSuite and
  // TearDownTestSuite own the objects.
  static std::string* dir;
  static std::string* pak;
  static Decoded* one;
};
std::string* Farm::dir = nullptr;
std::string* Farm::pak = nullptr;
Decoded* Farm::one = nullptr;

TEST_F(Farm, ParallelRendersFourSegmentsAndJoinsThemLosslessly) {
  ASSERT_TRUE(haveTool("parallel")) << "GNU parallel is missing: scripts/install-deps.sh installs it";
  std::string work = *dir + "/parallel";
  fs::create_directories(work);
  std::string joined = work + "/show.mp4", err;
  // --keep is needed because the parts are read again after the join, to compare their pictures
  // with the joined ones.
  int code = run(with({script("parallel.sh"), "--out", joined, "--segments", "4", "--jobs", "2", "--shared",
                       work + "/parts", "--keep", "--pak", *pak, "--orvelle", ORVELLE_BIN, "--"},
                      kRange),
                 work, &err);
  ASSERT_EQ(code, 0) << err;
  EXPECT_NE(err.find("76 frames from 4 parts"), std::string::npos) << err;
  expectLosslessJoin(joined, partNames(work + "/parts"));
}

TEST_F(Farm, SlurmArrayRendersFourSegmentsAndAJoinJobJoinsThem) {
  std::string work = *dir + "/slurm";
  fs::create_directories(work);
  LocalSlurm slurm;
  std::string why = slurm.start(work + "/cluster");
  if (!why.empty()) {
    // FAIL returns from the test and LocalSlurm has no destructor, so daemons that did start must
    // be ended first.
    slurm.stop();
    FAIL() << "cannot start a local Slurm: " << why;
  }
  std::string joined = work + "/show.mp4";
  // Started directly and not through run(), which passes no environment: SLURM_CONF points the
  // Slurm commands at this cluster. --wait matters because the joined file and the logs are read
  // as soon as the script exits.
  pid_t pid = spawnProcess(with({script("slurm.sh"), "--out", joined, "--segments", "4", "--shared",
                                 work + "/parts", "--wait", "--pak", *pak, "--orvelle", ORVELLE_BIN, "--"},
                                kRange),
                           {"SLURM_CONF=" + slurm.conf}, work + "/run.out", work + "/run.err");
  int code = waitExit(pid, 300s);
  // Comes before the asserts, since a failed one would leave the test with the daemons still
  // running.
  slurm.stop();
  ASSERT_EQ(code, 0) << readFile(work + "/run.out") << readFile(work + "/run.err")
                     << readFile(work + "/parts/logs/join.log") << readFile(work + "/parts/logs/segment-1.log");
  EXPECT_NE(readFile(work + "/parts/logs/join.log").find("76 frames from 4 parts"), std::string::npos)
      << readFile(work + "/run.out") << readFile(work + "/run.err") << readFile(work + "/parts/logs/join.log")
      << readFile(work + "/parts/logs/segment-1.log");
  expectLosslessJoin(joined, partNames(work + "/parts"));
}

TEST_F(Farm, JoinRefusesPartsThatDoNotFitAndWritesNothing) {
  std::string work = *dir + "/refuse";
  fs::create_directories(work);
  auto segment = [&](const std::string& name, const char* place, std::vector<std::string> range) {
    // Checked with EXPECT because an ASSERT cannot be used in a function that returns a value.
    RunResult r = runOrvelle(with({"render", "--pak", *pak, "--video", work + "/" + name, "--segment", place}, range));
    EXPECT_EQ(r.exitCode, 0) << name << ": " << r.err;
    return work + "/" + name;
  };
  std::vector<std::string> parts = {segment("p1.mp4", "1/4", kRange), segment("p2.mp4", "2/4", kRange),
                                    segment("p3.mp4", "3/4", kRange), segment("p4.mp4", "4/4", kRange)};
  std::vector<std::string> bigger = kRange, faster = kRange;
  // Index 7 is the value after --size and index 1 the value after --fps, so these lines depend on
  // the order of kRange.
  bigger[7] = "192x96";
  faster[1] = "25";
  // Both are rendered as segment 2/4, so they can stand in for the second part and differ from it
  // in one property only.
  std::string big = segment("big.mp4", "2/4", bigger), fast = segment("fast.mp4", "2/4", faster);
  std::string cut = work + "/cut.mp4";
  {
    std::string bytes = readFile(parts[2]);
    // Keeps the first two thirds of the bytes, so the file starts like a real part but ends early.
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() * 2 / 3);
  }
  std::string out = work + "/joined.mp4";
  // Each case gives a list of parts and a piece of the message expected. The frame numbers follow
  // the key frame groups: part 3 is the group 105-119, and part 4 is 120-135, a full group and the
  // single last frame.
  struct Case {
    const char* what;
    std::vector<std::string> parts;
    std::string said;
  } cases[] = {
      {"gap", {parts[0], parts[1], parts[3]}, "gap: frames 105-119 are in no part, between " + parts[1] + " and " +
                                                  parts[3] + " (segment 3/4 is missing)"},
      {"last missing", {parts[0], parts[1], parts[2]}, "gap: frames 120-135 are in no part, after " + parts[2]},
      {"overlap", {parts[0], parts[1], parts[1], parts[2], parts[3]}, "overlap: " + parts[1] + " and " + parts[1]},
      {"size", {parts[0], big, parts[2], parts[3]}, big + ": another size (192x96, not 160x80"},
      {"rate", {parts[0], fast, parts[2], parts[3]}, fast + ": another frame rate (25/1, not 30/1"},
      {"cut", {parts[0], parts[1], cut, parts[3]}, cut + ": "},
      {"not a part", {parts[0], *dir + "/one.mp4"}, *dir + "/one.mp4: not a segment"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases share one output path, so the join that succeeds has to come after this loop;
    // otherwise its file would fail the check that nothing was written.
    RunResult r = runOrvelle(with({"join", "--pak", *pak, out}, c.parts));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out));
  }
  // In any order, the four fit.
  RunResult r = runOrvelle({"join", "--pak", *pak, out, parts[3], parts[1], parts[0], parts[2]});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The list is passed in time order although the join above got parts 4, 2, 1 and 3, so this also
  // shows that the join sorted them.
  expectLosslessJoin(out, parts);
  std::vector<std::string> left;
  // Looks for hidden files left in the folder by the refused joins or the good one. In the check
  // below, left[0] is evaluated only on failure, when the list has an entry.
  for (const auto& entry : fs::directory_iterator(work))
    if (entry.path().filename().string()[0] == '.') left.push_back(entry.path().string());
  EXPECT_TRUE(left.empty()) << left[0];
}

// Matroska stores no decode times: the join makes them from the parts' order.
TEST_F(Farm, MatroskaPartsJoinLikeAOnePieceRender) {
  std::string work = *dir + "/mkv";
  fs::create_directories(work);
  RunResult r = runOrvelle(with({"render", "--pak", *pak, "--video", work + "/one.mkv"}, kRange));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> parts;
  for (const char* place : {"1/2", "2/2"}) {
    // The first character of the place names the file: 1/2 gives part-1.mkv.
    parts.push_back(work + "/part-" + std::string(1, place[0]) + ".mkv");
    r = runOrvelle(with({"render", "--pak", *pak, "--video", parts.back(), "--segment", place}, kRange));
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  // The parts are given backwards, so their order has to come from the files and not from the
  // command line.
  r = runOrvelle({"join", "--pak", *pak, work + "/joined.mkv", parts[1], parts[0]});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The reference is a Matroska file as well, because containers store times with different
  // precision and frame times are compared to within 1e-6 s.
  Decoded onePiece = decodeFile(work + "/one.mkv");
  ASSERT_EQ(onePiece.error, "");
  expectLosslessJoin(work + "/joined.mkv", parts, onePiece, work + "/one.mkv");
}

TEST_F(Farm, SegmentStoppedBySignalLeavesNoFile) {
  std::string work = *dir + "/stopped";
  fs::create_directories(work);
  std::string path = work + "/part.mp4";
  // One minute at 30 fps is about 1800 frames, some 900 in this half, so the render is still busy
  // when the signal comes.
  Child child = startOrvelle({"render", "--pak", *pak, "--video", path, "--segment", "1/2", "--fps", "30", "--to",
                              "60000", "--size", "160x80"},
                             work);
  ASSERT_GT(child.pid, 0);
  // Waiting for the 10 % report makes sure that the signal lands in the middle of rendering and
  // not during start-up.
  ASSERT_TRUE(pollUntil(120s, [&] { return readFile(child.errPath).find("(10 %)") != std::string::npos; }))
      << readFile(child.errPath);
  kill(child.pid, SIGTERM);
  // 143 is 128 + 15, the usual exit code for an end by SIGTERM.
  EXPECT_EQ(waitExit(child.pid, 120s), 143);
  EXPECT_NE(readFile(child.errPath).find("segment 1/2 not written"), std::string::npos) << readFile(child.errPath);
  // Names without an extension are let through; any other, such as part.mp4 itself, fails the
  // test.
  for (const auto& entry : fs::directory_iterator(work))
    EXPECT_EQ(entry.path().extension(), "") << entry.path() << " left behind";
}

}  // namespace

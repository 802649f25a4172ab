// Timeline: activity and call order, the first-frame clock, replayed frames,
// fade envelope and the two time conversions.
#include <gtest/gtest.h>

#include <vector>

#include "platform/platform.h"
#include "tests/support/test_support.h"
#include "timeline/music.h"
#include "timeline/timeline.h"

namespace {

// Drives the timeline with hand-made entries and records which handlers it calls, in what order
// and with what clocks. runAt empties gCalls, runs one timelineFrame and returns the params that
// recordingHandler logged, so a result covers that frame alone. gState outlives the call because
// entry clocks carry from frame to frame; a test that runs frames therefore makes the headless
// context and resets gState first. The lookup, cut, fade and byte conversion tests call their
// functions directly and draw nothing.
struct Call {
  int param;
  uint32_t now;
  uint32_t local;
};
std::vector<Call> gCalls;

void recordingHandler(const FrameContext& ctx) {
  gCalls.push_back({ctx.entry.param, ctx.now, sceneClock(ctx)});
}

SceneEntry entry(uint32_t start, uint32_t end, int param) {
  // All entries share one handler, so param is what tells them apart in the log.
  return SceneEntry{.handler = recordingHandler, .start = start, .end = end, .param = param};
}

ShowState gState;

std::vector<int> runAt(const std::vector<SceneEntry>& entries, uint32_t now,
                       const ReplayFilter* replay = nullptr) {
  gCalls.clear();
  timelineFrame(entries.data(), uint32_t(entries.size()), gState, now, replay);
  std::vector<int> order;
  for (const Call& c : gCalls) order.push_back(c.param);
  return order;
}

TEST(Timeline, CallsEveryActiveEntryOnceInScriptOrder) {
  useHeadlessContext();
  gState = {};
  // Entry 3 is empty and entry 4 ends before it starts; neither may ever run. Entries 1 and 6 meet
  // at 1000, where only the later one is active.
  std::vector<SceneEntry> entries = {entry(0, 1000, 1),   entry(500, 600, 2), entry(700, 700, 3),
                                     entry(900, 800, 4),  entry(0, 2000, 5),  entry(1000, 1001, 6)};
  EXPECT_EQ(runAt(entries, 0), (std::vector<int>{1, 5}));
  EXPECT_EQ(runAt(entries, 550), (std::vector<int>{1, 2, 5}));
  EXPECT_EQ(runAt(entries, 600), (std::vector<int>{1, 5})) << "end is exclusive";
  EXPECT_EQ(runAt(entries, 700), (std::vector<int>{1, 5})) << "start == end is never active";
  EXPECT_EQ(runAt(entries, 850), (std::vector<int>{1, 5})) << "start > end is never active";
  EXPECT_EQ(runAt(entries, 1000), (std::vector<int>{5, 6})) << "the last entry is called too";
  EXPECT_EQ(runAt(entries, 5000), (std::vector<int>{}));
  std::vector<SceneEntry> none;
  EXPECT_EQ(runAt(none, 10), (std::vector<int>{}));
}

TEST(Timeline, FindActiveSceneReportsPositionAndEnd) {
  std::vector<SceneEntry> entries = {entry(0, 10, 1), entry(20, 30, 2), entry(0, 100, 3)};
  bool done = false;
  // The result is one past the index found, so it serves as the next starting position and leaves
  // 0 for "none". At 25 the entry at index 1 matches, giving 2.
  EXPECT_EQ(findActiveScene(entries.data(), 3, 25, 0, &done), 2u);
  EXPECT_FALSE(done);
  EXPECT_EQ(findActiveScene(entries.data(), 3, 25, 2, &done), 3u);
  EXPECT_TRUE(done) << "the scan reached the end, though the last entry matched";
  done = false;
  EXPECT_EQ(findActiveScene(entries.data(), 3, 200, 0, &done), 0u);
  EXPECT_TRUE(done);
}

// Cuts: entries in script order, not time order; several share a start.
TEST(Timeline, CutsAreTheEntryStartsAroundNow) {
  std::vector<SceneEntry> entries = {entry(5000, 9000, 1), entry(0, 20000, 2), entry(1000, 2000, 3),
                                     entry(5000, 6000, 4), entry(12000, 20000, 5)};
  const uint32_t n = uint32_t(entries.size());
  struct Case {
    uint32_t now;
    bool hasAfter;
    uint32_t after;
    uint32_t atOrBefore;
  };
  // The two lookups split at now: a start equal to it counts as "at or before" and not as "after".
  // At 1000 they give 1000 and 5000.
  for (Case c : {Case{0, true, 1000, 0}, Case{999, true, 1000, 0}, Case{1000, true, 5000, 1000},
                 Case{4999, true, 5000, 1000}, Case{5000, true, 12000, 5000}, Case{11999, true, 12000, 5000},
                 Case{12000, false, 0, 12000}, Case{30000, false, 0, 12000}}) {
    SCOPED_TRACE(c.now);
    // 77 is no entry's start, so a lookup that returned true without writing its result would be
    // caught.
    uint32_t after = 77, before = 77;
    EXPECT_EQ(entryStartAfter(entries.data(), n, c.now, &after), c.hasAfter);
    if (c.hasAfter) {
      EXPECT_EQ(after, c.after);
    }
    // Holds for every case because one entry starts at 0.
    ASSERT_TRUE(entryStartAtOrBefore(entries.data(), n, c.now, &before));
    EXPECT_EQ(before, c.atOrBefore);
  }
  std::vector<SceneEntry> late = {entry(3000, 4000, 1)};
  uint32_t cut = 0;
  EXPECT_FALSE(entryStartAtOrBefore(late.data(), 1, 2999, &cut)) << "no cut before the first";
  EXPECT_FALSE(entryStartAfter(late.data(), 0, 0, &cut)) << "an empty show has none";
}

TEST(Timeline, LocalClockStartsAtFirstActiveFrame) {
  useHeadlessContext();
  gState = {};
  std::vector<SceneEntry> entries = {entry(1000, 9000, 1), entry(0, 9000, 2)};
  runAt(entries, 2500);  // a slow frame: the entry is first seen late
  ASSERT_EQ(gState.firstTime.size(), 2u);
  EXPECT_EQ(gState.firstTime[0], 2500u);
  runAt(entries, 3000);
  // The clock counts from the first frame that saw the entry, not from its scripted start: 3000 -
  // 2500 = 500, where the script's start would give 2000.
  EXPECT_EQ(gCalls[0].local, 500u);
  // Stored at music time 0, the word still reads as unset: the next frame restarts it.
  EXPECT_EQ(gState.firstTime[1], 2500u);
  std::vector<SceneEntry> fromZero = {entry(0, 9000, 1)};
  gState = {};
  runAt(fromZero, 0);
  runAt(fromZero, 40);
  EXPECT_EQ(gState.firstTime[0], 40u);
  EXPECT_EQ(gCalls[0].local, 0u);
}

TEST(Timeline, FrameResetsPerFrameStateAndClears) {
  useHeadlessContext();
  gState = {};
  // Everything up to the translation leaves state behind on purpose: a flag, a white quad and a
  // moved matrix, which the next frame must reset or clear.
  gState.timeOffsetEnabled = 1;
  glClearColor(0, 0, 0, 0);
  glColor3f(1, 1, 1);
  glDisable(GL_TEXTURE_2D);
  glBegin(GL_QUADS);
  glVertex3f(-1, -1, -0.5f), glVertex3f(1, -1, -0.5f), glVertex3f(1, 1, -0.5f), glVertex3f(-1, 1, -0.5f);
  glEnd();
  glTranslatef(1, 2, 3);
  std::vector<SceneEntry> none;
  timelineFrame(none.data(), 0, gState, 123);
  EXPECT_EQ(gState.timeOffsetEnabled, 0);
  GLfloat m[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, m);
  // Matrices are stored by column, so element 12 is the x translation, which was 1 before the
  // frame.
  EXPECT_EQ(m[12], 0.0f);
  std::vector<uint8_t> frame = readFrame();
  Rgb centre = pixelAt(frame, 320, 240);
  EXPECT_EQ(centre.r + centre.g + centre.b, 0);
  // GL state outlives the test, so the texturing switched off above is turned back on.
  glEnable(GL_TEXTURE_2D);
}

// A replayed frame: entries before `drawn` run, after it only the marked ones;
// the others only start their clocks, and a row that carries state starts the
// tunnel clock with them. Everything after `drawn` is scissored to one pixel.
TEST(Timeline, ReplayedFrameRunsTheMarkedEntriesAndStartsTheOthers) {
  useHeadlessContext();
  SceneDescriptor tunnelRow{.name = "T", .handler = recordingHandler, .carriesState = true};
  const std::vector<SceneEntry> entries = {entry(0, 9000, 1), entry(0, 9000, 2), entry(0, 9000, 3),
                                           entry(0, 9000, 4), entry(5000, 9000, 5)};
  // Indexed like the entries. Param 3 is marked and runs; param 5 is marked too, but starts at
  // 5000 and so stays out of a frame at 1000.
  const std::vector<bool> runs = {false, false, true, false, true};
  const std::vector<const SceneDescriptor*> rows = {nullptr, nullptr, nullptr, &tunnelRow, &tunnelRow};
  gState = {};
  const ReplayFilter replay{.drawn = 1, .runs = &runs, .rows = &rows};
  EXPECT_EQ(runAt(entries, 1000, &replay), (std::vector<int>{1, 3}));
  // Skipped entries get a start time like those that ran; the inactive last one stays at 0, which
  // means unset.
  EXPECT_EQ(gState.firstTime, (std::vector<uint32_t>{1000, 1000, 1000, 1000, 0}));
  EXPECT_EQ(gState.tunnelStart, 1000u) << "the skipped tunnel entry starts its clock";
  EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST)) << "the scissor ends with the frame";
  EXPECT_EQ(runAt(entries, 1500), (std::vector<int>{1, 2, 3, 4})) << "a plain frame runs them all";
  // The second call is param 2, skipped in the replay at 1000, so its clock reads 1500 - 1000 =
  // 500.
  EXPECT_EQ(gCalls[1].local, 500u) << "the skipped entry's clock ran on";
  EXPECT_EQ(gState.tunnelStart, 1000u);
}

TEST(FadeEnvelope, Examples) {
  struct Case {
    uint32_t local, start, end, fadeInEnd, fadeOutStart;
    double expected;
  };
  // local counts from the entry's start, while the other times are on the show's clock. 500 is
  // halfway through a fade-in from 1000 to 2000; 2500 means 3500, halfway through the fade-out
  // from 3000 to 4000. In the last case the fade-in would give 0.9, but the fade-out's 100 / 1000
  // = 0.1 wins.
  const Case cases[] = {
      {500, 1000, 4000, 2000, 3000, 0.5},  {1500, 1000, 4000, 2000, 3000, 1.0},
      {2500, 1000, 4000, 2000, 3000, 0.5}, {0, 1000, 4000, 2000, 3000, 0.0},
      {0, 1000, 4000, 1000, 3000, 1.0},    // no fade-in
      {2999, 1000, 4000, 1000, 4000, 1.0},  // fade-out start == end: no fade-out
      {900, 0, 1000, 1000, 0, 0.1},         // inside both: the fade-out value
  };
  for (const Case& c : cases)
    EXPECT_NEAR(fadeEnvelope(c.local, c.start, c.end, c.fadeInEnd, c.fadeOutStart, 1.0f), c.expected, 1e-9)
        << c.local << " " << c.start << " " << c.fadeInEnd;
  // 999 - 1000 wraps to 4294967295 in unsigned arithmetic, so 1500 ms into that fade-in the value
  // is only about 0.00000035.
  EXPECT_LT(fadeEnvelope(1500, 1000, 4000, 999, 4000, 1.0f), 1e-6) << "fade-in end below start wraps";
  // At 2500, between the two fades, the envelope equals the peak passed in.
  EXPECT_NEAR(fadeEnvelope(1500, 1000, 4000, 2000, 3000, 1.5f), 1.5, 1e-9);
}

TEST(TimeConversions, MusicBytesToMilliseconds) {
  // A second is 176400 bytes, and fractions are cut: 44789 bytes is 253.9 ms and gives 253. The
  // last pair fixes the precision: 44785842 bytes is 253887.993 ms yet must give 253888, as it
  // does when the quotient is rounded to a float, in steps of 1/64 ms, before the cut. One byte
  // less rounds down to 253887.984.
  const std::pair<uint32_t, uint32_t> cases[] = {
      {0, 0}, {176400, 1000}, {44789, 253}, {44785841, 253887}, {44785842, 253888}};
  for (auto [bytes, ms] : cases) EXPECT_EQ(bytesToMs(bytes), ms) << bytes;
}

}  // namespace

// Script parser: scene line fields, text layout and comments, the loading of
// textures, meshes and blob objects, and the messages for malformed scripts in
// both play and check runs.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "assets/texture.h"
#include "platform/platform.h"
#include "support/test_support.h"
#include "scenes/scenes.h"
#include "timeline/script.h"

namespace {

// The last show read: its entries' texture lists live as long as it does.
Show gLastShow;

// Keeps the Show in gLastShow and returns a copy of its entries. The copies still point to texture
// lists that belong to that Show, so the textures of one result are good only until the next call.
// Lines and the show's end are read from gLastShow itself.
std::vector<SceneEntry> parseText(const std::string& text) {
  gLastShow = parseScriptText(text.data(), text.size(), kSceneTable, kSceneCount);
  return gLastShow.entries;
}

std::vector<int> textureIds(const TextureRef* list) {
  std::vector<int> ids;
  for (; list; list = list->next) ids.push_back(list->textureId);
  return ids;
}

SceneHandler handlerOf(const char* name) {
  int row = findSceneRow(kSceneTable, kSceneCount, name);
  EXPECT_GE(row, 0) << name;
  return row >= 0 ? kSceneTable[row].handler : nullptr;
}

// Texture lists are compared by their ids in order, since each parse builds nodes of its own and
// the addresses differ. The size check is an ASSERT to keep the loop within both vectors; it
// leaves this helper, not the test that called it.
void expectSameEntries(const std::vector<SceneEntry>& got, const std::vector<SceneEntry>& want,
                       const std::string& label) {
  ASSERT_EQ(got.size(), want.size()) << label;
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(label + ", entry " + std::to_string(i));
    EXPECT_EQ(got[i].handler, want[i].handler);
    EXPECT_EQ(got[i].start, want[i].start);
    EXPECT_EQ(got[i].end, want[i].end);
    EXPECT_EQ(got[i].fadeInEnd, want[i].fadeInEnd);
    EXPECT_EQ(got[i].fadeOutStart, want[i].fadeOutStart);
    EXPECT_EQ(got[i].param, want[i].param);
    EXPECT_EQ(textureIds(got[i].textures), textureIds(want[i].textures));
  }
}

// Times are written in samples and stored in whole milliseconds, cut off and not rounded: 441000
// gives 10000 and 88200 gives 2000. The lines keep the samples as written. The second entry has
// its fade-in end far past its end and a fade-out start before that, and is still taken: the
// parser does not hold the times against each other here.
TEST(ScriptText, SceneLineFieldsBecomeAnEntry) {
  auto entries = parseText(
      "PICTURE 0 441000 44100 396900 -7 2 screen screen4\n"
      "ROTATEX 1 88200 4294967295 441 2147483647 0\n");
  ASSERT_EQ(entries.size(), 2u);
  ASSERT_EQ(gLastShow.lines.size(), 2u);
  EXPECT_EQ(gLastShow.lines[1].line, 2);
  EXPECT_EQ(gLastShow.lines[1].samples[2], 4294967295u);
  EXPECT_EQ(entries[0].handler, handlerOf("PICTURE"));
  EXPECT_EQ(entries[0].start, 0u);
  EXPECT_EQ(entries[0].end, 10000u);
  EXPECT_EQ(entries[0].fadeInEnd, 1000u);
  EXPECT_EQ(entries[0].fadeOutStart, 9000u);
  EXPECT_EQ(entries[0].param, -7);
  // The list runs in the reverse of the written order.
  EXPECT_EQ(textureIds(entries[0].textures), (std::vector<int>{66, 64}));

  EXPECT_EQ(entries[1].handler, handlerOf("ROTATEX"));
  EXPECT_EQ(entries[1].start, 0u);  // 1 sample truncates to 0 ms
  EXPECT_EQ(entries[1].end, 2000u);
  // The largest time: 4294967295 x 0.022675737738609314 = 97391551.977...
  EXPECT_EQ(entries[1].fadeInEnd, 97391551u);
  EXPECT_EQ(entries[1].fadeOutStart, 10u);
  EXPECT_EQ(entries[1].param, 2147483647);
  EXPECT_EQ(entries[1].textures, nullptr);
  EXPECT_STREQ(platformCaption(), "Pharsing script file... 2nd pass");
}

TEST(ScriptText, EmptyOrCommentOnlyScriptsGiveNoEntries) {
  for (const char* text : {"", "\n\n  \t\n", "// nothing\n/* at\nall */\n"}) {
    EXPECT_TRUE(parseText(text).empty()) << text;
    EXPECT_TRUE(gLastShow.lines.empty());
  }
}

// Layout and comments must not change what the script means.
TEST(ScriptText, LayoutAndCommentsDoNotChangeTheEntries) {
  const std::string base =
      "FLASH 0 44100 0 44100 256 0\n"
      "BLACK 44100 88200 0 88200 128 1 screen\n";
  auto want = parseText(base);
  ASSERT_EQ(want.size(), 2u);
  // The next parse frees these lists: keep copies of them.
  for (SceneEntry& e : want) {
    std::vector<int> ids = textureIds(e.textures);
    TextureRef* list = nullptr;
    // Each new node goes in front, so walking the ids from last to first gives the copy the order
    // of the original.
    for (auto id = ids.rbegin(); id != ids.rend(); ++id) list = new TextureRef{*id, list};
    e.textures = list;
  }
  const std::vector<std::pair<const char*, std::string>> variants = {
      {"no final line feed", "FLASH 0 44100 0 44100 256 0\nBLACK 44100 88200 0 88200 128 1 screen"},
      {"trailing blank lines and spaces", base + "\n\n   \n\t  "},
      {"CR LF and tabs", "FLASH\t0 44100 0 44100 256 0\r\n\r\nBLACK 44100 88200\t0 88200 128 1 screen\r\n"},
      {"line comments", "// head\nFLASH 0 44100 0 44100 256 0 // tail\n/comment\nBLACK 44100 88200 0 88200 128 1 screen extra words\n"},
      {"one-line block comment", "/* a b */ ignored rest\n" + base},
      {"block comment over lines", "/*first\nFLASH 1 2 3 4 5 0\n*/ NOT A SCENE\n" + base},
      {"glued closer does not close", "/* a\nword*/ FLASH 1 2 3 4 5 0\n*/\n" + base},
      {"comment between entries", "FLASH 0 44100 0 44100 256 0\n/*\n\nBLACK 0 0 0 0 0 0\n */\nBLACK 44100 88200 0 88200 128 1 screen\n"},
      {"long free comment", "FLASH 0 44100 0 44100 256 0 " + std::string(400, '#') + "\nBLACK 44100 88200 0 88200 128 1 screen\n"},
      {"byte order mark before a comment", "\xef\xbb\xbf// head\n" + base},
      {"byte order mark before a scene", "\xef\xbb\xbf" + base},
      {"zero bytes as spaces",
       std::string("FLASH 0 44100 0 44100 256 0\nBLACK") + '\0' + "44100 88200 0 88200 128 1 screen\n"},
  };
  for (const auto& [label, text] : variants) expectSameEntries(parseText(text), want, label);
}

// The show's end: the script's own, converted like every time, and the
// default again once a script without it is read.
TEST(ScriptText, AnEndLineSetsTheShowsEndUntilTheNextParse) {
  parseText("FLASH 0 44100 0 44100 0 0\n// end 441000\n");
  EXPECT_EQ(gLastShow.endMs, samplesToMs(441000));
  parseText("FLASH 0 44100 0 44100 0 0\n");
  EXPECT_EQ(gLastShow.endMs, kShowEndMs);
  // One sample is about 0.0227 ms and is cut off to 0. An end of 0 is thus a real value and must
  // not be taken for a missing one, which gives kShowEndMs.
  parseText("// end 1\n");
  EXPECT_EQ(gLastShow.endMs, 0u);
  // A plain word after "end" leaves the line an ordinary comment; a malformed number such as 1.5
  // in that place is reported as an error instead.
  parseText("// end of part one\n");
  EXPECT_EQ(gLastShow.endMs, kShowEndMs);
}

// Each line says where its four times and the line itself stand in the text:
// an editor rewrites one number through them and leaves every other byte.
TEST(ScriptText, SpansPickOutTheWrittenTimesAndLine) {
  const std::string text =
      "// head\r\n"
      "FLASH\t0  +44100\t\t00 44100 256 0 // tail\r\n"
      "/* between\n  lines */\n"
      "  \tBLACK   44100 88200 0 88200 128 1 screen";
  const Show show = parseScriptText(text.data(), text.size(), kSceneTable, kSceneCount);
  ASSERT_EQ(show.lines.size(), 2u);
  auto at = [&](ScriptSpan span) { return text.substr(span.offset, span.length); };
  const struct {
    int line;
    const char* times[4];
    const char* text;
  } want[] = {
      {2, {"0", "+44100", "00", "44100"}, "FLASH\t0  +44100\t\t00 44100 256 0 // tail"},
      {5, {"44100", "88200", "0", "88200"}, "  \tBLACK   44100 88200 0 88200 128 1 screen"},
  };
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(show.lines[i].line, want[i].line);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(at(show.lines[i].times[k]), want[i].times[k]) << k;
    // The line's span takes in leading blanks and a trailing comment but not the line end, the
    // carriage return included.
    EXPECT_EQ(at(show.lines[i].text), want[i].text);
  }
  // Rewriting one number through its span changes that time alone.
  std::string edited = text;
  // The second time is the end. 132300 is one byte longer than 88200, so the spans behind it
  // shift, and the edited text is parsed again instead of being read through the old ones.
  const ScriptSpan end = show.lines[1].times[1];
  edited.replace(end.offset, end.length, "132300");
  const Show again = parseScriptText(edited.data(), edited.size(), kSceneTable, kSceneCount);
  ASSERT_EQ(again.lines.size(), 2u);
  EXPECT_EQ(again.lines[1].samples[1], 132300u);
  EXPECT_EQ(again.entries[0].end, show.entries[0].end);
  EXPECT_EQ(again.entries[1].start, show.entries[1].start);
}

// A byte order mark before the first line is skipped; the spans still count
// it, so a rewrite through them keeps it.
TEST(ScriptText, ByteOrderMarkIsSkippedAndSpansCountIt) {
  const std::string text = "\xef\xbb\xbf// tempo 120\nFLASH 0 44100 0 44100 256 0\n";
  // Written as two literals because a hex escape takes in the hex digits that follow it, and the F
  // of FLASH is one.
  const std::string first = "\xef\xbb\xbf" "FLASH 0 44100 0 44100 256 0";
  for (const std::string& t : {text, first}) {
    const Show show = parseScriptText(t.data(), t.size(), kSceneTable, kSceneCount, {.check = true});
    EXPECT_EQ(show.errors, 0) << t;
    ASSERT_EQ(show.lines.size(), 1u) << t;
    auto at = [&](ScriptSpan span) { return t.substr(span.offset, span.length); };
    EXPECT_EQ(at(show.lines[0].text), "FLASH 0 44100 0 44100 256 0");
    EXPECT_EQ(at(show.lines[0].times[1]), "44100");
  }
  const Show show = parseScriptText(text.data(), text.size(), kSceneTable, kSceneCount);
  EXPECT_EQ(show.tempo.bpm, 120.0) << "the tempo line is read on the first line";
  TempoGrid grid;
  int line = 0;
  std::string error;
  EXPECT_TRUE(readScriptTempo(text.data(), text.size(), &grid, &line, &error)) << error;
  EXPECT_EQ(line, 1);
}

// A name a slip away from a scene's gets a hint; others do not.
TEST(ScriptErrors, UnknownSceneNamesGetTheNearestNames) {
  // One slip is a letter changed or added, or two neighbours swapped, as in FALSH. A name that
  // differs in case alone wins over those. Names that are equally near are listed together, as for
  // ROTATEW.
  const std::pair<const char*, const char*> cases[] = {
      {"FLASj", " (did you mean FLASH?)"},
      {"FALSH", " (did you mean FLASH?)"},
      {"blur", " (did you mean BLUR?)"},  // other case first, though CBLUR is one edit away
      {"BLURR", " (did you mean BLUR?)"},
      {"ROTATEW", " (did you mean ROTATEX, ROTATEY or ROTATEZ?)"},
      {"FOX", " (did you mean FOG?)"},
      {"JOY", ""},  // two edits from JEZ: too far for a short name
      {"NOSUCH", ""},
      {"LIQUIFY", ""},  // two edits from four names: no guess
  };
  for (const auto& [name, hint] : cases) {
    const std::string text = std::string(name) + " 0 1 0 1 0 0\n";
    // Capture and release must stay paired in each round, as googletest allows one capture of
    // stderr at a time.
    testing::internal::CaptureStderr();
    const Show show = parseScriptText(text.data(), text.size(), kSceneTable, kSceneCount, {.check = true});
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(show.messages.size(), 1u) << name;
    EXPECT_EQ(show.messages[0], "veskar.demo:1: Unknown Scene Name : " + std::string(name) + hint);
  }
}

// The whole token must be a number that fits the type. 4294967295 fits unsigned but not signed,
// 1e40 is over the float limit of about 3.4e38, and hex, inf and nan are refused although strtof
// would take them. A dot needs a digit on at least one side: "5." and ".5" pass, a lone dot does
// not.
TEST(ScriptNumbers, StrictDecimalForms) {
  struct Case {
    const char* token;
    bool asUnsigned, asSigned, asFloat;
  };
  const Case cases[] = {
      {"0", true, true, true},           {"+12", true, true, true},
      {"4294967295", true, false, true}, {"4294967296", false, false, true},
      {"-1", false, true, true},         {"-2147483648", false, true, true},
      {"-2147483649", false, false, true}, {"12x", false, false, false},
      {"1.5", false, false, true},       {".5", false, false, true},
      {"5.", false, false, true},        {"-2.5e3", false, false, true},
      {"1e", false, false, false},       {".", false, false, false},
      {"0x10", false, false, false},     {"inf", false, false, false},
      {"nan", false, false, false},      {"1e40", false, false, false},
      {"--1", false, false, false},      {"", false, false, false},
  };
  for (const Case& c : cases) {
    uint32_t u;
    int32_t s;
    float f;
    EXPECT_EQ(parseUnsigned32(c.token, &u), c.asUnsigned) << c.token;
    EXPECT_EQ(parseSigned32(c.token, &s), c.asSigned) << c.token;
    EXPECT_EQ(parseDecimalFloat(c.token, &f), c.asFloat) << c.token;
  }
  int32_t s = 0;
  ASSERT_TRUE(parseSigned32("-2147483648", &s));
  EXPECT_EQ(s, INT32_MIN);
  float f = 0;
  ASSERT_TRUE(parseDecimalFloat("-2.5e3", &f));
  EXPECT_EQ(f, -2500.0f);
}

const char kTriangleObj[] = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\nf 1/1/1 2/1/1 3/1/1\n";
// Eleven header numbers, then records of five: x, y, z, radius and strength, two of them here. The
// fourth header number, 9, is the primitive mode, GL_POLYGON; 10 20 30 is read back below as the
// spin and 1.5 -2 3 as the position.
const char kBlob[] = "1 2 3 9 0.5  10 20 30  1.5 -2 3\n0 0 0 10 1\n6 0 0 8 0.5\n";

// Textures, meshes and blob objects need GL and the archive, which opens once
// per process: one test covers the whole loading path.
TEST(ScriptLoad, AssetsObjectsAndListsResolve) {
  // The order counts: first the GL context, then the archive, then the parse, which reads the
  // script and the members it names from the open archive and leaves display lists behind.
  useHeadlessContext();
  std::string dir = makeTempDir();
  std::string pak = dir + "/test.pak";
  // Texture ids follow the order of the statements: logo is 1, env 2 and the script's own screen
  // 3. The built-in screen is 64 and is found first, so the script's one is loaded but the alias
  // still gives 64.
  const std::string script =
      "// every statement kind\n"
      "texture red.jpg logo\n"
      "texture green.jpg env\n"
      "texture blue.jpg screen   /* the built-in alias stays first */\n"
      "loadobj tri.obj box\n"
      "loadobj tri.obj box\n"
      "loadblobobj ball.blob ball\n"
      "loadblobobj ball_ws.blob spaced\n"
      "PICTURE 0 441000 44100 396900 0 1 logo\n"
      "BLOBOBJ 0 88200 0 88200 ball 2 env logo\n"
      "SHOWOBJ 0 44100 0 44100 box 3 logo env screen\n"
      "FLOWER 0 44100 0 44100 spaced 1 screen4\n";
  writeTestPak(pak, {{"veskar.demo", script},
                     {"red.jpg", solidJpeg(16, 16, 255, 0, 0)},
                     {"green.jpg", solidJpeg(16, 16, 0, 255, 0)},
                     {"blue.jpg", solidJpeg(16, 16, 0, 0, 255)},
                     {"tri.obj", kTriangleObj},
                     {"ball.blob", kBlob},
                     {"ball_ws.blob", std::string(kBlob) + "  \n\t\n  "}});
  ASSERT_TRUE(gArchive.open(pak.c_str()));
  const Show show = parseScript(kSceneTable, kSceneCount);
  const std::vector<SceneEntry>& entries = show.entries;

  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].handler, handlerOf("PICTURE"));
  EXPECT_EQ(textureIds(entries[0].textures), (std::vector<int>{1}));
  // In object scenes the param field holds an alias, which becomes the object's id; ball was the
  // first blob object loaded and has 0.
  EXPECT_EQ(entries[1].param, 0);
  EXPECT_EQ(textureIds(entries[1].textures), (std::vector<int>{1, 2}));
  EXPECT_EQ(entries[2].param, 1);  // the newest "box"
  // Written as logo env screen, that is 1, 2, 64; each texture read goes to the front of the list.
  EXPECT_EQ(textureIds(entries[2].textures), (std::vector<int>{64, 2, 1}));
  EXPECT_EQ(entries[3].param, 1);
  EXPECT_EQ(textureIds(entries[3].textures), (std::vector<int>{66}));

  // Script textures got ids 1 to 3 in order.
  for (int id = 1; id <= 3; ++id) ASSERT_NE(findLoadedImage(id), nullptr) << id;
  EXPECT_EQ(findLoadedImage(4), nullptr);
  const DecodedImage* blue = findLoadedImage(3);
  // JPEG is lossy, so the colour is held to bounds and not to exact values. Bytes 0 and 2 of a
  // pixel are its red and blue.
  EXPECT_GT(blue->pixels[2], 200);  // blue channel of the first pixel
  EXPECT_LT(blue->pixels[0], 50);

  ASSERT_NE(gObjects.meshes, nullptr);
  // New objects go to the head of the list, so the second load of tri.obj, id 1, comes before the
  // first, id 0, and wins the search for "box". The same file under the same alias makes a second
  // object, not a shared one.
  EXPECT_EQ(gObjects.meshes->id, 1);
  ASSERT_NE(gObjects.meshes->next, nullptr);
  EXPECT_EQ(gObjects.meshes->next->id, 0);
  EXPECT_STREQ(gObjects.meshes->fileName, "tri.obj");
  EXPECT_STREQ(gObjects.meshes->alias, "box");
  EXPECT_EQ(findMeshObject(0), gObjects.meshes->next);
  EXPECT_EQ(findMeshObject(2), nullptr);
  for (MeshObject* m = gObjects.meshes; m; m = m->next) {
    EXPECT_EQ(m->mesh.faceCount, 1u);
    EXPECT_TRUE(glIsList(m->mesh.displayList));
  }

  BlobObject* ball = findBlobObject(0);
  BlobObject* spaced = findBlobObject(1);
  ASSERT_NE(ball, nullptr);
  ASSERT_NE(spaced, nullptr);
  EXPECT_EQ(gObjects.blobs, spaced);
  EXPECT_STREQ(ball->alias, "ball");
  EXPECT_EQ(ball->surface.primitive, 9u);
  EXPECT_FLOAT_EQ(ball->spin[0], 10.0f);
  EXPECT_FLOAT_EQ(ball->spin[2], 30.0f);
  EXPECT_FLOAT_EQ(ball->position[0], 1.5f);
  EXPECT_FLOAT_EQ(ball->position[1], -2.0f);
  EXPECT_TRUE(glIsList(ball->displayList));
  EXPECT_GT(ball->surface.polygonCount(), 0);
  // Trailing whitespace adds no copy of the last blob: the surfaces match.
  EXPECT_EQ(spaced->surface.vertexCount(), ball->surface.vertexCount());
  EXPECT_EQ(spaced->surface.polygonCount(), ball->surface.polygonCount());
  // GL keeps an error until it is asked for, so one raised earlier and not yet read would show up
  // here.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Malformed scripts: a check run lists the problem with its line, a play run
// ends with the "Demo.txt:" message; both exit with 1.
TEST(ScriptErrors, MalformedScriptsAreReportedInBothModes) {
  struct Case {
    const char* label;
    std::string script;
    int line;
    std::string message;    // after "veskar.demo:LINE: " and after "Demo.txt:"
    // Left empty when the play run prints the usual form: "Demo.txt:", the message and the line in
    // brackets.
    std::string playText;   // the play run's message when it differs
  };
  const std::string pic = "texture pic.jpg logo\n";
  std::string manyTextures;
  for (int i = 0; i < 64; ++i) manyTextures += "texture pic.jpg t" + std::to_string(i) + "\n";
  // The reported line is where the faulty statement or comment begins: the split PICTURE gives 2,
  // an unclosed comment the line of its opening. Aliases must be defined above their use, and
  // meshes and blobs have separate names, so box from loadobj is unknown to BLOBOBJ. Long quoted
  // text is cut to 40 characters and dots, which leaves the 32 of the object alias whole. Control
  // bytes are spelled out, as in \x1b, so that they cannot act on a terminal.
  const std::vector<Case> cases = {
      {"unknown scene", "// x\nNOSUCH 0 1 0 1 0 0\n", 2, "Unknown Scene Name : NOSUCH",
       "Demo.txt:Unknown Scene Name : NOSUCH"},
      {"unknown texture alias", pic + "PICTURE 0 44100 0 44100 0 2 logo nothere\n", 2,
       "Unknown Texture Alias : nothere", ""},
      {"texture alias defined later", "PICTURE 0 44100 0 44100 0 1 logo\n" + pic, 1,
       "Unknown Texture Alias : logo", ""},
      {"mesh alias for a blob scene", "loadobj tri.obj box\nBLOBOBJ 0 1 0 1 box 1 screen\n", 2,
       "Unknown Blob Object Alias : box", ""},
      {"unknown mesh alias", "SHOWOBJ 0 1 0 1 box 1 screen\n", 1, "Unknown Object Alias : box",
       ""},
      {"token too long", "FLASH 0 1 0 1 " + std::string(256, '7') + " 0\n", 1,
       "Token Too Long : " + std::string(40, '7') + "...", ""},
      {"texture alias too long", "texture pic.jpg " + std::string(64, 'a') + "\n", 1,
       "Texture Alias Too Long (63 characters at most) : " + std::string(40, 'a') + "...", ""},
      {"object alias too long", "loadobj tri.obj " + std::string(32, 'b') + "\n", 1,
       "Object Alias Too Long (31 characters at most) : " + std::string(32, 'b'), ""},
      {"statement over two lines", pic + "PICTURE 0 44100 0\n44100 0 1 logo\n", 2,
       "Line Ends Before fade-out start : PICTURE", ""},
      {"missing texture alias", "texture pic.jpg\nFLASH 0 1 0 1 0 0\n", 1,
       "Line Ends Before texture alias : texture", ""},
      {"malformed time", "FLASH 0 12x 0 1 0 0\n", 1, "Bad Number (end, 0 to 4294967295) : 12x",
       ""},
      {"negative time", "FLASH -1 1 0 1 0 0\n", 1, "Bad Number (start, 0 to 4294967295) : -1",
       ""},
      {"time out of range", "FLASH 0 4294967296 0 1 0 0\n", 1,
       "Bad Number (end, 0 to 4294967295) : 4294967296", ""},
      {"fractional param", "FLASH 0 1 0 1 1.5 0\n", 1,
       "Bad Number (param, -2147483648 to 2147483647) : 1.5", ""},
      {"bad count", "FLASH 0 1 0 1 0 x\n", 1, "Bad Number (texture count, 0 to 4294967295) : x",
       ""},
      {"unclosed block comment", "FLASH 0 1 0 1 0 0\n/* open\nFLASH 0 1 0 1 0 0\n", 2,
       "Unclosed Comment : /*", ""},
      {"scene without its texture", "CUBE 0 44100 0 44100 0 0\n", 1,
       "Scene Needs A Texture : CUBE", ""},
      {"too many textures", manyTextures, 64, "Too Many Textures (63 at most) : t63", ""},
      {"too long a texture list", "FLASH 0 1 0 1 0 10000000 screen\n", 1,
       "Too Many Textures On A Line (256 at most) : 10000000", ""},
      {"missing blob member", "loadblobobj nothere.blob ball\n", 1,
       "Missing Blob Object File : nothere.blob", ""},
      {"bad blob number", "loadblobobj badnum.blob ball\n", 1,
       "Bad Blob Object File : badnum.blob (line 3: Bad Number : 0.5.1)", ""},
      {"incomplete blob record", "loadblobobj short.blob ball\n", 1,
       "Bad Blob Object File : short.blob (ends inside a blob record (5 numbers each: x y z "
       "radius strength))",
       ""},
      {"bad primitive mode", "loadblobobj prim.blob ball\n", 1,
       "Bad Blob Object File : prim.blob (line 1: Bad Primitive Mode : 12)", ""},
      {"blob header cut short", "loadblobobj empty.blob ball\n", 1,
       "Bad Blob Object File : empty.blob (ends before the primitive mode)", ""},
      {"too many blobs", "loadblobobj many.blob ball\n", 1,
       "Bad Blob Object File : many.blob (line 1030: Too Many Blobs (1024 at most))", ""},
      {"misspelled scene", "FLASj 0 1 0 1 0 0\n", 1, "Unknown Scene Name : FLASj (did you mean FLASH?)",
       "Demo.txt:Unknown Scene Name : FLASj (did you mean FLASH?)"},
      {"control bytes in a name", "NO\x1b[2JSUCH 0 1 0 1 0 0\n", 1,
       "Unknown Scene Name : NO\\x1b[2JSUCH", "Demo.txt:Unknown Scene Name : NO\\x1b[2JSUCH"},
      {"bad show end", "FLASH 0 1 0 1 0 0\n// end 1.5\n", 2,
       "Bad Number (show end, 0 to 4294967295) : 1.5", ""},
      {"second show end", "// end 44100\nFLASH 0 1 0 1 0 0\n// end 44100\n", 3,
       "Show End Given Twice (first on line 1) : 44100", ""},
      {"empty picture", "texture empty.jpg e\n", 1,
       "Bad Texture File : empty.jpg (the file is empty)", "empty.jpg: the file is empty"},
      {"control bytes in a member name", "loadblobobj bell\x07.blob ball\n", 1,
       "Missing Blob Object File : bell\\x07.blob", ""},
  };
  // One record past the limit, each on a line of its own after five header lines.
  std::string manyBlobs = "0\n0\n0\n9\n0 0 0 0 0 0 0\n";
  for (size_t i = 0; i <= kMaxBlobsPerDescription; ++i) manyBlobs += "0 0 0 5 1\n";
  std::string dir = makeTempDir();
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.label);
    std::string pak = dir + "/case" + std::to_string(i) + ".pak";
    // The cases share these members, and the script decides which are read. Line numbers inside a
    // blob message count in the blob file: 0.5.1 stands on the third line of badnum.blob. The
    // record in short.blob has four of its five numbers.
    writeTestPak(pak, {{"loading.jpg", solidJpeg(32, 16, 9, 9, 9)},
                       {"veskar.demo", c.script},
                       {"pic.jpg", solidJpeg(8, 8, 200, 100, 50)},
                       {"empty.jpg", ""},
                       {"tri.obj", kTriangleObj},
                       {"badnum.blob", "0 0 0 9 0\n0 0 0\n0 0 0 0.5.1 1\n"},
                       {"short.blob", "0 0 0 9 0 0 0 0 0 0 0\n0 0 0 10\n"},
                       {"prim.blob", "0 0 0 12 0 0 0 0 0 0 0\n"},
                       {"empty.blob", "0 0 0"},
                       {"many.blob", manyBlobs}});
    RunResult check = runOrvelle({"check", "--pak", pak});
    EXPECT_EQ(check.exitCode, 1) << check.err;
    // The closing line feed pins the end of the message, so a hint or other text added after it
    // would fail the search.
    std::string located = "veskar.demo:" + std::to_string(c.line) + ": " + c.message + "\n";
    EXPECT_NE(check.err.find(located), std::string::npos) << check.err;

    std::string out = dir + "/out" + std::to_string(i);
    RunResult play = runOrvelle({"render", "--out", out, "--at", "0", "--pak", pak});
    EXPECT_EQ(play.exitCode, 1) << play.err;
    std::string fatal = c.playText.empty() ? "Demo.txt:" + c.message + " (line " +
                                                 std::to_string(c.line) + ")"
                                           : c.playText;
    EXPECT_NE(play.err.find(fatal), std::string::npos) << play.err;
  }
}

}  // namespace

// Composing operations on one hand-written script (comments, a block
// comment, tabs, CRLF and LF lines, a texture statement between scene lines,
// a marker, a last line without an ending): each case compares the whole
// file after the operation, saved through the undo history, and undo gives
// the original bytes back. Refusals say why and change nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "scenes/scenes.h"
#include "tests/support/test_support.h"
#include "timeline/compose.h"
#include "timeline/script.h"
#include "workbench/workbench.h"

namespace {

namespace fs = std::filesystem;

// Statements: 0 comment, 1 block comment, 2 blank, 3 texture sky, 4 tempo,
// 5 FLASH, 6 PICTURE, 7 texture sea, 8 marker, 9 ROTATEX (its fades are
// angles, not times), 10 BLACK (no line ending).
const std::string kScript =
    "// show for composing\r\n"
    "/* block comment\r\n"
    "   FLASH 0 1 0 1 0 0 */\r\n"
    "\r\n"
    "texture\tsky.jpg\tsky\r\n"
    "// tempo 120\n"
    "\tFLASH\t0000044100 88200 44100 88200 255 0\n"
    "\tPICTURE\t88200 176400 99225 165375 0 1 sky // sky\r\n"
    "texture\tsea.jpg\tsea\n"
    "// marker 132300 drop\n"
    "\tROTATEX\t44100 220500 90 180 0 0\n"
    "\tBLACK\t176400 +220500 176400 220500 0 0";

const std::string kHead =
    "// show for composing\r\n"
    "/* block comment\r\n"
    "   FLASH 0 1 0 1 0 0 */\r\n"
    "\r\n"
    "texture\tsky.jpg\tsky\r\n"
    "// tempo 120\n";
// The start is padded to ten digits, and edits are expected to keep that width: a copy moved to
// 220500 is written 0000220500.
const std::string kFlash = "\tFLASH\t0000044100 88200 44100 88200 255 0\n";
// Start, end, end of the fade-in, start of the fade-out, then param, texture count and aliases.
// The trailing comment has to survive edits to the fields before it.
const std::string kPicture = "\tPICTURE\t88200 176400 99225 165375 0 1 sky // sky\r\n";
const std::string kSea = "texture\tsea.jpg\tsea\n";
const std::string kMarker = "// marker 132300 drop\n";
const std::string kRotate = "\tROTATEX\t44100 220500 90 180 0 0\n";
// The plus is only a sign on an absolute time, not a length: this line ends at 220500, and moving
// it 44100 earlier gives +176400. With no ending on the last line, whatever is added after it must
// first bring a line break.
const std::string kBlack = "\tBLACK\t176400 +220500 176400 220500 0 0";

// Parsed anew on each call, so no case can see what another did to its document.
ScriptDocument script() { return parseDocument(kScript, kSceneTable, kSceneCount); }

// Looks the row up by name, so the tests do not depend on the order of the scene table.
int rowNamed(const char* name) { return findSceneRow(kSceneTable, kSceneCount, name); }

using Operation = std::function<bool(const ScriptDocument&, ComposeEdit*, std::string*)>;

}  // namespace

// Guards the fixture itself: the cases below address statements by bare index, so a shifted
// statement would make them fail for reasons that have nothing to do with composing.
TEST(Compose, FixtureReadsAsDescribed) {
  const ScriptDocument doc = script();
  // Has to stop the test on a mismatch, because the loop below indexes eleven statements without
  // looking at the size again.
  ASSERT_EQ(doc.statements.size(), 11u);
  const StatementKind kinds[] = {StatementKind::Comment, StatementKind::BlockComment, StatementKind::Blank,
                                 StatementKind::Texture, StatementKind::Tempo,        StatementKind::Scene,
                                 StatementKind::Scene,   StatementKind::Texture,      StatementKind::Marker,
                                 StatementKind::Scene,   StatementKind::Scene};
  for (size_t i = 0; i < 11; ++i) {
    EXPECT_EQ(doc.statements[i].kind, kinds[i]) << "statement " << i;
    // Plain comments and blank lines are let off here because they carry no fields to read through
    // to the end; scene, texture, tempo, marker and block comment statements must all be complete.
    EXPECT_TRUE(doc.statements[i].complete || doc.statements[i].kind == StatementKind::Blank ||
                doc.statements[i].kind == StatementKind::Comment)
        << "statement " << i;
  }
  EXPECT_TRUE(documentProblems(doc).empty());
}

// Each case goes through two stages: the operation fills a ComposeEdit from a fresh document, then
// its text travels through a real file by save and undo. In the ripple case, deleting the FLASH
// (44100 to 88200) pulls PICTURE from 88200 to 44100 and BLACK from 176400 to 132300, while
// ROTATEX, which starts together with the FLASH, and the marker stay put.
TEST(Compose, EachOperationWritesExactlyItsChangeAndUndoGivesTheBytesBack) {
  NewSceneLine picture;
  picture.row = rowNamed("PICTURE");
  // With the fade-in ending at the start and the fade-out starting at the end, the new line has no
  // fades, and the written times come in equal pairs.
  picture.samples[0] = picture.samples[2] = 110250;
  picture.samples[1] = picture.samples[3] = 154350;
  picture.textures = {"sky"};

  // The selection holds statement indexes in the edited document, not in the original. Duplicating
  // {9, 5} shows it: the group runs from 44100 to 220500, so the copies move by 176400, go in
  // after statement 9 in script order whatever the order of the selection, and become 10 and 11.
  const struct {
    const char* what;
    Operation op;
    std::string expected;
    std::vector<int> selection;  // what the edit selects
  } cases[] = {
      {"insert at the playhead, after the last line active there",
       [&](const ScriptDocument& d, ComposeEdit* e, std::string* err) {
         // With nothing selected the playhead decides. At 100000 the FLASH is over and BLACK has
         // not begun; PICTURE and ROTATEX play, and ROTATEX is the later of the two in the script,
         // so the place is 10. The new line gets CRLF although the line above it ends in LF.
         return composeInsert(d, composePlace(d, {}, 100000), picture, e, err);
       },
       kHead + kFlash + kPicture + kSea + kMarker + kRotate + "\tPICTURE\t110250 154350 110250 154350 0 1 sky\r\n" +
           kBlack,
       {10}},
      {"insert after the selection",
       [&](const ScriptDocument& d, ComposeEdit* e, std::string* err) {
         // A selection takes precedence over the playhead, here 0. The new line follows the FLASH
         // and takes over its layout, including the start padded to ten digits.
         return composeInsert(d, composePlace(d, {5}, 0), picture, e, err);
       },
       kHead + kFlash + "\tPICTURE\t0000110250 154350 110250 154350 0 1 sky\r\n" + kPicture + kSea + kMarker +
           kRotate + kBlack,
       {6}},
      {"insert at the end, after a last line without an ending",
       [&](const ScriptDocument& d, ComposeEdit* e, std::string* err) {
         // The statement count is a valid place and means after the last line. BLACK gains the
         // missing CRLF, the new last line has no ending in its turn, and it copies the plus sign
         // from BLACK's end time.
         return composeInsert(d, int(d.statements.size()), picture, e, err);
       },
       kScript + "\r\n\tPICTURE\t110250 +154350 110250 154350 0 1 sky", {11}},
      {"duplicate: the copy starts where the original ends",
       [](const ScriptDocument& d, ComposeEdit* e, std::string* err) { return composeDuplicate(d, {6}, e, err); },
       kHead + kFlash + kPicture + "\tPICTURE\t176400 264600 187425 253575 0 1 sky // sky\r\n" + kSea + kMarker +
           kRotate + kBlack,
       {7}},
      {"duplicate a group: fades that are not times stay",
       [](const ScriptDocument& d, ComposeEdit* e, std::string* err) { return composeDuplicate(d, {9, 5}, e, err); },
       kHead + kFlash + kPicture + kSea + kMarker + kRotate + "\tFLASH\t0000220500 264600 220500 264600 255 0\r\n" +
           "\tROTATEX\t220500 396900 90 180 0 0\r\n" + kBlack,
       {10, 11}},
      {"delete",
       [](const ScriptDocument& d, ComposeEdit* e, std::string* err) { return composeDelete(d, {6}, false, e, err); },
       kHead + kFlash + kSea + kMarker + kRotate + kBlack, {}},
      {"delete a marker and the last line, which had no ending",
       [](const ScriptDocument& d, ComposeEdit* e, std::string* err) {
         // Once BLACK is gone, ROTATEX is the last line and gives up its own line feed, so a
         // script that had no final line ending still has none.
         return composeDelete(d, {8, 10}, false, e, err);
       },
       kHead + kFlash + kPicture + kSea + "\tROTATEX\t44100 220500 90 180 0 0", {}},
      {"ripple delete: what starts after it moves earlier by its length",
       [](const ScriptDocument& d, ComposeEdit* e, std::string* err) { return composeDelete(d, {5}, true, e, err); },
       kHead + "\tPICTURE\t44100 132300 55125 121275 0 1 sky // sky\r\n" + kSea + kMarker + kRotate +
           "\tBLACK\t132300 +176400 132300 176400 0 0",
       {}},
      {"paste at the playhead after the selection, comments dropped, indented as its neighbours",
       [](const ScriptDocument& d, ComposeEdit* e, std::string* err) {
         // The earliest pasted start lands on the paste time and the rest keep their distance: 0
         // becomes 441000, and 50 becomes 441050. The place comes from the selection alone. Each
         // line's own indentation gives way to a tab, but the spaces between its fields stay.
         return composePaste(d, "FLASH 0 100 0 100 1 0\n// a note\n  BLACK 50 150 50 150 0 0\n", 441000,
                             composePlace(d, {6}, 0), e, err);
       },
       kHead + kFlash + kPicture + "\tFLASH 441000 441100 441000 441100 1 0\r\n" +
           "\tBLACK 441050 441150 441050 441150 0 0\r\n" + kSea + kMarker + kRotate + kBlack,
       {7, 8}},
      {"copy then paste at the end: the lines as written, moved together",
       [](const ScriptDocument& d, ComposeEdit* e, std::string* err) {
         // Copying puts the lines in script order although 6 is named before 5. The group starts
         // at 44100 and is pasted at 264600, so each time grows by 220500: PICTURE's start goes
         // from 88200 to 308700, its fade-in end from 99225 to 319725.
         return composePaste(d, composeCopyText(d, {6, 5}), 264600, int(d.statements.size()), e, err);
       },
       kScript + "\r\n\tFLASH\t0000264600 308700 264600 308700 255 0\r\n" +
           "\tPICTURE\t308700 396900 319725 385875 0 1 sky // sky",
       {11, 12}},
      {"split: the fade-in stays with the first part, the fade-out with the second",
       [](const ScriptDocument& d, ComposeEdit* e, std::string* err) { return composeSplit(d, 6, 132300, e, err); },
       kHead + kFlash + "\tPICTURE\t88200 132300 99225 132300 0 1 sky // sky\r\n" +
           "\tPICTURE\t132300 176400 132300 165375 0 1 sky // sky\r\n" + kSea + kMarker + kRotate + kBlack,
       {6, 7}},
      {"split a scene whose fades are not times",
       [](const ScriptDocument& d, ComposeEdit* e, std::string* err) { return composeSplit(d, 9, 132300, e, err); },
       kHead + kFlash + kPicture + kSea + kMarker + "\tROTATEX\t44100 132300 90 180 0 0\n" +
           "\tROTATEX\t132300 220500 90 180 0 0\r\n" + kBlack,
       {9, 10}},
      {"drawing order: one line earlier, everything between stays",
       [](const ScriptDocument& d, ComposeEdit* e, std::string* err) { return composeReorder(d, {9}, -1, e, err); },
       kHead + kFlash + "\tROTATEX\t44100 220500 90 180 0 0\r\n" + kSea + kMarker +
           "\tPICTURE\t88200 176400 99225 165375 0 1 sky // sky\n" + kBlack,
       {6}},
      {"drawing order: a group one line later",
       [](const ScriptDocument& d, ComposeEdit* e, std::string* err) { return composeReorder(d, {5, 6}, 1, e, err); },
       kHead + "\tROTATEX\t44100 220500 90 180 0 0\n" + "\tFLASH\t0000044100 88200 44100 88200 255 0\r\n" + kSea +
           kMarker + "\tPICTURE\t88200 176400 99225 165375 0 1 sky // sky\n" + kBlack,
       {6, 9}},
      {"group move: scene lines and a marker",
       [](const ScriptDocument& d, ComposeEdit* e, std::string* err) {
         // One offset serves scene lines and markers alike, but ROTATEX's 90 and 180 are angles
         // and must not move with its start and end.
         return composeMoveBy(d, {6, 8, 9}, 22050, e, err);
       },
       kHead + kFlash + "\tPICTURE\t110250 198450 121275 187425 0 1 sky // sky\r\n" + kSea +
           "// marker 154350 drop\n" + "\tROTATEX\t66150 242550 90 180 0 0\n" + kBlack,
       {6, 8, 9}},
      {"stretch about the first start",
       [](const ScriptDocument& d, ComposeEdit* e, std::string* err) {
         // The third argument is the new end of the whole selection, not a factor. The selection
         // runs from 44100 to 176400, so an end at 264600 scales distances from 44100 by 220500 /
         // 132300, or 5/3: 88200 becomes 117600 and the fade-in end 99225 becomes 135975.
         return composeStretch(d, {5, 6}, 264600, e, err);
       },
       kHead + "\tFLASH\t0000044100 117600 44100 117600 255 0\n" +
           "\tPICTURE\t117600 264600 135975 246225 0 1 sky // sky\r\n" + kSea + kMarker + kRotate + kBlack,
       {5, 6}},
      {"param",
       [](const ScriptDocument& d, ComposeEdit* e, std::string* err) { return composeSetParam(d, 5, " 128 ", e, err); },
       kHead + "\tFLASH\t0000044100 88200 44100 88200 128 0\n" + kPicture + kSea + kMarker + kRotate + kBlack, {5}},
      {"textures: count and aliases rewritten, the comment after them stays",
       [](const ScriptDocument& d, ComposeEdit* e, std::string* err) {
         // The name screen is accepted although no texture statement declares it, unlike sea in
         // the refusals below, which is declared too late.
         return composeSetTextures(d, 6, {"sky", "screen"}, e, err);
       },
       kHead + kFlash + "\tPICTURE\t88200 176400 99225 165375 0 2 sky screen // sky\r\n" + kSea + kMarker + kRotate +
           kBlack,
       {6}},
      {"textures on a line that listed none",
       [](const ScriptDocument& d, ComposeEdit* e, std::string* err) { return composeSetTextures(d, 10, {"sea"}, e, err); },
       kHead + kFlash + kPicture + kSea + kMarker + kRotate + "\tBLACK\t176400 +220500 176400 220500 0 1 sea", {10}},
      {"a new picture declared before every scene line",
       [](const ScriptDocument& d, ComposeEdit* e, std::string* err) {
         std::string alias;
         // A wrong alias makes the operation count as failed. The statement goes in at 4, behind
         // the sky texture; the sea texture further down is no anchor, since scene lines already
         // come before it.
         return composeAddTexture(d, "pics/sun.jpg", &alias, e, err) && alias == "sun";
       },
       "// show for composing\r\n/* block comment\r\n   FLASH 0 1 0 1 0 0 */\r\n\r\ntexture\tsky.jpg\tsky\r\n"
       "texture\tpics/sun.jpg\tsun\r\n// tempo 120\n" +
           kFlash + kPicture + kSea + kMarker + kRotate + kBlack,
       {4}},
      {"a marker before a later one",
       [](const ScriptDocument& d, ComposeEdit* e, std::string* err) {
         // Markers are kept in time order among themselves: 66150 comes before 132300, so the new
         // one takes index 8 and pushes the old one to 9.
         return composeAddMarker(d, 66150, "intro", e, err);
       },
       kHead + kFlash + kPicture + kSea + "// marker 66150 intro\r\n" + kMarker + kRotate + kBlack, {8}},
      {"a marker after the last, without a name",
       [](const ScriptDocument& d, ComposeEdit* e, std::string* err) { return composeAddMarker(d, 200000, "", e, err); },
       kHead + kFlash + kPicture + kSea + kMarker + "// marker 200000\r\n" + kRotate + kBlack, {9}},
      {"marker moved",
       [](const ScriptDocument& d, ComposeEdit* e, std::string* err) { return composeMoveMarker(d, 8, 154350, e, err); },
       kHead + kFlash + kPicture + kSea + "// marker 154350 drop\n" + kRotate + kBlack, {8}},
      {"marker renamed",
       [](const ScriptDocument& d, ComposeEdit* e, std::string* err) {
         // The name is the whole rest of the line, so it may contain spaces.
         return composeRenameMarker(d, 8, "the drop", e, err);
       },
       kHead + kFlash + kPicture + kSea + "// marker 132300 the drop\n" + kRotate + kBlack, {8}},
      {"marker name removed",
       [](const ScriptDocument& d, ComposeEdit* e, std::string* err) { return composeRenameMarker(d, 8, "", e, err); },
       kHead + kFlash + kPicture + kSea + "// marker 132300\n" + kRotate + kBlack, {8}},
  };

  const std::string dir = makeTempDir();
  const std::string path = dir + "/veskar.demo";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ScriptDocument doc = script();
    ComposeEdit edit;
    std::string error;
    // An ASSERT leaves the whole test, skipping the later cases and the removal of the folder,
    // whereas the EXPECT checks let the loop go on.
    ASSERT_TRUE(c.op(doc, &edit, &error)) << error;
    EXPECT_EQ(edit.document.text, c.expected);
    EXPECT_EQ(edit.selection, c.selection);
    // The message after << is evaluated only when the check fails, so taking element 0 never
    // touches an empty list.
    EXPECT_TRUE(documentProblems(edit.document).empty()) << scriptMessage(documentProblems(edit.document)[0]);

    // The same path serves every case, so the file must hold the original bytes again before the
    // history is opened on it.
    writeFile(path, kScript);
    ScriptHistory history;
    ASSERT_TRUE(historyOpen(&history, path, &error)) << error;
    ASSERT_TRUE(historySave(&history, edit.document.text, &error)) << error;
    EXPECT_EQ(readFile(path), c.expected);
    ASSERT_TRUE(historyUndo(&history, &error)) << error;
    EXPECT_EQ(readFile(path), kScript) << "undo gives the original bytes back";
  }
  fs::remove_all(dir);
}

// The messages count lines from 1, while the operations take statement indexes from 0. Pasted text
// is counted by its own lines, as "clipboard line".
TEST(Compose, RefusalsSayWhyAndChangeNothing) {
  NewSceneLine backwards;
  backwards.row = rowNamed("FLASH");
  backwards.samples[0] = 2;
  backwards.samples[1] = 1;
  // The times are valid, so the missing texture is the only ground for refusal.
  NewSceneLine bare;
  bare.row = rowNamed("PICTURE");
  bare.samples[1] = 100;
  std::string alias;
  const struct {
    const char* what;
    Operation op;
    std::string says;
  } cases[] = {
      {"duplicate of nothing",
       [](const ScriptDocument& d, ComposeEdit* e, std::string* err) { return composeDuplicate(d, {}, e, err); },
       "nothing selected"},
      {"delete of a comment and a texture statement",
       [](const ScriptDocument& d, ComposeEdit* e, std::string* err) {
         // Comments and texture statements in a selection are passed over rather than deleted,
         // which here leaves nothing to delete.
         return composeDelete(d, {0, 3}, false, e, err);
       },
       "nothing selected"},
      {"split of a statement that is not a scene line",
       [](const ScriptDocument& d, ComposeEdit* e, std::string* err) { return composeSplit(d, 3, 100, e, err); },
       "line 5 is not a scene line"},
      {"split at a line's start",
       [](const ScriptDocument& d, ComposeEdit* e, std::string* err) { return composeSplit(d, 6, 88200, e, err); },
       "cannot split line 8 at 88200: it plays from 88200 to 176400"},
      {"a move before 0",
       [](const ScriptDocument& d, ComposeEdit* e, std::string* err) { return composeMoveBy(d, {5}, -44101, e, err); },
       "the start of line 7 would fall before 0"},
      {"a move past the latest time",
       [](const ScriptDocument& d, ComposeEdit* e, std::string* err) {
         // BLACK's end would land on 4294967296, one past the largest 32-bit sample. The offset
         // itself does not fit a signed 32-bit integer, hence int64_t.
         return composeMoveBy(d, {10}, int64_t(4294967295u) - 220500 + 1, e, err);
       },
       "the end of line 12 would lie past 4294967295"},
      {"a duplicate past the latest time",
       [](const ScriptDocument& d, ComposeEdit* e, std::string* err) {
         // Without the extra 1 the move succeeds and BLACK ends exactly on the limit. A copy would
         // have to start there and end 44100 later. The intermediate result goes into a local edit
         // so that the caller's stays untouched.
         ComposeEdit far;
         return composeMoveBy(d, {10}, int64_t(4294967295u) - 220500, &far, err) &&
                composeDuplicate(far.document, {10}, e, err);
       },
       "the end of line 12 would lie past 4294967295"},
      {"a paste past the latest time",
       [](const ScriptDocument& d, ComposeEdit* e, std::string* err) {
         // The paste would end at 4294967290 + 10 = 4294967300.
         return composePaste(d, "FLASH 0 10 0 10 0 0", 4294967290u, 11, e, err);
       },
       "the end of clipboard line 1 would lie past 4294967295"},
      {"a new line ending before it starts",
       [&](const ScriptDocument& d, ComposeEdit* e, std::string* err) { return composeInsert(d, 11, backwards, e, err); },
       "the new line would end at 1, before it starts at 2"},
      {"a new line without the texture its scene needs",
       [&](const ScriptDocument& d, ComposeEdit* e, std::string* err) { return composeInsert(d, 11, bare, e, err); },
       "PICTURE needs 1 texture"},
      {"a param that is no number",
       [](const ScriptDocument& d, ComposeEdit* e, std::string* err) { return composeSetParam(d, 5, "bright", e, err); },
       "the param of FLASH must be a whole number, -2147483648 to 2147483647, not \"bright\""},
      {"a param of two words",
       [](const ScriptDocument& d, ComposeEdit* e, std::string* err) { return composeSetParam(d, 5, "1 2", e, err); },
       "the param of FLASH must be one word"},
      {"a texture declared only after the line",
       [](const ScriptDocument& d, ComposeEdit* e, std::string* err) {
         return composeSetTextures(d, 6, {"sea"}, e, err);
       },
       "no texture statement before line 8 declares \"sea\""},
      {"fewer textures than the scene needs",
       [](const ScriptDocument& d, ComposeEdit* e, std::string* err) { return composeSetTextures(d, 6, {}, e, err); },
       "PICTURE needs 1 texture"},
      {"a stretch to the selection's start",
       [](const ScriptDocument& d, ComposeEdit* e, std::string* err) {
         // An end equal to the start is refused too, as the selection would shrink to no length at
         // all.
         return composeStretch(d, {5, 6}, 44100, e, err);
       },
       "the selection would end at 44100, not after its start at 44100"},
      {"the first line drawn one earlier",
       [](const ScriptDocument& d, ComposeEdit* e, std::string* err) { return composeReorder(d, {5}, -1, e, err); },
       "the selected lines are drawn first already"},
      {"a paste of a texture statement",
       [](const ScriptDocument& d, ComposeEdit* e, std::string* err) {
         // One unusable line refuses the whole paste, including the good FLASH before it.
         return composePaste(d, "FLASH 0 1 0 1 0 0\ntexture a.jpg a\n", 0, 11, e, err);
       },
       "clipboard line 2 is not a scene line: texture"},
      {"a paste of a line that does not read",
       [](const ScriptDocument& d, ComposeEdit* e, std::string* err) {
         return composePaste(d, "\n\nFLASH 0 x", 0, 11, e, err);
       },
       "clipboard line 3: Bad Number (end, 0 to 4294967295) : x"},
      {"a paste of plain words",
       [](const ScriptDocument& d, ComposeEdit* e, std::string* err) {
         return composePaste(d, "hello there\n", 0, 11, e, err);
       },
       "clipboard line 1: Unknown Scene Name : hello"},
      {"a paste of nothing",
       [](const ScriptDocument& d, ComposeEdit* e, std::string* err) { return composePaste(d, "// a\n", 0, 11, e, err); },
       "the clipboard holds no scene line"},
      {"a marker name with a line break",
       [](const ScriptDocument& d, ComposeEdit* e, std::string* err) {
         // Written as it is, the text after the break would become a scene line of its own.
         return composeAddMarker(d, 0, "a\nFLASH 0 1 0 1 0 0", e, err);
       },
       "a marker name holds no line breaks or other control characters"},
      {"a marker move of a scene line",
       [](const ScriptDocument& d, ComposeEdit* e, std::string* err) { return composeMoveMarker(d, 5, 0, e, err); },
       "line 7 is not a marker"},
      {"a picture whose name a script cannot hold",
       [&](const ScriptDocument& d, ComposeEdit* e, std::string* err) {
         // Fields are separated by blanks, so the space would split the file name in two.
         return composeAddTexture(d, "my picture.jpg", &alias, e, err);
       },
       "\"my picture.jpg\" cannot be named in a script"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ScriptDocument doc = script();
    ComposeEdit edit;
    // A marker text that no operation would produce: if it is still there afterwards, the refusal
    // wrote nothing into the result.
    edit.document.text = "untouched";
    std::string error;
    EXPECT_FALSE(c.op(doc, &edit, &error));
    // Looks for a part of the message only, so the wording around it is free.
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_EQ(edit.document.text, "untouched");
    EXPECT_EQ(doc.text, kScript);
  }
}

// Small scripts where the layout of the big one cannot show the fault.
TEST(Compose, OrderKeepsDeclarationsBeforeUseAndDeclaredPicturesAreNotAddedTwice) {
  const ScriptDocument doc = parseDocument(
      "FLASH 0 1 0 1 0 0\ntexture a.jpg pic\nPICTURE 0 1 0 1 0 1 pic\n", kSceneTable, kSceneCount);
  ComposeEdit edit;
  std::string error;
  // One step earlier means changing places with the FLASH, the nearest scene line, which would
  // carry PICTURE past the texture statement between them.
  EXPECT_FALSE(composeReorder(doc, {2}, -1, &edit, &error));
  EXPECT_EQ(error, "line 3 would come before the statement declaring \"pic\"");

  std::string alias;
  // Succeeds without a change: the file is declared already, so its existing alias is handed back
  // and the text stays the same.
  ASSERT_TRUE(composeAddTexture(doc, "a.jpg", &alias, &edit, &error)) << error;
  EXPECT_EQ(alias, "pic");
  EXPECT_EQ(edit.document.text, doc.text);
  // A new picture whose name makes a taken alias gets a number; with no
  // texture statement before the first line it goes before that line.
  ASSERT_TRUE(composeAddTexture(doc, "x/pic.jpeg", &alias, &edit, &error)) << error;
  // Folder and extension are dropped, which gives pic, and that name belongs to a.jpg.
  EXPECT_EQ(alias, "pic2");
  EXPECT_EQ(edit.document.text, "texture x/pic.jpeg pic2\n" + doc.text);

  // Ripple delete of overlapping lines closes the time they cover once.
  const ScriptDocument overlap = parseDocument(
      "FLASH 100 300 100 300 0 0\nBLACK 200 400 200 400 0 0\nFLASH 500 600 500 600 0 0\n", kSceneTable, kSceneCount);
  // The two lines cover 100 to 400, which is 300 samples, so the last FLASH moves from 500 to 200.
  // Adding up their lengths would give 400 and put it at 100.
  ASSERT_TRUE(composeDelete(overlap, {0, 1}, true, &edit, &error)) << error;
  EXPECT_EQ(edit.document.text, "FLASH 200 300 200 300 0 0\n");
}

// Lines copied from a script that writes bar times carry no tempo line: they
// read on the grid of the script they are pasted into and keep their form.
TEST(Compose, PastedBarTimesReadOnTheScriptsGrid) {
  // At this tempo a bar of four beats lasts 88200 samples, so b2 is 88200 and b3 is 176400.
  const ScriptDocument doc = parseDocument("// tempo 120\nFLASH 0 88200 0 88200 0 0\n", kSceneTable, kSceneCount);
  ComposeEdit edit;
  std::string error;
  // The paste time 176400 is b3 and the line starts at b2, so all four times move one bar later,
  // and b2.3 becomes b3.3 rather than a sample number.
  ASSERT_TRUE(composePaste(doc, "FLASH b2 b3 b2.3 b3 1 0\n", 176400, 2, &edit, &error)) << error;
  EXPECT_EQ(edit.document.text, "// tempo 120\nFLASH 0 88200 0 88200 0 0\nFLASH b3 b4 b3.3 b4 1 0\n");
  // Without a tempo line there is no grid to place b2 on, so the same kind of line is refused.
  const ScriptDocument untimed = parseDocument("FLASH 0 88200 0 88200 0 0\n", kSceneTable, kSceneCount);
  EXPECT_FALSE(composePaste(untimed, "FLASH b2 b3 b2 b3 1 0\n", 0, 1, &edit, &error));
  EXPECT_NE(error.find("clipboard line 1"), std::string::npos) << error;
}

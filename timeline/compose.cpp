// Composing operations on the script document: each works on the text as
// written and reads the result again, so every byte it does not mean to
// change stays.
#include "timeline/compose.h"

#include <algorithm>

namespace {

bool refuse(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

}  // namespace

int composePlace(const ScriptDocument& doc, const std::vector<int>& selection, uint32_t atSample) {
  int last = -1;
  for (int i : selection)
    if (i >= 0 && size_t(i) < doc.statements.size()) last = std::max(last, i);
  if (last >= 0) return last + 1;
  for (int i = int(doc.statements.size()) - 1; i >= 0; --i) {
    const ScriptStatement& st = doc.statements[size_t(i)];
    if (st.kind == StatementKind::Scene && st.complete && st.samples[0] <= atSample && atSample < st.samples[1])
      return i + 1;
  }
  return int(doc.statements.size());
}

bool composeInsert(const ScriptDocument&, int, const NewSceneLine&, ComposeEdit*, std::string* error) {
  return refuse(error, "not yet");
}
bool composeDuplicate(const ScriptDocument&, const std::vector<int>&, ComposeEdit*, std::string* error) {
  return refuse(error, "not yet");
}
bool composeDelete(const ScriptDocument&, const std::vector<int>&, bool, ComposeEdit*, std::string* error) {
  return refuse(error, "not yet");
}
std::string composeCopyText(const ScriptDocument&, const std::vector<int>&) { return ""; }
bool composePaste(const ScriptDocument&, std::string_view, uint32_t, int, ComposeEdit*, std::string* error) {
  return refuse(error, "not yet");
}
bool composeSplit(const ScriptDocument&, int, uint32_t, ComposeEdit*, std::string* error) {
  return refuse(error, "not yet");
}
bool composeReorder(const ScriptDocument&, const std::vector<int>&, int, ComposeEdit*, std::string* error) {
  return refuse(error, "not yet");
}
bool composeMoveBy(const ScriptDocument&, const std::vector<int>&, int64_t, ComposeEdit*, std::string* error) {
  return refuse(error, "not yet");
}
bool composeStretch(const ScriptDocument&, const std::vector<int>&, uint32_t, ComposeEdit*, std::string* error) {
  return refuse(error, "not yet");
}
bool composeSetParam(const ScriptDocument&, int, std::string_view, ComposeEdit*, std::string* error) {
  return refuse(error, "not yet");
}
bool composeSetTextures(const ScriptDocument&, int, const std::vector<std::string>&, ComposeEdit*,
                        std::string* error) {
  return refuse(error, "not yet");
}
bool composeAddTexture(const ScriptDocument&, std::string_view, std::string*, ComposeEdit*, std::string* error) {
  return refuse(error, "not yet");
}
bool composeAddMarker(const ScriptDocument&, uint32_t, std::string_view, ComposeEdit*, std::string* error) {
  return refuse(error, "not yet");
}
bool composeMoveMarker(const ScriptDocument&, int, uint32_t, ComposeEdit*, std::string* error) {
  return refuse(error, "not yet");
}
bool composeRenameMarker(const ScriptDocument&, int, std::string_view, ComposeEdit*, std::string* error) {
  return refuse(error, "not yet");
}

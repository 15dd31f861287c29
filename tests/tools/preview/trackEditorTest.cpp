// The track editor against a save from outside that the preview has not
// yet seen (its watcher comes round a frame later): the file is read
// again before each write, so an edit made on the keys shown before the
// save is refused and the save stays, while an undo beside it applies and
// keeps it.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "temporaryFolder.h"
#include "testFiles.h"
#include "trackEditor.h"

namespace {

const std::string source = "track s1\n0  1  linear\n16  2  linear\n32  3  hold\n";

struct UnseenCase {
    const char* what;
    bool editFirst;                                         // a key moved before the outside save
    std::function<std::string(const std::string&)> outside; // from the file as it is then
    std::function<bool(TrackEditor&, std::vector<std::string>&)> act;
    bool done;
    const char* message;                                     // in the messages; empty: none
    std::function<std::string(const std::string&)> expected; // from the outside save
};

bool moveSecond(TrackEditor& editor, std::vector<std::string>& messages) {
    return editor.moveKey("s1", 1, {20, 5, SyncInterpolation::Linear}, messages);
}

const UnseenCase unseenCases[] = {
    {"anEditIsRefused", false, [](const std::string& text) { return text + "# saved from outside\n"; }, moveSecond,
     false, "changed outside the preview: the edit is not written", [](const std::string& outside) { return outside; }},
    {"anUndoBesideItApplies", true, [](const std::string& text) { return "# saved from outside\n" + text; },
     [](TrackEditor& editor, std::vector<std::string>& messages) { return editor.undo(messages); }, true, "",
     [](const std::string&) { return "# saved from outside\n" + source; }},
    {"anUndoOfItsLineIsRefused", true,
     [](const std::string& text) { return text.substr(0, text.find("20 ")) + "24  9  linear\n32  3  hold\n"; },
     [](TrackEditor& editor, std::vector<std::string>& messages) { return editor.undo(messages); }, false,
     "not undone: the lines it changes were changed outside the preview",
     [](const std::string& outside) { return outside; }},
};

void PrintTo(const UnseenCase& c, std::ostream* out) { *out << c.what; }

class TrackEditorUnseen : public testing::TestWithParam<UnseenCase> {};

TEST_P(TrackEditorUnseen, ASaveFromOutsideIsNeverWrittenOver) {
    const UnseenCase& c = GetParam();
    const TemporaryFolder folder("track-editor");
    const std::string path = folder / "sync.tracks";
    std::ofstream(path) << source;
    TrackEditor editor(path);
    std::vector<std::string> messages;
    ASSERT_TRUE(editor.read(messages));
    if (c.editFirst) {
        ASSERT_TRUE(moveSecond(editor, messages)) << (messages.empty() ? "" : messages[0]);
    }
    const std::string outside = c.outside(readFile(path));
    std::ofstream(path) << outside;
    messages.clear();
    EXPECT_EQ(c.act(editor, messages), c.done);
    std::string all;
    for (const std::string& m : messages) all += m + "\n";
    if (*c.message) {
        EXPECT_NE(all.find(c.message), std::string::npos) << all;
    }
    EXPECT_EQ(readFile(path), c.expected(outside));
    // What the editor holds is the file, for the keys shown.
    EXPECT_EQ(editor.text(), readFile(path));
}

INSTANTIATE_TEST_SUITE_P(Each, TrackEditorUnseen, testing::ValuesIn(unseenCases),
                         [](const auto& info) { return std::string(info.param.what); });

} // namespace

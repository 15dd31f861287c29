/*
 * Checks how a pass gets its program, from source fields, setSources or files, and what it keeps
 * when a new one is refused. Most checks read pixels: each program paints a known colour, so one
 * run through runOnce tells which program is in force. A uniform set beforehand tells whether a
 * program was linked again, since linking resets it. FrameworkCompile works on texts alone, while
 * FrameworkFiles adds a temporary folder and a pass already allocated with constantProgram.
 */
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "fxTestSupport.h"
#include "temporaryFolder.h"

namespace {
// The components are sums of powers of two, which floating-point buffers hold exactly, so rendered
// pixels can be compared without rounding. otherColour differs in its first three components,
// which tells the two programs apart.
const std::string constantProgram = "void main() { gl_FragColor = vec4(0.25, 0.5, 0.75, 1.0); }\n";
const Rgba constantColour{0.25f, 0.5f, 0.75f, 1.f};
const std::string otherProgram = "void main() { gl_FragColor = vec4(0.125, 0.375, 0.625, 1.0); }\n";
const Rgba otherColour{0.125f, 0.375f, 0.625f, 1.f};
// A uniform keeps its value until the program is linked again.
const std::string levelProgram = "uniform float level;\nvoid main() { gl_FragColor = vec4(level); }\n";
const std::string brokenProgram = "void main() { gl_FragColor = vec4(undeclared); }\n";
const std::string passThroughVertex =
    "void main() { gl_Position = ftransform(); gl_TexCoord[0] = gl_MultiTexCoord0; }\n";

// One run of the split form; the buffer it rendered into.
const ofFbo& runOnce(ofxFXObject& pass) {
    // Taken before the run, so that it still names the buffer drawn into if the run moves
    // destination on.
    const ofFbo* target = pass.outputPair.destination;
    pass.beginProgram();
    pass.endProgram();
    return *target;
}

// What running call writes on stderr, where the toolkit logs.
template <class Call>
std::string stderrOf(Call call) {
    // GoogleTest allows one stderr capture at a time, so calls to stderrOf must not be nested.
    testing::internal::CaptureStderr();
    call();
    return testing::internal::GetCapturedStderr();
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    // getline drops the line ends and adds no empty last entry: "a\nb\n" gives "a" and "b".
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

class FrameworkCompile : public GLTest {};

TEST_F(FrameworkCompile, InputCountFollowsTheNamesInTheText) {
    struct Case {
        const char* names;
        int32_t count;
    };
    // Counting starts at tex0 and stops at the first gap, so "tex0 tex2" gives 1 and "tex1" gives
    // 0. Names match as substrings: "tex0 tex10" gives 2, because tex10 contains tex1.
    // "backbuffer" counts as one input only where tex0 is absent, order in the text does not
    // matter, and the count ends at 10.
    const Case cases[] = {
        {"nothing", 0},
        {"tex0 tex2", 1},
        {"tex1", 0},
        {"tex0 mytex1", 2},
        {"tex10", 0},
        {"tex0 tex10", 2},
        {"backbuffer", 1},
        {"backbuffer tex0", 1},
        {"backbuffer tex0 tex1", 2},
        {"tex0 tex1 tex2 tex3 tex4 tex5 tex6 tex7 tex8 tex9", 10},
        {"tex9 tex8 tex7 tex6 tex5 tex4 tex3 tex2 tex1 tex0 tex10 tex11", 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names);
        // In a comment: the search ignores GLSL comments.
        ProgramPass pass(constantProgram + "// " + c.names + "\n");
        pass.allocate(6, 4);
        EXPECT_EQ(pass.inputCount, c.count);
        // A pass without inputs has a null array, not an empty one.
        EXPECT_EQ(pass.inputBuffers == nullptr, c.count == 0);
        for (int32_t i = 0; i < pass.inputCount; ++i) {
            EXPECT_EQ(pass.inputBuffers[i].getTexture().getInternalFormat(), GL_RGBA32F);
            EXPECT_EQ(pass.inputBuffers[i].getWidth(), 6.f);
            EXPECT_EQ(pass.inputBuffers[i].getHeight(), 4.f);
            expectEveryPixel(pass.inputBuffers[i], transparentBlack, 0);
        }
        EXPECT_TRUE(pass.program.isLoaded());
    }
}

TEST_F(FrameworkCompile, SameSizeKeepsInputBuffersNewSizeRebuildsThem) {
    ProgramPass pass(levelProgram + "// tex0 tex1\n");
    pass.allocate(6, 4);
    ASSERT_EQ(pass.inputCount, 2);
    // A colour that no allocation leaves behind: inputs that still show it after the second
    // allocate were kept, not rebuilt. The uniform set next does the same for the program, as 0.75
    // would survive if nothing were linked.
    const Rgba marker{0.5f, 0.25f, 0.75f, 0.5f};
    for (int32_t i = 0; i < 2; ++i) fill(pass.inputBuffers[i], marker);
    pass.beginProgram();
    pass.program.setUniform1f("level", 0.75f);
    pass.endProgram();

    pass.allocate(6, 4);
    for (int32_t i = 0; i < 2; ++i) expectEveryPixel(pass.inputBuffers[i], marker, 0);
    // Unlike the inputs, the output buffers are cleared even at the same size, and destination is
    // back at the second one.
    for (const ofFbo& buffer : pass.outputPair.buffers) expectEveryPixel(buffer, opaqueBlack, 0);
    EXPECT_EQ(pass.outputPair.destination, &pass.outputPair.buffers[1]);
    // Relinked: the uniform is back at its initial 0.
    expectEveryPixel(runOnce(pass), transparentBlack, 0);

    pass.allocate(7, 5);
    ASSERT_EQ(pass.inputCount, 2);
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(pass.inputBuffers[i].getWidth(), 7.f);
        EXPECT_EQ(pass.inputBuffers[i].getHeight(), 5.f);
        expectEveryPixel(pass.inputBuffers[i], transparentBlack, 0);
    }
    for (const ofFbo& buffer : pass.outputPair.buffers) EXPECT_EQ(buffer.getWidth(), 7.f);
}

TEST_F(FrameworkCompile, AllocateWithFormatSetsItForEveryBuffer) {
    ofxFXObject pass;
    EXPECT_EQ(pass.internalFormat, GL_RGBA);
    pass.fragmentSource = constantProgram + "// tex0\n";
    // The format given here replaces the GL_RGBA default and must reach inputs and outputs alike.
    pass.allocate(3, 2, GL_RGBA16F);
    EXPECT_EQ(pass.internalFormat, GL_RGBA16F);
    EXPECT_EQ(pass.width, 3);
    EXPECT_EQ(pass.height, 2);
    EXPECT_EQ(pass.inputBuffers[0].getTexture().getInternalFormat(), GL_RGBA16F);
    for (const ofFbo& buffer : pass.outputPair.buffers) EXPECT_EQ(buffer.getTexture().getInternalFormat(), GL_RGBA16F);
}

TEST_F(FrameworkCompile, SetSourcesWithTheStoredTextsCompilesNothing) {
    ProgramPass pass(levelProgram);
    pass.vertexSource = passThroughVertex;
    pass.allocate(4, 4);
    pass.beginProgram();
    pass.program.setUniform1f("level", 0.75f);
    pass.endProgram();
    // false here means that nothing was compiled, not that something failed. The pixels confirm
    // it: a new link would have put level back to 0.
    EXPECT_FALSE(pass.setSources(levelProgram, passThroughVertex));
    expectEveryPixel(runOnce(pass), {0.75f, 0.75f, 0.75f, 0.75f}, 0);
}

TEST_F(FrameworkCompile, SetSourcesThatDoNotLinkKeepThePassAsItWas) {
    ProgramPass pass(constantProgram + "// tex0\n");
    pass.allocate(4, 4);
    const std::string before = pass.fragmentSource;
    // The refused text names two inputs where the stored one names one, so a count still at 1
    // shows that the inputs were left alone along with the program.
    const std::string log = stderrOf([&] { EXPECT_FALSE(pass.setSources(brokenProgram + "// tex0 tex1\n", "")); });
    EXPECT_NE(log.find("[error]"), std::string::npos) << "the failure was not logged";
    EXPECT_EQ(pass.fragmentSource, before);
    EXPECT_EQ(pass.inputCount, 1);
    expectEveryPixel(runOnce(pass), constantColour, 0);
}

TEST_F(FrameworkCompile, EmptyFragmentTextChangesOnlyTheVertexStage) {
    const std::string texCoordProgram = "void main() { gl_FragColor = vec4(gl_TexCoord[0].xy, 0.0, 1.0); }\n";
    const std::string fixedTexCoord =
        "void main() { gl_Position = ftransform(); gl_TexCoord[0] = vec4(0.125, 0.25, 0.0, 0.0); }\n";
    ProgramPass pass(texCoordProgram);
    pass.allocate(4, 4);
    // An empty fragment text keeps the stored one. The new vertex stage gives all corners the same
    // texture coordinate, so every pixel shows (0.125, 0.25), where ordinary coordinates would
    // vary across the picture.
    EXPECT_TRUE(pass.setSources("", fixedTexCoord));
    EXPECT_EQ(pass.fragmentSource, texCoordProgram);
    EXPECT_EQ(pass.vertexSource, fixedTexCoord);
    expectEveryPixel(runOnce(pass), {0.125f, 0.25f, 0, 1}, 0);
}

TEST_F(FrameworkCompile, FixedRendererTakesOnlyTheFixedDefaults) {
    ofxFXObject pass;
    // Plain words instead of GLSL will do, because fillDefaultSources only chooses texts and
    // nothing is compiled here.
    pass.fixedFragmentDefault = "fixed fragment";
    pass.fixedVertexDefault = "fixed vertex";
    pass.programmableFragmentDefault = "programmable fragment";
    pass.programmableVertexDefault = "programmable vertex";
    pass.fillDefaultSources();
    EXPECT_EQ(pass.fragmentSource, "fixed fragment");
    EXPECT_EQ(pass.vertexSource, "fixed vertex");

    ofxFXObject plain;
    plain.fillDefaultSources();
    EXPECT_EQ(plain.fragmentSource, "");
    EXPECT_EQ(plain.vertexSource, "") << "no vertex stage of its own under the fixed renderer";

    ofxFXObject configured;
    configured.fragmentSource = constantProgram;
    configured.fixedFragmentDefault = otherProgram;
    // A source already set wins over the default.
    configured.fillDefaultSources();
    EXPECT_EQ(configured.fragmentSource, constantProgram);
}

TEST_F(FrameworkCompile, EmptyFragmentStageIsSetUpAllTheSame) {
    // A vertex stage alone would link; the empty fragment stage set up
    // beside it has no main and fails the link.
    ofxFXObject pass;
    pass.vertexSource = passThroughVertex;
    // The captured text is dropped; the capture only keeps the expected errors out of the test's
    // output.
    stderrOf([&] {
        pass.allocate(4, 4);
        EXPECT_FALSE(pass.compileProgram());
    });
    EXPECT_FALSE(pass.program.isLoaded());
}

TEST_F(FrameworkCompile, ProgramThatFailsToCompileStillRunsEveryStep) {
    ProgramPass pass(brokenProgram + "// tex0\n");
    const std::string log = stderrOf([&] {
        pass.allocate(4, 4);
        EXPECT_FALSE(pass.compileProgram());
    });
    EXPECT_NE(log.find("failed to compile"), std::string::npos) << log;
    EXPECT_FALSE(pass.program.isLoaded());
    // The count comes from the text, not from a linked program, so the input buffers exist even
    // after a failed compile and the steps below can use them.
    EXPECT_EQ(pass.inputCount, 1);

    ofFbo target;
    target.allocate(4, 4, GL_RGBA32F);
    pass.update();
    pass.beginProgram();
    pass.setTextureUniform("tex0", pass.inputBuffers[0].getTexture(), 0);
    pass.program.setUniform1f("time", 1.f);
    pass.program.setUniform2f("resolution", 4.f, 4.f);
    pass.endProgram();
    pass.swapBuffers();
    pass.setInputTexture(target.getTexture(), 0);
    pass.beginInput(0);
    pass.endInput(0);
    target.begin();
    pass.draw(0, 0);
    target.end();
    // GL holds an error until it is read, so one check at the end can catch an error raised by an
    // earlier step.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

class FrameworkFiles : public GLTest {
protected:
    void SetUp() override {
        // The base set-up comes first, since allocating the pass below needs GL. The pass itself
        // is constructed earlier, with the fixture, and holds only its text until then.
        GLTest::SetUp();
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        folder = std::make_unique<TemporaryFolder>(std::string("fx_framework_") + info->name());
        dir = folder->path;
        pass.allocate(4, 4);
    }
    void TearDown() override {
        folder.reset();
        GLTest::TearDown();
    }
    std::string write(const std::string& fileName, const std::string& text) {
        const std::filesystem::path path = dir / fileName;
        // The temporary stream is closed at the end of the statement, so a load that follows sees
        // the whole text. An existing file is replaced, which the reload test relies on.
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
    // A path without extension, as loadFromFiles takes it; the .frag and .vert files share it.
    std::string base(const std::string& name) { return (dir / name).string(); }

    std::unique_ptr<TemporaryFolder> folder;
    std::filesystem::path dir;
    ProgramPass pass{constantProgram};
};

TEST_F(FrameworkFiles, MissingBaseNameLogsOneErrorLineAndChangesNothing) {
    const std::string name = base("absent");
    // Starts as true, so that false can only come from the call.
    bool loaded = true;
    const std::vector<std::string> logged = lines(stderrOf([&] { loaded = pass.loadFromFiles(name); }));
    EXPECT_FALSE(loaded);
    // Counts whole lines equal to the message, so other logged lines do no harm but a repeated
    // error does.
    EXPECT_EQ(std::count(logged.begin(), logged.end(), "[error] Could not load shader from file " + name), 1)
        << testing::PrintToString(logged);
    EXPECT_EQ(pass.fileBaseName, "");
    EXPECT_EQ(pass.fragmentSource, constantProgram);
    expectEveryPixel(runOnce(pass), constantColour, 0);
}

TEST_F(FrameworkFiles, ReloadWithoutLoadedFileDoesNothing) {
    EXPECT_EQ(stderrOf([&] { EXPECT_FALSE(pass.reload()); }), "");
    EXPECT_EQ(pass.fragmentSource, constantProgram);
    expectEveryPixel(runOnce(pass), constantColour, 0);
}

TEST_F(FrameworkFiles, LoadedFilesReplaceTheProgramAndReloadFollowsThem) {
    write("effect.frag", otherProgram);
    write("effect.vert", passThroughVertex);
    const std::string name = base("effect");
    EXPECT_TRUE(pass.loadFromFiles(name));
    EXPECT_EQ(pass.fileBaseName, name);
    EXPECT_EQ(pass.fragmentSource, otherProgram);
    EXPECT_EQ(pass.vertexSource, passThroughVertex);
    expectEveryPixel(runOnce(pass), otherColour, 0);

    // reload returns false for unchanged texts as well as when no file was loaded; true means that
    // a new program is in use.
    EXPECT_FALSE(pass.reload()) << "unchanged files compile nothing";
    EXPECT_EQ(pass.fileBaseName, name);

    write("effect.frag", constantProgram);
    EXPECT_TRUE(pass.reload());
    expectEveryPixel(runOnce(pass), constantColour, 0);
}

TEST_F(FrameworkFiles, FragmentFileAloneIsEnough) {
    write("alone.frag", otherProgram);
    // The missing .vert file is no failure; whatever is logged about it is captured and not
    // checked.
    stderrOf([&] { EXPECT_TRUE(pass.loadFromFiles(base("alone"))); });
    EXPECT_EQ(pass.vertexSource, "");
    expectEveryPixel(runOnce(pass), otherColour, 0);
}

TEST_F(FrameworkFiles, FileThatDoesNotLinkKeepsTheNameOfTheLastGoodOne) {
    write("good.frag", otherProgram);
    write("bad.frag", brokenProgram);
    stderrOf([&] {
        EXPECT_TRUE(pass.loadFromFiles(base("good")));
        // The good files must be loaded first: only then can the test tell a kept name and program
        // from the initial ones.
        EXPECT_FALSE(pass.loadFromFiles(base("bad")));
    });
    EXPECT_EQ(pass.fileBaseName, base("good"));
    expectEveryPixel(runOnce(pass), otherColour, 0);
}

TEST_F(FrameworkFiles, FixedRendererLoadsTheFixedName) {
    write("fixed.frag", otherProgram);
    write("fixed.vert", passThroughVertex);
    // The fixed renderer's name is the first argument. Given only as the second, it is ignored
    // although its files exist; this is tried first, while the pass still has constantProgram to
    // show that nothing changed.
    EXPECT_FALSE(pass.loadForRenderer("", base("fixed")));
    EXPECT_EQ(pass.fragmentSource, constantProgram);
    EXPECT_TRUE(pass.loadForRenderer(base("fixed"), ""));
    EXPECT_EQ(pass.fileBaseName, base("fixed"));
    expectEveryPixel(runOnce(pass), otherColour, 0);
}
} // namespace

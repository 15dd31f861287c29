/*
 * Renders passes on pictures made by the tests, makes seeded random pictures, and measures how far
 * two pictures differ. A run given by name makes and allocates its own pass, then goes through the
 * overload for an allocated pass, which uploads the inputs, draws once and reads the target back.
 * A comparison gives callers a share of matching pixels, or serves expectNear, which wants them
 * all; its worst pixel becomes the failure text.
 */
#include "passTestSupport.h"

#include <unistd.h>

#include <cmath>
#include <memory>
#include <random>
#include <sstream>

#include "passRegistry.h"

Picture render(const PassRun& run) {
    std::unique_ptr<ofxFXObject> pass = makePass(run.pass);
    if (!pass) {
        ADD_FAILURE() << "no pass named " << run.pass;
        // ADD_FAILURE records the failure and goes on, so this return keeps the null pass from
        // being used below.
        return {};
    }
    pass->allocate(run.width, run.height);
    return render(*pass, run);
}

Picture render(ofxFXObject& pass, const PassRun& run) {
    std::vector<ofTexture> textures;
    for (const Picture* input : run.inputs) textures.push_back(floatTexture(*input));
    // Pointers are taken only once the textures vector has stopped growing, since a push_back may
    // move its elements.
    std::vector<const ofTexture*> bound;
    for (const ofTexture& texture : textures) bound.push_back(&texture);
    PassValues values;
    values.time = run.time;
    values.tracks = run.tracks;
    return Picture(readImage(runPassOnce(pass, bound, values)));
}

Picture randomPicture(int width, int height, unsigned seed, float low, float high) {
    std::mt19937 engine(seed);
    std::uniform_real_distribution<float> value(low, high);
    Picture p(width, height);
    // Values are drawn in storage order, four per pixel from row 0, so another width puts them at
    // other places.
    for (float& v : p.rgba) v = value(engine);
    return p;
}

Comparison compare(const Picture& actual, const Picture& expected, float tolerance) {
    Comparison c;
    if (actual.width != expected.width || actual.height != expected.height) return c;
    for (int y = 0; y < actual.height; ++y)
        for (int x = 0; x < actual.width; ++x) {
            const Rgba a = actual.at(x, y), e = expected.at(x, y);
            const float d =
                std::max({std::fabs(a.r - e.r), std::fabs(a.g - e.g), std::fabs(a.b - e.b), std::fabs(a.a - e.a)});
            ++c.pixels;
            if (d <= tolerance) ++c.within;
            if (!(d <= c.largest)) {
                c.largest = d;
                c.worstX = x;
                c.worstY = y;
                c.worstActual = a;
                c.worstExpected = e;
            }
        }
    return c;
}

std::string describe(Rgba c) {
    std::ostringstream s;
    // Nine significant digits tell any two different floats apart.
    s.precision(9);
    s << "(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
    return s.str();
}

std::string describe(const Comparison& c) {
    std::ostringstream s;
    s << c.within << " of " << c.pixels << " pixels within tolerance; largest difference " << c.largest << " at ("
      << c.worstX << ", " << c.worstY << "): " << describe(c.worstActual) << ", expected " << describe(c.worstExpected);
    return s.str();
}

void expectNear(const Picture& actual, const Picture& expected, float tolerance) {
    // Pictures of different sizes compare as 0 of 0 pixels, which the check below would accept, so
    // the sizes are asserted first.
    ASSERT_EQ(actual.width, expected.width);
    ASSERT_EQ(actual.height, expected.height);
    const Comparison c = compare(actual, expected, tolerance);
    EXPECT_EQ(c.within, c.pixels) << describe(c);
}

bool isFinite(Rgba c) { return std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b) && std::isfinite(c.a); }

void TestFolder::SetUp() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    folder = std::make_unique<TemporaryFolder>(std::string(info->test_suite_name()) + "_" + info->name());
    dir = folder->path;
}

void TestFolder::TearDown() { folder.reset(); }

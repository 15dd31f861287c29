// Moves the real pointer over the test window, the way a user's mouse
// reaches the toolkit, and reads "mouse" back from a pass.
#include "fxTestSupport.h"
#include "pointerMove.h"

namespace {
class FrameworkMouse : public GLTest {};

TEST_F(FrameworkMouse, MouseIsWindowPixelsOverPassSize) {
    struct Case {
        int x, y;
        int32_t passWidth, passHeight;
    };
    // The window is 64 by 64; a pass of another size shows the units.
    const Case cases[] = {{32, 8, 64, 32}, {16, 48, 128, 64}, {63, 1, 1280, 720}};
    ProgramPass pass("uniform vec2 mouse;\nvoid main() { gl_FragColor = vec4(mouse, 0.0, 1.0); }\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pointer at " << c.x << ", " << c.y << " over a " << c.passWidth << "x"
                                        << c.passHeight << " pass");
        ASSERT_TRUE(movePointer(c.x, c.y));
        pass.allocate(c.passWidth, c.passHeight);
        pass.update();
        const Rgba expected{float(c.x) / float(c.passWidth), float(c.y) / float(c.passHeight), 0, 1};
        const Pixels pixels(pass.outputPair.buffers[1]);
        expectRgba(pixels.at(0, 0), expected, 1e-6f);
        expectRgba(pixels.at(c.passWidth - 1, c.passHeight - 1), expected, 1e-6f);
    }
}
} // namespace

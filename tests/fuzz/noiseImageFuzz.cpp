// libFuzzer target: arbitrary bytes as the piece's noise.png, through the
// image that the piece loads and then sizes (without a GL context, so the
// texture is left alone).
#include "fuzzSupport.h"
#include "ofImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzzInputFile(data, size, ".png");
    ofImage image;
    if (image.loadImage(path)) {
        fuzzCheck(image.getWidth() > 0 && image.getHeight() > 0, "a loaded image without pixels");
        fuzzCheck(size_t(image.getWidth()) * size_t(image.getHeight()) * size_t(image.getNumChannels()) <=
                      (size_t(256) << 20),
                  "an image larger than its limit");
    }
    image.allocate(1280, 720, OF_IMAGE_COLOR);
    fuzzCheck(image.getWidth() == 1280 && image.getHeight() == 720 && image.getNumChannels() == 3,
              "the image is not sized as the piece sizes it");
    return 0;
}

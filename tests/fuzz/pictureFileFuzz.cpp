// libFuzzer target: arbitrary bytes as a picture file, read as fxrun reads
// its inputs: the size from the header, then the picture. The first byte
// chooses the format (even: PNG, odd: OpenEXR). A picture that loads holds
// exactly its declared size, and only the sizes allowed.
#include "fuzzSupport.h"
#include "ofImageFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string path = fuzzInputFile(data + 1, size - 1, data[0] % 2 ? ".exr" : ".png");
    int width = 0, height = 0;
    std::string error;
    const bool sized = ofReadImageFileSize(path, width, height, error);
    fuzzCheck(sized || !error.empty(), "a refused size without a message");
    if (!sized) return 0;
    fuzzCheck(width >= 1 && height >= 1 && width <= ofMaxImageSide && height <= ofMaxImageSide,
              "a size outside the limits");
    // Decoding a picture this large is what the header check exists for.
    if (size_t(width) * size_t(height) > (size_t(1) << 22)) return 0;
    ofFloatImage image;
    if (!ofLoadImageFile(path, image, error)) {
        fuzzCheck(!error.empty(), "a refused picture without a message");
        return 0;
    }
    fuzzCheck(image.width == width && image.height == height, "the picture is not the size its header declares");
    fuzzCheck(image.rgba.size() == size_t(width) * size_t(height) * 4, "the pixels are not the picture's size");
    return 0;
}

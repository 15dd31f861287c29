// The image decoder's code for the web build; the desktop links the
// system's compiled copy.
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

// png_ink FILE.png [#rrggbb ...]: what a rendered picture holds, for tests that must know it is not
// blank. Prints "WxH: N of M pixels drawn" (pixels that are not the white of the page) and, for
// each colour given, "#rrggbb: K pixels" (pixels within a small distance of it, as anti-aliasing
// leaves the middle of a line). Exit status 1 when the file cannot be read as a PNG.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: png_ink FILE.png [#rrggbb ...]\n");
    return 2;
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, argv[1])) {
    std::fprintf(stderr, "png_ink: %s: %s\n", argv[1], image.message);
    return 1;
  }
  image.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    std::fprintf(stderr, "png_ink: %s: %s\n", argv[1], image.message);
    return 1;
  }
  const std::size_t total = static_cast<std::size_t>(image.width) * image.height;
  std::size_t drawn = 0;
  for (std::size_t i = 0; i < total; ++i)
    if (pixels[3 * i] < 250 || pixels[3 * i + 1] < 250 || pixels[3 * i + 2] < 250) ++drawn;
  std::printf("%ux%u: %zu of %zu pixels drawn\n", image.width, image.height, drawn, total);
  for (int a = 2; a < argc; ++a) {
    const std::string hex = argv[a];
    if (hex.size() != 7 || hex[0] != '#') {
      std::fprintf(stderr, "png_ink: not a colour: %s\n", argv[a]);
      return 2;
    }
    const long rgb = std::strtol(hex.c_str() + 1, nullptr, 16);
    const int want[3] = {static_cast<int>((rgb >> 16) & 255), static_cast<int>((rgb >> 8) & 255),
                         static_cast<int>(rgb & 255)};
    std::size_t near = 0;
    for (std::size_t i = 0; i < total; ++i) {
      int distance = 0;
      for (int c = 0; c < 3; ++c) distance += std::abs(pixels[3 * i + c] - want[c]);
      if (distance <= 24) ++near;
    }
    std::printf("%s: %zu pixels\n", hex.c_str(), near);
  }
  return 0;
}

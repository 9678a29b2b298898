// Screen size in pixels (settable; default 1280 x 720).
#pragma once

namespace eng {

class Screen {
  public:
    static int width();
    static int height();
    // Sizes below 1 are refused (warning).
    static void SetResolution(int width, int height);
    static void setWidth(int width) { SetResolution(width, height()); }
    static void setHeight(int height) { SetResolution(width(), height); }
    static float dpi();
    static void setDpi(float dpi);
};

}  // namespace eng

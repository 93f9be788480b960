#pragma once

#include <QRect>

// The window's layout is kept in twips, 1440 to the logical inch, so that it
// keeps its proportions at any logical DPI; at 96 DPI 15 twips make a pixel.

namespace window {

inline int TwipsToPixels(int twips, int logicalDpi) { return (twips * logicalDpi + 720) / 1440; }

inline QRect TwipsRect(int left, int top, int width, int height, int dpiX, int dpiY) {
    return QRect(TwipsToPixels(left, dpiX), TwipsToPixels(top, dpiY), TwipsToPixels(width, dpiX),
                 TwipsToPixels(height, dpiY));
}

}  // namespace window

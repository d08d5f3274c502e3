#pragma once

#include <QtGlobal>

// Window sizes are kept in twips: 15 twips make one pixel at 96 dpi.
//
// Widget geometry is in logical pixels, which Qt already scales by the
// screen's device pixel ratio, so widgets leave dpr at 1; pixmaps and other
// buffers measured in device pixels pass the ratio.
inline int twipsToPixels(int twips, qreal dpr = 1.0)
{
    return qRound(twips * dpr / 15.0);
}

// Logical pixels back to twips, for the window sizes the settings keep.
inline int pixelsToTwips(int pixels)
{
    return pixels * 15;
}
